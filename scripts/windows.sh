#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Builds the whole program for 64-bit Windows and shows under wine what can
# be shown without Windows (preset "windows", folder build-windows):
#   1. Qt for Windows: unpacked into this user's cache
#      (${XDG_CACHE_HOME:-~/.cache}/xedo/qt6-mingw-6.4.2) from
#      ../shared/windows/qt6-mingw-6.4.2.tar.xz when the clone sits beside
#      that folder; otherwise built there from Debian's source packages by
#      scripts/build-qt-mingw.sh, once (about an hour on two cores). Never
#      inside the tree. libsodium for Windows (the signature check of
#      release files): built once by scripts/build-sodium-mingw.sh from
#      Debian's source package of the installed libsodium, into
#      ${XDG_CACHE_HOME:-~/.cache}/xedo/libsodium-mingw-VERSION (half a
#      minute to a few on two cores, by the load; at once when already there);
#   2. the build with mingw-w64, warnings as errors: progXEDO.exe,
#      xedo-update.exe, xedo-demo.exe and the tests; build-windows/stage/
#      holds what an installation holds;
#   3. the tests under wine in the build's own prefix (build-windows/wine),
#      without links of COM ports to this machine's devices: those without
#      Qt (core_*), the window offscreen, the sleep guard and the console
#      events;
#   4. whole updates by xedo-update.exe and by the wizard (xedo-demo.exe under
#      Xvfb) through ser2net against xedo-sim and through a COM port of the
#      prefix linked to xedo-sim's pseudo-terminal, and the programs' COM port
#      on COM ports linked to pseudo-terminals, each in a wine prefix of its
#      own (label "windows");
#   5. the installer and the zip made from the stage, unsigned, twice:
#      identical byte for byte; then signed with a throw-away self-signed
#      certificate made for this run (scripts/sign-windows.sh): every
#      signature (the two programs, the installer, the uninstaller as
#      installed) checked with osslsigncode, the signed xedo-update.exe run;
#      the signed installer installed silently, the installed wizard
#      started, then removed, in a prefix of its own (label
#      "windows-installer").
# Exits non-zero when the build or any test fails. XEDO_JOBS: parallel jobs
# (default: the number of processors).
#
# Usage: scripts/windows.sh [--clean]   (--clean: start from an empty build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  '') ;;
  --clean) rm -rf build-windows ;;
  *) echo "usage: scripts/windows.sh [--clean]" >&2; exit 2 ;;
esac

scripts/deps.sh

QtName=qt6-mingw-6.4.2
Cache=${XDG_CACHE_HOME:-$HOME/.cache}/xedo
export XEDO_QT_WINDOWS=$Cache/$QtName
if [ ! -f "$XEDO_QT_WINDOWS/.complete" ]; then
  Archive=../shared/windows/$QtName.tar.xz
  if [ -f "$Archive" ]; then
    echo "== Qt for Windows: unpacking $Archive into $Cache"
    rm -rf "$XEDO_QT_WINDOWS"
    mkdir -p "$Cache"
    tar -C "$Cache" -xJf "$Archive"
  else
    echo "== Qt for Windows: none in $Cache and no $Archive."
    echo "   Building it now from Debian's source packages, once: about an hour on two cores."
    scripts/build-qt-mingw.sh "$XEDO_QT_WINDOWS"
  fi
fi
# What that Qt was built from, for the notices shipped with it (THIRD-PARTY.txt):
# scripts/build-qt-mingw.sh records it; for the archive, its README does.
scripts/qt-mingw-sources.sh "$XEDO_QT_WINDOWS" --archive ../shared/windows

echo "== libsodium for Windows"
XEDO_SODIUM_WINDOWS=$(XEDO_JOBS=${XEDO_JOBS:-2} scripts/build-sodium-mingw.sh)
export XEDO_SODIUM_WINDOWS

# The tests of the build's own programs run in this prefix. One wine server
# with its services is started here, away from the build's and ctest's
# output pipes, and kept for the whole run: otherwise each test program
# starts them afresh and ctest waits on the pipes they inherited until they
# go. The prefix's links of COM ports to this machine's devices go before
# any test, and every test names its ports. The window's tests run on
# Windows' own platform, which under wine needs an X display: a virtual one
# of this run's own, started first (wine's services keep their display).
. scripts/lib/xvfb.sh
. scripts/lib/wineprefix.sh
mkdir -p build-windows
StopAll() {
  WineEnd
  XvfbStop
}
trap StopAll EXIT
XvfbStart build-windows 1280x1024x24 || { echo "scripts/windows.sh: Xvfb did not start" >&2; exit 1; }
echo "== wine prefix (build-windows/wine)"
WineUse "$PWD/build-windows/wine"
WineBoot -i

