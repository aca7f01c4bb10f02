#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time from its seed
# corpus in fuzz/corpus, as many at once as there are processors. A crash, a
# sanitizer report, a leak, an input that runs over 5 s or a run out of memory
# fails the script.
# Usage: scripts/fuzz-ci.sh [SECONDS_PER_TARGET] [BUILD_DIR]
#   seconds: default $FUZZ_SECONDS or 20 (fuzz_changed gets half of it);
#   build folder: default build-fuzz, a
#   fuzz-only build made here; scripts/sanitize-ci.sh's build-asan has the
#   targets too and is reused as it is.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-20}}
build=${2:-build-fuzz}
targets=(open changed asm address notes)
# The changed-file target runs the same Open as fuzz_open, with a cut file
# after it: half the time keeps the whole run short.
declare -A share=([changed]=2)

if [ ! -f "$build/CMakeCache.txt" ] || ! grep -q '^QUENFIT_BUILD_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
  # -O1 with line tables, as for the sanitizer build: quicker to build, and
  # what libFuzzer needs to name the lines of a fault.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -g1" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQUENFIT_BUILD_FUZZ=ON -DQUENFIT_BUILD_TESTS=OFF "-DQUENFIT_WERROR=${QUENFIT_WERROR:-OFF}" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target quenfit_fuzz

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

status=0
mkdir -p "$build/fuzz-artifacts"
fuzz() {
  local t=$1
  # New inputs go to a work folder in the build tree; the committed seeds stay as they are.
  local work=$build/fuzz-work/$t
  mkdir -p "$work"
  local rc=0 s=$(( seconds / ${share[$t]:-1} ))
  (( s > 0 )) || s=1
  "$build/fuzz/fuzz_$t" -max_total_time="$s" -timeout=5 -rss_limit_mb=2048 -detect_leaks=1 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$t-" "$work" "fuzz/corpus/$t" \
    >"$build/fuzz-$t.log" 2>&1 || rc=$?
  echo "$rc" >"$build/fuzz-$t.status"
}
# Each run is one process; the processors take them in turn.
for t in "${targets[@]}"; do
  rm -f "$build/fuzz-$t.status"
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  fuzz "$t" &
done
wait
for t in "${targets[@]}"; do
  log=$build/fuzz-$t.log
  if [ "$(cat "$build/fuzz-$t.status" 2>/dev/null)" = 0 ]; then
    echo "== fuzz_$t for $(( seconds / ${share[$t]:-1} > 0 ? seconds / ${share[$t]:-1} : 1 )) s"
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" | sed 's/^/   /'
  else
    echo "fuzz_$t found a fault (inputs in $build/fuzz-artifacts/):"
    tail -n 60 "$log"
    status=1
  fi
done
exit $status
