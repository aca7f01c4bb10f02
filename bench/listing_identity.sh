#!/usr/bin/env bash
# Compares the listings of two quenfit-cli builds byte for byte: the bundled
# sample, every corpus file, and generated files (random words, real code, and
# addresses that pass 2^32), as text, as HTML and over a range; and their
# header and section (import) rows.
#
#   bench/listing_identity.sh REFERENCE_CLI CANDIDATE_CLI MAKE_BENCH_PE [CORPUS_DIR]
#
# Build the reference from the commit to compare against. Exit status 0 when
# every output and exit status is the same.
set -uo pipefail

SRC=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
REF=$1 NEW=$2 MAKE_PE=$3
CORPUS=${4:-/work/shared/corpus}
WORK=$(mktemp -d /tmp/quenfit-identity.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

"$MAKE_PE" "$WORK/random.exe" "$WORK/random.bin" 1048576 5 || exit 1
"$MAKE_PE" "$WORK/high.exe" "$WORK/high.bin" 65536 9 --base FFFF0000 || exit 1
[[ -d $CORPUS/arm ]] && { "$MAKE_PE" "$WORK/real.exe" "$WORK/real.bin" 1048576 --real "$CORPUS/arm" || exit 1; }

files=("$SRC/samples/sample.exe" "$WORK"/*.exe)
[[ -d $CORPUS ]] && while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$CORPUS" -type f ! -name '*.md' -print0 | sort -z)

compare() {  # label, file, then the arguments after "COMMAND FILE"; COMMAND: $CMD or listing
  local label=$1 file=$2 cmd=${CMD:-listing}
  shift 2
  "$REF" "$cmd" "$file" "$@" >"$WORK/ref.out" 2>"$WORK/ref.err"
  local refRc=$?
  "$NEW" "$cmd" "$file" "$@" >"$WORK/new.out" 2>"$WORK/new.err"
  local newRc=$?
  if [[ $refRc != "$newRc" ]] || ! cmp -s "$WORK/ref.out" "$WORK/new.out" || ! cmp -s "$WORK/ref.err" "$WORK/new.err"; then
    echo "DIFFERS: $label $file (exit $refRc / $newRc)"
    return 1
  fi
}

checked=0 failed=0
for f in "${files[@]}"; do
  for args in "" "--html"; do
    # shellcheck disable=SC2086
    compare "listing $args" "$f" $args || ((failed++))
    ((checked++))
  done
  for cmd in headers sections; do
    CMD=$cmd compare "$cmd" "$f" || ((failed++))
    ((checked++))
  done
done
# Ranges: inside, reversed, and outside the code.
for range in "00011000 00011040" "00011040 00011000" "00011004 00011004" "00000000 00011000"; do
  read -r from to <<<"$range"
  compare "listing --from $from --to $to" "$SRC/samples/sample.exe" --from "$from" --to "$to" || ((failed++))
  compare "listing --from $from --to $to" "$WORK/random.exe" --from "$from" --to "$to" || ((failed++))
  ((checked += 2))
done
echo "listing and header identity: $checked comparisons, $failed differ"
((failed == 0))
