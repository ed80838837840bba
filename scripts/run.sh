#!/usr/bin/env bash
# Installs what is missing, builds the wizard and starts it.
#
#   scripts/run.sh [--xvfb] [--demo] [-- ARGS...]
#
#   --xvfb   run under a virtual X server (xvfb-run), for a machine without a
#            display: nothing is shown, but the program runs
#   --demo   start xedo-demo instead of progXEDO: the same wizard against a
#            simulated server on a pseudo-terminal (or the devices in ARGS)
#   ARGS     handed on to the program started
#
# Without a display and without --xvfb, progXEDO itself explains what to do.
set -euo pipefail
cd "$(dirname "$0")/.."

Usage() { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; }

UseXvfb=0
Program=progXEDO
Args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --xvfb) UseXvfb=1 ;;
    --demo) Program=xedo-demo ;;
    -h|--help) Usage; exit 0 ;;
    --) shift; Args+=("$@"); break ;;
    *) echo "run.sh: unknown option '$1'" >&2; Usage >&2; exit 2 ;;
  esac
  shift
done

scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target "$Program"

# The program as the build left it (progXEDO at the top, the demo in its folder).
Exe=""
for Candidate in "build/$Program" "build/demo/$Program"; do
  if [ -x "$Candidate" ]; then Exe=$Candidate; break; fi
done
if [ -z "$Exe" ]; then
  echo "run.sh: $Program was not built" >&2
  exit 1
fi

if [ "$UseXvfb" -eq 1 ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$Exe" ${Args[@]+"${Args[@]}"}
fi
exec "$Exe" ${Args[@]+"${Args[@]}"}
