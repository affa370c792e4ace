#!/usr/bin/env bash
# Installs every Debian package that building, testing and trying the tools needs
# (clang and its runtime libraries for the fuzz targets of scripts/fuzz.sh; a Chinese
# font for the _chs builds, which otherwise show empty boxes).
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-serialport-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-translations-l10n libgl-dev
  libusb-1.0-0-dev libfreexl-dev
  libgtest-dev libgmock-dev
  python3 python3-xlwt xdg-utils
  fontconfig fonts-wqy-microhei
  clang libclang-rt-14-dev
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
