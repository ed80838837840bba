#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Gang benchmark of xedo-update: N servers paced at 9600 baud (xedo-sim
# --pace) updated at once by one xedo-update, every fifth of them through
# ser2net on loopback (rfc2217://127.0.0.1:PORT), against one server alone
# on its pseudo-terminal, measured first. Fresh servers for every run.
#   bench/gang.sh BUILD-DIR [N...]      (N: default 1 8 24 50)
# For each run: the whole time and its ratio to the one alone (goal: at most
# 1.05 with 50), the CPU time a server of xedo-update (goal: with 50 no more
# than with 8) and of the simulated servers and ser2net, xedo-update's peak
# resident memory and threads, the ports updated, the last pty and ser2net
# port to finish, and the line timing the servers saw in the command
# exchange: the host's gap (an answer written to the host's next byte read:
# our reaction, plus the pseudo-terminal's hand-over and the server's own
# wake-up) and the servers' lateness (an answer written after its paced
# moment: theirs alone), mean / worst 99th percentile / largest, in ms.
set -euo pipefail
Build=${1:?usage: bench/gang.sh BUILD-DIR [N...]}
shift
Counts=("$@")
[ ${#Counts[@]} -eq 0 ] && Counts=(1 8 24 50)
Work=$(mktemp -d)
# shellcheck source=bench/rig.sh
. "$(dirname "$0")/rig.sh"
trap 'StopChildren; rm -rf "$Work"' EXIT

printf '%-6s %7s %6s %8s %8s %8s %7s %7s %8s %9s %9s %-20s %-20s %5s\n' \
  "run" "wall s" "ratio" "ours s/" "sims s/" "ser2net" "RSS MB" "threads" "updated" "last pty" "last net" \
  "gap ms mean/p99/max" "late ms mean/p99/max" "load"
printf '%-6s %7s %6s %8s %8s %8s %7s %7s %8s %9s %9s %-20s %-20s %5s\n' \
  "" "" "" "server" "server" "CPU s" "" "" "" "s" "s" "(pty ports)" "(all servers)" ""

OneWall=0
Measure() { # LABEL N
  local Label=$1 N=$2 I Names=() PtyPorts=() NetDevices=() NetSims=() PtyNames=() Pids=() Ports=() LoadAt
  for I in $(seq "$N"); do
    StartSim "$Label-$I"
    Names+=("$Label-$I")
    Pids+=("$SimPid")
    if [ $((I % 5)) -eq 0 ]; then
      NetDevices+=("$SimPath")
      NetSims+=("$Label-$I")
    else
      PtyPorts+=("$SimPath")
      PtyNames+=("$Label-$I")
    fi
  done
  local NetPorts=() NetCpu=0
  if [ ${#NetDevices[@]} -gt 0 ]; then
    StartSer2net "${NetDevices[@]}"
    NetPorts=("${Ser2netNames[@]}")
  fi
  Ports=("${PtyPorts[@]}" "${NetPorts[@]}")
  LoadAt=$(Load)
  RunUpdate "${Ports[@]}"
  # The servers' and ser2net's CPU time, then their timing files.
  local SimCpu=0
  for I in "${Pids[@]}"; do SimCpu=$(awk -v a="$SimCpu" -v b="$(CpuOf "$I")" 'BEGIN { print a + b }'); done
  [ ${#NetDevices[@]} -gt 0 ] && NetCpu=$(CpuOf "$Ser2netPid")
  StopChildren
  [ "$Label" = alone ] && OneWall=$RunWall
  local Updated LastPty LastNet
  Updated=$(CountUpdated "${Ports[@]}")
  LastPty=$(LatestFinish "${PtyPorts[@]}")
  LastNet=-
  [ ${#NetPorts[@]} -gt 0 ] && LastNet=$(LatestFinish "${NetPorts[@]}")
  read -r Gm Gp Gx _ _ _ < <(TimingOf "${PtyNames[@]}")
  read -r _ _ _ Lm Lp Lx _ < <(TimingOf "${Names[@]}")
  awk -v l="$Label" -v n="$N" -v w="$RunWall" -v ow="$OneWall" -v u="$RunUser" -v s="$RunSys" -v sc="$SimCpu" \
      -v nc="$NetCpu" -v rss="$RunRssKb" -v th="$RunThreads" -v up="$Updated" -v lp="$LastPty" -v ln="$LastNet" \
      -v g="$Gm/$Gp/$Gx" -v la="$Lm/$Lp/$Lx" -v load="$LoadAt" 'BEGIN {
    printf "%-6s %7.1f %6.3f %8.3f %8.3f %8.2f %7.1f %7d %8s %9s %9s %-20s %-20s %5s\n",
      l, w, w / ow, (u + s) / n, sc / n, nc, rss / 1024, th, up "/" n, lp, ln, g, la, load
  }'
  # Where the CPU went: user and system time of xedo-update.
  echo "       xedo-update: user $RunUser s, system $RunSys s" >&2
}

Measure alone 1
for N in "${Counts[@]}"; do Measure "$N" "$N"; done
