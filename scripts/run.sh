#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Installs what the wizard needs and is missing, builds the wizard and starts it.
#
#   scripts/run.sh [--xvfb] [--demo [DEMO-ARGS...]] [-- ARGS...]
#
#   --xvfb   run under a virtual X server (xvfb-run), for a machine without a
#            display: nothing is shown, but the program runs (the demo then
#            presses Next by itself, as with --auto)
#   --demo   start xedo-demo instead of progXEDO: the same wizard against a
#            simulated server on a pseudo-terminal (or the devices given);
#            every other argument goes to it, e.g. --pace (the server answers
#            at 9600 baud speed, about a minute), --auto, device paths
#   ARGS     handed on to the program started
#
# Without a display and without --xvfb, progXEDO itself explains what to do.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/xvfb.sh

# The comment at the top, but the copyright and licence lines.
Usage() { sed -n '2,/^set /{/^#/p}' "$0" | grep -v '^# SPDX-' | sed 's/^# \{0,1\}//'; }

UseXvfb=0
Program=progXEDO
Args=()
Others=() # for the demo; progXEDO takes no arguments of its own
while [ $# -gt 0 ]; do
  case "$1" in
    --xvfb) UseXvfb=1 ;;
    --demo) Program=xedo-demo ;;
    -h|--help) Usage; exit 0 ;;
    --) shift; Args+=("$@"); break ;;
    *) Others+=("$1") ;;
  esac
  shift
done
if [ ${#Others[@]} -gt 0 ]; then
  if [ "$Program" != xedo-demo ]; then
    echo "run.sh: unknown option '${Others[0]}'" >&2; Usage >&2; exit 2
  fi
  Args=("${Others[@]}" ${Args[@]+"${Args[@]}"})
fi
Targets=("$Program")
if [ "$Program" = xedo-demo ]; then
  # The demo starts the simulated server itself.
  Targets+=(xedo-sim)
  # Nobody can press Next on a virtual display.
  if [ "$UseXvfb" -eq 1 ] && [[ " ${Args[*]-} " != *" --auto "* ]]; then
    Args=(--auto ${Args[@]+"${Args[@]}"})
  fi
fi

# Only what the wizard and the demo need (scripts/test.sh installs the rest).
scripts/deps.sh --wizard
# The build of the "default" preset (build/, Release), shared with the tests
# and the package.
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target "${Targets[@]}"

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
  exec xvfb-run -a -s "$XvfbArgs" "$Exe" ${Args[@]+"${Args[@]}"}
fi
exec "$Exe" ${Args[@]+"${Args[@]}"}
