#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Makes the template wine prefix the Windows tests copy (wine_update.sh):
# 64-bit, booted once, and without the links of COM and LPT ports to this
# machine's devices (a new prefix links COM1 to /dev/ttyS0).
# Usage: make_prefix.sh DIR
set -euo pipefail
Dir=${1:?usage: make_prefix.sh DIR}
rm -rf "$Dir"
mkdir -p "$Dir"
. "$(dirname "$0")/../../scripts/lib/wineprefix.sh"
WineUse "$Dir"
# Booted away from ctest's output pipes, which its wine server would
# otherwise hold; that server then ends and writes the registry.
WineBoot -i
WineEnd
WineRemovePortLinks
[ -f "$Dir/system.reg" ] || { echo "wineboot made no prefix in $Dir" >&2; exit 1; }
echo "template prefix: $Dir ($(du -sh "$Dir" | cut -f1))"
