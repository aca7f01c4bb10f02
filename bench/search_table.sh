#!/usr/bin/env bash
# A table of searches that find nothing, each beside grep -F and grep -F -i on
# the exported text of the same listing, in the same run: random code words
# and real code (the corpus's code sections, repeated) at each size.
#
#   bench/search_table.sh [BUILD_DIR]   (a tree built with -DQUENFIT_BUILD_BENCH=ON;
#                                        default build-bench beside this folder)
#
# Environment: SIZES (code words; default "4194304 67108864", i.e. 16 and
# 256 MiB), RUNS (timed runs, best kept; default 3). A needle that the text
# holds is reported as such: it is no miss there.
set -euo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-build-bench}
[[ $BUILD = /* ]] || BUILD="$SRC/$BUILD"
SIZES=${SIZES:-4194304 67108864}
RUNS=${RUNS:-3}
NEEDLES=('???X' '00000000' 'R0, R0, R0X' 'E' '~' 'LDR   R0, [R1, #10] and no listing has this')

WORK=$(mktemp -d /tmp/quenfit-search.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

# The best of RUNS wall times of a grep that finds nothing (status 1).
grep_s() {
  local best="" i s e t
  for ((i = 0; i < RUNS; i++)); do
    s=$(date +%s%N)
    LC_ALL=C grep "$@" >/dev/null || true
    e=$(date +%s%N)
    t=$(awk -v a="$s" -v b="$e" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    best=$(awk -v a="$best" -v b="$t" 'BEGIN { if (a == "" || b + 0 < a + 0) print b; else print a }')
  done
  printf '%s' "$best"
}

echo "machine: $(nproc) CPUs; load at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for words in $SIZES; do
  for kind in random real; do
    pe="$WORK/$kind.exe"
    if [[ $kind = random ]]; then
      "$BUILD/bench/quenfit-make-bench-pe" "$pe" "$WORK/raw.bin" "$words" 1
    else
      "$BUILD/bench/quenfit-make-bench-pe" "$pe" "$WORK/raw.bin" "$words" --real "${CORPUS:-$SRC/../shared/corpus}/arm"
    fi
    rm -f "$WORK/raw.bin"
    echo "-- $kind code, $((words / 262144)) MiB"
    for needle in "${NEEDLES[@]}"; do
      if ! out=$("$BUILD/bench/quenfit_search_miss_bench" "$pe" "$needle" "$WORK/text.txt" "$RUNS" 2>"$WORK/err"); then
        printf '  %-46s occurs: %s\n' "'$needle'" "$(tail -1 "$WORK/err")"
        continue
      fi
      exact=$(sed -n 's/^search_miss_exact_s=//p' <<<"$out")
      folded=$(sed -n 's/^search_miss_folded_s=//p' <<<"$out")
      g=$(grep_s -F -- "$needle" "$WORK/text.txt")
      gi=$(grep_s -F -i -- "$needle" "$WORK/text.txt")
      printf '  %-46s exact %s s, grep -F %s s: %sx   folded %s s, grep -F -i %s s: %sx\n' "'$needle'" \
        "$exact" "$g" "$(awk -v a="$exact" -v b="$g" 'BEGIN { printf "%.2f", a / b }')" \
        "$folded" "$gi" "$(awk -v a="$folded" -v b="$gi" 'BEGIN { printf "%.2f", a / b }')"
    done
    rm -f "$pe" "$pe.ori" "$WORK/text.txt"
  done
done
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
