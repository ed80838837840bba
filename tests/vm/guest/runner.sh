#!/bin/bash
# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# The guest's side of the rig (vmrig.py), run by the guest's init in a chroot
# of the host's tree. It waits for the rig's requests on the control channel
# (the virtio-serial port named xedo.ctl), one line each:
#   CASE ID   runs /run/job/ID/run.sh (written by the rig) in that folder,
#             under a time limit of /run/job/ID/limit seconds, and answers
#             "DONE ID CODE"; its output goes to the guest's tmpfs while it
#             runs (a write to the job folder is a round trip to the host)
#             and then to /run/job/ID/stdout and stderr
#   EXIT      ends (the guest then powers off)
# and says "HELLO" once it is ready. /run/job/env holds what every case
# needs in its environment (the build's and the source's folders).
set -u

Ctl=
for Name in /sys/class/virtio-ports/*/name; do
  [ "$(cat "$Name" 2>/dev/null)" = xedo.ctl ] && Ctl=/dev/$(basename "$(dirname "$Name")")
done
[ -n "$Ctl" ] || { echo "runner: no control channel (virtio-serial port xedo.ctl)"; exit 1; }
exec 3<>"$Ctl"

set -a
. /run/job/env
set +a
# The USB adapter's driver makes its port a moment after the guest starts.
for ((I = 0; I < 600; I++)); do
  [ -e /dev/ttyUSB0 ] || [ -z "${XEDO_WAIT_USB:-}" ] && break
  sleep 0.05
done

echo HELLO >&3
while read -r Cmd Id <&3; do
  case $Cmd in
    CASE)
      Dir=/run/job/$Id
      Limit=$(cat "$Dir/limit" 2>/dev/null || echo 600)
      Out=/tmp/runner/$Id
      mkdir -p "$Out"
      (cd "$Dir" && exec timeout -k 10 "$Limit" /bin/bash "$Dir/run.sh" >"$Out/stdout" 2>"$Out/stderr" </dev/null)
      Code=$?
      cp "$Out/stdout" "$Out/stderr" "$Dir/"
      rm -rf "$Out"
      echo "DONE $Id $Code" >&3
      ;;
    EXIT) break ;;
    *) echo "UNKNOWN $Cmd" >&3 ;;
  esac
done
