#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Stall benchmark of xedo-update: K servers paced at 9600 baud on
# pseudo-terminals, updated by one xedo-update, alone and then in the same
# run as ports that stall their opening, listed after them (so that their
# second attempt falls in the middle of the others' updates):
#   - two device servers on loopback that accept the connection and never
#     answer the Telnet option agreement (xedo_bench_stall);
#   - two addresses whose names never resolve (under .invalid): here the
#     system's resolver says so at once;
#   - a device server that works at first (ser2net in front of a simulated
#     server that falls silent when asked who it is, so the attempt fails
#     after about a second) and hangs when the host comes back for its
#     second attempt, while the others are under way (xedo_bench_stall
#     --relay);
#   - the same with a name server that never answers: the run is made
#     in a mount namespace of its own whose /etc/resolv.conf names
#     127.0.0.1, where xedo_bench_stall swallows every query (loopback only;
#     needs root for the namespace and port 53).
# For each run: the pty ports updated, the whole time, and the line timing
# the pty servers saw in the command exchange, both ways: the host's gap (an
# answer written to the host's next byte read) and the servers' lateness (an
# answer written after its paced moment), mean / worst 99th percentile /
# largest, in ms; the largest gap of the host in any phase (with the
# protocol's own waits of up to 400 ms), and the longest wait from the start
# to a pty server's first byte; then what became of the stalled ports.
#   bench/stall.sh BUILD-DIR [K]      (K: default 8)
set -euo pipefail
Build=${1:?usage: bench/stall.sh BUILD-DIR [K]}
Count=${2:-8}
Work=$(mktemp -d)
# shellcheck source=bench/rig.sh
. "$(dirname "$0")/rig.sh"
Stall=$Build/bench/xedo_bench_stall
trap 'StopChildren; rm -rf "$Work"' EXIT

printf '%-28s %8s %7s %-22s %-22s %9s %7s %5s\n' "run" "updated" "wall s" "gap ms mean/p99/max" \
  "late ms mean/p99/max" "any gap s" "first s" "load"

Measure() { # LABEL [STALLED-PORT...]
  local Label=$1 I Names=() Ports=() LoadAt
  shift
  for I in $(seq "$Count"); do
    StartSim "$Label-$I"
    Names+=("$Label-$I")
    Ports+=("$SimPath")
  done
  LoadAt=$(Load)
  RunUpdate "${Ports[@]}" "$@"
  StopChildren
  local Updated
  Updated=$(CountUpdated "${Ports[@]}")
  read -r Gm Gp Gx Lm Lp Lx Ax < <(TimingOf "${Names[@]}")
  printf '%-28s %8s %7.1f %-22s %-22s %9.2f %7s %5s\n' "$Label" "$Updated/$Count" "$RunWall" "$Gm/$Gp/$Gx" \
    "$Lm/$Lp/$Lx" "$(awk -v a="$Ax" 'BEGIN { print a / 1000 }')" "$(FirstByteDelay "${Names[@]}")" "$LoadAt"
  local P
  # Pty ports that were not updated, with their reason.
  for P in "${Ports[@]}"; do
    grep -q " $P: updated\$" "$Work/run.out" ||
      awk -v p="$P: " 'index($0, " " p) { t = $1; sub(/^[^ ]* /, ""); print "    " $0 " (at " t " s)" }' "$Work/run.out"
  done
  for P in "$@"; do
    awk -v p="$P: " 'index($0, " " p) { t = $1; sub(/^[^ ]* /, ""); print "    " $0 " (at " t " s)"; f = 1 }
      END { if (!f) print "    " p "no outcome" }' "$Work/run.out"
  done
}

# The device server that never answers, and (for the last run) the name
# server that never answers, both on loopback.
StartStall() { # [--dns 53]
  # The device server that works at first: ser2net in front of a server
  # that falls silent when asked who it is.
  "$Sim" --pace --quiet --fault silence@ident >"$Work/faulty.out" 2>&1 &
  Children+=($!)
  local _
  for _ in $(seq 200); do [ -s "$Work/faulty.out" ] && break; sleep 0.02; done
  StartSer2net "$(head -n 1 "$Work/faulty.out")"
  "$Stall" --tcp 2 --relay "${Ser2netNames[0]##*:}" "$@" >"$Work/stall.out" 2>&1 &
  StallPid=$!
  local _
  for _ in $(seq 200); do
    grep -q '^tcp ' "$Work/stall.out" 2>/dev/null && break
    sleep 0.02
  done
  read -r -a StallPorts < <(awk '/^tcp / { $1 = ""; print }' "$Work/stall.out")
  RelayPort=$(awk '/^relay / { print $2 }' "$Work/stall.out")
  [ ${#StallPorts[@]} -eq 2 ] || { echo "xedo_bench_stall did not start:" >&2; cat "$Work/stall.out" >&2; exit 1; }
}
StopStall() {
  kill "$StallPid" 2>/dev/null || true
  wait "$StallPid" 2>/dev/null || true
  echo "    device server: $(tail -n 1 "$Work/stall.out")"
}

Measure "pty ports alone"

StartStall
Stalled() {
  echo "rfc2217://127.0.0.1:${StallPorts[0]} rfc2217://xedo-stall-1.invalid:4001" \
    "rfc2217://127.0.0.1:${StallPorts[1]} rfc2217://xedo-stall-2.invalid:4001 rfc2217://127.0.0.1:$RelayPort"
}
# shellcheck disable=SC2046
Measure "with stalled ports" $(Stalled)
StopStall

StartStall --dns 53
printf 'nameserver 127.0.0.1\noptions timeout:5 attempts:2\n' >"$Work/resolv.conf"
RunPrefix=(unshare -m sh -c 'mount --bind "$0" /etc/resolv.conf && exec "$@"' "$Work/resolv.conf")
# shellcheck disable=SC2046
Measure "stalled, name server silent" $(Stalled)
RunPrefix=()
StopStall
