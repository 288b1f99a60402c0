#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer, then runs every target at once for
# FUZZ_SECONDS seconds (default 30; CI keeps it at 60 or less) on the seed
# corpus that the repository holds, with a dictionary where the target has
# one. A crash, a leak, an out-of-memory or an input that runs longer than
# FUZZ_TIMEOUT seconds (default 10) fails the run; the input that did it is
# left in <build>/fuzz-artifacts/. New inputs go to <build>/fuzz-work/, never
# into the repository.
#   scripts/ci-fuzz.sh [build folder]        (default build-fuzz)
#   FUZZ_TARGETS="model boxes" FUZZ_SECONDS=600 scripts/ci-fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-30}
timeout=${FUZZ_TIMEOUT:-10}
targets=${FUZZ_TARGETS:-model requests boxes convert}

if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  echo "clang not found: fuzz targets skipped"
  exit 0
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCADRIX_FUZZ=ON -DCADRIX_SANITIZE=ON -DCADRIX_BUILD_BENCH=OFF -DCADRIX_BUILD_JAVA=OFF
cmake --build "$build" -j"$(nproc)" --target fuzz_targets

declare -A max_len=([model]=16384 [requests]=16384 [boxes]=4096 [convert]=4096)
# Edge values of the model's integer fields (see the file's header).
declare -A dict=([model]=tests/fuzz/model.dict)
artifacts="$build/fuzz-artifacts"
logs="$build/fuzz-logs"
mkdir -p "$artifacts" "$logs"

declare -A pids
for t in $targets; do
  work="$build/fuzz-work/$t"
  mkdir -p "$work"
  options=()
  if [ -n "${dict[$t]:-}" ]; then options+=(-dict="${dict[$t]}"); fi
  # -close_fd_mask=2 silences the library's log lines on standard error;
  # libFuzzer and the sanitizers report on a copy of it.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz_$t" "$work" "tests/fuzz/corpus/$t" \
      -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
      -max_len="${max_len[$t]}" -print_final_stats=1 -close_fd_mask=2 "${options[@]}" \
      -artifact_prefix="$artifacts/$t-" >"$logs/$t.log" 2>&1 &
  pids[$t]=$!
done

failed=()
for t in $targets; do
  if wait "${pids[$t]}"; then
    status=ok
  else
    status=FAILED
    failed+=("$t")
  fi
  echo "== fuzz_$t: $status"
  grep -E "^#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb" "$logs/$t.log" || true
  if [ "$status" = FAILED ]; then tail -n 60 "$logs/$t.log"; fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing failed: ${failed[*]} (inputs in $artifacts)"
  exit 1
fi
echo "fuzzing done: no crash, leak, out-of-memory or time-out"
