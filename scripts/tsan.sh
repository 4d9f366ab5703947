#!/bin/sh
# scripts/tsan.sh: a small ThreadSanitizer build of the document library and
# the I/O and record-layer test executables only, in build/tsan, then the
# thread tests: eight managers importing and exporting at once, non-blocking
# jobs against the caller's thread, arrays deflated on worker threads while
# the writer goes on (hand-made files, and the corpus's files when present),
# reads whose large binary arrays are decoded on read threads, and long text
# arrays read in pieces on them. Any data race reported fails the run.
set -e
cd "$(dirname "$0")/.."
dir="${TSAN_BUILD_DIR:-build/tsan}"
jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORU_TSAN=ON -DKORU_WERROR=ON -DKORU_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target test_fbx_io test_fbx_fieldfile
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
"$dir/tests/test_fbx_io" --gtest_filter='IoThreads*:IoThreadedRead*:IoImporter.*NonBlocking*:IoImporter.DestroyingTheObjects*:Writer7ThreadsCorpus*'
"$dir/tests/test_fbx_fieldfile" --gtest_filter='KFbxDeflateThreads*:IoThreadedRead*:IoThreadedReadText*'
echo "thread sanitizer run passed"
