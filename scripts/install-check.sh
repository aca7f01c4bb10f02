#!/usr/bin/env bash
# Checks what a user or a packager gets from a build tree (default build-test):
# the file list of an install into a temporary prefix, the installed programs
# (no search path to folders that are not installed, the CLI on the sample),
# the menu entry and metadata through Debian's validators, the man pages, and
# the Debian package from cpack (its contents, lintian --pedantic, its
# unpacked quenfit-cli).
# Usage: scripts/install-check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-test}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "install check: $*" >&2
  exit 1
}

id=org.example.Quenfit
expected=(
  bin/quenfit
  bin/quenfit-cli
  share/applications/$id.desktop
  share/bash-completion/completions/quenfit-cli
  share/doc/quenfit/Quenfit.html
  share/doc/quenfit/README.md
  share/doc/quenfit/changelog.gz
  share/doc/quenfit/copyright
  share/icons/hicolor/scalable/apps/$id.svg
  share/man/man1/quenfit-cli.1.gz
  share/man/man1/quenfit.1.gz
  share/metainfo/$id.metainfo.xml
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for table in data/ordinals/*; do
  expected+=("share/quenfit/ordinals/$(basename "$table")")
done
for image in help/images/*.png; do
  [ -e "$image" ] && expected+=("share/doc/quenfit/images/$(basename "$image")")
done
printf '%s\n' "${expected[@]}" | LC_ALL=C sort >"$work/expected"

echo "== install into a temporary prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$work/installed"
diff -u "$work/expected" "$work/installed" || fail "the installed files differ from the list above"

for f in "$prefix"/bin/*; do
  if readelf -d "$f" | grep -qE 'R(UN)?PATH'; then
    fail "$f carries a library search path: $(readelf -d "$f" | grep -E 'R(UN)?PATH')"
  fi
done

# The installed CLI, from another folder, gives what the build tree's gives.
sample=$work/sample.exe
cp samples/sample.exe "$sample"
(cd "$work" && "$prefix/bin/quenfit-cli" listing "$sample" >"$work/listing.installed") ||
  fail "the installed quenfit-cli failed on the sample"
"$build/cli/quenfit-cli" listing "$sample" >"$work/listing.build"
cmp -s "$work/listing.build" "$work/listing.installed" || fail "the installed quenfit-cli lists the sample differently"
[ -s "$work/listing.installed" ] || fail "empty listing"
"$prefix/bin/quenfit-cli" --version | grep -q "MIT" || fail "quenfit-cli --version names no licence"

echo "== desktop-file-validate and appstreamcli validate"
desktop=$prefix/share/applications/$id.desktop
desktop-file-validate "$desktop"
# Listed for the Windows program types, never made their default handler.
grep -q '^MimeType=.*application/x-ms-dos-executable;' "$desktop" || fail "the menu entry lost its MIME types"
grep -qx 'InitialPreference=0' "$desktop" || fail "the menu entry does not keep its preference low"
appstreamcli validate --no-net --explain "$prefix/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; fail "the AppStream metadata does not validate"; }

echo "== man pages"
man=$(zcat "$prefix/share/man/man1/quenfit-cli.1.gz")
grep -q '^\.SH "EXIT STATUS"' <<<"$man" || fail "quenfit-cli(1) has no EXIT STATUS section"
zcat "$prefix/share/man/man1/quenfit.1.gz" | grep -q '^\.SH "EXIT STATUS"' || fail "quenfit(1) has no EXIT STATUS section"
# Every command with every option of its --help.
for command in $("$prefix/bin/quenfit-cli" --help | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p'); do
  grep -q "^\.SS $command\$" <<<"$man" || fail "quenfit-cli(1) does not describe $command"
  for option in $("$prefix/bin/quenfit-cli" "$command" --help | grep -oE -- '^  (-[a-z], )?--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+'); do
    grep -qF -- "$option" <<<"$man" || fail "quenfit-cli(1) does not name $command $option"
  done
done

echo "== Debian package"
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
deb=$(ls -t "$build"/quenfit_*.deb | head -n 1)
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./usr/||' | LC_ALL=C sort >"$work/packaged"
diff -u "$work/expected" "$work/packaged" || fail "the package's files differ from the list above"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 qt6-qpa-plugins; do
  grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib: $depends"
done
if readelf -d "$build/app/quenfit" | grep -q 'libcapstone'; then
  grep -q libcapstone <<<"$depends" || fail "the package does not depend on Capstone: $depends"
fi
# No maintainer scripts: the package installs files and nothing else (no
# library cache to update, no desktop defaults to change).
dpkg-deb -e "$deb" "$work/control"
for script in preinst postinst prerm postrm triggers; do
  [ ! -e "$work/control/$script" ] || fail "the package has a $script: $(cat "$work/control/$script")"
done
echo "== lintian --pedantic"
lintian --pedantic "$deb" 2>&1 | grep -v 'running with root privileges' >"$work/lintian.log" || true
if grep -E '^[EW]: ' "$work/lintian.log"; then fail "lintian reports errors or warnings"; fi
dpkg-deb -x "$deb" "$work/unpacked"
"$work/unpacked/usr/bin/quenfit-cli" --version >"$work/version" || fail "the packaged quenfit-cli does not run"
# Hardened as Debian builds: each program's sections, dynamic flags and
# program headers, read whole (grep -q on a pipe would cut the reader off).
for f in "$work"/unpacked/usr/bin/*; do
  sections=$(readelf -SW "$f") dynamic=$(readelf -dW "$f") headers=$(readelf -hlW "$f") symbols=$(nm -D "$f")
  grep -q '\.comment' <<<"$sections" && fail "$f keeps its .comment section"
  grep -q 'BIND_NOW' <<<"$dynamic" || fail "$f is not linked with -z now"
  grep -q 'Type: *DYN' <<<"$headers" || fail "$f is not a position-independent executable"
  grep -q 'GNU_RELRO' <<<"$headers" || fail "$f has no read-only relocations"
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$f has no stack protector"
  grep -q '_chk@' <<<"$symbols" || fail "$f uses no fortified functions"
done
head -n 1 "$work/version"
echo "install check: $(wc -l <"$work/expected") files installed and packaged, validators passed"
