#!/usr/bin/env bash
# Cross-builds the conversions and their tests for armhf with NEON and runs
# them under qemu-arm.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-armhf}
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake \
  -DCADRIX_CONVERT_ONLY=ON -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
