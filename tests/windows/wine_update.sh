#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Whole updates by the Windows programs under wine, against the simulated
# server of this machine: xedo-sim on a pseudo-terminal, ser2net in front of
# it on a loopback port speaking Telnet with RFC 2217 (with the modem-line
# library preloaded, which gives the pseudo-terminal DTR and RTS), so that
# the Windows side reaches the server through wine's sockets; and (case
# comport) a COM port of the prefix linked to xedo-sim's pseudo-terminal,
# through the programs' own COM port and wine's serial driver.
#
# Each case runs in a wine prefix of its own, copied from the build's
# template prefix, with the links of COM1... to this machine's serial devices
# removed, under a wine server of its own that ends with the case.
#
# Usage: wine_update.sh CASE
#   three    three servers updated at once by one xedo-update.exe: exit 0,
#            each server's memory the release
#   refused  a loopback port nobody listens on: exit 2, reason port-failed,
#            the system's words naming the refused connection; without
#            --json, plain lines to a file
#   killed   ser2net killed while the blocks are written (the server paced
#            at the line's speed): exit 1, an error in the programming
#            step, with the block (line-lost, or under wine server-silent)
#   stage    build-windows/stage holds exactly what an installation holds,
#            with the notices (THIRD-PARTY.txt naming every program and DLL,
#            the texts it names in licenses/ and no other);
#            xedo-update.exe runs from a copy of it, and progXEDO.exe shows its
#            window (365 x 237) under Xvfb
#   demo     the wizard (xedo-demo.exe --auto) under Xvfb updates a server and
#            ends on the success page; the memory is the release
#   comport  COM7 linked to xedo-sim's pseudo-terminal (no modem lines there:
#            the server resets on the close and the silence): xedo-update.exe
#            updates it (exit 0, updated), then the wizard (xedo-demo.exe
#            --auto) does and ends on the success page; the memory is the
#            release after each
# Environment (set by the test): XEDO_VERSION (the programs' version),
# XEDO_WIN_BIN (the folder of the .exe files),
# XEDO_HOST_SIM (folder of xedo-sim and xedo-memcheck of this machine),
# XEDO_MODEMLINES (the preload), XEDO_WINE_TEMPLATE (the template prefix),
# XEDO_WORK (a folder of the case's own).
set -euo pipefail

Case=${1:?usage: wine_update.sh three|refused|killed|demo|stage|comport}
: "${XEDO_VERSION:?}" "${XEDO_WIN_BIN:?}" "${XEDO_HOST_SIM:?}" "${XEDO_MODEMLINES:?}" "${XEDO_WINE_TEMPLATE:?}" "${XEDO_WORK:?}"
Work=$XEDO_WORK/$Case
rm -rf "$Work"
mkdir -p "$Work"

. "$(dirname "$0")/../../scripts/lib/xvfb.sh"
. "$(dirname "$0")/../../scripts/lib/wineprefix.sh"

Pids=()
Cleanup() {
  local P
  for P in "${Pids[@]}"; do kill "$P" 2>/dev/null || true; done
  # This case's own wine server, even before WineUse has named its prefix
  # (a WINEPREFIX from the caller is another one).
  (export WINEPREFIX="$Work/wine" && WineEnd)
}
trap Cleanup EXIT
Fail() {
  echo "FAIL ($Case): $*" >&2
  exit 1
}

WaitFor() { # SECONDS COMMAND...: until COMMAND succeeds
  local Limit=$(($1 * 10))
  shift
  for ((I = 0; I < Limit; I++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# --- a display of this case's own, for the cases that show a window: before
# the prefix's wine server and services start, which keep the display they
# were started with
case "$Case" in
demo|stage|comport)
  XvfbStart "$Work" || Fail "Xvfb did not start"
  Pids+=("$XvfbPid")
  ;;
*) unset DISPLAY ;;
esac

# --- the wine prefix of this case
[ -f "$XEDO_WINE_TEMPLATE/system.reg" ] || Fail "no template prefix at $XEDO_WINE_TEMPLATE"
# Hard links (the template is large; wine replaces the files it changes
# rather than writing into them), the registry copied outright.
cp -al "$XEDO_WINE_TEMPLATE" "$Work/wine" 2>/dev/null || cp -a "$XEDO_WINE_TEMPLATE" "$Work/wine"
for Reg in "$Work/wine"/*.reg; do cp --remove-destination "$XEDO_WINE_TEMPLATE/${Reg##*/}" "$Reg"; done
WineUse "$Work/wine"
WineRemovePortLinks
# A server of its own with its services, away from ctest's output pipes
# (which they would hold open after the test).
WineBoot

