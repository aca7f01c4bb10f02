#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time from its seed
# corpus in fuzz/corpus. A crash, a sanitizer report, a leak, an input that
# runs over 5 s or a run out of memory fails the script.
# Usage: scripts/fuzz-ci.sh [SECONDS_PER_TARGET]   (default $FUZZ_SECONDS or 20;
# fuzz_changed gets half of it)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-20}}
build=build-fuzz
targets=(open changed asm address notes)
# The changed-file target runs the same Open as fuzz_open, with a cut file
# after it: half the time keeps the whole run short.
declare -A share=([changed]=2)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUENFIT_BUILD_FUZZ=ON -DQUENFIT_BUILD_TESTS=OFF "-DQUENFIT_WERROR=${QUENFIT_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target quenfit_fuzz

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

status=0
mkdir -p "$build/fuzz-artifacts"
for t in "${targets[@]}"; do
  # New inputs go to a work folder in the build tree; the committed seeds stay as they are.
  work=$build/fuzz-work/$t
  log=$build/fuzz-$t.log
  mkdir -p "$work"
  s=$(( seconds / ${share[$t]:-1} ))
  (( s > 0 )) || s=1
  echo "== fuzz_$t for ${s} s"
  if "$build/fuzz/fuzz_$t" -max_total_time="$s" -timeout=5 -rss_limit_mb=2048 -detect_leaks=1 \
       -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$t-" "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" | sed 's/^/   /'
  else
    echo "fuzz_$t found a fault (inputs in $build/fuzz-artifacts/):"
    tail -n 60 "$log"
    status=1
  fi
done
exit $status
