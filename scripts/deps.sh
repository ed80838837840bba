#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Installs, from Debian's packages, what this machine lacks of a group:
#
#   scripts/deps.sh            everything: the build, the tests, the demo, the
#                              web page, the Windows stage, the fuzzers, the
#                              Debian package and its checks (scripts/test.sh
#                              and every other script)
#   scripts/deps.sh --wizard   only what building and starting the wizard and
#                              the demo needs (scripts/run.sh)
#   ... --print                names the group's packages, one a line, and
#                              installs nothing
#
# Safe to run again: it installs nothing when everything is there.
set -euo pipefail

# The wizard and the demo: the compiler and Qt; what configuring the build
# of the "default" preset needs (GoogleTest for its tests, libsodium for the
# signature check and the web page's front end, Python for the list of the
# browser tests), though the wizard uses none of the tests; a virtual X
# server for run.sh --xvfb; the font the window's layout is measured with.
Wizard=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-serialport-dev libgl-dev
  libgtest-dev libsodium-dev python3
  xvfb xauth fonts-liberation
)

# Everything: the wizard's, and what the other stages need.
Packages=(
  "${Wizard[@]}"
  libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  nsis zip unzip locales fonts-wine
  imagemagick fonts-dejavu-core time strace
  dbus-daemon at-spi2-core python3-pyatspi
  dpkg-dev file xz-utils librsvg2-bin desktop-file-utils appstream lintian xdotool optipng
  g++-mingw-w64-x86-64-posix googletest wine wine64
  ser2net stress-ng
  chromium chromium-l10n websockify python3-websocket
  brotli tcpdump
  qt6-base-dev-tools icoutils
  libsodium-dev minisign autoconf automake libtool
  nlohmann-json3-dev
  osslsigncode openssl
  qemu-system-x86
  python3 reuse
)
Group=Packages Print=0
for Arg in "$@"; do
  case "$Arg" in
    --wizard) Group=Wizard ;;
    --print) Print=1 ;;
    *) echo "usage: scripts/deps.sh [--wizard] [--print]" >&2; exit 2 ;;
  esac
done
declare -n Chosen=$Group
# Each package once (the wizard's are among everything's, some twice).
declare -A Seen=()
Unique=()
for P in "${Chosen[@]}"; do
  [ -n "${Seen[$P]:-}" ] || Unique+=("$P")
  Seen[$P]=1
done
if [ "$Print" -eq 1 ]; then printf '%s\n' "${Unique[@]}"; exit 0; fi

Missing=()
for P in "${Unique[@]}"; do
  dpkg-query -W -f='${Status}' "$P" 2>/dev/null | grep -q "install ok installed" || Missing+=("$P")
done
if [ ${#Missing[@]} -gt 0 ]; then
  echo "Installing: ${Missing[*]}"
  Sudo=""
  [ "$(id -u)" -eq 0 ] || Sudo="sudo"
  $Sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $Sudo apt-get install -y -qq --no-install-recommends "${Missing[@]}" >/dev/null
fi
