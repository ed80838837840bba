#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Hostile benchmark of xedo-update and the wizard: far ends that misbehave on
# purpose (xedo-hostile, on loopback and on pseudo-terminals) all beside one
# honest server paced at 9600 baud, in one xedo-update run:
#   flood      random bytes as fast as the host takes them, from the accept
#   sub        one Telnet subnegotiation that never ends
#   storm      WILL and WONT of an option, over and over
#   reset      the connection reset right after the accept
#   nop        a Telnet NOP every 20 ms, nothing else
#   ssh, http  an SSH server's greeting; a web server's "400 Bad Request"
#   ptyflood   a pseudo-terminal that floods from the first moment
#   lateflood  a pseudo-terminal server that answers as it should and floods
#              once programming starts
# Reported: the peak resident memory of xedo-update (goal: within 64 MB);
# for each hostile port its reason and how long after its first byte
# (the accept, or the first byte the host sent on a pty) its result came
# (goal: within 10 s), and the bytes each way (goal: the program never sends
# more than it received); whether the honest server was updated and its
# longest wait for the host's next byte (goal: at most 250 ms), in the
# command exchange and in any phase (with the protocol's own waits of up to
# 400 ms). Then the wizard (xedo-demo, under Xvfb) given a flooding device
# server: its peak memory, and a picture of the page with the reason in each
# language, into SHOTS (default /work/shots/hostile or shots/hostile).
#   bench/hostile.sh BUILD-DIR [SHOTS]
set -euo pipefail
Build=${1:?usage: bench/hostile.sh BUILD-DIR [SHOTS]}
Shots=${2:-shots/hostile}
Work=$(mktemp -d)
# shellcheck source=bench/rig.sh
. "$(dirname "$0")/rig.sh"
. "$(dirname "$0")/../scripts/lib/xvfb.sh"
Hostile=$Build/sim/xedo-hostile
Demo=$Build/demo/xedo-demo
trap 'StopChildren; rm -rf "$Work"' EXIT

Modes=(--tcp flood --tcp sub --tcp storm --tcp reset --tcp nop --tcp ssh --tcp http --pty ptyflood --pty lateflood)
"$Hostile" "${Modes[@]}" >"$Work/hostile.out" 2>&1 &
HostilePid=$!
Children+=("$HostilePid")
for _ in $(seq 250); do grep -q '^ready$' "$Work/hostile.out" && break; sleep 0.02; done
grep -q '^ready$' "$Work/hostile.out" || { echo "xedo-hostile did not start:" >&2; cat "$Work/hostile.out" >&2; exit 1; }
declare -A NameOf
while read -r M N; do [ "$M" = ready ] && break; NameOf[$M]=$N; done <"$Work/hostile.out"
StartSim honest
Honest=$SimPath
LoadAt=$(Load)

Ports=()
for M in flood sub storm reset nop ssh http ptyflood lateflood; do Ports+=("${NameOf[$M]}"); done
RunUpdate "${Ports[@]}" "$Honest"
kill -TERM "$HostilePid"
wait "$HostilePid" 2>/dev/null || true
StopChildren

printf '== xedo-update: %d hostile ports and one honest paced server, load %s at the start\n' "${#Ports[@]}" "$LoadAt"
printf 'peak RSS %.1f MB (goal <= 64), wall %.1f s, CPU %.1f s user + %.1f s system\n' \
  "$(awk -v k="$RunRssKb" 'BEGIN { print k / 1024 }')" "$RunWall" "$RunUser" "$RunSys"
printf '%-10s %-28s %-20s %9s %12s %12s\n' mode port result "ends s" "host got B" "host sent B"
for M in flood sub storm reset nop ssh http ptyflood lateflood; do
  P=${NameOf[$M]}
  read -r Received Sent First < <(awk -v m="$M" '$1 == m && $3 ~ /^received=/ {
      split($3, a, "="); split($4, b, "="); split($6, c, "="); print a[2], b[2], c[2] }' "$Work/hostile.out")
  Line=$(awk -v p="$P: " 'index($0, " " p) == index($0, " ") { print; exit }' "$Work/run.out")
  At=${Line%% *}
  Result=${Line#* }
  Result=${Result#"$P: "}
  Ends=$(awk -v s="$RunStart" -v a="$At" -v f="$First" 'BEGIN { if (f == 0 || a == "") print "-"; else printf "%.2f", s + a - f }')
  printf '%-10s %-28s %-20s %9s %12s %12s\n' "$M" "$P" "$Result" "$Ends" "$Sent" "$Received"
done
read -r Gm Gp Gx Lm Lp Lx Ax < <(TimingOf honest)
printf 'honest %s: %s; host gap in the command exchange mean/p99/max %s/%s/%s ms (goal max <= 250),\n' \
  "$Honest" "$(grep -qxF "$Honest: updated" <(cut -d' ' -f2- "$Work/run.out") && echo updated || echo NOT updated)" \
  "$Gm" "$Gp" "$Gx"
printf '  largest host gap in any phase %s ms (the protocol waits up to 400 ms)\n' "$Ax"
echo "(ends s: from the far end's first byte, the accept or the host's first byte on a pty, to its result;"
echo " host got B / host sent B: bytes the far end sent to the program / received from it)"

# The wizard given a flooding device server, in each language.
if [ ! -x "$Demo" ] || ! command -v xvfb-run >/dev/null; then
  echo "== wizard: xedo-demo or xvfb-run missing, skipped"
  exit 0
fi
"$Hostile" --tcp flood >"$Work/flood.out" 2>&1 &
FloodPid=$!
Children+=("$FloodPid")
for _ in $(seq 250); do grep -q '^ready$' "$Work/flood.out" && break; sleep 0.02; done
Flood=$(awk '$1 == "flood" { print $2; exit }' "$Work/flood.out")
mkdir -p "$Shots"
echo "== wizard (xedo-demo --auto, under Xvfb) given $Flood"
for Lang in 0 1 2; do
  xvfb-run -a -s "$XvfbArgs" /usr/bin/time -f "%M" -o "$Work/demo$Lang.time" \
    "$Demo" --auto --lang "$Lang" --screenshots "$Work/shots$Lang" "$Flood" >"$Work/demo$Lang.log" 2>&1 || true
  Shot=$(find "$Work/shots$Lang" -name '[0-9][0-9]-not-found.png' | sort | head -n1)
  Name=(en nl de)
  [ -n "$Shot" ] && cp "$Shot" "$Shots/wizard-not-device-server-${Name[$Lang]}.png"
  printf 'language %d: peak RSS %.1f MB, picture %s\n' "$Lang" \
    "$(awk -v k="$(tail -n 1 "$Work/demo$Lang.time")" 'BEGIN { print k / 1024 }')" \
    "${Shot:+$Shots/wizard-not-device-server-${Name[$Lang]}.png}"
done
