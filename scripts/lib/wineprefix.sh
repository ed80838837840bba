# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# A wine prefix for the Windows programs and their tests. Sourced (bash):
#
#   WineUse DIR          the prefix in DIR (64-bit, wine's messages off):
#                        exports WINEPREFIX, WINEARCH and WINEDEBUG.
#   WineBoot [ARGS...]   starts the prefix's wine server, kept until
#                        WineEnd, and boots the prefix (wineboot ARGS; -i
#                        makes a new one), both away from the caller's output
#                        pipes, which wine's services would otherwise hold
#                        open; then removes the links of COM and LPT ports.
#   WineRemovePortLinks [KEEP...]
#                        removes the prefix's links of COM and LPT ports to
#                        this machine's devices: a new prefix links COM1 to
#                        /dev/ttyS0, which may be the machine's console.
#                        Every test names its ports itself: the links named
#                        KEEP (com7 ...) are its own and stay.
#   WineRestart [KEEP...]
#                        ends the prefix's wine server and starts it again
#                        with its services, as WineBoot does (wine's serial
#                        driver then links the ports entered under
#                        HKLM\Software\Wine\Ports); then removes the links of
#                        COM and LPT ports but those named KEEP.
#   WineEnd              ends the prefix's wine server (it writes the
#                        registry on the way) and waits for it; nothing
#                        while no prefix is named (never wine's default one).
WineUse() {
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all
  mkdir -p "$WINEPREFIX"
}

WineRemovePortLinks() {
  local Link
  for Link in "$WINEPREFIX"/dosdevices/com* "$WINEPREFIX"/dosdevices/lpt*; do
    [[ " $* " == *" ${Link##*/} "* ]] || rm -f "$Link"
  done
}

# The prefix's wine server, kept, and wineboot ARGS, away from the caller's
# output pipes. (A server still there from an earlier run is used as it is.)
WineServe() {
  wineserver -p >/dev/null 2>&1 </dev/null || true
  wineboot "$@" >/dev/null 2>&1 </dev/null
}

WineBoot() {
  WineServe "$@"
  WineRemovePortLinks
}

WineRestart() {
  WineEnd
  WineServe
  WineRemovePortLinks "$@"
}

WineEnd() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  wineserver -k >/dev/null 2>&1 </dev/null || true
  wineserver -w >/dev/null 2>&1 </dev/null || true
}
