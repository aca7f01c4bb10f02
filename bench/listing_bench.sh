#!/usr/bin/env bash
# Whole-listing benchmark: an ARM PE with a 16 MiB code section of random words
# (4,194,304 rows), listed by quenfit-cli and, as the baseline, by GNU objdump
# on the same code bytes. The full listing (--full) is measured on the same
# file and on one of real code (the corpus's code sections, repeated), each
# beside objdump and a bare loop over Capstone's own text in the same run.
#
#   bench/listing_bench.sh [BUILD_DIR]      (default: build-bench, beside this folder)
#
# Then, on the real code, the figures of the targets with their peers from the
# same run: the default listing beside objdump and beside dd of its own output
# bytes (interleaved), the CLI's peak memory against the file's size, the
# window's Open at WORDS and at each of BIG_WORDS (per-row cost, event gaps,
# memory per row), and a search that finds nothing beside grep -F on the
# exported text.
#
# Environment: RUNS (timed runs of each measurement, best kept; default 1),
# WORDS (code words; default 4194304), BIG_WORDS (larger inputs in words;
# default "67108864 268435456", i.e. 256 MiB and 1 GiB; empty skips them),
# OBJDUMP_RUNS (objdump runs among the interleaved ones; default 1), NEEDLE
# (the search text that finds nothing; default "push"), JOBS (build jobs;
# default 3), KEEP=1 keeps the work folder.
#
# Each measurement is one function that sets its own result variables; add a
# new one as measure_<name>, call it from main and print it in report.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-build-bench}
[[ $BUILD = /* ]] || BUILD="$SRC/$BUILD"
RUNS=${RUNS:-1}
WORDS=${WORDS:-4194304}
BIG_WORDS=${BIG_WORDS-67108864 268435456}
OBJDUMP_RUNS=${OBJDUMP_RUNS:-1}
NEEDLE=${NEEDLE:-push}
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

# One run's wall time in seconds; the command's stderr goes to $WORK/last.err.
wall_time() {
  local start end
  start=$(date +%s%N)
  if ! "$@" 2>"$WORK/last.err"; then
    log "failed: $*"
    cat "$WORK/last.err" >&2
    return 1
  fi
  end=$(date +%s%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'
}

# The smaller of a best-so-far (empty at first) and a new time.
min_of() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b + 0 < a + 0) print b; else print a }'; }

# Peak resident kB of one run of a command, its stdout discarded.
peak_kb() {
  /usr/bin/time -f %M -o "$WORK/time.out" "$@" >/dev/null 2>"$WORK/last.err" ||
    { log "failed: $*"; cat "$WORK/last.err" >&2; return 1; }
  tail -1 "$WORK/time.out"
}

verdict() { awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN {
  ok = (op == "<=") ? (v + 0 <= t + 0) : (v + 0 >= t + 0); print (v == "" ? "n/a" : ok ? "yes" : "NO") }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "inf" }'; }

# ---- build ----
build() {
  log "== configure and build in $BUILD"
  cmake -S "$SRC" -B "$BUILD" -G Ninja -DQUENFIT_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release >"$WORK/cmake.log" ||
    { cat "$WORK/cmake.log" >&2; return 1; }
  ninja -C "$BUILD" -j "${JOBS:-3}" quenfit-cli quenfit-make-bench-pe quenfit_disasm_bench quenfit_gui_open_bench \
    quenfit-capstone-loop quenfit_fill_index_bench quenfit_search_miss_bench >"$WORK/ninja.log" ||
    { tail -40 "$WORK/ninja.log" >&2; return 1; }
  CLI="$BUILD/cli/quenfit-cli"
  MAKE_PE="$BUILD/bench/quenfit-make-bench-pe"
  GUI_BENCH="$BUILD/bench/quenfit_gui_open_bench"
  DISASM_BENCH="$BUILD/bench/quenfit_disasm_bench"
  CAPSTONE_LOOP="$BUILD/bench/quenfit-capstone-loop"
  INDEX_BENCH="$BUILD/bench/quenfit_fill_index_bench"
  SEARCH_BENCH="$BUILD/bench/quenfit_search_miss_bench"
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
  printf -v "GUI${suffix}_ROWS" '%s' "$(sed -n 's/^gui_open_rows=//p' <<<"$out")"
  printf -v "GUI${suffix}_GAP_MS" '%s' "$(sed -n 's/^gui_max_event_gap_ms=//p' <<<"$out")"
  printf -v "GUI${suffix}_FILL_GAP_MS" '%s' "$(sed -n 's/^gui_max_fill_gap_ms=//p' <<<"$out")"
  printf -v "GUI${suffix}_BYTES_PER_ROW" '%s' "$(sed -n 's/^gui_bytes_per_row=//p' <<<"$out")"
  printf -v "GUI${suffix}_PEAK_KB" '%s' "$(sed -n 's/^gui_peak_rss_kb=//p' <<<"$out")"
  printf -v "GUI${suffix}_EMPTY_KB" '%s' "$(sed -n 's/^gui_empty_rss_kb=//p' <<<"$out")"
}

# ---- the default listing of real code beside its peers, interleaved ----
# objdump on the same bytes, and a plain read-and-write (dd) of the listing's
# own bytes to a file, the least any writer of them can cost. A listing to a
# file is committed with fsync, so its peer is dd with conv=fsync; the one to
# /dev/null is set beside dd without it.
measure_real_listing() {
  log "== real code: quenfit-cli listing, $OBJDUMP and dd of the same output bytes, interleaved"
  local out="$WORK/real_listing.txt" copy="$WORK/copy.txt" i t
  "$CLI" listing "$REAL_PE" -o "$out" 2>/dev/null  # the bytes the copy reads; warms the cache
  REAL_LISTING_BYTES=$(stat -c %s "$out")
  REAL_LISTING_LINES=$(wc -l <"$out")
  REAL_LISTING_S="" REAL_LISTING_NULL_S="" REAL_COPY_S="" REAL_COPY_SYNC_S="" REAL_OBJDUMP_S=""
  for ((i = 0; i < RUNS; i++)); do
    rm -f "$copy"
    t=$(wall_time "$CLI" listing "$REAL_PE" -o "$copy") && REAL_LISTING_S=$(min_of "$REAL_LISTING_S" "$t")
    cmp -s "$out" "$copy" || { log "the listing differs between runs"; return 1; }
    rm -f "$copy"
    t=$(wall_time dd if="$out" of="$copy" bs=1M conv=fsync status=none) &&
      REAL_COPY_SYNC_S=$(min_of "$REAL_COPY_SYNC_S" "$t")
    t=$(wall_time "$CLI" listing "$REAL_PE" -o /dev/null) && REAL_LISTING_NULL_S=$(min_of "$REAL_LISTING_NULL_S" "$t")
    rm -f "$copy"
    t=$(wall_time dd if="$out" of="$copy" bs=1M status=none) && REAL_COPY_S=$(min_of "$REAL_COPY_S" "$t")
    if command -v "$OBJDUMP" >/dev/null && ((i < OBJDUMP_RUNS)); then
      t=$(wall_time sh -c '"$0" -D -b binary -marm "$1" >/dev/null' "$OBJDUMP" "$REAL_RAW") &&
        REAL_OBJDUMP_S=$(min_of "$REAL_OBJDUMP_S" "$t")
    fi
  done
  rm -f "$copy" "$out"
}

# ---- the CLI's peak memory against the mapping's size ----
# Sets CLI_MEM_<tag>_KB (peak resident) and CLI_MEM_<tag>_MAP_KB (the file).
measure_cli_memory() {
  local tag=$1 pe=$2
  log "== quenfit-cli listing peak memory ($tag)"
  printf -v "CLI_MEM_${tag}_KB" '%s' "$(peak_kb "$CLI" listing "$pe" -o /dev/null)"
  printf -v "CLI_MEM_${tag}_MAP_KB" '%s' "$(($(stat -c %s "$pe") / 1024))"
}

# ---- large inputs: the window's Open and the CLI's memory at more rows ----
# BIG_WORDS lists the sizes (words); each file is made, measured and removed.
measure_big() {
  local words tag pe raw
  for words in $BIG_WORDS; do
    tag=W$words
    pe="$WORK/big.exe" raw="$WORK/big.bin"
    # The machine may be shared: a size that would not fit is skipped, not
    # left to the out-of-memory killer (some 48 bytes a word at the peak).
    local needKb=$((words * 48 / 1024)) availKb
    availKb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
    if ((availKb < needKb)); then
      log "== $words words skipped: needs about $((needKb / 1024)) MiB, $((availKb / 1024)) MiB available"
      printf -v "BIG_SKIPPED_${tag}" '%s' "needs about $((needKb / 1024)) MiB, $((availKb / 1024)) MiB available"
      continue
    fi
    log "== input: $words words of real code"
    "$MAKE_PE" "$pe" "$raw" "$words" --real "${CORPUS:-/work/shared/corpus}/arm"
    rm -f "$raw"
    measure_cli_memory "$tag" "$pe"
    measure_gui "_$tag" "$pe"
    rm -f "$pe"
  done
}

# ---- a search that finds nothing, beside grep on the exported text ----
measure_search() {
  log "== search miss for '$NEEDLE' over the real-code listing, grep -F and grep -F -i on its text"
  local text="$WORK/search.txt" out i t
  out=$("$SEARCH_BENCH" "$REAL_PE" "$NEEDLE" "$text" "$((RUNS < 3 ? 3 : RUNS))" 2>"$WORK/search.err") ||
    { cat "$WORK/search.err" >&2; return 1; }
  SEARCH_ROWS=$(sed -n 's/^search_rows=//p' <<<"$out")
  SEARCH_FOLDED_S=$(sed -n 's/^search_miss_folded_s=//p' <<<"$out")
  SEARCH_EXACT_S=$(sed -n 's/^search_miss_exact_s=//p' <<<"$out")
  SEARCH_TEXT_BYTES=$(stat -c %s "$text")
  if LC_ALL=C grep -F -i -q -- "$NEEDLE" "$text"; then
    log "'$NEEDLE' occurs in the exported text: grep's figures are not a miss"
  fi
  GREP_S="" GREP_I_S=""
  for ((i = 0; i < (RUNS < 5 ? 5 : RUNS); i++)); do
    t=$(wall_time sh -c 'LC_ALL=C grep -F -- "$0" "$1" >/dev/null; [ $? -le 1 ]' "$NEEDLE" "$text") &&
      GREP_S=$(min_of "$GREP_S" "$t")
    t=$(wall_time sh -c 'LC_ALL=C grep -F -i -- "$0" "$1" >/dev/null; [ $? -le 1 ]' "$NEEDLE" "$text") &&
      GREP_I_S=$(min_of "$GREP_I_S" "$t")
  done
  # The same again with the shell's start alone, taken off grep's figures.
  SHELL_S=""
  for ((i = 0; i < 5; i++)); do
    t=$(wall_time sh -c 'true') && SHELL_S=$(min_of "$SHELL_S" "$t")
  done
  rm -f "$text"
}

# ---- the decoder alone ----
measure_decoder() {
  log "== the classic decoder (Google Benchmark)"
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
  echo "== the earlier figures, with their earlier targets"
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
  [[ -n ${DECODER_NS:-} ]] && printf '%-34s %8s ns per word\n' "classic decoder, random words" "$DECODER_NS"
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

# The figures with their targets: each beside its peers from this run.
report_targets() {
  echo
  echo "== targets (real code unless said; $(nproc) CPUs, load average at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
  if [[ -z $REAL_PE ]]; then
    echo "no corpus: the real-code figures were skipped"
    return 0
  fi
  local mb
  mb=$(awk -v b="$REAL_LISTING_BYTES" 'BEGIN { printf "%.1f", b / 1048576 }')
  printf '%-44s %8s s   (%s lines, %s MiB)\n' "quenfit-cli listing to /dev/null" "$REAL_LISTING_NULL_S" \
    "$REAL_LISTING_LINES" "$mb"
  printf '%-44s %8s s\n' "dd bs=1M of the same bytes to a file" "$REAL_COPY_S"
  printf '%-44s %8sx  (target: <= 2x; %s)\n' "  listing to /dev/null / dd" \
    "$(ratio "$REAL_LISTING_NULL_S" "$REAL_COPY_S")" "$(verdict "$(ratio "$REAL_LISTING_NULL_S" "$REAL_COPY_S")" '<=' 2)"
  printf '%-44s %8s s   (committed with fsync)\n' "quenfit-cli listing to a file" "$REAL_LISTING_S"
  printf '%-44s %8s s\n' "dd bs=1M conv=fsync of the same bytes" "$REAL_COPY_SYNC_S"
  printf '%-44s %8sx  (target: <= 2x; %s)\n' "  listing to a file / dd conv=fsync" \
    "$(ratio "$REAL_LISTING_S" "$REAL_COPY_SYNC_S")" "$(verdict "$(ratio "$REAL_LISTING_S" "$REAL_COPY_SYNC_S")" '<=' 2)"
  if [[ -n $REAL_OBJDUMP_S ]]; then
    printf '%-44s %8s s   (to /dev/null)\n' "objdump -D -b binary -marm" "$REAL_OBJDUMP_S"
    printf '%-44s %8sx  (target: >= 100x; %s)\n' "  objdump / listing, both to /dev/null" \
      "$(ratio "$REAL_OBJDUMP_S" "$REAL_LISTING_NULL_S")" \
      "$(verdict "$(ratio "$REAL_OBJDUMP_S" "$REAL_LISTING_NULL_S")" '>=' 100)"
  fi
  local tag peak map above
  for tag in REAL16 $(for w in $BIG_WORDS; do echo "W$w"; done); do
    peak=CLI_MEM_${tag}_KB map=CLI_MEM_${tag}_MAP_KB
    [[ -n ${!peak:-} ]] || continue
    above=$(awk -v p="${!peak}" -v m="${!map}" 'BEGIN { printf "%.1f", (p - m) / 1024 }')
    printf '%-44s %8s MiB (peak %s kB, file %s kB; target: <= 32 MiB; %s)\n' "CLI peak above the mapping, $tag" \
      "$above" "${!peak}" "${!map}" "$(verdict "$above" '<=' 32)"
  done
  printf '%-44s %8s s   (target: <= 0.4 s; %s)\n' "window Open, $WORDS words" "$GUI_REAL_OPEN_S" \
    "$(verdict "$GUI_REAL_OPEN_S" '<=' 0.4)"
  printf '%-44s %8s ms  (target: <= 30 ms; %s)\n' "  longest gap between event passes" "$GUI_REAL_GAP_MS" \
    "$(verdict "$GUI_REAL_GAP_MS" '<=' 30)"
  printf '%-44s %8s ms  (the longest after the first pass)\n' "  longest gap within the fill" "$GUI_REAL_FILL_GAP_MS"
  printf '%-44s %8s B   (target: <= 32 B; %s)\n' "  peak memory per row" "$GUI_REAL_BYTES_PER_ROW" \
    "$(verdict "$GUI_REAL_BYTES_PER_ROW" '<=' 32)"
  local base cost open rows gap bytes rel
  base=$(awk -v s="$GUI_REAL_OPEN_S" -v r="$GUI_REAL_ROWS" 'BEGIN { printf "%.2f", s * 1e9 / r }')
  printf '%-44s %8s ns\n' "  per row" "$base"
  for tag in $(for w in $BIG_WORDS; do echo "W$w"; done); do
    open=GUI_${tag}_OPEN_S rows=GUI_${tag}_ROWS gap=GUI_${tag}_GAP_MS bytes=GUI_${tag}_BYTES_PER_ROW
    local skipped=BIG_SKIPPED_${tag}
    if [[ -n ${!skipped:-} ]]; then
      printf '%-44s skipped (%s)\n' "window Open, ${tag#W} words" "${!skipped}"
      continue
    fi
    [[ -n ${!open:-} ]] || continue
    cost=$(awk -v s="${!open}" -v r="${!rows}" 'BEGIN { printf "%.2f", s * 1e9 / r }')
    rel=$(ratio "$cost" "$base")
    printf '%-44s %8s s   (%s rows)\n' "window Open, ${tag#W} words" "${!open}" "${!rows}"
    printf '%-44s %8s ns  (%sx the first; target: <= 1.5x; %s)\n' "  per row" "$cost" "$rel" \
      "$(verdict "$rel" '<=' 1.5)"
    printf '%-44s %8s ms  (target: <= 30 ms; %s)\n' "  longest gap between event passes" "${!gap}" \
      "$(verdict "${!gap}" '<=' 30)"
    printf '%-44s %8s B   (target: <= 32 B; %s)\n' "  peak memory per row" "${!bytes}" "$(verdict "${!bytes}" '<=' 32)"
  done
  local g gi
  g=$(awk -v a="$GREP_S" -v b="$SHELL_S" 'BEGIN { printf "%.4f", a - b }')
  gi=$(awk -v a="$GREP_I_S" -v b="$SHELL_S" 'BEGIN { printf "%.4f", a - b }')
  printf '%-44s %8s s   (%s rows, %s bytes of text)\n' "search miss '$NEEDLE', exact" "$SEARCH_EXACT_S" "$SEARCH_ROWS" \
    "$SEARCH_TEXT_BYTES"
  printf '%-44s %8s s   (LC_ALL=C; run %s s less the shell start %s s)\n' "  grep -F on the exported text" "$g" \
    "$GREP_S" "$SHELL_S"
  printf '%-44s %8sx  (target: <= 2x; %s)\n' "  search / grep -F" "$(ratio "$SEARCH_EXACT_S" "$g")" \
    "$(verdict "$(ratio "$SEARCH_EXACT_S" "$g")" '<=' 2)"
  printf '%-44s %8s s\n' "search miss '$NEEDLE', case folded" "$SEARCH_FOLDED_S"
  printf '%-44s %8s s   (LC_ALL=C; run %s s)\n' "  grep -F -i on the exported text" "$gi" "$GREP_I_S"
  printf '%-44s %8sx  (target: <= 2x; %s)\n' "  search / grep -F -i" "$(ratio "$SEARCH_FOLDED_S" "$gi")" \
    "$(verdict "$(ratio "$SEARCH_FOLDED_S" "$gi")" '<=' 2)"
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
    measure_real_listing
    measure_cli_memory REAL16 "$REAL_PE"
    measure_search
    measure_big
  fi
  report
  report_targets
}

main
