#!/usr/bin/env bash
# Builds the program and runs it on the default simulated PC: a programming run of one adapter
# that you answer at the keyboard, at the pace of a real PC. Its DOS files land in build/dos.
set -euo pipefail
cd "$(dirname "$0")"
scripts/ensure-deps.sh
echo "Building vbflash-sim ..."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null  # the tree ./test.sh builds
cmake --build build -j"$(nproc)" --target vbflash-sim
mkdir -p build/dos
exec ./build/vbflash-sim --realtime --cwd=build/dos "$@"