# --- this machine's side
Listening() { # PORT: a listening socket on 127.0.0.1 or any address
  local Hex
  Hex=$(printf '%04X' "$1")
  grep -Eq "^ *[0-9]+: [0-9A-F]{8}:$Hex [0-9A-F]{8}:0000 0A" /proc/net/tcp
}
FreePort() {
  local P
  while :; do
    P=$((20000 + RANDOM % 30000))
    Listening "$P" || { echo "$P"; return; }
  done
}

Sims=()
# Starts xedo-sim N on a new pseudo-terminal; its memory goes to memN.hex
# when it ends.
StartSim() { # N [XEDO-SIM-OPTIONS...]
  local N=$1
  shift
  "$XEDO_HOST_SIM/xedo-sim" --write-hex "$Work/mem$N.hex" --quiet "$@" >"$Work/sim$N.out" 2>&1 &
  Pids+=($!)
  Sims+=($!)
  WaitFor 10 grep -q '^/dev/' "$Work/sim$N.out" || Fail "xedo-sim did not start: $(cat "$Work/sim$N.out")"
}
SimPath() { head -n 1 "$Work/sim$1.out"; }

Ports=()
Ser2NetPid=
StartSer2Net() { # N: one accepter for each of sims 0..N-1
  local Yaml="$Work/ser2net.yaml" I P
  : >"$Yaml"
  for ((I = 0; I < $1; I++)); do
    P=$(FreePort)
    Ports+=("$P")
    printf 'connection: &con%d\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n  connector: serialdev,%s,9600n82,local\n  options:\n    chardelay: false\n' \
      "$I" "$P" "$(SimPath "$I")" >>"$Yaml"
  done
  LD_PRELOAD="$XEDO_MODEMLINES" XEDO_LINES_LOG="$Work/lines.log" \
    /usr/sbin/ser2net -n -d -u -c "$Yaml" -P "$Work/ser2net.pid" >"$Work/ser2net.out" 2>&1 &
  Ser2NetPid=$!
  Pids+=("$Ser2NetPid")
  for P in "${Ports[@]}"; do
    WaitFor 10 Listening "$P" || Fail "ser2net does not listen on $P: $(cat "$Work/ser2net.out")"
  done
}
Address() { echo "rfc2217://127.0.0.1:${Ports[$1]}"; }

