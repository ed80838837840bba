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
#   station  xedo-update --station (the tests' copy, trusting only the test
#            key) on a bench of two ports, each an xedo-sim --control behind
#            ser2net, with a release file signed by the test key: a unit
#            arrives on each, is updated once, is taken away and seen gone;
#            Ctrl+C (SIGINT) stops the station between units: exit 0, each
#            port's states in order, the counts, each server's memory the
#            release, one history record per unit with the station's name
#            and the unit's position
# Environment (set by the test): XEDO_VERSION (the programs' version),
# XEDO_WIN_BIN (the folder of the .exe files),
# XEDO_HOST_SIM (folder of xedo-sim and xedo-memcheck of this machine),
# XEDO_MODEMLINES (the preload), XEDO_WINE_TEMPLATE (the template prefix),
# XEDO_WORK (a folder of the case's own).
set -euo pipefail

Case=${1:?usage: wine_update.sh three|refused|killed|demo|stage|comport|station}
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
# when it ends. Its standard input: the file SimInput names (for --control),
# else nothing.
StartSim() { # N [XEDO-SIM-OPTIONS...]
  local N=$1
  shift
  "$XEDO_HOST_SIM/xedo-sim" --write-hex "$Work/mem$N.hex" --quiet "$@" <"${SimInput:-/dev/null}" >"$Work/sim$N.out" 2>&1 &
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
station)
  # A release file, signed: a station sends no other. The built-in release,
  # so that the memory check knows it, signed by the test key, which only the
  # tests' copy of the program trusts. The signing tool takes no key that
  # lies in a checkout: a copy outside.
  cp "$(dirname "$0")/../../firmware/korvanelle-server-1.1.3a.hex" "$Work/release.hex"
  KeyDir=$(mktemp -d)
  cp "$(dirname "$0")/../data/signing/test-only.key" "$KeyDir/test.key"
  "$(dirname "$0")/../../tools/sign-release.sh" --key "$KeyDir/test.key" --comment "wine bench release" \
    "$Work/release.hex" >"$Work/sign.out" 2>&1 || Fail "signing the release: $(cat "$Work/sign.out")"
  rm -rf "$KeyDir"
  # Two servers, no unit on either line yet; each takes "arrive" and "leave"
  # on a FIFO held open here for the whole case.
  Controls=()
  for N in 0 1; do
    mkfifo "$Work/control$N"
    exec {Fd}<>"$Work/control$N"
    Controls+=("$Fd")
    SimInput=$Work/control$N StartSim "$N" --control --absent
  done
  StartSer2Net 2
  printf '[station]\nname = Bench W\nrecord_every_unit = yes\n[release]\nfile = release.hex\n[ports]\nA1 = %s\nA2 = %s\n' \
    "$(Address 0)" "$(Address 1)" >"$Work/bench.station"

  # The station on the bench, its output in NAME.out and NAME.err.
  StartStation() { # NAME [OPTIONS...]
    Out=$Work/$1.out Err=$Work/$1.err
    shift
    : >"$Out"
    : >"$Err"
    wine "$XEDO_WIN_BIN/xedo-update-testkeys.exe" --station "$(winepath -w "$Work/bench.station")" "$@" \
      >"$Out" 2>"$Err" </dev/null &
    Station=$!
    Pids+=("$Station")
  }
  # Ctrl+C between units: the station stops by itself. Sets Code.
  StopStation() {
    kill -INT "$Station"
    Ended() { ! kill -0 "$Station" 2>/dev/null; }
    WaitFor 120 Ended || Fail "SIGINT did not stop the station: $(cat "$Err")"
    set +e
    wait "$Station"
    Code=$?
    set -e
    tr -d '\r' <"$Out" >"$Work/station.tmp" && mv "$Work/station.tmp" "$Out"
    tr -d '\r' <"$Err" >"$Work/station.tmp" && mv "$Work/station.tmp" "$Err"
    echo "xedo-update-testkeys.exe --station $* -> exit $Code"
    grep -v '"event":"progress"' "$Out" || true
    cat "$Err"
    [ "$Code" -eq 0 ] || Fail "exit code $Code, not 0"
    grep -qxF 'xedo-update: SIGINT: stopping; no server is being reprogrammed.' "$Err" || Fail "the stop is not told"
  }
  # A station that has ended fails the case at once.
  Up() { kill -0 "$Station" 2>/dev/null || Fail "the station ended early: $(tr -d '\r' <"$Err")"; }
  # The station's JSON events of a kind, of one position (or all).
  Events() { # KIND [POSITION]
    tr -d '\r' <"$Out" | grep -F "\"event\":\"$1\"" | grep -F "${2:+\"position\":\"$2\"}" || true
  }
  Count() { Events "$1" "$2" | grep -cF -- "$3" || true; }
  Told() { # N KIND POSITION TEXT: at least N events of KIND of POSITION holding TEXT
    [ "$(Count "$2" "$3" "$4")" -ge "$1" ] && return 0
    Up
    return 1
  }
  Sim() { # N WORDS: the line of sim N that starts with WORDS
    grep "^$2" "$Work/sim$1.out" || true
  }
  SimSaid() { [ -n "$(Sim "$1" "$2")" ]; }
  Arrive() { # N IDENTITY
    echo "arrive $2" >&"${Controls[$1]}"
    WaitFor 10 SimSaid "$1" "arrived $2" || Fail "sim $1: $2 did not arrive"
  }
  # Taken away, after one whole update.
  Leave() { # N IDENTITY
    echo leave >&"${Controls[$1]}"
    WaitFor 10 SimSaid "$1" "left $2 " || Fail "sim $1: $2 did not leave"
    echo "sim $1: $(Sim "$1" "left $2 ")"
    [[ "$(Sim "$1" "left $2 ")" == *" updates=1 "* ]] || Fail "sim $1: $2 did not get one whole update"
  }

  # --json, a unit on each port: each updated once, taken away, seen gone.
  StartStation json --json
  for P in A1 A2; do
    WaitFor 120 Told 1 port "$P" '"state":"waiting"' || Fail "$P never waits for a server"
  done
  Arrive 0 WIN-0001
  Arrive 1 WIN-0002
  for P in A1 A2; do
    WaitFor 900 Told 1 unit "$P" '' || Fail "no unit ended on $P"
    WaitFor 60 Told 1 port "$P" '"state":"updated"' || Fail "$P does not show its unit updated"
  done
  Leave 0 WIN-0001
  Leave 1 WIN-0002
  for P in A1 A2; do
    WaitFor 120 Told 1 taken-away "$P" '' || Fail "$P never sees its unit gone"
    WaitFor 60 Told 2 port "$P" '"state":"waiting"' || Fail "$P does not wait for the next server"
  done
  StopStation --json
  ! grep -qv '^{.*}$' "$Out" || Fail "a line that is not a JSON event"
  Events station | grep -F '"name":"Bench W"' | grep -F '"signed":true' | grep -qF '"record_every_unit":true' ||
    Fail "the station's first event does not name it with its signed release"
  for N in 0 1; do
    P=A$((N + 1)) Id=WIN-000$((N + 1))
    [ "$(Count unit "$P" '')" -eq 1 ] || Fail "$P: not one unit"
    Events unit "$P" | grep -F '"outcome":"updated"' | grep -qF "\"identity\":\"$Id\"" || Fail "$P: $Id not updated"
    Events taken-away "$P" | grep -qF "\"identity\":\"$Id\"" || Fail "$P: $Id not seen gone"
    States=$(Events port "$P" | sed -n 's/.*"state":"\([a-z-]*\)".*/\1/p' | tr '\n' ' ')
    [ "$States" = "waiting updating updated waiting stopped " ] || Fail "$P's states: $States"
  done
  Events interrupt | grep -F '"signal":"SIGINT"' | grep -qF '"action":"stopping"' || Fail "no stop between units"
  Events 'done' | grep -F '"updated":2' | grep -F '"failed":0' | grep -qF '"exit_code":0' ||
    Fail "the counts are not 2 updated, 0 failed"

  # Plain lines, a unit on A1 only: one line for it, none for the silent A2.
  StartStation plain
  Arrive 0 WIN-0003
  Updated="A1 $(Address 0): updated WIN-0003 in "
  Line() { grep -qF -- "$Updated" "$Out" && return 0; Up; return 1; }
  WaitFor 900 Line || Fail "no line for WIN-0003 updated"
  Leave 0 WIN-0003
  StopStation
  grep -Eqx "Station Bench W: 2 ports, sending Update Korvanelle server v1\.1\.3a \(.*release\.hex, signed by Test key \(tests only\), key [0-9A-F]{16}: \"wine bench release\"\)\. Connect the servers; Ctrl\+C stops between units\." "$Out" ||
    Fail "no first line naming the station and its signed release"
  grep -F -- "$Updated" "$Out" | grep -Eq '^A1 .*: updated WIN-0003 in [0-9]+:[0-9]{2}$' || Fail "not the line of a unit updated"
  ! grep -q '^A2 ' "$Out" || Fail "a line for the silent port A2"
  grep -Eqx 'Station stopped: 1 updated, 0 failed, [0-9]+:[0-9]{2} per unit updated\.' "$Out" || Fail "not the counts"
  [ "$(grep -c . "$Out")" -eq 3 ] || Fail "other lines than the start, the unit and the end"

  CheckMemory
  # The history of the prefix's user: one record per unit, with the station
  # and the position.
  History=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local/Korvanelle/Update/history.jsonl)
  [ -f "$History" ] || Fail "no history written"
  cat "$History"
  [ "$(grep -c . "$History")" -eq 3 ] || Fail "not three history records"
  for Unit in WIN-0001:A1 WIN-0002:A2 WIN-0003:A1; do
    grep -F "\"identity\":\"${Unit%:*}\"" "$History" | grep -F "\"position\":\"${Unit#*:}\"" |
      grep -F '"station":"Bench W"' | grep -F '"outcome":"updated"' | grep -qF '"program":"xedo-update"' ||
      Fail "no history record of ${Unit%:*} updated at ${Unit#*:} of Bench W"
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
