#!/bin/sh
# scripts/build.sh <build-dir> [cmake options...]: configure (once) and build.
set -e
dir="$1"; shift
jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S "$(dirname "$0")/.." -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
