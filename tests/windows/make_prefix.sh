#!/usr/bin/env bash
# Makes the template wine prefix the Windows tests copy (wine_update.sh):
# 64-bit, booted once, and without the links of COM and LPT ports to this
# machine's devices (a new prefix links COM1 to /dev/ttyS0).
# Usage: make_prefix.sh DIR
set -euo pipefail
Dir=${1:?usage: make_prefix.sh DIR}
rm -rf "$Dir"
mkdir -p "$Dir"
export WINEPREFIX=$Dir WINEARCH=win64 WINEDEBUG=-all
# Away from ctest's output pipes, which the wine server started here would
# otherwise hold; waits until that server has ended and written the registry.
wineboot -i >/dev/null 2>&1 </dev/null
wineserver -w >/dev/null 2>&1 </dev/null
rm -f "$Dir"/dosdevices/com* "$Dir"/dosdevices/lpt*
[ -f "$Dir/system.reg" ] || { echo "wineboot made no prefix in $Dir" >&2; exit 1; }
echo "template prefix: $Dir ($(du -sh "$Dir" | cut -f1))"
