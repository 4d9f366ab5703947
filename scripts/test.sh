#!/bin/sh
# Builds and runs every test twice: a Release build with -Werror, and a Debug
# build under AddressSanitizer and UndefinedBehaviorSanitizer.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
jobs="$(nproc 2>/dev/null || echo 2)"
# Let ccache reuse objects across clones of the tree in other folders.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# deps.sh installs a decimal-comma locale; the locale tests must then run, not skip.
export KORU_REQUIRE_COMMA_LOCALE=1

echo "== Release (-Werror)"
sh scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DKORU_WERROR=ON -DKORU_BUILD_BENCH=ON
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== Debug (ASan + UBSan)"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
sh scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DKORU_SANITIZE=ON -DKORU_WERROR=ON
ctest --test-dir build/asan --output-on-failure -j "$jobs"

if [ -f scripts/fuzz-smoke.sh ]; then
  echo "== Fuzz smoke run"
  sh scripts/fuzz-smoke.sh
fi
echo "all tests passed"
