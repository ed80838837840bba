#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Builds the fuzzers (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each for a bounded time
# over a working corpus of its own: the committed seeds, the kept inputs and
# whatever earlier runs found.
#   link_fuzzer   the link engine against a scripted server
#   link_diff     the link engine against its frozen reference
#                 (fuzz/reference/): both must do what can be seen the same
#                 (line, port, timer, events, trace), the phase of a
#                 failure being the one expected difference
#   ihex_fuzzer   the Intel HEX reader (release files given to xedo-update)
#   telnet_fuzzer the Telnet decoder of the device-server port (network bytes)
# Exits non-zero when an input breaks a rule or trips a sanitizer, a time
# limit or a memory limit; that input is left in build-fuzz/findings/.
#
# Usage: scripts/fuzz.sh [--seconds N] [--only NAME] [-- LIBFUZZER_FLAGS...]
#   --seconds N   run time of each fuzzer (default 30; 0 runs until interrupted)
#   --only NAME   run only that fuzzer (link, link_diff, ihex or telnet)
#   e.g.  scripts/fuzz.sh --seconds 3600 --only link -- -jobs=2 -workers=2
set -euo pipefail
cd "$(dirname "$0")/.."

Seconds=30
Only=""
Extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) Seconds="${2:?--seconds needs a number}"; shift 2 ;;
    --seconds=*) Seconds="${1#*=}"; shift ;;
    --only) Only="${2:?--only needs link, link_diff, ihex or telnet}"; shift 2 ;;
    --only=*) Only="${1#*=}"; shift ;;
    --) shift; Extra=("$@"); break ;;
    *) echo "usage: scripts/fuzz.sh [--seconds N] [--only link|link_diff|ihex|telnet] [-- LIBFUZZER_FLAGS...]" >&2; exit 2 ;;
  esac
done
case "$Seconds" in ''|*[!0-9]*) echo "--seconds needs a whole number, not '$Seconds'" >&2; exit 2 ;; esac
case "$Only" in ''|link|link_diff|ihex|telnet) ;; *) echo "--only takes link, link_diff, ihex or telnet, not '$Only'" >&2; exit 2 ;; esac

scripts/deps.sh

echo "== building the fuzzers (build-fuzz)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

Findings=build-fuzz/findings
mkdir -p "$Findings"

# Runs one fuzzer: NAME SEED_DIR REGRESSION_DIR LIBFUZZER_LIMITS...
# Its committed seeds and the inputs kept as regression cases (which the
# test suite replays) both start the run.
RunFuzzer() {
  local Name=$1 Seeds=$2 Kept=$3
  shift 3
  local Work=build-fuzz/corpus-$Name
  [ "$Name" = link ] && Work=build-fuzz/corpus # where earlier runs kept it
  mkdir -p "$Work"
  # The committed inputs join the working corpus; libFuzzer adds its own
  # discoveries there, so later runs start where earlier ones stopped.
  for Dir in "$Seeds" "$Kept"; do
    [ -d "$Dir" ] && find "$Dir" -maxdepth 1 -type f ! -name '.*' -exec cp -f {} "$Work"/ \;
  done

  echo "== fuzzing $Name for ${Seconds}s (0 = until interrupted)"
  local Since Status New
  Since=$(mktemp)
  set +e
  # Run inside build-fuzz, so that the logs of -jobs=N (fuzz-N.log) land there.
  (cd build-fuzz && exec "fuzz/${Name}_fuzzer" "${Work#build-fuzz/}" \
    -max_total_time="$Seconds" -artifact_prefix=findings/ -print_final_stats=1 "$@" "${Extra[@]}") 2>&1 |
    awk '/^###### Recommended dictionary/ { Skip = 1 } !Skip && !/^#[0-9]+[ \t]+(NEW|REDUCE)/ { print; fflush() }
         /^###### End of recommended dictionary/ { Skip = 0 }'
  Status=${PIPESTATUS[0]}
  set -e

  New=$(find "$Findings" -maxdepth 1 -type f -newer "$Since" \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'slow-unit-*' \) | sort)
  rm -f "$Since"
  if [ "$Status" -ne 0 ] && [ -z "$New" ]; then
    echo "The $Name fuzzer ended without a finding (exit $Status: interrupted?)"
    exit "$Status"
  fi
  if [ "$Status" -ne 0 ]; then
    echo
    echo "The $Name fuzzer stopped on a finding (exit $Status):"
    echo "$New" | sed 's/^/  /'
    echo "Replay one:"
    echo "  build-fuzz/fuzz/${Name}_fuzzer $Findings/<file>"
    [ "$Name" = link ] && echo "  (XEDO_FUZZ_TRACE=1 prints every call and the state after it)"
    echo "Once the code is fixed, keep it as a regression case:"
    echo "  cp $Findings/<file> $Kept/<what-it-broke>"
    exit "$Status"
  fi
}

if [ -z "$Only" ] || [ "$Only" = link ]; then
  RunFuzzer link fuzz/corpus fuzz/regressions -max_len=2048 -timeout=30 -rss_limit_mb=2560
fi
if [ -z "$Only" ] || [ "$Only" = link_diff ]; then
  # The same sessions as link_fuzzer's, played twice (engine and reference).
  RunFuzzer link_diff fuzz/diff_corpus fuzz/diff_regressions -max_len=2048 -timeout=30 -rss_limit_mb=2560
fi
if [ -z "$Only" ] || [ "$Only" = ihex ]; then
  # A release file reads in well under a millisecond: a second is a hang, and
  # the reader needs a few hundred kilobytes at most.
  RunFuzzer ihex fuzz/ihex_corpus fuzz/ihex_regressions -max_len=16384 -timeout=5 -malloc_limit_mb=64 -rss_limit_mb=1024
fi
if [ -z "$Only" ] || [ "$Only" = telnet ]; then
  # A read of a few kilobytes decodes in microseconds, many times over for
  # the split reads: a second is a hang.
  RunFuzzer telnet fuzz/telnet_corpus fuzz/telnet_regressions -max_len=4096 -timeout=5 -malloc_limit_mb=64 -rss_limit_mb=1024
fi
echo "== no finding"
