#!/usr/bin/env bash
# Whole-listing benchmark: an ARM PE with a 16 MiB code section of random words
# (4,194,304 rows), listed by quenfit-cli and, as the baseline, by GNU objdump
# on the same code bytes. The full listing (--full) is measured on the same
# file and on one of real code (the corpus's code sections, repeated), each
# beside objdump and a bare loop over Capstone's own text in the same run.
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
    quenfit-capstone-loop quenfit_fill_index_bench >"$WORK/ninja.log" ||
    { tail -40 "$WORK/ninja.log" >&2; return 1; }
  CLI="$BUILD/cli/quenfit-cli"
  MAKE_PE="$BUILD/bench/quenfit-make-bench-pe"
  GUI_BENCH="$BUILD/bench/quenfit_gui_open_bench"
  DISASM_BENCH="$BUILD/bench/quenfit_disasm_bench"
  CAPSTONE_LOOP="$BUILD/bench/quenfit-capstone-loop"
  INDEX_BENCH="$BUILD/bench/quenfit_fill_index_bench"
}

# ---- input ----
make_input() {
  log "== input: $WORDS random code words"
  PE="$WORK/random.exe"
  RAW="$WORK/random.bin"
  "$MAKE_PE" "$PE" "$RAW" "$WORDS" 1
  REAL_PE="" REAL_RAW=""
  if [[ -d ${CORPUS:-/work/shared/corpus}/arm ]]; then
    log "== input: $WORDS words of real code"
    REAL_PE="$WORK/real.exe"
    REAL_RAW="$WORK/real.bin"
    "$MAKE_PE" "$REAL_PE" "$REAL_RAW" "$WORDS" --real "${CORPUS:-/work/shared/corpus}/arm"
  fi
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

# ---- the full listing, objdump and the bare Capstone loop on one input ----
# Sets FULL_<tag>_S, OBJDUMP_<tag>_S, LOOP_<tag>_S.
measure_full() {
  local tag=$1 pe=$2 raw=$3
  log "== quenfit-cli listing --full ($tag)"
  printf -v "FULL_${tag}_S" '%s' "$(best_wall_time "$CLI" listing --full "$pe" -o "$WORK/full.txt")"
  printf -v "FULL_${tag}_UNKNOWN" '%s' "$(grep -c $'\t???\t' "$WORK/full.txt" || true)"
  rm -f "$WORK/full.txt"
  log "== bare Capstone loop ($tag)"
  printf -v "LOOP_${tag}_S" '%s' "$(best_wall_time "$CAPSTONE_LOOP" "$raw" "$WORK/loop.txt")"
  rm -f "$WORK/loop.txt"
  if command -v "$OBJDUMP" >/dev/null; then
    log "== $OBJDUMP ($tag)"
    printf -v "OBJDUMP_${tag}_S" '%s' "$(best_wall_time sh -c '"$0" -D -b binary -marm "$1" >/dev/null' "$OBJDUMP" "$raw")"
  else
    printf -v "OBJDUMP_${tag}_S" '%s' ""
  fi
}

# ---- the window's Open, offscreen: time to the box, event gaps, memory ----
# Sets GUI<suffix>_OPEN_S, ..._GAP_MS, ..._BYTES_PER_ROW, ..._PEAK_KB, ..._EMPTY_KB.
measure_gui() {
  local suffix=${1:-} pe=${2:-$PE} flag=${3:-}
  log "== window Open under the offscreen platform ${flag}"
  local out
  out=$(QT_QPA_PLATFORM=offscreen "$GUI_BENCH" "$pe" $flag 2>"$WORK/gui.err") || { cat "$WORK/gui.err" >&2; return 1; }
  printf -v "GUI${suffix}_OPEN_S" '%s' "$(sed -n 's/^gui_open_s=//p' <<<"$out")"
  printf -v "GUI${suffix}_GAP_MS" '%s' "$(sed -n 's/^gui_max_event_gap_ms=//p' <<<"$out")"
  printf -v "GUI${suffix}_FILL_GAP_MS" '%s' "$(sed -n 's/^gui_max_fill_gap_ms=//p' <<<"$out")"
  printf -v "GUI${suffix}_BYTES_PER_ROW" '%s' "$(sed -n 's/^gui_bytes_per_row=//p' <<<"$out")"
  printf -v "GUI${suffix}_PEAK_KB" '%s' "$(sed -n 's/^gui_peak_rss_kb=//p' <<<"$out")"
  printf -v "GUI${suffix}_EMPTY_KB" '%s' "$(sed -n 's/^gui_empty_rss_kb=//p' <<<"$out")"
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
  local tag full loop obj
  for tag in RANDOM REAL; do
    full=FULL_${tag}_S loop=LOOP_${tag}_S obj=OBJDUMP_${tag}_S
    [[ -n ${!full:-} ]] || continue
    echo "-- full listing, $tag code"
    printf '%-34s %8s s   (%s rows ???)\n' "quenfit-cli listing --full" "${!full}" "$(eval echo \${FULL_${tag}_UNKNOWN})"
    printf '%-34s %8s s\n' "bare Capstone loop" "${!loop}"
    printf '%-34s %8sx  (target: <= 1.5x)\n' "quenfit --full / Capstone loop" "$(ratio "${!full}" "${!loop}")"
    if [[ -n ${!obj:-} ]]; then
      printf '%-34s %8s s\n' "objdump -D -b binary -marm" "${!obj}"
      printf '%-34s %8sx  (target: >= 5x)\n' "objdump / quenfit --full" "$(ratio "${!obj}" "${!full}")"
    fi
  done
  local code
  for code in "" _REAL; do
    local gap=GUI_FULL${code}_GAP_MS fill=GUI_FULL${code}_FILL_GAP_MS bytes=GUI_FULL${code}_BYTES_PER_ROW
    local open=GUI_FULL${code}_OPEN_S classic=GUI${code}_BYTES_PER_ROW classicFill=GUI${code}_FILL_GAP_MS
    local name=random
    [[ -n $code ]] && name=real
    [[ -n ${!gap:-} ]] || continue
    echo "-- window Open with Full ARM Decoding, $name code"
    printf '%-34s %8s s\n' "window Open to the box" "${!open}"
    printf '%-34s %8s ms  (the first, with the reading before the fill)\n' "longest gap between event passes" "${!gap}"
    printf '%-34s %8s ms  (classic on the same file: %s ms; target: <= 50 ms)\n' "longest gap within the fill" \
      "${!fill}" "${!classicFill}"
    printf '%-34s %8s B   (classic on the same file: %s B; target: <= 64 B more)\n' "peak memory per listing row" \
      "${!bytes}" "${!classic}"
  done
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
  measure_full RANDOM "$PE" "$RAW"
  measure_gui _FULL "$PE" --full
  if [[ -n $REAL_PE ]]; then
    measure_full REAL "$REAL_PE" "$REAL_RAW"
    measure_gui _REAL "$REAL_PE"
    measure_gui _FULL_REAL "$REAL_PE" --full
  fi
  report
}

main
