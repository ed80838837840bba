#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Tries the package as a new user would, on this machine (as root; it
# installs and then removes the package system-wide, so it is not part of the
# test suite):
#   1. apt-get install ./build/korvanelle-update_*.deb
#   2. starts the wizard with its menu entry's Exec line under Xvfb and waits
#      for its window; runs xedo-update --list when the package has it
#   3. apt-get remove --purge korvanelle-update, and checks that none of the
#      paths the package had installed (dpkg -L) is left, except the
#      folders other packages share
#
#   packaging/try-install.sh [PACKAGE.deb]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/xvfb.sh

Deb=${1:-$(ls build/korvanelle-update_*.deb 2>/dev/null | head -n1)}
[ -n "$Deb" ] && [ -f "$Deb" ] || { echo "try-install.sh: no package: run scripts/package.sh" >&2; exit 1; }
case "$Deb" in /*|./*) ;; *) Deb=./$Deb ;; esac
AppId=nl.korvanelle.progxedo
Title="Update Korvanelle server v1.1.3a"
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT

if dpkg-query -W -f='${Status}' korvanelle-update 2>/dev/null | grep -q "install ok installed"; then
  echo "try-install.sh: korvanelle-update is installed already; remove it first" >&2
  exit 1
fi

echo "== apt-get install $Deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y "$Deb" 2>&1 | grep -v '^(Reading database' | tail -n 8
dpkg -L korvanelle-update > "$Work/paths"
echo "== installed $(wc -l < "$Work/paths") paths"

Exec=$(sed -n 's/^Exec=//p' /usr/share/applications/$AppId.desktop)
echo "== the menu entry's command: $Exec"
cat > "$Work/wizard.sh" <<EOF
#!/usr/bin/env bash
cd "\$HOME"
$Exec &
Pid=\$!
Window=\$(timeout 20 xdotool search --sync --name "^$Title\\\$" | head -n1)
[ -n "\$Window" ] && echo "window: \$(xdotool getwindowname "\$Window"), \$(xdotool getwindowgeometry "\$Window" | sed -n 's/ *Geometry: //p')"
kill \$Pid
wait \$Pid 2>/dev/null
[ -n "\$Window" ]
EOF
chmod +x "$Work/wizard.sh"
Status=0
HOME=$Work xvfb-run -a -s "$XvfbArgs" "$Work/wizard.sh" 2> >(grep -v XDG_RUNTIME_DIR >&2) || Status=1
[ "$Status" -eq 0 ] && echo "== the wizard showed its window" || echo "== the wizard showed no window"
if command -v xedo-update >/dev/null && dpkg -S "$(command -v xedo-update)" 2>/dev/null | grep -q korvanelle-update; then
  echo "== xedo-update --list"
  xedo-update --list || { echo "xedo-update --list failed"; Status=1; }
fi
man -w progXEDO >/dev/null || { echo "no manual page for progXEDO"; Status=1; }

echo "== apt-get remove --purge korvanelle-update"
DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y korvanelle-update 2>&1 | grep -v '^(Reading database' | tail -n 4
if dpkg-query -W korvanelle-update >/dev/null 2>&1; then
  echo "dpkg still knows korvanelle-update"; Status=1
fi
Left=0
while read -r Path; do
  [ -e "$Path" ] || continue
  # A folder still there must belong to another package.
  if [ -d "$Path" ] && dpkg -S "$Path" >/dev/null 2>&1; then continue; fi
  echo "left behind: $Path"
  Left=1
done < "$Work/paths"
[ "$Left" -eq 0 ] && echo "== nothing left behind" || Status=1
exit "$Status"
