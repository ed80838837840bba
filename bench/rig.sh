# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# The rig of the gang and stall benchmarks (sourced by bench/gang.sh and
# bench/stall.sh): paced simulated servers on pseudo-terminals, ser2net in
# front of some of them on loopback, and one xedo-update run over them with
# its time, CPU time, peak memory and threads, each port's finish, and the
# line's timing as each simulated server saw it.
# Expects Build (the build folder) and Work (a scratch folder) to be set.

Sim=$Build/sim/xedo-sim
# XEDO_UPDATE: another build of xedo-update to measure (an earlier one, say).
Update=${XEDO_UPDATE:-$Build/update/xedo-update}
Ser2net=/usr/sbin/ser2net
Tick=$(getconf CLK_TCK)
Children=() # every process started here, stopped on exit
RunPrefix=()

StopChildren() {
  local P
  for P in "${Children[@]}"; do kill "$P" 2>/dev/null || true; done
  for P in "${Children[@]}"; do wait "$P" 2>/dev/null || true; done
  Children=()
}

# CPU time (user + system) of a running process, in seconds.
CpuOf() { # PID
  awk -v t="$Tick" '{ sub(/^.*\) /, ""); print ($12 + $13) / t }' "/proc/$1/stat" 2>/dev/null || echo 0
}

# Starts one paced xedo-sim that writes its line timing to NAME.timing;
# sets SimPath (its pseudo-terminal) and SimPid.
StartSim() { # NAME
  "$Sim" --pace --quiet --timing "$Work/$1.timing" >"$Work/$1.out" 2>&1 &
  SimPid=$!
  Children+=("$SimPid")
  local _
  for _ in $(seq 200); do
    if [ -s "$Work/$1.out" ]; then
      SimPath=$(head -n 1 "$Work/$1.out")
      return
    fi
    sleep 0.02
  done
  echo "xedo-sim $1 printed no path" >&2
  exit 1
}

# A loopback TCP port nothing listens on now.
FreePort() {
  local P
  while :; do
    P=$((20000 + RANDOM % 40000))
    [ -z "$(ss -Htln "sport = :$P")" ] && { echo "$P"; return; }
  done
}

