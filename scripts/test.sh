#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Installs what is missing, builds everything and runs every test, by the
# presets of CMakePresets.json, after reuse lint (every file of the tree says
# its copyright and licence, the REUSE way):
#   1. preset "default": the normal build (warnings are errors) and its whole
#      test suite but the web page's; then the Debian package made from that
#      build and its checks (scripts/package.sh, the tests labelled "package");
#   2. the web page: the site built twice with emscripten and compared byte
#      for byte (scripts/web.sh --check), then its tests in Debian's headless
#      Chromium (the tests labelled "web", tests/web/: the page against
#      xedo-sim through a stand-in for Web Serial, websockify and ser2net);
#   3. preset "sanitize": the same suite (the web page's tests aside) built
#      with AddressSanitizer and UndefinedBehaviorSanitizer;
#   4. preset "windows" (scripts/windows.sh): the whole program built for
#      Windows with mingw-w64 against Qt for Windows, its tests (those
#      without Qt, core_*, among them) run under wine, and whole updates by
#      the Windows programs under wine through ser2net against xedo-sim;
#   5. the programs on the kernel's own serial drivers: a QEMU guest (TCG)
#      booting Debian's kernel runs this build's programs on its 8250 UART
#      and an emulated FTDI USB adapter, each joined to a pseudo-terminal of
#      this machine on which xedo-sim serves (the tests labelled "vm",
#      tests/vm/), and in the same guest the Windows build of stage 4 under
#      wine on the same two ports (COM1, COM2); the kernel and initramfs are
#      made first, once, and kept in a cache by version;
#   6. scripts/fuzz.sh (preset "fuzz"): a short, bounded run of each fuzzer,
#      the link engine, the HEX reader and the Telnet decoder of the
#      device-server port (XEDO_FUZZ_SECONDS each, default 30).
# A preset or script that is missing is an error, never a stage skipped.
# Usage: scripts/test.sh [--quick]   (--quick: only step 1)
set -euo pipefail
cd "$(dirname "$0")/.."

Usage="usage: scripts/test.sh [--quick]"
Quick=0
case "${1:-}" in
  "") ;;
  --quick) Quick=1 ;;
  -h|--help) echo "$Usage"; exit 0 ;;
  *) echo "$Usage" >&2; exit 2 ;;
esac

Fail() {
  echo "scripts/test.sh: $*" >&2
  exit 1
}

# Every preset a stage needs, of every kind, before anything is built.
RequirePreset() { # KIND NAME
  cmake --list-presets="$1" 2>/dev/null | grep -q "^ *\"$2\"" ||
    Fail "CMakePresets.json has no $1 preset \"$2\""
}
RequireScript() { # PATH
  [ -x "$1" ] || Fail "$1 is missing or not executable"
}
for Kind in configure build test; do RequirePreset "$Kind" default; done
RequireScript scripts/package.sh
if [ "$Quick" -eq 0 ]; then
  RequireScript scripts/web.sh
  for Kind in configure build test; do
    RequirePreset "$Kind" sanitize
    RequirePreset "$Kind" windows
  done
  RequirePreset configure fuzz
  RequirePreset build fuzz
  RequireScript scripts/windows.sh
  RequireScript scripts/fuzz.sh
fi

scripts/deps.sh
Jobs=$(nproc)

echo "== every file's copyright and licence (reuse lint)"
reuse lint -q || {
  reuse lint >&2 || true
  Fail "files without copyright or licence (above): scripts/reuse-annotate.sh gives them the header; .reuse/dep5 takes those that cannot carry one"
}

# Configures, builds and tests one preset; further arguments go to ctest.
Suite() { # PRESET [CTEST-ARGS...]
  local Preset=$1
  shift
  cmake --preset "$Preset" >/dev/null
  cmake --build --preset "$Preset" -j"$Jobs"
  ctest --preset "$Preset" -j"$Jobs" "$@"
}

echo "== build and test (preset default)"
Suite default -LE "package|web|vm"
echo "== Debian package and its checks"
scripts/package.sh >/dev/null
ctest --preset default -j"$Jobs" -L package
[ "$Quick" -eq 1 ] && exit 0

echo "== the web page: the site built twice, its tests in headless Chromium"
XEDO_JOBS=$Jobs scripts/web.sh --check
# Here nothing may be missing: a test that would skip fails.
XEDO_WEB_REQUIRED=1 ctest --preset default -L web

echo "== sanitizers, ASan + UBSan (preset sanitize)"
Suite sanitize -LE "package|web|vm"

echo "== Windows build, tests and whole updates under wine (preset windows)"
scripts/windows.sh

echo "== the programs on the kernel's serial drivers, in a virtual machine (label vm)"
# The guest's kernel and initramfs first (a failure says why: no kernel
# package to be had, no apt); a machine where QEMU cannot run fails the tests.
python3 tests/vm/vmimage.py >/dev/null || Fail "the virtual machine's kernel and initramfs could not be made"
ctest --preset default -L vm --no-tests=error

echo "== fuzzing, bounded (preset fuzz)"
scripts/fuzz.sh --seconds "${XEDO_FUZZ_SECONDS:-30}"
