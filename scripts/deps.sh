#!/usr/bin/env bash
# Installs the Debian packages Quenfit needs to build, test and run, when missing.
# Usage: scripts/deps.sh [run|test|bench]
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev fonts-dejavu-core libcapstone-dev)
case "${1:-test}" in
  run) packages+=(xvfb xauth) ;;
  test) packages+=(libgtest-dev libgmock-dev clang libclang-rt-14-dev
                  desktop-file-utils appstream help2man dpkg-dev clang-format python3 lintian binutils-arm-none-eabi) ;;
  bench) packages+=(libbenchmark-dev binutils-arm-none-eabi) ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
