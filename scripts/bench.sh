#!/usr/bin/env bash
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
#        scripts/bench.sh --gang [SERVERS]
#        scripts/bench.sh --soak [UPDATES]
#   --rfc2217  instead: whole updates through ser2net on loopback against the
#              same directly on the pseudo-terminal, unpaced and paced, with
#              the ratio of each (bench/rfc2217_bench.cpp)
#   --gang     instead: xedo-update on 8 paced servers at once against one
#              alone, whole time ratio and CPU time a server (bench/gang.sh)
#   --soak     instead: 200 updates in one process, every tenth failing; open
#              descriptors and resident memory after the tenth and the last
#              (bench/soak_bench.cpp)
#   --runs N   unpaced runs, each beside a plain run; the median counts (3)
#   --flush    flush the Qt port once more after every byte (the serial layer
#              already hands each byte to the system at once); the wizard's
#              programs use Qt's own event loop rather than GLib's, unless
#              QT_NO_GLIB is already set in the environment
# Builds in build-bench (Release). Not part of the tests or of CI. Timings
# depend on the machine being otherwise idle: the load is printed first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
if [ "${1:-}" = "--rfc2217" ]; then
  shift
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DXEDO_BENCH=ON -DXEDO_TESTS=OFF >/dev/null
  cmake --build build-bench -j"$(nproc)" --target xedo_bench_rfc2217 xedo-sim >/dev/null
  echo "== Machine: $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'),"\
       "Linux $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg), $(/usr/sbin/ser2net -v 2>&1 | head -1)"
  exec build-bench/bench/xedo_bench_rfc2217 "$@"
fi
if [ "${1:-}" = "--gang" ] || [ "${1:-}" = "--soak" ]; then
  What=$1
  shift
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DXEDO_BENCH=ON -DXEDO_TESTS=OFF >/dev/null
  cmake --build build-bench -j"$(nproc)" --target xedo-update xedo-sim xedo_bench_soak >/dev/null
  echo "== Machine: $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'),"\
       "Linux $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ "$What" = --gang ]; then exec bench/gang.sh build-bench "$@"; fi
  exec build-bench/bench/xedo_bench_soak "$@"
fi
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DXEDO_BENCH=ON -DXEDO_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target xedo_bench_engine xedo_bench_link xedo-sim >/dev/null

echo "== Machine: $(nproc) x $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'),"\
     "Linux $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== Commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo
echo "== Link engine in process (CPU time; events = link events)"
build-bench/bench/xedo_bench_engine --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>&1 |
  grep -v -e '^\*\*\*WARNING\*\*\* Library was built as DEBUG' -e '_stddev ' -e '_cv '
echo
QT_QPA_PLATFORM=offscreen build-bench/bench/xedo_bench_link "$@" 2>&1 | grep -v "XDG_RUNTIME_DIR not set"
