#!/bin/sh
# The main job: build, then read the shipped sample and print it.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
sh scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DKORU_BUILD_TESTS=OFF
./build/bin/koruinfo --sample
