#!/usr/bin/env bash
# The allocation-failure sweep of tests/alloc in the sanitizer build, with the
# leak check: every allocation of every scenario refused once and, in a
# second run, from it on. ALLOC_STRIDE=K sweeps every Kth point only (CI
# keeps to about two minutes); ALLOC_JOBS sets how many points run at once
# (default: one per processor). Further arguments go to the program, e.g.
# `--scenario object-second --mode once`, or `--trace N` for the backtrace of
# the refused allocation (ASAN_OPTIONS=fast_unwind_on_malloc=0 gives whole
# stacks in its reports, at four times the time). Reports of the first few
# faulty points of each kind stay in <build>/tests/alloc-scratch/reports/.
#   scripts/alloc-sweep.sh [sanitizer build folder] [program options]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-asan
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  build=$1
  shift
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCADRIX_SANITIZE=ON \
  -DCADRIX_BUILD_BENCH=OFF -DCADRIX_BUILD_JAVA=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target cadrix_alloc_sweep

stride=${ALLOC_STRIDE:-1}
if [ "$stride" -eq 1 ]; then echo "== allocation-failure sweep, every point"
else echo "== allocation-failure sweep, every ${stride}th point"; fi
ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}" \
  "$build/tests/cadrix_alloc_sweep" --stride "$stride" --jobs "${ALLOC_JOBS:-$(nproc)}" "$@"
