#!/usr/bin/env bash
# The window's Open with Full ARM Decoding of a 16 MiB ARMV4I (01C2) code
# section beside that of a 16 MiB ARM (01C0) one of the same code: real code
# words (the corpus's ARM code sections, repeated) cut into functions of 16 to
# 256 words by a function table, about every tenth function of the 01C2 file
# marked 16-bit and filled with Thumb code (the halfwords of an 01C4 file's
# code section, repeated). Prints each Open's time and longest event gap and
# the ratio of the times; the targets are 1.5 and 30 ms. The same 01C0 code
# without a function table is measured too, for the table's own cost.
#
#   bench/thumb_bench.sh [BUILD_DIR]      (default: build-bench, beside this folder)
#
# Environment: RUNS (Opens of each file, best kept; default 3), WORDS (code
# words; default 4194304), THUMB_FILE (the Thumb code; default the corpus's
# hello_world_armnt.exe), JOBS (build jobs; default 3), KEEP=1 keeps the work
# folder.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-build-bench}
[[ $BUILD = /* ]] || BUILD="$SRC/$BUILD"
RUNS=${RUNS:-3}
WORDS=${WORDS:-4194304}
CORPUS="$SRC/../shared/corpus"
THUMB_FILE=${THUMB_FILE:-$CORPUS/other/hello_world_armnt.exe}

WORK=$(mktemp -d /tmp/quenfit-thumb-bench.XXXXXX)
cleanup() { [[ ${KEEP:-0} = 1 ]] && echo "work folder kept: $WORK" || rm -rf "$WORK"; }
trap cleanup EXIT

if [[ ! -f $BUILD/build.ninja ]]; then
  cmake -S "$SRC" -B "$BUILD" -G Ninja -DQUENFIT_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release >"$WORK/cmake.log" ||
    { cat "$WORK/cmake.log" >&2; exit 1; }
fi
ninja -C "$BUILD" -j "${JOBS:-3}" quenfit-make-bench-pe quenfit_gui_open_bench >"$WORK/build.log" ||
  { cat "$WORK/build.log" >&2; exit 1; }
MAKE_PE="$BUILD/bench/quenfit-make-bench-pe"
GUI_BENCH="$BUILD/bench/quenfit_gui_open_bench"

"$MAKE_PE" "$WORK/plain.exe" "$WORK/plain.bin" "$WORDS" 1 --real "$CORPUS/arm"
"$MAKE_PE" "$WORK/arm.exe" "$WORK/arm.bin" "$WORDS" 1 --real "$CORPUS/arm" --functions 2>"$WORK/arm.log"
"$MAKE_PE" "$WORK/thumb.exe" "$WORK/thumb.bin" "$WORDS" 1 --real "$CORPUS/arm" --thumb-from "$THUMB_FILE" \
  2>"$WORK/thumb.log"
echo "01C0: $(cat "$WORK/arm.log")"
echo "01C2: $(cat "$WORK/thumb.log")"

# Best Open time (s) and the longest event gap (ms) of that file's RUNS Opens.
# The files take turns, so that both meet the same machine load.
declare -A best_s worst_gap
for ((i = 0; i < RUNS; i++)); do
  for kind in plain arm thumb; do
    out=$("$GUI_BENCH" "$WORK/$kind.exe" --full)
    s=$(sed -n 's/^gui_open_s=//p' <<<"$out")
    gap=$(sed -n 's/^gui_max_event_gap_ms=//p' <<<"$out")
    rows=$(sed -n 's/^gui_open_rows=//p' <<<"$out")
    echo "$kind run $((i + 1)): rows=$rows open_s=$s max_event_gap_ms=$gap"
    if [[ -z ${best_s[$kind]:-} ]] || awk -v a="$s" -v b="${best_s[$kind]}" 'BEGIN { exit !(a < b) }'; then
      best_s[$kind]=$s
    fi
    if [[ -z ${worst_gap[$kind]:-} ]] || awk -v a="$gap" -v b="${worst_gap[$kind]}" 'BEGIN { exit !(a > b) }'; then
      worst_gap[$kind]=$gap
    fi
  done
done

ratio=$(awk -v a="${best_s[thumb]}" -v b="${best_s[arm]}" 'BEGIN { printf "%.2f", a / b }')
echo "open_01C0_without_table_s=${best_s[plain]}"
echo "open_01C0_s=${best_s[arm]}"
echo "open_01C2_s=${best_s[thumb]}"
echo "open_ratio_01C2_to_01C0=$ratio (target 1.5 at most)"
echo "max_event_gap_01C0_ms=${worst_gap[arm]}"
echo "max_event_gap_01C2_ms=${worst_gap[thumb]} (target 30 at most)"
