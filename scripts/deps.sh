#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Installs, from Debian's packages, whatever the build, the tests, the
# demo, the Debian package and its checks need and this machine lacks.
# Safe to run again: it installs nothing when everything is there.
set -euo pipefail

Packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  nsis zip unzip locales fonts-wine
  xvfb xauth imagemagick fonts-liberation fonts-dejavu-core time strace
  dbus-daemon at-spi2-core python3-pyatspi
  dpkg-dev file xz-utils librsvg2-bin desktop-file-utils appstream lintian xdotool optipng
  g++-mingw-w64-x86-64-posix googletest wine wine64
  ser2net stress-ng
  chromium chromium-l10n websockify python3-websocket
  brotli tcpdump
  qt6-base-dev-tools icoutils
  libsodium-dev minisign autoconf automake libtool
  osslsigncode openssl
  qemu-system-x86
  python3 reuse
)
if [ "${1:-}" = "--print" ]; then printf '%s\n' "${Packages[@]}"; exit 0; fi

Missing=()
for P in "${Packages[@]}"; do
  dpkg-query -W -f='${Status}' "$P" 2>/dev/null | grep -q "install ok installed" || Missing+=("$P")
done
if [ ${#Missing[@]} -gt 0 ]; then
  echo "Installing: ${Missing[*]}"
  Sudo=""
  [ "$(id -u)" -eq 0 ] || Sudo="sudo"
  $Sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $Sudo apt-get install -y -qq --no-install-recommends "${Missing[@]}" >/dev/null
fi
