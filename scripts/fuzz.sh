#!/usr/bin/env bash
# Builds the link fuzzer (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs it for a bounded time
# over a working corpus: the committed seeds, the kept inputs and whatever
# earlier runs found. Exits non-zero when an input breaks a rule of the link
# or trips a sanitizer; that input is left in build-fuzz/findings/.
#
# Usage: scripts/fuzz.sh [--seconds N] [-- LIBFUZZER_FLAGS...]
#   --seconds N   run time (default 60; 0 runs until interrupted)
#   e.g.  scripts/fuzz.sh --seconds 3600 -- -jobs=2 -workers=2
set -euo pipefail
cd "$(dirname "$0")/.."

Seconds=60
Extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) Seconds="${2:?--seconds needs a number}"; shift 2 ;;
    --seconds=*) Seconds="${1#*=}"; shift ;;
    --) shift; Extra=("$@"); break ;;
    *) echo "usage: scripts/fuzz.sh [--seconds N] [-- LIBFUZZER_FLAGS...]" >&2; exit 2 ;;
  esac
done
case "$Seconds" in ''|*[!0-9]*) echo "--seconds needs a whole number, not '$Seconds'" >&2; exit 2 ;; esac

scripts/deps.sh

echo "== building the link fuzzer (build-fuzz)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

Fuzzer=build-fuzz/fuzz/link_fuzzer
Work=build-fuzz/corpus
Findings=build-fuzz/findings
mkdir -p "$Work" "$Findings"
# The committed inputs join the working corpus; libFuzzer adds its own
# discoveries there, so later runs start where earlier ones stopped.
find fuzz/corpus fuzz/regressions -maxdepth 1 -type f ! -name '.*' -exec cp -f {} "$Work"/ \;

echo "== fuzzing the link for ${Seconds}s (0 = until interrupted)"
Since=$(mktemp)
trap 'rm -f "$Since"' EXIT
set +e
# Run inside build-fuzz, so that the logs of -jobs=N (fuzz-N.log) land there.
(cd build-fuzz && exec fuzz/link_fuzzer corpus \
  -max_total_time="$Seconds" -max_len=2048 -timeout=30 -rss_limit_mb=2560 \
  -artifact_prefix=findings/ -print_final_stats=1 "${Extra[@]}") 2>&1 |
  awk '/^###### Recommended dictionary/ { Skip = 1 } !Skip && !/^#[0-9]+[ \t]+(NEW|REDUCE)/ { print; fflush() }
       /^###### End of recommended dictionary/ { Skip = 0 }'
Status=${PIPESTATUS[0]}
set -e

New=$(find "$Findings" -maxdepth 1 -type f -newer "$Since" \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
if [ "$Status" -ne 0 ] && [ -z "$New" ]; then
  echo "The fuzzer ended without a finding (exit $Status: interrupted?)"
  exit "$Status"
fi
if [ "$Status" -ne 0 ]; then
  echo
  echo "The fuzzer stopped on a finding (exit $Status):"
  echo "$New" | sed 's/^/  /'
  echo "Replay one, printing every call and the state after it:"
  echo "  XEDO_FUZZ_TRACE=1 $Fuzzer $Findings/<file>"
  echo "Once the engine is fixed, keep it as a regression case:"
  echo "  cp $Findings/<file> fuzz/regressions/<what-it-broke>"
  exit "$Status"
fi
echo "== no finding"
