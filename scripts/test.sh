#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the normal build (warnings are errors) and its whole test suite, then
#      the Debian package made from that build and its checks;
#   2. the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the core, simulated server and HEX tools built for Windows (mingw-w64)
#      with their tests run under wine;
#   4. a short, bounded run of each fuzzer (the link engine, the HEX reader).
# Usage: scripts/test.sh [--quick]   (--quick: only step 1)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
Jobs=$(nproc)

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DXEDO_WERROR=ON >/dev/null
cmake --build build -j"$Jobs"
ctest --test-dir build --output-on-failure -j"$Jobs" -LE package

echo "== Debian package and its checks"
scripts/package.sh >/dev/null
ctest --test-dir build --output-on-failure -j"$Jobs" -L package

[ "${1:-}" = "--quick" ] && exit 0

if [ -f CMakePresets.json ] && grep -q '"sanitize"' CMakePresets.json; then
  echo "== sanitizers (ASan + UBSan)"
  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize -j"$Jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j"$Jobs"
fi

echo "== Windows build of the core, tests under wine"
if ! scripts/cross-check.sh; then
  echo "FAILED: the Windows build of the core or its tests under wine (scripts/cross-check.sh)" >&2
  exit 1
fi

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing (bounded)"
  scripts/fuzz.sh --seconds "${XEDO_FUZZ_SECONDS:-30}"
fi
