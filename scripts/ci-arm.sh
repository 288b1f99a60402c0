#!/usr/bin/env bash
# Cross-builds the whole library and every C++ suite for armhf (armv7-a, NEON,
# hard float) against Debian's multiarch armhf packages, and runs the suites
# with ctest under qemu-arm. A Release build: -O0 runs about 15 times slower
# under the emulator. The Java tests run on the host only.
#   scripts/ci-arm.sh [build folder]        (default build-armhf)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-armhf}

# Tests that cannot pass under the emulator, by name. qemu-user accepts
# setrlimit(RLIMIT_AS) but does not apply it, since the cap would bind its own
# allocations too; these tests cap the address space so that an allocation
# fails, and under qemu it does not.
skipped=(
  FlatInterfaceOutOfMemory.SetterAnswersZero
  FlatRequestsDeathTest.MemoryExhaustionInARequestGivesItsFailureCode
  StartUpDeathTest.ABufferThatCannotBeAllocatedGivesMinusThree
  FlatRequestsDeathTest.APassThatRunsOutOfMemoryFailsItsRequestsAndRecovers
)

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake \
  -DCMAKE_BUILD_TYPE=Release -DCADRIX_BUILD_JAVA=OFF -DCADRIX_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)"
GTEST_FILTER="-$(IFS=:; echo "${skipped[*]}")" \
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
