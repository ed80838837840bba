# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# The Windows programs in the guest, under wine (sourced by the guest cases
# of windows_cases.py, after lib.sh):
#   WineUp PREFIX      the prefix made on the host (read-only there) made
#                      writable in the guest's memory for the rest of the
#                      boot, a virtual X server (before wine's services,
#                      which keep their display), the prefix's wine server
#                      with its services; then every COM link but com1 ->
#                      /dev/ttyS1 and com2 -> /dev/ttyUSB0 removed (wine's
#                      device scan links the guest's ports once more, its
#                      console ttyS0 among them). Both stay up for the
#                      cases that follow (the boot ends them): a later
#                      WineUp finds them and checks the links again.
#   WineDown           ends the wine server and the X server
#   Win PROGRAM ARGS   a program of the Windows build (build-windows/bin)
#   Installed          the folder the installer installs into (unix path)
#   Wizard PORT        the installed wizard, started as its Start-menu entry
#                      starts it, PORT chosen under Advanced, taken through
#                      its pages by clicks to the end of its update,
#                      pictured there (wizard-end.png), and ended by Next;
#                      its exit code in WizardCode, the history's line in
#                      wizard-history.json
. "$XEDO_SOURCE/scripts/lib/wineprefix.sh"
. "$XEDO_SOURCE/scripts/lib/xvfb.sh"

WinBin=$XEDO_SOURCE/build-windows/bin

WineState=/tmp/wine-up
WineUp() {
  Say "wine: up"
  WineUse "$1"
  # (wine's server keeps its socket in /tmp/.wine-UID or, as Debian's does
  # here, in a folder /tmp/wine-XXXXXX of its own)
  if [ -f $WineState/xvfb.pid ] && kill -0 "$(cat $WineState/xvfb.pid)" 2>/dev/null &&
     ls /tmp/.wine-*/server-*/socket /tmp/wine-*/server-*/socket 2>/dev/null | grep -q .; then
    export DISPLAY=$(cat $WineState/display)
    XvfbPid=$(cat $WineState/xvfb.pid)
  else
    Writable "$1" || { echo "the prefix $1 cannot be made writable"; return 1; }
    mkdir -p $WineState
    XvfbStart $WineState || return 1
    echo "$XvfbPid" >$WineState/xvfb.pid
    echo "$DISPLAY" >$WineState/display
    WineRestart com1 com2
  fi
  local Links
  Links=$(cd "$WINEPREFIX/dosdevices" && for L in com*; do echo "$L -> $(readlink "$L")"; done | tr '\n' ';')
  [ "$Links" = "com1 -> /dev/ttyS1;com2 -> /dev/ttyUSB0;" ] ||
    { echo "the prefix's COM links are $Links"; return 1; }
  Say "wine: its services run"
}

WineDown() {
  WineEnd
  XvfbStop
  rm -rf $WineState
}

Win() {
  local Program=$1
  shift
  wine "$WinBin/$Program" "$@"
}

Installed() { echo "$WINEPREFIX/drive_c/Program Files/Korvanelle Server Update"; }

# The wizard's window: its title is the release's.
WizardWindow() { xdotool search --onlyvisible --name '^Update Korvanelle server v' 2>/dev/null | head -n 1; }
# The window as it shows now, as a checksum of its picture.
WindowLook() { timeout 20 import -window "$1" png:- 2>/dev/null | md5sum | cut -d' ' -f1; }
# How many windows are shown (a list that opens is one more).
VisibleWindows() { timeout 20 xdotool search --onlyvisible --name '' 2>/dev/null | wc -l; }
# A click at X Y of the wizard's 365 x 237 client area.
Click() { timeout 20 xdotool mousemove --window "$1" "$2" "$3" click 1; }
# Next, at its place.
PressNext() { Click "$1" 317 216; }
# Clicks at X Y, then waits until the window shows a change.
ClickAndSee() {
  local Look W=$1
  Look=$(WindowLook "$W")
  Click "$@"
  WaitFor 60 eval '[ "$(WindowLook "$W")" != "$Look" ]'
}