# Starts one ser2net (Telnet with RFC 2217, no character delay) in front of
# the devices given; sets Ser2netPid and Ser2netNames (the rfc2217://
# addresses, in the same order).
StartSer2net() { # DEVICE...
  local Yaml=$Work/ser2net.yaml D P I=0
  Ser2netNames=()
  : >"$Yaml"
  for D in "$@"; do
    P=$(FreePort)
    printf 'connection: &con%d\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n  connector: serialdev,%s,9600n82,local\n  options:\n    chardelay: false\n' \
      "$I" "$P" "$D" >>"$Yaml"
    Ser2netNames+=("rfc2217://127.0.0.1:$P")
    I=$((I + 1))
  done
  "$Ser2net" -n -d -u -c "$Yaml" -P "$Work/ser2net.pid" >"$Work/ser2net.out" 2>&1 &
  Ser2netPid=$!
  Children+=("$Ser2netPid")
  local _ N
  for _ in $(seq 250); do
    N=0
    for D in "${Ser2netNames[@]}"; do
      [ -n "$(ss -Htln "sport = :${D##*:}")" ] && N=$((N + 1))
    done
    [ "$N" -eq "${#Ser2netNames[@]}" ] && return
    sleep 0.02
  done
  echo "ser2net does not listen:" >&2
  cat "$Work/ser2net.out" >&2
  exit 1
}

# One xedo-update -q run over the ports given, under the command prefix in
# the array RunPrefix (may be empty). Sets RunWall, RunUser, RunSys (s),
# RunRssKb, RunThreads (peak), RunStart (wall-clock), and writes each output line with the moment
# it came (seconds since the start) to $Work/run.out.
RunUpdate() { # PORT...
  local Start Sub UpdPid="" Peak=0 T _
  rm -f "$Work/update.pid"
  Start=$EPOCHREALTIME
  RunStart=$Start
  # The program writes no pid file of its own: a shell writes its pid and
  # becomes the program.
  (
    "${RunPrefix[@]}" /usr/bin/time -f "%e %U %S %M" -o "$Work/time" \
      sh -c 'echo $$ >"$0"; exec "$@"' "$Work/update.pid" "$Update" -q "$@" 2>"$Work/run.err" |
      while IFS= read -r L; do echo "$(awk -v a="$EPOCHREALTIME" -v b="$Start" 'BEGIN { printf "%.2f", a - b }') $L"; done
  ) >"$Work/run.out" &
  Sub=$!
  for _ in $(seq 500); do
    [ -s "$Work/update.pid" ] && { UpdPid=$(cat "$Work/update.pid"); break; }
    sleep 0.01
  done
  while [ -n "$UpdPid" ] && kill -0 "$UpdPid" 2>/dev/null; do
    T=$(awk '/^Threads:/ { print $2 }' "/proc/$UpdPid/status" 2>/dev/null || echo 0)
    [ -n "$T" ] && [ "$T" -gt "$Peak" ] && Peak=$T
    sleep 0.1
  done
  wait "$Sub" || true
  read -r RunWall RunUser RunSys RunRssKb < <(tail -n 1 "$Work/time")
  RunThreads=$Peak
}

# The latest finish (s since the start) among the ports given, from run.out;
# "-" when one of them was not updated.
LatestFinish() { # PORT...
  local P Worst=0 T
  for P in "$@"; do
    T=$(awk -v p="$P: updated" 'substr($0, index($0, " ") + 1) == p { print $1 }' "$Work/run.out")
    [ -z "$T" ] && { echo "-"; return; }
    Worst=$(awk -v a="$Worst" -v b="$T" 'BEGIN { print (b > a ? b : a) }')
  done
  echo "$Worst"
}

# How many of the ports given were updated.
CountUpdated() { # PORT...
  local P N=0
  for P in "$@"; do
    grep -qxF "$P: updated" <(cut -d' ' -f2- "$Work/run.out") && N=$((N + 1))
  done
  echo "$N"
}

# The line timing of the simulated servers named (their .timing files),
# taken together: "GAP_MEAN GAP_P99 GAP_MAX LATE_MEAN LATE_P99 LATE_MAX
# ANY_MAX" in ms: the mean of the servers' means, the worst server's 99th
# percentile and the largest of all. GAP: an answer written to the host's
# next byte read, in the command exchange; LATE: an answer written later
# than the line's pace allowed; ANY_MAX: the largest GAP in any phase (with
# the protocol's own waits).
TimingOf() { # NAME...
  local N
  for N in "$@"; do cat "$Work/$N.timing" 2>/dev/null; done | awk '
    { for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
      n++; gm += v["host_gap_mean_us"]; lm += v["late_mean_us"]
      if (v["host_gap_p99_us"] > gp) gp = v["host_gap_p99_us"]; if (v["host_gap_max_us"] > gx) gx = v["host_gap_max_us"]
      if (v["late_p99_us"] > lp) lp = v["late_p99_us"]; if (v["late_max_us"] > lx) lx = v["late_max_us"]
      if (v["any_gap_max_us"] > ax) ax = v["any_gap_max_us"] }
    END { if (n == 0) { print "- - - - - - -"; exit }
          printf "%.2f %.2f %.1f %.2f %.2f %.1f %.1f\n", gm / n / 1000, gp / 1000, gx / 1000, lm / n / 1000, lp / 1000,
            lx / 1000, ax / 1000 }'
}

# The longest wait, among the simulated servers named, from the start of the
# run to the first byte the host sent them, in seconds.
FirstByteDelay() { # NAME...
  local N
  for N in "$@"; do cat "$Work/$N.timing" 2>/dev/null; done |
    awk -v s="$RunStart" '{ for (i = 1; i <= NF; i++) if ($i ~ /^first_byte_epoch=/) { split($i, kv, "="); d = kv[2] - s; if (d > m) m = d } }
      END { printf "%.2f\n", m }'
}

Load() { cut -d' ' -f1 /proc/loadavg; }
