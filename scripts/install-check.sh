#!/usr/bin/env bash
# Checks what a user or a packager gets from a build tree (default build-test):
# the file list of an install into a temporary prefix, the installed programs
# (no search path to folders that are not installed, the CLI on the sample),
# the menu entry and metadata through Debian's validators, and the Debian
# package from cpack (its contents and its unpacked quenfit-cli).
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
  lib/quenfit/libquenfit-loopback-rapi.so
  share/applications/$id.desktop
  share/bash-completion/completions/quenfit-cli
  share/doc/quenfit/LICENSE
  share/doc/quenfit/README.md
  share/doc/quenfit/copyright
  share/icons/hicolor/scalable/apps/$id.svg
  share/man/man1/quenfit-cli.1.gz
  share/man/man1/quenfit.1.gz
  share/metainfo/$id.metainfo.xml
  share/quenfit/Quenfit.html
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for image in help/images/*.png; do
  [ -e "$image" ] && expected+=("share/quenfit/images/$(basename "$image")")
done
printf '%s\n' "${expected[@]}" | LC_ALL=C sort >"$work/expected"

echo "== install into a temporary prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$work/installed"
diff -u "$work/expected" "$work/installed" || fail "the installed files differ from the list above"

for f in "$prefix"/bin/* "$prefix"/lib/quenfit/*; do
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
desktop-file-validate "$prefix/share/applications/$id.desktop"
appstreamcli validate --no-net --explain "$prefix/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log"; fail "the AppStream metadata does not validate"; }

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
dpkg-deb -x "$deb" "$work/unpacked"
"$work/unpacked/usr/bin/quenfit-cli" --version >"$work/version" || fail "the packaged quenfit-cli does not run"
head -n 1 "$work/version"
echo "install check: $(wc -l <"$work/expected") files installed and packaged, validators passed"
