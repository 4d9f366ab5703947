#!/bin/sh
# scripts/fuzz-smoke.sh: builds the libFuzzer targets with clang (ASan+UBSan)
# in build/fuzz and runs each for a fixed number of iterations, seeded from
# ../shared/corpus when that folder exists. Kept short for CI. FUZZ_ALL=1 adds
# the fuzzers of the document reader.
set -e
cd "$(dirname "$0")/.."
dir="${FUZZ_BUILD_DIR:-build/fuzz}"
runs="${FUZZ_RUNS:-20000}"
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S . -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORU_BUILD_FUZZ=ON -DKORU_SANITIZE=ON >/dev/null
# The field-file fuzzers build only the record layer and always run. The
# others (fuzz_import7, ...) build the whole document library, which takes too
# long for CI on 2 cores: they run only with FUZZ_ALL=1.
targets="$(cd fuzz && ls fuzz_kfbx_*.cpp | sed 's/\.cpp$//')"
if [ "${FUZZ_ALL:-0}" = 1 ]; then
  targets="$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')"
fi
for t in $targets; do
  cmake --build "$dir" -j "$jobs" --target "$t"
done
seed=../shared/corpus
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
for t in $targets; do
  exe="$dir/fuzz/$t"
  [ -x "$exe" ] || exe="$(find "$dir" -name "$t" -type f -perm -u+x | head -n 1)"
  mkdir -p "$work/$t"
  echo "== $t ($runs runs)"
  if [ -d "$seed" ]; then
    # New inputs go to the first (temporary) folder; the seed folder is only read.
    "$exe" -runs="$runs" -max_len=65536 -rss_limit_mb=1024 -timeout=10 -max_total_time=30 \
      "$work/$t" "$seed" 2>"$work/$t.log" || { tail -n 60 "$work/$t.log"; exit 1; }
  else
    "$exe" -runs="$runs" -max_len=65536 -rss_limit_mb=1024 -timeout=10 -max_total_time=30 \
      "$work/$t" 2>"$work/$t.log" || { tail -n 60 "$work/$t.log"; exit 1; }
  fi
  tail -n 2 "$work/$t.log"
done
echo "fuzz smoke run passed"
