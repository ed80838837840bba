#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the normal build (warnings are errors) and its whole test suite;
#   2. the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. a short, bounded run of each fuzzer (the link engine, the HEX reader).
# Usage: scripts/test.sh [--quick]   (--quick: only step 1)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
Jobs=$(nproc)

echo "== build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DXEDO_WERROR=ON >/dev/null
cmake --build build -j"$Jobs"
ctest --test-dir build --output-on-failure -j"$Jobs"

[ "${1:-}" = "--quick" ] && exit 0

if [ -f CMakePresets.json ] && grep -q '"sanitize"' CMakePresets.json; then
  echo "== sanitizers (ASan + UBSan)"
  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize -j"$Jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j"$Jobs"
fi

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzzing (bounded)"
  scripts/fuzz.sh --seconds "${XEDO_FUZZ_SECONDS:-30}"
fi