# Ends the simulated servers (they write their memory) and checks it.
CheckMemory() {
  local P Files=()
  for P in "${Sims[@]}"; do kill -TERM "$P" 2>/dev/null || true; done
  for P in "${Sims[@]}"; do wait "$P" 2>/dev/null || true; done
  for ((I = 0; I < ${#Sims[@]}; I++)); do Files+=("$Work/mem$I.hex"); done
  "$XEDO_HOST_SIM/xedo-memcheck" "${Files[@]}" || Fail "a server's memory is not the release"
}

# The JSON result line of xedo-update for one port (its "result" event).
Result() { grep '"event":"result"' "$Work/update.json" || true; }

Update() { # ARGS...: xedo-update.exe --json ARGS; sets Code
  set +e
  wine "$XEDO_WIN_BIN/xedo-update.exe" --json "$@" >"$Work/update.json" 2>"$Work/update.err" </dev/null
  Code=$?
  set -e
  tr -d '\r' <"$Work/update.json" >"$Work/update.tmp" && mv "$Work/update.tmp" "$Work/update.json"
  echo "xedo-update.exe $* -> exit $Code"
  cat "$Work/update.json"
}

# The wizard (xedo-demo.exe --auto) on PORT, to the success page and its
# picture, exit 0.
Wizard() { # PORT
  rm -rf "$Work/shots"
  set +e
  wine "$XEDO_WIN_BIN/xedo-demo.exe" --auto --screenshots "$(winepath -w "$Work/shots")" "$1" \
    >"$Work/demo.out" 2>"$Work/demo.err" </dev/null
  Code=$?
  set -e
  tr -d '\r' <"$Work/demo.out"
  [ "$Code" -eq 0 ] || Fail "the wizard on $1: exit code $Code, not 0: $(cat "$Work/demo.err")"
  grep -q 'page: success' "$Work/demo.out" || Fail "the wizard on $1 did not show the success page"
  ls "$Work/shots"/*-success.png >/dev/null || Fail "no picture of the wizard's success page on $1"
}

case "$Case" in
three)
  for N in 0 1 2; do StartSim "$N"; done
  StartSer2Net 3
  Update "$(Address 0)" "$(Address 1)" "$(Address 2)"
  [ "$Code" -eq 0 ] || Fail "exit code $Code, not 0: $(cat "$Work/update.err")"
  [ "$(Result | grep -c '"outcome":"updated"')" -eq 3 ] || Fail "not every port reports updated"
  CheckMemory
  ;;
refused)
  P=$(FreePort)
  Update "rfc2217://127.0.0.1:$P"
  [ "$Code" -eq 2 ] || Fail "exit code $Code, not 2"
  Result | grep -q '"reason":"port-failed"' || Fail "not the reason port-failed"
  Result | grep -q "\"system_error\":\"the device server 127.0.0.1:$P refused the connection\"" ||
    Fail "the refusal is not named with its address"
  # Without --json, to a file: plain lines, no control sequences of the
  # redrawn ones (those are for a console).
  set +e
  wine "$XEDO_WIN_BIN/xedo-update.exe" "rfc2217://127.0.0.1:$P" >"$Work/plain.out" 2>&1 </dev/null
  Code=$?
  set -e
  cat "$Work/plain.out"
  [ "$Code" -eq 2 ] || Fail "plain: exit code $Code, not 2"
  ! grep -q $'\x1b' "$Work/plain.out" || Fail "control sequences written to a file"
  grep -q "127.0.0.1:$P: not updated (port-failed)" "$Work/plain.out" || Fail "plain: no line for the port"
  ;;
killed)
  # Paced at the line's own speed, writing the blocks takes half a minute or
  # more, far longer than it takes to see a progress line and kill: on a
  # quick machine or a loaded one the kill lands while the blocks are written.
  StartSim 0 --pace
  StartSer2Net 1
  set +e
  wine "$XEDO_WIN_BIN/xedo-update.exe" --json "$(Address 0)" >"$Work/update.json" 2>"$Work/update.err" </dev/null &
  Upd=$!
  set -e
  # Some blocks in and the update not past writing: a progress line with
  # 0 < done < total/2 (done counts written, then verified blocks).
  Writing() {
    local Line Done Total
    Line=$(grep '"event":"progress"' "$Work/update.json" | tail -n 1) || return 1
    Done=$(sed -n 's/.*"done":\([0-9]*\).*/\1/p' <<<"$Line")
    Total=$(sed -n 's/.*"total":\([0-9]*\).*/\1/p' <<<"$Line")
    [ -n "$Done" ] && [ -n "$Total" ] || return 1
    ((2 * Done < Total)) || Fail "the update was past writing before the kill: $Line"
    ((Done > 0))
  }
  WaitFor 300 Writing || Fail "the update never began writing the blocks: $(cat "$Work/update.err")"
  kill -KILL "$Ser2NetPid"
  set +e
  wait "$Upd"
  Code=$?
  set -e
  tr -d '\r' <"$Work/update.json" >"$Work/update.tmp" && mv "$Work/update.tmp" "$Work/update.json"
  echo "xedo-update.exe with ser2net killed -> exit $Code"
  cat "$Work/update.json"
  [ "$Code" -eq 1 ] || Fail "exit code $Code, not 1"
  # Linux reports the closed connection as line-lost; under wine 8 the close
  # reaches the program after the server's answer window has passed, so the
  # server is reported silent. Either way: an error in the programming step
  # (writing, verifying or the closing command), with the block.
  Result | grep -Eq '"reason":"(line-lost|server-silent)"' || Fail "neither line-lost nor server-silent"
  Result | grep -q '"outcome":"error"' || Fail "not an error"
  Result | grep -Eq '"phase":"(programming|verifying|finishing)"' || Fail "not in the programming step"
  Result | grep -q '"address":"0x' || Fail "no block address"
  ;;
demo)
  StartSim 0
  StartSer2Net 1
  Wizard "$(Address 0)"
  CheckMemory
  ;;
comport)
  # The prefix's COM7 is the server's pseudo-terminal, as wine's own
  # dosdevices link names a port.
  for Program in update demo; do
    Sims=()
    StartSim 0
    ln -sfn "$(SimPath 0)" "$WINEPREFIX/dosdevices/com7"
    if [ "$Program" = update ]; then
      Update COM7
      [ "$Code" -eq 0 ] || Fail "xedo-update.exe: exit code $Code, not 0: $(cat "$Work/update.err")"
      Result | grep -q '"outcome":"updated"' || Fail "xedo-update.exe: COM7 not updated"
    else
      Wizard COM7
    fi
    CheckMemory
    rm -f "$WINEPREFIX/dosdevices/com7"
  done
  ;;
stage)
  # What an installation holds, and nothing else; run from there, with no
  # build folder around, the programs find every DLL and plugin they load.
  Stage=$XEDO_WIN_BIN/../stage
  Want="libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll platforms/qwindows.dll progXEDO.exe