Jobs=${XEDO_JOBS:-$(nproc)}
echo "== build for Windows (mingw-w64, Qt $XEDO_QT_WINDOWS, libsodium $XEDO_SODIUM_WINDOWS)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$Jobs"

echo "== tests under wine"
ctest --preset windows -j"$Jobs" -LE '^windows'

echo "== whole updates by the Windows programs under wine (label windows)"
ctest --preset windows -j"$Jobs" -L '^windows$'

echo "== the installer and the zip, unsigned, made twice: identical"
# No certificate of the caller's reaches this step.
Unsigned=(env -u XEDO_SIGN_PKCS12 -u XEDO_SIGN_PASSWORD_FILE -u XEDO_SIGN_TIMESTAMP_URL)
"${Unsigned[@]}" cmake --build --preset windows --target xedo_installer
Made=(build-windows/korvanelle-update-*-setup.exe build-windows/korvanelle-update-*-win64.zip)
for F in "${Made[@]}"; do
  [ -f "$F" ] || { echo "scripts/windows.sh: the installer or the zip was not made" >&2; exit 1; }
done
for F in progXEDO.exe xedo-update.exe xedo-station.exe; do
  cmp build-windows/bin/$F build-windows/stage/$F ||
    { echo "scripts/windows.sh: the unsigned stage's $F is not the one built" >&2; exit 1; }
done
# Made again by the same target: the first pair kept aside, compared.
rm -rf build-windows/unsigned-first
mkdir build-windows/unsigned-first
cp "${Made[@]}" build-windows/unsigned-first/
"${Unsigned[@]}" cmake --build --preset windows --target xedo_installer >/dev/null
for F in "${Made[@]}"; do
  cmp "$F" "build-windows/unsigned-first/$(basename "$F")" ||
    { echo "scripts/windows.sh: $(basename "$F") made twice differs" >&2; exit 1; }
done
echo "identical: $(cd build-windows && sha256sum korvanelle-update-*-setup.exe korvanelle-update-*-win64.zip | cut -c1-16 | tr '\n' ' ')"
rm -rf build-windows/unsigned-first

echo "== signed with a throw-away certificate; every signature checked"
SignDir=$(mktemp -d)
trap 'StopAll; rm -rf "$SignDir"' EXIT
scripts/sign-windows.sh test-cert "$SignDir/cert"
export XEDO_SIGN_PKCS12="$SignDir/cert/cert.p12" XEDO_SIGN_PASSWORD_FILE="$SignDir/cert/password"
unset XEDO_SIGN_TIMESTAMP_URL
cmake --build --preset windows --target xedo_installer
Setup=$(ls build-windows/korvanelle-update-*-setup.exe)
mkdir "$SignDir/zip"
(cd "$SignDir/zip" && unzip -q "$OLDPWD"/build-windows/korvanelle-update-*-win64.zip)
scripts/sign-windows.sh check-test "$SignDir/cert/cert.pem" \
  build-windows/stage/progXEDO.exe build-windows/stage/xedo-update.exe "$Setup" \
  "$SignDir"/zip/*/progXEDO.exe "$SignDir"/zip/*/xedo-update.exe
# The uninstaller exists only once installed: into a folder of its own in
# the build's prefix, checked, then removed by itself.
Signed='C:\xedo-signed'
wine "$Setup" /S "/D=$Signed" </dev/null >/dev/null 2>&1
scripts/sign-windows.sh check-test "$SignDir/cert/cert.pem" "$WINEPREFIX/drive_c/xedo-signed/uninstall.exe"
wine "$WINEPREFIX/drive_c/xedo-signed/uninstall.exe" /S </dev/null >/dev/null 2>&1
for _ in $(seq 120); do [ -e "$WINEPREFIX/drive_c/xedo-signed" ] || break; sleep 0.5; done
[ ! -e "$WINEPREFIX/drive_c/xedo-signed" ] || { echo "scripts/windows.sh: the signed uninstaller left files" >&2; exit 1; }
# The signed command-line program runs.
wine build-windows/stage/xedo-update.exe --version </dev/null | tr -d '\r' | grep -q '^xedo-update ' ||
  { echo "scripts/windows.sh: the signed xedo-update.exe does not run" >&2; exit 1; }

echo "== the signed installer and the zip, installed and removed under wine (label windows-installer)"
ctest --preset windows -L '^windows-installer$'
