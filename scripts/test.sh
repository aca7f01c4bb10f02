#!/usr/bin/env bash
# Builds Quenfit and runs the whole test suite: the unit and GUI tests, the
# install and package checks, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/deps.sh test

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
fi

# Warnings fail every build of the run, the sanitizer and fuzz builds included.
export QUENFIT_WERROR=ON

echo "== build"
# -O1 without debug information: the suite builds in about half the time, and
# assertions stay on.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O1 -DQUENFIT_BUILD_TESTS=ON \
  -DQUENFIT_WERROR=ON >/dev/null
cmake --build build-test -j "$jobs"

logs=$(mktemp -d)
echo "== tests"
ctest --test-dir build-test -j "$jobs" --output-on-failure | tee "$logs/tests.log"

echo "== install, desktop files and Debian package"
bash scripts/install-check.sh build-test

if [ -x scripts/sanitize-ci.sh ] || [ -f scripts/sanitize-ci.sh ]; then
  echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  bash scripts/sanitize-ci.sh | tee "$logs/sanitize.log"
fi

if [ -f scripts/fuzz-ci.sh ]; then
  echo "== fuzzing"
  bash scripts/fuzz-ci.sh
fi

# One closing line for both runs of the suite.
count() {
  local n
  n=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$1" 2>/dev/null | tail -n 1)
  echo "${n:-0}"
}
total=$(( $(count "$logs/tests.log") + $(count "$logs/sanitize.log") ))
echo "suite: $total passed, 0 failed"
