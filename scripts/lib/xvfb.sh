# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# A virtual X server of the caller's own, for the scripts and tests that show
# a window. Sourced (bash):
#
#   XvfbStart DIR [SCREEN]   starts Xvfb on the first free display (screen
#                            SCREEN, default XvfbScreen), without TCP and
#                            without resetting when its last client goes (a
#                            program connecting during a reset would fail);
#                            waits until it is there (at most 30 s), exports
#                            DISPLAY and sets XvfbPid. DIR receives the
#                            display's number (DIR/display) and Xvfb's log
#                            (DIR/xvfb.log). Returns 1, with the log on
#                            stderr, when it does not start.
#   XvfbStop                 ends it.
#   XvfbArgs                 the same server for xvfb-run, which starts and
#                            ends it around one command:
#                            xvfb-run -a -s "$XvfbArgs" COMMAND...
#
# Start it before any wine server of the caller: wine's services keep the
# display they were started with.

# The screen of the virtual X servers the scripts and tests start.
XvfbScreen=1024x768x24
XvfbArgs="-screen 0 $XvfbScreen -noreset"
XvfbPid=

XvfbStart() {
  local Dir=$1 Screen=${2:-$XvfbScreen} Fd I
  : >"$Dir/display"
  exec {Fd}>"$Dir/display"
  Xvfb -displayfd "$Fd" -screen 0 "$Screen" -nolisten tcp -noreset >"$Dir/xvfb.log" 2>&1 </dev/null &
  XvfbPid=$!
  exec {Fd}>&-
  for ((I = 0; I < 300; I++)); do
    [ -s "$Dir/display" ] && break
    kill -0 "$XvfbPid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$Dir/display" ]; then
    echo "Xvfb did not start: $(cat "$Dir/xvfb.log")" >&2
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$Dir/display")"
}

XvfbStop() {
  [ -z "$XvfbPid" ] || kill "$XvfbPid" 2>/dev/null || true
  XvfbPid=
}
