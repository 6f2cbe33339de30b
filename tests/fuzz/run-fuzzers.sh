#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`: clang-14, AddressSanitizer + UndefinedBehavior-
# Sanitizer) and runs each for a bounded time, starting from the committed seeds. Fails when a
# target finds a crash, a leak, a sanitizer report or a broken property; the input that did it is
# left in the work folder (crash-*, leak-*, ...) and is to become a case in crashes/<target>/.
# The committed seeds are only read: they are copied into the work corpus, where the fuzzer adds
# what it finds (the targets refuse a run that would write into tests/fuzz/).
#
#   FUZZ_SECONDS  seconds per target (default 60)
#   FUZZ_TARGETS  the targets to run (default: all)
#   FUZZ_JOBS     targets run at the same time (default: all of them; each runs FUZZ_SECONDS of
#                 wall-clock time, so a run takes FUZZ_SECONDS times the rounds of FUZZ_JOBS)
#   BUILD_DIR     build folder (default build/fuzz under the source tree)
#   FUZZ_WORK     where the growing corpora and findings go (default $BUILD_DIR/fuzz-work)
#   CMAKE_BUILD_PARALLEL_LEVEL  compile jobs of the build (default: the core count, nproc)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
targets="${FUZZ_TARGETS:-builder extractor node_update tail tavorn_arguments door_sys reply_property}"
read -ra target_list <<<"$targets"
jobs="${FUZZ_JOBS:-${#target_list[@]}}"
build_dir="${BUILD_DIR:-$source_dir/build/fuzz}"
work="${FUZZ_WORK:-$build_dir/fuzz-work}"

cmake --preset fuzz -S "$source_dir" -B "$build_dir" >/dev/null
cmake --build "$build_dir" --target fuzz_targets -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_one() {
  local t="$1" dir="$work/$1"
  mkdir -p "$dir/corpus"
  cp -p "$here/corpus/$t"/* "$dir/corpus/"
  local log="$dir/fuzz.log"
  local status=0
  # -error_exitcode makes any finding fail.
  (cd "$dir" && "$build_dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -error_exitcode=77 \
      -timeout=25 -rss_limit_mb=2048 -max_len=70000 -print_final_stats=1 \
      "$dir/corpus") >"$log" 2>&1 || status=$?
  local execs
  execs="$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' | tail -1)"
  if [ "$status" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|property broken' "$log"; then
    echo "FAIL $t (status $status, ${execs:-?} executions) - see $log"
    grep -E 'ERROR:|runtime error:|property broken|Test unit written' "$log" | head -5
    return 1
  fi
  echo "ok   $t: ${execs:-?} executions in ${seconds} s"
}

failed=0
if [ "$jobs" -le 1 ]; then
  for t in $targets; do run_one "$t" || failed=1; done
else
  pids=()
  for t in $targets; do
    run_one "$t" &
    pids+=("$!")
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  done
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
fi
exit "$failed"
