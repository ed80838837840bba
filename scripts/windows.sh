#!/usr/bin/env bash
# Builds the whole program for 64-bit Windows and shows under wine what can
# be shown without Windows (preset "windows", folder build-windows):
#   1. Qt for Windows: unpacked into this user's cache
#      (${XDG_CACHE_HOME:-~/.cache}/xedo/qt6-mingw-6.4.2) from
#      ../shared/windows/qt6-mingw-6.4.2.tar.xz when the clone sits beside
#      that folder; otherwise built there from Debian's source packages by
#      scripts/build-qt-mingw.sh, once (about an hour on two cores). Never
#      inside the tree.
#   2. the build with mingw-w64, warnings as errors: progXEDO.exe,
#      xedo-update.exe, xedo-demo.exe and the tests; build-windows/stage/
#      holds what an installation holds;
#   3. the tests under wine in the build's own prefix (build-windows/wine),
#      without links of COM ports to this machine's devices: the core, the
#      window offscreen, the sleep guard and the console events;
#   4. whole updates by xedo-update.exe and by the wizard (xedo-demo.exe under
#      Xvfb) through ser2net against xedo-sim, and the COM port of a prefix
#      linked to a pseudo-terminal, each in a wine prefix of its own (label
#      "windows");
#   5. the installer and the zip made from the stage; the installer installed
#      silently, the installed wizard started, then removed, in a prefix of
#      its own (label "windows-installer").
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
  wineserver -k >/dev/null 2>&1 || true
  XvfbStop
}
trap StopAll EXIT
XvfbStart build-windows 1280x1024x24 || { echo "scripts/windows.sh: Xvfb did not start" >&2; exit 1; }
echo "== wine prefix (build-windows/wine)"
WineUse "$PWD/build-windows/wine"
WineBoot -i

Jobs=${XEDO_JOBS:-$(nproc)}
echo "== build for Windows (mingw-w64, Qt $XEDO_QT_WINDOWS)"
cmake --preset windows >/dev/null
cmake --build --preset windows -j"$Jobs"

echo "== tests under wine"
ctest --preset windows -j"$Jobs" -LE '^windows'

echo "== whole updates by the Windows programs under wine (label windows)"
ctest --preset windows -j"$Jobs" -L '^windows$'

echo "== the installer and the zip, installed and removed under wine (label windows-installer)"
cmake --build --preset windows --target xedo_installer
for Made in build-windows/korvanelle-update-*-setup.exe build-windows/korvanelle-update-*-win64.zip; do
  [ -f "$Made" ] || { echo "scripts/windows.sh: the installer or the zip was not made" >&2; exit 1; }
done
ctest --preset windows -L '^windows-installer$'
