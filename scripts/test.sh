#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, by the
# presets of CMakePresets.json:
#   1. preset "default": the normal build (warnings are errors) and its
#      whole test suite;
#   2. preset "sanitize": the same suite built with AddressSanitizer and
#      UndefinedBehaviorSanitizer;
#   3. scripts/fuzz.sh (preset "fuzz"): a short, bounded run of the link
#      fuzzer (XEDO_FUZZ_SECONDS, default 60).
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
RequirePreset configure default
RequirePreset build default
RequirePreset test default
if [ "$Quick" -eq 0 ]; then
  for Kind in configure build test; do RequirePreset "$Kind" sanitize; done
  RequirePreset configure fuzz
  RequirePreset build fuzz
  [ -x scripts/fuzz.sh ] || Fail "scripts/fuzz.sh is missing or not executable"
fi

scripts/deps.sh
Jobs=$(nproc)

# Configures, builds and tests one preset.
Suite() { # PRESET
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j"$Jobs"
  ctest --preset "$1" -j"$Jobs"
}

echo "== build and test (preset default)"
Suite default
[ "$Quick" -eq 1 ] && exit 0

echo "== sanitizers, ASan + UBSan (preset sanitize)"
Suite sanitize

echo "== fuzzing (bounded)"
scripts/fuzz.sh --seconds "${XEDO_FUZZ_SECONDS:-60}"
