#!/usr/bin/env bash
# Builds Quenfit and starts it on FILE, or on a writable copy of the bundled
# sample when no file is given.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENFIT_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target quenfit quenfit-cli quenfit-loopback-rapi

file=${1:-}
if [ -z "$file" ]; then
  # Open writes a ".ori" beside the file and patches change it: never the committed sample.
  dir=${XDG_CACHE_HOME:-$HOME/.cache}/quenfit
  mkdir -p "$dir"
  # A fresh copy: without the backup, the notes (comments, patch journal) and
  # their temporary files of an earlier run.
  rm -f "$dir"/sample.exe.*
  cp samples/sample.exe "$dir/sample.exe"
  file=$dir/sample.exe
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting Quenfit on a virtual X display (xvfb-run)."
  exec xvfb-run -a -s "-screen 0 1280x800x24" build/app/quenfit "$file"
fi
exec build/app/quenfit "$file"
