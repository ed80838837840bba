#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Measures the link engine and whole updates and prints one report:
#   1. the engine in process (Google Benchmark): cost per link event of a
#      whole update and of the command exchange, and the queue build time;
#   2. a whole update through the window (offscreen) and the serial layer over
#      a pseudo-terminal against xedo-sim, beside a plain POSIX loop of the
#      same round trips; peak memory of the wizard;
#   3. the same update with xedo-sim paced at 9600 baud 8N2 (about a minute),
#      against the wire floor plus the protocol's own waits.
# Usage: scripts/bench.sh [--runs N] [--no-paced] [--flush] [--sim-slack-ns N] [--turnaround-us N]
#        scripts/bench.sh --rfc2217 [--runs N] [--paced-runs N] [--chardelay]
#        scripts/bench.sh --gang [N...]
#        scripts/bench.sh --stall [K]
#        scripts/bench.sh --soak [UPDATES]
#        scripts/bench.sh --hostile [SHOTS-DIR]
#        scripts/bench.sh --web [--rounds N] [--unpaced] [--spin] [--isolated] [--no-wire] [--sizes-only]
#        scripts/bench.sh --vm [--runs N] [--only LINE...]
#        scripts/bench.sh --station [--ports N] [--units N] [--alone N] [--unpaced]
#   --rfc2217  instead: whole updates through ser2net on loopback against the
#              same directly on the pseudo-terminal, unpaced and paced, with
#              the ratio of each (bench/rfc2217_bench.cpp)
#   --gang     instead: one xedo-update on N paced servers at once (default
#              1 8 24 50; every fifth through ser2net) against one alone:
#              whole time ratio, CPU time a server, peak memory and threads,
#              the line's timing both ways (bench/gang.sh)
#   --stall    instead: one xedo-update on K paced servers (default 8) alone
#              and with ports whose opening stalls (a device server that
#              never answers, a name that never resolves): the largest gap
#              in the others' exchange, and whether they were all updated
#              (bench/stall.sh; needs root)
#   --soak     instead: 200 updates in one process, every tenth failing; open
#              descriptors and resident memory after the tenth and the last
#              (bench/soak_bench.cpp)
#   --hostile  instead: one xedo-update on far ends that misbehave (floods,
#              endless Telnet, a reset, an SSH and a web server, ptys that
#              flood) beside one honest paced server: peak memory, how soon
#              each ends and why, the honest server's waits; then the wizard
#              given a flooding device server, with a picture of its reason
#              in each language (bench/hostile.sh)
#   --web      instead: the web page (the site as scripts/web.sh builds it) in
#              headless Chromium through the browser tests' stand-in and
#              bridge (websockify, ser2net) against xedo-sim paced at 9600
#              baud, beside xedo-update through the same ser2net and on the
#              pseudo-terminal, in rounds (3); where the page's extra time per
#              byte goes, the first byte after the click on Next, the site's
#              size, the page's memory (bench/web_bench.py)
#   --vm       instead: whole unpaced updates by xedo-update in the tests'
#              virtual machine (QEMU, TCG) on its 16550 with the receive
#              trigger at 8 and at 1 and on its emulated FTDI adapter, beside
#              the same on a pseudo-terminal: time and the host's gap; then
#              what a real 16550 at 9600 baud adds (bench/vm_bench.py; the
#              default build, whose tests' rig it uses; about 4 minutes)
#   --station  instead: xedo-update --station on 16 ports at once, each with
#              three units in a row, xedo-sim paced at 9600 baud (after 5
#              units on one port alone): the time from a unit's first answer
#              to its update starting and from its end to "taken away" being
#              seen, the station's own time per unit beside the unit's
#              exchange on the line, every unit updated once, the station's
#              CPU per unit (bench/station_bench.py)
#   --runs N   unpaced runs, each beside a plain run; the median counts (3)
#   --flush    flush the Qt port once more after every byte (the serial layer
#              already hands each byte to the system at once); the wizard's
#              programs use Qt's own event loop rather than GLib's, unless
#              QT_NO_GLIB is already set in the environment
# Builds with the bench preset (build-bench, Release). Not part of the tests
# or of CI. Timings depend on the machine being otherwise idle: the load is
# printed first, and with every run of --gang and --stall.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
# The bench preset's build of the targets given, quietly.
Build() {
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j"$(nproc)" --target "$@" >/dev/null
}
Machine() {
  echo "== Machine: $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'),"\
       "Linux $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg)$*"
  echo "== Commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
}
case "${1:-}" in
--rfc2217)
  shift
  Build xedo_bench_rfc2217 xedo-sim
  Machine ", $(/usr/sbin/ser2net -v 2>&1 | head -1)"
  exec build-bench/bench/xedo_bench_rfc2217 "$@"
  ;;
--gang)
  shift
  Build xedo-update xedo-sim
  Machine ", $(/usr/sbin/ser2net -v 2>&1 | head -1)"
  exec bench/gang.sh build-bench "$@"
  ;;
--stall)
  shift
  Build xedo-update xedo-sim xedo_bench_stall
  Machine
  exec bench/stall.sh build-bench "$@"
  ;;
--hostile)
  shift
  Build xedo-update xedo-sim xedo-hostile xedo-demo
  Machine
  exec bench/hostile.sh build-bench "$@"
  ;;
--web)
  shift
  Build xedo-update xedo-sim xedo_modemlines
  # The site of these sources (after the first build a minute or less).
  scripts/web.sh >build-bench/web-site.log 2>&1 || { tail -20 build-bench/web-site.log >&2; exit 1; }
  Machine ", $(chromium --version 2>/dev/null | head -1), $(/usr/sbin/ser2net -v 2>&1 | head -1),"\
    "websockify $(dpkg-query -W -f='${Version}' websockify)"
  XEDO_BUILD=build-bench XEDO_SITE=build-web/site exec /usr/bin/python3 bench/web_bench.py "$@"
  ;;
--vm)
  shift
  cmake --preset default >/dev/null
  cmake --build --preset default -j"$(nproc)" --target xedo-update xedo-sim xedo_modemlines >/dev/null
  Machine ", $(qemu-system-x86_64 --version | head -1)"
  XEDO_BUILD=build exec /usr/bin/python3 bench/vm_bench.py "$@"
--station)
  shift
  Build xedo-update xedo-sim
  Machine
  XEDO_BUILD=build-bench exec /usr/bin/python3 bench/station_bench.py "$@"
  ;;
--soak)
  shift
  Build xedo_bench_soak xedo-sim
  Machine
  exec build-bench/bench/xedo_bench_soak "$@"
  ;;
esac
Build xedo_bench_engine xedo_bench_link xedo-sim
Machine
echo
echo "== Link engine in process (CPU time; events = link events)"
build-bench/bench/xedo_bench_engine --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>&1 |
  grep -v -e '^\*\*\*WARNING\*\*\* Library was built as DEBUG' -e '_stddev ' -e '_cv '
echo
QT_QPA_PLATFORM=offscreen build-bench/bench/xedo_bench_link "$@" 2>&1 | grep -v "XDG_RUNTIME_DIR not set"
