#!/usr/bin/env bash
# Builds Quenfit and runs the whole test suite: the unit and GUI tests, the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer, and a short
# run of each fuzz target.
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

echo "== build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENFIT_BUILD_TESTS=ON >/dev/null
cmake --build build -j "$jobs"

echo "== tests"
ctest --test-dir build -j "$jobs" --output-on-failure

if [ -x scripts/sanitize-ci.sh ] || [ -f scripts/sanitize-ci.sh ]; then
  echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  bash scripts/sanitize-ci.sh
fi

if [ -f scripts/fuzz-ci.sh ]; then
  echo "== fuzzing"
  bash scripts/fuzz-ci.sh
fi
echo "== all passed"