Qt6Core.dll Qt6Gui.dll Qt6Network.dll Qt6SerialPort.dll Qt6Widgets.dll styles/qwindowsvistastyle.dll xedo-update.exe
xedo-station.exe THIRD-PARTY.txt"
  # The texts in licenses/ are those THIRD-PARTY.txt names (checked below).
  Have=$(cd "$Stage" && find . -type f ! -path './licenses/*' | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
  Expect=$(echo $Want | tr ' ' '\n' | LC_ALL=C sort | tr '\n' ' ')
  [ "$Have" = "$Expect" ] || Fail "the stage holds: $Have; expected: $Expect"
  python3 "$(dirname "$0")/../../scripts/notices.py" check "$Stage" || Fail "the stage's notices leave something out"
  cp -a "$Stage" "$Work/app"
  Version=$(wine "$Work/app/xedo-update.exe" --version </dev/null 2>&1 | tr -d '\r')
  echo "$Version"
  [[ "$Version" == "xedo-update $XEDO_VERSION, built-in firmware: "* ]] || Fail "xedo-update.exe from the stage: $Version"
  # The window's title is the built-in firmware's.
  Title=${Version#*built-in firmware: }
  wine "$Work/app/progXEDO.exe" >"$Work/prog.out" 2>&1 </dev/null &
  Pids+=($!)
  WaitFor 120 xdotool search --name "^$Title\$" >/dev/null ||
    Fail "progXEDO.exe from the stage shows no window: $(cat "$Work/prog.out")"
  # Shown, it may not have its final size yet: wait for that.
  WindowSize() { xdotool search --name "^$Title\$" getwindowgeometry | sed -n 's/.*Geometry: //p' | head -n 1; }
  FinalSize() { [ "$(WindowSize)" = 365x237 ]; }
  WaitFor 30 FinalSize || true
  Size=$(WindowSize)
  echo "progXEDO.exe window: $Size"
  [ "$Size" = "365x237" ] || Fail "the window is $Size, not 365x237"
  # The station from the stage: it loads its DLLs and plugins too, and a
  # station file it cannot read gets its message box, not a silent exit.
  Station=$(wine "$Work/app/xedo-station.exe" --version </dev/null 2>&1 | tr -d '\r')
  echo "$Station"
  [[ "$Station" == "xedo-station $XEDO_VERSION, built-in firmware: $Title" ]] || Fail "xedo-station.exe from the stage: $Station"
  wine "$Work/app/xedo-station.exe" 'C:\no\such.station' >"$Work/station.out" 2>&1 </dev/null &
  Pids+=($!)
  WaitFor 120 xdotool search --name '^xedo-station$' >/dev/null ||
    Fail "xedo-station.exe from the stage shows no message for a missing station file: $(cat "$Work/station.out")"
  ;;
*) Fail "unknown case" ;;
esac
echo "PASS ($Case)"
