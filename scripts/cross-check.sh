#!/usr/bin/env bash
# Shows that the Windows side of the program's core holds: builds the
# GUI-free core, the simulated server, the Intel HEX tools and their tests for
# 64-bit Windows with mingw-w64 (in build-cross, preset cross-mingw; GoogleTest
# built from Debian's source with the same compiler) and runs every test under
# wine. hex2fw, which the build runs, is built for this machine first.
# Needs no Qt for Windows; scripts/windows.sh (run by scripts/test.sh) builds
# and tests all of this too, with the window and the programs.
# Exits non-zero when the build or any test fails.
#
# Usage: scripts/cross-check.sh [--clean]   (--clean: start from an empty build-cross)
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  '') ;;
  --clean) rm -rf build-cross ;;
  *) echo "usage: scripts/cross-check.sh [--clean]" >&2; exit 2 ;;
esac

scripts/deps.sh

# wine keeps its Windows folder tree (the prefix) inside the build folder.
# One wine server with its services is started here, away from the build's and
# ctest's output pipes, and kept for the whole run: otherwise each test program
# starts them afresh and ctest waits on the pipes they inherited until they go.
export WINEPREFIX="$PWD/build-cross/wine" WINEARCH=win64 WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
StopWine() { wineserver -k >/dev/null 2>&1 || true; }
trap StopWine EXIT
echo "== wine prefix (build-cross/wine)"
wineserver -p >/dev/null 2>&1 </dev/null
wineboot -i >/dev/null 2>&1 </dev/null

echo "== cross build for Windows (mingw-w64)"
cmake --preset cross-mingw >/dev/null
cmake --build --preset cross-mingw -j"$(nproc)"

echo "== tests under wine"
ctest --preset cross-mingw -j"$(nproc)"
