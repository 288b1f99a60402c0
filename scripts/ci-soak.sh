#!/usr/bin/env bash
# Leak and soak check: SOAK_CYCLES cycles (default 10000) of start-up from the
# reference model, one request of each kind and release, then as many start-ups
# that fail on a truncated model, in the sanitizer build. LeakSanitizer must
# report nothing lost (directly or indirectly), the sanitizers nothing at
# all, and the heap must not grow with the cycles. With SOAK_VALGRIND_CYCLES
# set (and valgrind installed) the ordinary build also runs that many cycles
# under memcheck, which takes about 0.4 s a cycle.
#   scripts/ci-soak.sh [sanitizer build folder] [ordinary build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
asan_build=${1:-build-asan}
plain_build=${2:-build}
cycles=${SOAK_CYCLES:-10000}
valgrind_cycles=${SOAK_VALGRIND_CYCLES:-0}

cmake -S . -B "$asan_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCADRIX_SANITIZE=ON \
  -DCADRIX_BUILD_BENCH=OFF -DCADRIX_BUILD_JAVA=OFF >/dev/null
cmake --build "$asan_build" -j"$(nproc)" --target cadrix_soak

# The library logs every call on standard error; the sanitizers report into
# files of their own instead.
reports="$PWD/$asan_build/soak-report"
rm -f "$reports".*
echo "== soak under LeakSanitizer: $cycles cycles of each kind"
status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:log_path="$reports" \
UBSAN_OPTIONS=print_stacktrace=1:log_path="$reports" \
  "$asan_build/tests/cadrix_soak" --model "$asan_build/model-files" \
    --scratch "$asan_build/soak-scratch" --cycles "$cycles" 2>/dev/null || status=$?
if compgen -G "$reports.*" >/dev/null; then
  cat "$reports".*
  status=1
fi
if [ "$status" -ne 0 ]; then
  echo "soak failed"
  exit 1
fi

if [ "$valgrind_cycles" -gt 0 ]; then
  if ! command -v valgrind >/dev/null; then
    echo "valgrind not installed: memcheck run skipped"
  else
    cmake --build "$plain_build" -j"$(nproc)" --target cadrix_soak
    echo "== soak under valgrind memcheck: $valgrind_cycles cycles of each kind"
    valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite,indirect \
      --error-exitcode=3 --log-file="$PWD/$plain_build/soak-valgrind.log" \
      "$plain_build/tests/cadrix_soak" --model "$plain_build/model-files" \
        --scratch "$plain_build/soak-scratch" --cycles "$valgrind_cycles" 2>/dev/null || {
      cat "$plain_build/soak-valgrind.log"
      echo "soak failed under valgrind"
      exit 1
    }
  fi
fi
echo "soak done: nothing lost"
