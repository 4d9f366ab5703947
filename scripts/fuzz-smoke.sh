#!/bin/sh
# scripts/fuzz-smoke.sh: builds the libFuzzer targets with clang (ASan+UBSan)
# in build/fuzz and runs each for a fixed number of iterations, seeded from
# ../shared/corpus when that folder exists. Kept short for CI.
set -e
cd "$(dirname "$0")/.."
dir="${FUZZ_BUILD_DIR:-build/fuzz}"
runs="${FUZZ_RUNS:-20000}"
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S . -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORU_BUILD_FUZZ=ON -DKORU_SANITIZE=ON >/dev/null
# Every fuzzer runs: the field-file ones build only the record layer; the
# document-reader fuzzer (FBX 7 and older files) builds the whole document
# library and runs fewer inputs (FUZZ_DOC_RUNS), as each reads a whole scene.
targets="$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')"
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
  n="$runs"
  case "$t" in fuzz_kfbx_*) ;; *) n="${FUZZ_DOC_RUNS:-3000}" ;; esac
  echo "== $t ($n runs)"
  if [ -d "$seed" ]; then
    # New inputs go to the first (temporary) folder; the seed folder is only read.
    "$exe" -runs="$n" -max_len=65536 -rss_limit_mb=1024 -timeout=10 -max_total_time=30 \
      "$work/$t" "$seed" 2>"$work/$t.log" || { tail -n 60 "$work/$t.log"; exit 1; }
  else
    "$exe" -runs="$n" -max_len=65536 -rss_limit_mb=1024 -timeout=10 -max_total_time=30 \
      "$work/$t" 2>"$work/$t.log" || { tail -n 60 "$work/$t.log"; exit 1; }
  fi
  tail -n 2 "$work/$t.log"
done
echo "fuzz smoke run passed"
