#!/usr/bin/env bash
# Takes the help document's pictures again: the main window in its three
# views and every dialog and prompt, on the sample, under the offscreen
# platform. Usage: scripts/screenshots.sh [OUT_FOLDER]   (default help/images)
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-help/images}
build=${BUILD_DIR:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target quenfit-screenshots >/dev/null

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
fi
# The Thumb listing's picture is of the tests' ARM and Thumb program, which
# needs the tests' build (and its assembler).
thumb=()
if grep -q '^QUENFIT_BUILD_TESTS:BOOL=ON' "$build/CMakeCache.txt" &&
  cmake --build "$build" --target quenfit-make-interworking >/dev/null; then
  program=$(mktemp -d)/interworking.exe
  "$build/tests/quenfit-make-interworking" "$program"
  thumb=("$program")
fi
"$build/help/quenfit-screenshots" "$out" samples/sample.exe "${thumb[@]}"
