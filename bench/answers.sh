#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# How long the server's answers take, as the host sees them (a byte written
# to its answer read), in the command exchange of xedo-update against a
# simulated server paced at 9600 baud: on its pseudo-terminal directly,
# through ser2net on loopback without and with ser2net's character delay
# (its default), and held by a USB adapter's latency timer (xedo-sim
# --latency). This is the figure the slow-line notice decides on
# (TAnswerPace::SlowUs). The line trace stamps in whole milliseconds, so
# the mean over some thousand answers is what counts; each run stops after
# Seconds of programming.
#   bench/answers.sh BUILD-DIR [SECONDS]   (SECONDS: default 8)
set -euo pipefail
Build=${1:?usage: bench/answers.sh BUILD-DIR [SECONDS]}
Seconds=${2:-8}
Work=$(mktemp -d)
source "$(dirname "$0")/rig.sh"
trap 'StopChildren; rm -rf "$Work"' EXIT

# Mean, median and 90th percentile (ms) of the answer times in a trace.
Answers() { # TRACE
  awk '
    / state 22 -> / { on = 1 }
    on && / -> [0-9a-f][0-9a-f]$/ { sent = $2; next }
    on && / <- / && sent != "" { printf "%.0f\n", ($2 - sent) * 1000; sent = "" }' "$1" | sort -n |
    awk '{ d[n++] = $1; s += $1 }
      END {
        if (n == 0) { print "no answers"; exit }
        printf "%6d answers  mean %5.2f ms  median %3d ms  p90 %3d ms\n", n, s / n, d[int(n / 2)], d[int(n * 0.9)]
      }'
}

# One run of xedo-update with the line trace on PORT for Seconds.
Trace() { # NAME PORT
  (QT_LOGGING_RULES="xedo.link.debug=true" exec timeout -s KILL "$((Seconds + 3))" "$Update" -q "$2" \
    >/dev/null 2>"$Work/$1.trace") 2>/dev/null || true
  printf '%-34s ' "$1"
  Answers "$Work/$1.trace"
}

StartSim local; Trace "pty, paced" "$SimPath"; StopChildren
StartSim net; StartSer2net "$SimPath"; Trace "ser2net, chardelay false" "${Ser2netNames[0]}"; StopChildren

# ser2net as installed: its character delay left on.
StartSim delay
P=$(FreePort)
printf 'connection: &con0\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n  connector: serialdev,%s,9600n82,local\n' \
  "$P" "$SimPath" >"$Work/ser2net.yaml"
"$Ser2net" -n -d -u -c "$Work/ser2net.yaml" -P "$Work/ser2net.pid" >"$Work/ser2net.out" 2>&1 &
Children+=("$!")
for _ in $(seq 250); do [ -n "$(ss -Htln "sport = :$P")" ] && break; sleep 0.02; done
Trace "ser2net, chardelay (default)" "rfc2217://127.0.0.1:$P"; StopChildren

for Ms in 1 4 8 16; do
  "$Sim" --pace --quiet --latency "$Ms" >"$Work/lat.out" 2>&1 &
  Children+=("$!")
  for _ in $(seq 200); do [ -s "$Work/lat.out" ] && break; sleep 0.02; done
  Trace "pty, paced, latency $Ms ms" "$(head -n 1 "$Work/lat.out")"; StopChildren
done
