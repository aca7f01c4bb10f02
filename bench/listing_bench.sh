#!/usr/bin/env bash
# Whole-listing benchmark: an ARM PE with a 16 MiB code section of random words
# (4,194,304 rows), listed by quenfit-cli and, as the baseline, by GNU objdump
# on the same code bytes.
#
#   bench/listing_bench.sh [BUILD_DIR]      (default: build-bench, beside this folder)
#
# Environment: RUNS (timed runs of each measurement, best kept; default 1),
# WORDS (code words; default 4194304), KEEP=1 keeps the work folder.
#
# Each measurement is one function that sets its own result variables; add a
# new one as measure_<name>, call it from main and print it in report.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-build-bench}
[[ $BUILD = /* ]] || BUILD="$SRC/$BUILD"
RUNS=${RUNS:-1}
WORDS=${WORDS:-4194304}
OBJDUMP=${OBJDUMP:-arm-none-eabi-objdump}

WORK=$(mktemp -d /tmp/quenfit-bench.XXXXXX)
cleanup() { [[ ${KEEP:-0} = 1 ]] && echo "work folder kept: $WORK" || rm -rf "$WORK"; }
trap cleanup EXIT

log() { printf '%s\n' "$*" >&2; }

# Seconds (with fractions) of the best of RUNS runs of a command; its output
# goes where the command redirects it, its stderr to $WORK/last.err.
best_wall_time() {
  local best="" i start end t
  for ((i = 0; i < RUNS; i++)); do
    start=$(date +%s%N)
    if ! "$@" 2>"$WORK/last.err"; then
      log "failed: $*"
      cat "$WORK/last.err" >&2
      return 1
    fi
    end=$(date +%s%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
    if [[ -z $best ]] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  printf '%s' "$best"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "inf" }'; }

# ---- build ----
build() {
  log "== configure and build in $BUILD"
  cmake -S "$SRC" -B "$BUILD" -G Ninja -DQUENFIT_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release >"$WORK/cmake.log" ||
    { cat "$WORK/cmake.log" >&2; return 1; }
  ninja -C "$BUILD" quenfit-cli quenfit-make-bench-pe quenfit_disasm_bench quenfit_gui_open_bench \
    quenfit_fill_index_bench >"$WORK/ninja.log" ||
    { tail -40 "$WORK/ninja.log" >&2; return 1; }
  CLI="$BUILD/cli/quenfit-cli"
  MAKE_PE="$BUILD/bench/quenfit-make-bench-pe"
  GUI_BENCH="$BUILD/bench/quenfit_gui_open_bench"
  DISASM_BENCH="$BUILD/bench/quenfit_disasm_bench"
  INDEX_BENCH="$BUILD/bench/quenfit_fill_index_bench"
}

# ---- input ----
make_input() {
  log "== input: $WORDS random code words"
  PE="$WORK/random.exe"
  RAW="$WORK/random.bin"
  "$MAKE_PE" "$PE" "$RAW" "$WORDS" 1
}

# ---- quenfit-cli listing ----
measure_listing() {
  log "== quenfit-cli listing"
  LISTING_S=$(best_wall_time "$CLI" listing "$PE" -o "$WORK/listing.txt")
  LISTING_LINES=$(wc -l <"$WORK/listing.txt")
  rm -f "$WORK/listing.txt"
}

# ---- baseline: objdump ----
measure_objdump() {
  if ! command -v "$OBJDUMP" >/dev/null; then
    log "== $OBJDUMP not found: baseline skipped"
    OBJDUMP_S=""
    return
  fi
  log "== $OBJDUMP -D -b binary -marm"
  OBJDUMP_S=$(best_wall_time sh -c '"$0" -D -b binary -marm "$1" >/dev/null' "$OBJDUMP" "$RAW")
}

# ---- the window's Open, offscreen: time to the box, event gaps, memory ----
measure_gui() {
  log "== window Open under the offscreen platform"
  local out
  out=$(QT_QPA_PLATFORM=offscreen "$GUI_BENCH" "$PE" 2>"$WORK/gui.err") || { cat "$WORK/gui.err" >&2; return 1; }
  GUI_OPEN_S=$(sed -n 's/^gui_open_s=//p' <<<"$out")
  GUI_GAP_MS=$(sed -n 's/^gui_max_event_gap_ms=//p' <<<"$out")
  GUI_BYTES_PER_ROW=$(sed -n 's/^gui_bytes_per_row=//p' <<<"$out")
  GUI_PEAK_KB=$(sed -n 's/^gui_peak_rss_kb=//p' <<<"$out")
  GUI_EMPTY_KB=$(sed -n 's/^gui_empty_rss_kb=//p' <<<"$out")
}

# ---- the decoder alone ----
measure_decoder() {
  log "== DisassembleWordTo (Google Benchmark)"
  DECODER_NS=$("$DISASM_BENCH" --benchmark_filter='BM_DisassembleRandomWords' --benchmark_format=csv 2>/dev/null |
    awk -F, '/BM_/ { printf "%.1f", $4 / 1 }' | head -c 16)
}

# ---- the fill with and without the target index ----
measure_index() {
  log "== fill with and without the target index"
  local out
  out=$("$INDEX_BENCH" "$PE" 3 2>"$WORK/index.err") || { cat "$WORK/index.err" >&2; return 1; }
  INDEX_WITHOUT_S=$(sed -n 's/^fill_without_index_s=//p' <<<"$out")
  INDEX_WITH_S=$(sed -n 's/^fill_with_index_s=//p' <<<"$out")
  INDEX_PERCENT=$(sed -n 's/^fill_index_added_percent=//p' <<<"$out")
  INDEX_ROWS=$(sed -n 's/^index_rows_with_target=//p' <<<"$out")
  INDEX_BYTES=$(sed -n 's/^index_bytes_per_target_row=//p' <<<"$out")
}

report() {
  echo
  echo "machine: $(nproc) CPUs, $(uname -m); words: $WORDS; best of $RUNS run(s)"
  printf '%-34s %8s s   (%s lines)\n' "quenfit-cli listing" "$LISTING_S" "$LISTING_LINES"
  if [[ -n $OBJDUMP_S ]]; then
    printf '%-34s %8s s\n' "objdump -D -b binary -marm" "$OBJDUMP_S"
    printf '%-34s %8sx  (target: >= 20x)\n' "objdump / quenfit" "$(ratio "$OBJDUMP_S" "$LISTING_S")"
  fi
  if awk -v t="$LISTING_S" 'BEGIN { exit !(t < 0.6) }'; then
    echo "quenfit listing under 0.6 s: yes"
  else
    echo "quenfit listing under 0.6 s: NO"
  fi
  printf '%-34s %8s s   (target: < 2 s)\n' "window Open to the box" "$GUI_OPEN_S"
  printf '%-34s %8s ms  (target: <= 50 ms)\n' "longest gap between event passes" "$GUI_GAP_MS"
  printf '%-34s %8s B   (target: <= 64; empty window %s kB, peak %s kB)\n' "peak memory per listing row" \
    "$GUI_BYTES_PER_ROW" "$GUI_EMPTY_KB" "$GUI_PEAK_KB"
  printf '%-34s %8s s   (with the index %s s: +%s %%, target: <= 10 %%)\n' "fill without the target index" \
    "$INDEX_WITHOUT_S" "$INDEX_WITH_S" "$INDEX_PERCENT"
  printf '%-34s %8s B   (%s rows with a target; target: <= 8)\n' "index per row with a target" "$INDEX_BYTES" \
    "$INDEX_ROWS"
  [[ -n ${DECODER_NS:-} ]] && printf '%-34s %8s ns per word\n' "DisassembleWordTo, random words" "$DECODER_NS"
  return 0
}

main() {
  build
  make_input
  measure_listing
  measure_objdump
  measure_gui
  measure_decoder
  measure_index
  report
}

main
