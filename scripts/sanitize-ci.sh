#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# in build-asan and runs the test suite there. Any sanitizer report (memory
# error, undefined behaviour, leak) fails the test that caused it, and so this
# script. Leaks inside Qt's own libraries are suppressed (scripts/lsan.supp);
# ours never are.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=build-asan

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
fi

# The test listing at build time runs the sanitized test programs too, so the
# options above hold for the build as well.
# -O1 with line tables: what the sanitizers recommend, and quicker to build.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -g1" -DQUENFIT_SANITIZE=ON \
  -DQUENFIT_BUILD_TESTS=ON "-DQUENFIT_WERROR=${QUENFIT_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure
