#!/usr/bin/env bash
# Builds Quenfit and runs the whole test suite: the layout check, the unit and
# GUI tests, the install and package checks, the headless tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of each fuzz
# target. Ends with the time and processor time each part took.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
logs=$(mktemp -d)

# A part's processor time is what its finished processes used, from the shell's
# own account (the times builtin, so it runs in this shell, not a subshell).
part=""
part_wall=0
part_cpu=0
summary=()
next_part() {
  local cpu
  times >"$logs/times"
  cpu=$(tail -n 1 "$logs/times" | awk '{ n = 0; for (i = 1; i <= NF; i++) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] } printf "%.0f", n }')
  if [ -n "$part" ]; then
    summary+=("$(printf '  %-10s %4d s, processor %5d s' "$part" $((SECONDS - part_wall)) $((cpu - part_cpu)))")
  fi
  part=$1
  part_wall=$SECONDS
  part_cpu=$cpu
}

next_part deps
bash scripts/deps.sh test

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
fi

# Warnings fail both builds of the run, GCC's and clang's.
export QUENFIT_WERROR=ON

next_part layout
echo "== layout (.clang-format)"
# Reported now, failed at the end, so that one run shows everything else too.
layout=0
bash scripts/format-check.sh || layout=1

next_part build
echo "== build"
# -O1 without debug information and the libraries as unity builds: the suite
# builds in far less time, and assertions stay on.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O1 -DQUENFIT_BUILD_TESTS=ON \
  -DQUENFIT_UNITY=ON -DQUENFIT_WERROR=ON >/dev/null
cmake --build build-test -j "$jobs"

next_part tests
echo "== tests"
ctest --test-dir build-test -j "$jobs" --output-on-failure | tee "$logs/tests.log"

next_part install
echo "== install, desktop files and Debian package"
bash scripts/install-check.sh build-test

next_part asan-build
echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer (clang)"
bash scripts/sanitize-ci.sh build-asan build

next_part asan-tests
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/sanitize-ci.sh build-asan test | tee "$logs/sanitize.log"

next_part fuzzing
echo "== fuzzing"
# The sanitizer build has the fuzz targets already; two processors give each
# of the four targets 10 s in 20 s.
bash scripts/fuzz-ci.sh "${FUZZ_SECONDS:-10}" build-asan
next_part end

# One closing line for both runs of the suite.
count() {
  local n
  n=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$1" 2>/dev/null | tail -n 1)
  echo "${n:-0}"
}
total=$(( $(count "$logs/tests.log") + $(count "$logs/sanitize.log") ))
# ctest counts a skipped test among those that did not fail.
skipped=$(cat "$logs/tests.log" "$logs/sanitize.log" 2>/dev/null | grep -c ' (Skipped)$' || true)
echo "time per part:"
printf '%s\n' "${summary[@]}"
if [ $layout -ne 0 ]; then
  echo "layout: the files named above are not as .clang-format says (scripts/format-check.sh --fix)"
  exit 1
fi
echo "suite: $((total - skipped)) passed, $skipped skipped, 0 failed"
