#!/bin/sh
# The main job: build, then read the shipped sample FBX file and print what
# the reader made of it.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
sh scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DKORU_BUILD_TESTS=OFF
./build/bin/fbxinfo samples/cube.fbx
