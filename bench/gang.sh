#!/usr/bin/env bash
# Gang benchmark of xedo-update: eight servers at once against one alone,
# both paced at 9600 baud (xedo-sim --pace), measured in the same run. Prints
# the whole time of each, their ratio (target at most 1.10) and the CPU time
# of xedo-update per server updated.
#   bench/gang.sh BUILD-DIR [SERVERS]      (SERVERS: default 8)
set -euo pipefail
Build=${1:?usage: bench/gang.sh BUILD-DIR [SERVERS]}
Count=${2:-8}
Sim=$Build/sim/xedo-sim
Update=$Build/update/xedo-update
Work=$(mktemp -d)
Pids=()
trap 'kill "${Pids[@]}" 2>/dev/null || true; rm -rf "$Work"' EXIT

# Starts one paced xedo-sim; prints the pseudo-terminal it serves.
StartSim() { # N
  "$Sim" --pace --quiet >"$Work/sim-$1.out" 2>&1 &
  Pids+=($!)
  for _ in $(seq 100); do
    [ -s "$Work/sim-$1.out" ] && { head -n 1 "$Work/sim-$1.out"; return; }
    sleep 0.05
  done
  echo "xedo-sim $1 printed no path" >&2
  exit 1
}

Ports=()
for N in $(seq "$Count"); do Ports+=("$(StartSim "$N")"); done

# Whole time and CPU time (user + system) of one xedo-update run.
Run() { # PORTS...
  /usr/bin/time -f "%e %U %S" -o "$Work/time" "$Update" --quiet "$@" >/dev/null
  cat "$Work/time"
}

read -r OneWall OneUser OneSys < <(Run "${Ports[0]}")
read -r GangWall GangUser GangSys < <(Run "${Ports[@]}")
awk -v n="$Count" -v ow="$OneWall" -v ou="$OneUser" -v os="$OneSys" \
    -v gw="$GangWall" -v gu="$GangUser" -v gs="$GangSys" 'BEGIN {
  printf "one server alone:   %.1f s, CPU %.2f s\n", ow, ou + os
  printf "%d servers at once: %.1f s, CPU %.2f s (%.2f s a server)\n", n, gw, gu + gs, (gu + gs) / n
  printf "whole time ratio %d/1: %.3f (target at most 1.10: %s)\n", n, gw / ow, gw / ow <= 1.10 ? "met" : "missed"
}'
