# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# What every guest case may use (sourced by the run.sh the rig writes, in the
# guest, in the case's folder /run/job/ID, which the host reads afterwards):
#   SetSys PATH VALUE   writes VALUE to the sysfs file PATH for this case; the
#                       value it had is written back when the case ends
#   WaitFor LIMIT CMD   runs CMD every 50 ms until it succeeds; 1 when LIMIT
#                       seconds pass first
#   Say TEXT            a line on stderr, with the guest's monotonic time
# and in the environment XEDO_BUILD and XEDO_SOURCE (the host's folders, the
# same paths in the guest).

SysRestore=()

SetSys() {
  local Old
  Old=$(cat "$1") || return 1
  SysRestore=("$1" "$Old" "${SysRestore[@]}")
  echo "$2" >"$1" || return 1
  [ "$(cat "$1")" = "$2" ] || { echo "SetSys: $1 reads $(cat "$1"), not $2" >&2; return 1; }
}

RestoreSys() {
  local I
  for ((I = 0; I < ${#SysRestore[@]}; I += 2)); do
    echo "${SysRestore[I + 1]}" >"${SysRestore[I]}" 2>/dev/null || true
  done
  SysRestore=()
}

WaitFor() {
  local Limit=$1 End
  shift
  End=$(($(date +%s%N) + Limit * 1000000000))
  until "$@"; do
    [ "$(date +%s%N)" -lt "$End" ] || return 1
    sleep 0.05
  done
}

Say() { echo "$(cut -d' ' -f1 /proc/uptime) $*" >&2; }

# Writable DIR: makes the folder DIR of the host's tree writable for the rest
# of the boot, its changes kept in the guest's memory (an overlay over the
# read-only tree, with its upper layer in a tmpfs): for a wine prefix made on
# the host. The host's folder is never changed.
Writable() {
  local Key
  Key=$(echo "$1" | md5sum | cut -c1-12)
  mountpoint -q "$1" && return 0
  mkdir -p "/run/overlay/$Key" || return 1
  mount -t tmpfs tmpfs "/run/overlay/$Key" || return 1
  mkdir -p "/run/overlay/$Key/upper" "/run/overlay/$Key/work"
  mount -t overlay overlay -o "lowerdir=$1,upperdir=/run/overlay/$Key/upper,workdir=/run/overlay/$Key/work" "$1"
}
