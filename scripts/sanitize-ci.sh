#!/usr/bin/env bash
# Builds the project with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan and runs the test suite there. Any sanitizer report (memory
# error, undefined behaviour, leak) fails the test that caused it, and so this
# script (options in scripts/sanitizer-env.sh).
# The same tree builds the fuzz targets: the libraries carry libFuzzer's
# coverage marks beside the sanitizers, so `scripts/fuzz-ci.sh SECONDS
# build-asan` runs them without another build of the sources. The Qt window
# and its tests are left out: scripts/test.sh runs them in its plain build,
# and the logic they drive is the same the headless tests check here.
# Usage: scripts/sanitize-ci.sh [BUILD_DIR [build|test]]
#   default build-asan, both steps; scripts/test.sh times them apart.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-asan}
step=${2:-all}

source scripts/sanitizer-env.sh
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
fi

# The test listing at build time runs the sanitized test programs too, so the
# options above hold for the build as well.
# -O1 with line tables: what the sanitizers recommend, and quicker to build.
if [ "$step" != test ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -g1" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUENFIT_SANITIZE=ON -DQUENFIT_BUILD_FUZZ=ON \
    -DQUENFIT_BUILD_GUI=OFF -DQUENFIT_BUILD_TESTS=ON -DQUENFIT_UNITY=ON "-DQUENFIT_WERROR=${QUENFIT_WERROR:-OFF}" \
    >/dev/null
  cmake --build "$build" -j "$(nproc)"
fi
if [ "$step" != build ]; then
  ctest --test-dir "$build" -j "$(nproc)" --output-on-failure
fi
