#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Runs CI (.ci/run) from a fresh clone of one commit, several times in a row,
# as a new developer's machine would: each run in a clone of its own, with
# no compiler cache and an empty cache of Qt for Windows (unpacked again from
# ../shared beside the clone). With --stress, stress-ng keeps every core busy
# beside each run, so that a test whose verdict depends on the machine's
# speed shows itself.
#
# Each run appends one line to the record file (tab-separated): when it
# started, the commit, the run's number, whether the cores were kept busy,
# the load average at the start, the exit code, and the real, user and
# system seconds. The run's whole output goes to a log beside it. A run that
# passes has its clone removed; a failed one is kept for a look.
#
# Usage: scripts/ci-proof.sh [--runs N] [--stress] [--record FILE] [--keep] [COMMIT]
#   COMMIT    what to clone and check out (default HEAD of this clone)
#   --runs N  runs in a row (default 1); stops at the first failure
#   --stress  stress-ng --cpu <number of cores> beside each run
#   --record  the record file (default ci-proof.tsv in the folder above this
#             clone, where the clones are made, beside ../shared)
#   --keep    keep the clones of runs that passed too
# Exits 0 when every run passed, else 1.
set -euo pipefail
cd "$(dirname "$0")/.."
Repo=$PWD
Parent=$(dirname "$Repo")

Usage="usage: scripts/ci-proof.sh [--runs N] [--stress] [--record FILE] [--keep] [COMMIT]"
Runs=1 Stress=0 Keep=0 Record=$Parent/ci-proof.tsv Commit=HEAD
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) Runs=${2:?$Usage}; shift 2 ;;
    --stress) Stress=1; shift ;;
    --record) Record=${2:?$Usage}; shift 2 ;;
    --keep) Keep=1; shift ;;
    -h|--help) echo "$Usage"; exit 0 ;;
    -*) echo "$Usage" >&2; exit 2 ;;
    *) Commit=$1; shift ;;
  esac
done
[[ "$Runs" =~ ^[1-9][0-9]*$ ]] || { echo "$Usage" >&2; exit 2; }
Sha=$(git rev-parse --verify "$Commit^{commit}") || { echo "scripts/ci-proof.sh: no commit $Commit" >&2; exit 2; }
if [ "$Stress" -eq 1 ] && ! command -v stress-ng >/dev/null; then
  echo "scripts/ci-proof.sh: stress-ng is not installed (scripts/deps.sh installs it)" >&2
  exit 2
fi
[ -d "$Parent/shared/windows" ] ||
  echo "note: no $Parent/shared/windows: the Windows stage will build Qt for Windows itself (about an hour)"
[ -f "$Record" ] || printf 'started\tcommit\trun\tstress\tload\texit\treal_s\tuser_s\tsys_s\n' >"$Record"

StressPid=
StopStress() {
  [ -z "$StressPid" ] || kill "$StressPid" 2>/dev/null || true
  [ -z "$StressPid" ] || wait "$StressPid" 2>/dev/null || true
  StressPid=
}
trap StopStress EXIT

for ((Run = 1; Run <= Runs; Run++)); do
  Clone=$Parent/ci-proof-${Sha:0:10}-$Run
  Log=$Clone.log
  rm -rf "$Clone" "$Clone.cache"
  git clone -q --no-checkout "$Repo" "$Clone"
  git -C "$Clone" checkout -q --detach "$Sha"
  Started=$(date -u +%Y-%m-%dT%H:%M:%SZ)
  Load=$(cut -d' ' -f1 /proc/loadavg)
  if [ "$Stress" -eq 1 ]; then
    # Longer than any run; ended with the run.
    stress-ng --cpu "$(nproc)" --timeout 6h --quiet &
    StressPid=$!
  fi
  echo "== run $Run of $Runs: $Sha in $Clone$([ "$Stress" -eq 1 ] && echo ", cores kept busy"), load $Load; log $Log"
  # No compiler cache and a cache of Qt for Windows of the run's own, as on a
  # machine that has never built the project.
  Times=$Clone.times
  set +e
  (
    cd "$Clone"
    exec env -u CMAKE_CXX_COMPILER_LAUNCHER -u CMAKE_C_COMPILER_LAUNCHER -u CCACHE_DIR \
      XDG_CACHE_HOME="$Clone.cache" \
      /usr/bin/time -f '%e %U %S' -o "$Times" .ci/run
  ) >"$Log" 2>&1
  Code=$?
  set -e
  StopStress
  # (Its last line: before it, time notes a non-zero exit.)
  read -r Real User Sys < <(tail -n 1 "$Times") || { Real=? User=? Sys=?; }
  printf '%s\t%s\t%d\t%s\t%s\t%d\t%s\t%s\t%s\n' "$Started" "$Sha" "$Run" \
    "$([ "$Stress" -eq 1 ] && echo yes || echo no)" "$Load" "$Code" "$Real" "$User" "$Sys" >>"$Record"
  echo "   exit $Code, real $Real s (user $User s, sys $Sys s)"
  if [ "$Code" -ne 0 ]; then
    echo "scripts/ci-proof.sh: run $Run failed; the clone and its log are kept: $Clone, $Log" >&2
    exit 1
  fi
  [ "$Keep" -eq 1 ] || rm -rf "$Clone" "$Clone.cache" "$Times"
done
echo "all $Runs run(s) passed; times in $Record"