# What a wizard that does not end shows: its window, its threads (where
# each waits), the UART's counters.
Stuck() {
  timeout 20 import -window "$1" wizard-stuck.png
  local T
  for T in /proc/[0-9]*/task/[0-9]*; do
    case $(cat "$T/comm" 2>/dev/null) in
      *.exe|wineserver*|progXEDO*) echo "$T $(cat "$T/comm") $(cat "$T/wchan") $(cat "$T/syscall")" ;;
    esac
  done >wizard-threads.txt 2>&1
  cat /proc/tty/driver/serial >serial-1.txt 2>&1
  sleep 2
  cat /proc/tty/driver/serial >serial-2.txt 2>&1
}

Wizard() {
  local Port=$1 Dir Win= Look History
  Dir=$(Installed)
  Say "wizard: starting"
  (cd "$Dir" && exec wine progXEDO.exe </dev/null >wizard.log 2>&1) &
  local Pid=$!
  WaitFor 240 eval 'Win=$(WizardWindow); [ -n "$Win" ]' || { echo "no wizard window"; WizardCode=99; return 1; }
  WaitFor 60 eval '[ "$(xdotool getwindowgeometry "$Win" | sed -n "s/.*Geometry: //p")" = 365x237 ]' ||
    { echo "the wizard's window is not 365x237"; WizardCode=99; return 1; }
  # The language page, then the connection prompt: each Next waited for by
  # its change of the window (a click on a page not yet drawn would be lost).
  Say "wizard: its window"
  # Advanced, then the port from its list: the list opened by a click, the
  # port typed (the list finds it by its name) and taken with Return.
  ClickAndSee "$Win" 60 168 || { echo "Advanced showed no port list"; WizardCode=99; return 1; }
  Say "wizard: Advanced"
  Look=$(WindowLook "$Win")
  local Shown
  Shown=$(VisibleWindows)
  Click "$Win" 260 168
  WaitFor 60 eval '[ "$(VisibleWindows)" -gt "$Shown" ]' || { echo "the port list did not open"; WizardCode=99; return 1; }
  Say "wizard: the port list"
  timeout 20 xdotool type --delay 200 "$Port"
  timeout 20 xdotool key Return
  WaitFor 60 eval '[ "$(WindowLook "$Win")" != "$Look" ]' || { echo "$Port was not chosen"; WizardCode=99; return 1; }
  timeout 20 import -window "$Win" wizard-port.png
  Say "wizard: $Port chosen"
  ClickAndSee "$Win" 317 216 || { echo "Next did not leave the language page"; WizardCode=99; return 1; }
  Say "wizard: the connection prompt"
  Look=$(WindowLook "$Win")
  History=$(find "$WINEPREFIX/drive_c/users" -path '*/Korvanelle/Update/history.jsonl' 2>/dev/null | head -n 1)
  local Before=0
  [ -z "$History" ] || Before=$(wc -l <"$History")
  PressNext "$Win"
  WaitFor 60 eval '[ "$(WindowLook "$Win")" != "$Look" ]' || { echo "Next did not start the update"; WizardCode=99; return 1; }
  Say "wizard: connecting"
  # The update's end: its line in the history.
  Ended() {
    History=$(find "$WINEPREFIX/drive_c/users" -path '*/Korvanelle/Update/history.jsonl' 2>/dev/null | head -n 1)
    [ -n "$History" ] && [ "$(wc -l <"$History")" -gt "$Before" ]
  }
  WaitFor 280 Ended || { echo "the wizard's update did not end"; Stuck "$Win"; WizardCode=99; return 1; }
  tail -n 1 "$History" >wizard-history.json
  Say "wizard: the update ended"
  # The page drawn after the line was written.
  Look=$(WindowLook "$Win")
  WaitFor 30 eval '[ "$(WindowLook "$Win")" = "$Look" ] || { Look=$(WindowLook "$Win"); false; }'
  timeout 20 import -window "$Win" wizard-end.png
  PressNext "$Win"
  local I
  for ((I = 0; I < 600; I++)); do
    kill -0 $Pid 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 $Pid 2>/dev/null; then
    kill $Pid
    echo "the wizard did not end on Next"
    WizardCode=98
    return 1
  fi
  wait $Pid
  WizardCode=$?
  Say "wizard: ended ($WizardCode)"
}
