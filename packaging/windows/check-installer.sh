#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Checks the Windows installer under wine, in a fresh wine prefix of its own
# and a virtual X server of its own:
#
#   check-installer.sh --version X.Y.Z --product-id ID --product-name NAME
#     --publisher NAME [--zip ZIP] [--shots DIR] STAGE_DIR SETUP_EXE
#
# The build (test windows_installer) passes what it gave the installer: the
# version, the package's name (the Uninstall key's), the product's English
# name and the publisher. The wizard's title is the one the staged
# xedo-update.exe names.
#
#   1. setup.exe /S installs every staged file, byte for byte, into
#      C:\Program Files\<product name>, and nothing else there but
#      the uninstaller; the notices (THIRD-PARTY.txt, licenses/) name every
#      program and DLL installed, the uninstaller too, and every text they
#      name is there (scripts/notices.py check); the Start-menu entry (all
#      users) points at the installed progXEDO.exe; the Uninstall key holds
#      the name, version, publisher, size, the (quiet) uninstall command,
#      icon, no modify/repair.
#   2. The wizard, started as the Start-menu entry starts it, shows its
#      window (its title the firmware's) with a client area of
#      365 x 237; with --shots, pictures of its first page in each language
#      and of the connection prompt (the page before any port is touched).
#   3. uninstall.exe /S removes every installed file, the folder, the
#      Start-menu entry and the Uninstall key.
#   4. Under a Dutch and a German system language the installer names the
#      Start-menu entry and the Apps entry in that language (then uninstalls).
#      With --shots these installs (and one more in English) go through the
#      installer's and the uninstaller's pages (the product's licence among
#      them), with a picture of each.
#   5. With --zip: the zip holds exactly the staged files, byte for byte, and
#      its notices name every program and DLL in it.
#
# The machine's own serial ports are never opened. Where the system allows a
# mount namespace, every serial device of the machine is /dev/null for the
# check. Besides, wine links COM1 to /dev/ttyS0 (the console here) when it
# makes a prefix: those links, and any of LPT ports, are removed before
# anything else runs; one wine server is kept for the whole check so that
# they are not made again; and the wizard is never moved past the connection
# prompt (the step after it scans the ports).
#
# Exit 0 when every check holds; 1 with the failure on stderr; 77 (skipped)
# when there is no installer or stage yet. KEEP=1 keeps
# the scratch folder (prefix, pictures) and prints where it is.
set -euo pipefail

# Where the system allows it, the whole check runs in a mount namespace of
# its own in which every serial device of this machine is /dev/null: wine
# then finds the names it looks for, but nothing behind them.
if [ -z "${XEDO_PORTS_HIDDEN:-}" ] && unshare --mount --propagation private true 2>/dev/null; then
  exec env XEDO_PORTS_HIDDEN=1 unshare --mount --propagation private bash "$0" "$@"
fi
if [ "${XEDO_PORTS_HIDDEN:-}" = 1 ]; then
  for Device in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
    [ -c "$Device" ] || continue
    mount --bind /dev/null "$Device" || { echo "FAIL: cannot hide $Device" >&2; exit 1; }
  done
fi

Usage="usage: check-installer.sh --version X.Y.Z --product-id ID --product-name NAME --publisher NAME [--zip ZIP] [--shots DIR] STAGE_DIR SETUP_EXE"
Zip= Shots= Version= ProductId= ProductName= Publisher=
while [ $# -gt 0 ]; do
  case "$1" in
    --zip) Zip=$2; shift 2 ;;
    --shots) Shots=$2; shift 2 ;;
    --version) Version=$2; shift 2 ;;
    --product-id) ProductId=$2; shift 2 ;;
    --product-name) ProductName=$2; shift 2 ;;
    --publisher) Publisher=$2; shift 2 ;;
    -*) echo "$Usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] && [ -n "$Version" ] && [ -n "$ProductId" ] && [ -n "$ProductName" ] && [ -n "$Publisher" ] ||
  { echo "$Usage" >&2; exit 2; }
if [ ! -f "$2" ] || [ ! -d "$1" ]; then
  echo "No installer at $2 or no stage at $1: build, then make it with scripts/windows-package.sh (target xedo_installer)." >&2
  exit 77
fi
Stage=$(cd "$1" && pwd)
Setup=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")

Key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$ProductId"
# The entry's name in English, Dutch and German (the installer's own words).
Names=("$ProductName" "Korvanelle-server bijwerken" "Korvanelle-Server aktualisieren")
# The station's entry, by the same language index.
StationNames=("Korvanelle Update Station" "Korvanelle-updatestation" "Korvanelle-Update-Station")

Fail() { echo "FAIL: $*" >&2; exit 1; }
Note() { echo "== $*"; }
for Tool in wine wineboot wineserver Xvfb xdotool import localedef cmp python3; do
  command -v "$Tool" >/dev/null || Fail "$Tool is not installed (scripts/deps.sh installs it)"
done
[ -f "$Stage/progXEDO.exe" ] || Fail "$Stage is not a staged Windows build"

Scratch=$(mktemp -d /tmp/xedo-wininst.XXXXXX)
Top=$(cd "$(dirname "$0")/../.." && pwd)
Notices=$Top/scripts/notices.py
. "$Top/scripts/lib/xvfb.sh"
. "$Top/scripts/lib/wineprefix.sh"
Cleanup() {
  WineEnd
  XvfbStop
  if [ "${KEEP:-0}" = 1 ]; then echo "kept: $Scratch" >&2; else rm -rf "$Scratch"; fi
}
trap Cleanup EXIT

WineUse "$Scratch/prefix"
Drive=$WINEPREFIX/drive_c
# The folder a pass installs into: the default one, or with $1 (a path
# without spaces, as /D= takes it) another one.
UseFolder() {
  if [ -z "${1:-}" ]; then
    WinDir="C:\\Program Files\\$ProductName" DirArg=
  else
    WinDir=$1 DirArg="/D=$1"
  fi
  local Rel=${WinDir#C:\\}
  Installed="$Drive/${Rel//\\//}"
}
UseFolder
# A file of the user's put into the installed folder before uninstalling.
UserFile=
Programs="$Drive/ProgramData/Microsoft/Windows/Start Menu/Programs"

# A virtual X server of our own, before the prefix's wine server starts
# (wine's services keep their display).
XvfbStart "$Scratch" || Fail "Xvfb did not start"

# The system languages the installer is tried under, made here (glibc reads
# them from LOCPATH): the machine need not have them.
mkdir -p "$Scratch/locale"
for L in nl_NL de_DE; do
  localedef -i $L -f UTF-8 "$Scratch/locale/$L.UTF-8" 2>/dev/null ||
    [ -f "$Scratch/locale/$L.UTF-8/LC_CTYPE" ] || Fail "localedef $L failed"
done
export LOCPATH=$Scratch/locale

# The prefix, with one wine server kept until the end. No Mono or Gecko
# (wine would offer to download them).
Start=$(date +%s)
WINEDLLOVERRIDES="mscoree=;mshtml=" LC_ALL=C.UTF-8 WineBoot -i
NoPorts() {
  local Link
  for Link in "$WINEPREFIX"/dosdevices/com* "$WINEPREFIX"/dosdevices/lpt*; do
    [ ! -e "$Link" ] && [ ! -L "$Link" ] || Fail "wine linked a serial port again: $Link -> $(readlink "$Link")"
  done
}
NoPorts
# The wizard's title: the built-in firmware's, as the staged xedo-update.exe
# names it ("xedo-update VERSION, built-in firmware: TITLE").
About=$(wine "$Stage/xedo-update.exe" --version </dev/null 2>/dev/null | tr -d '\r')
[[ "$About" == "xedo-update $Version, built-in firmware: "* ]] ||
  Fail "the staged xedo-update.exe says \"$About\", not version $Version and its firmware"
Title=${About#*built-in firmware: }
Note "fresh prefix in $(( $(date +%s) - Start )) s"
if [ "${XEDO_PORTS_HIDDEN:-}" = 1 ]; then
  Note "this machine's serial devices are /dev/null for the check (a mount namespace of its own)"
else
  Note "no mount namespace: this machine's serial devices are only kept away from wine by the links' removal"
fi

# The staged files, relative, sorted.
(cd "$Stage" && find . -type f -printf '%P\n') | LC_ALL=C sort >"$Scratch/staged"

# What the installation left, read by read-installed.py beside this: the
# Uninstall key's values (RegValue NAME, after ReadKey), and a shell link's
# target and working folder.
Reader=$Top/packaging/windows/read-installed.py
ReadKey() { python3 "$Reader" key "$Key" >"$Scratch/key"; }
RegValue() { awk -F'\t' -v N="$1" '$1 == N { print $2 }' "$Scratch/key"; }
KeyThere() { ReadKey && [ -s "$Scratch/key" ]; }
LinkTarget() { python3 "$Reader" link "$1" | sed -n 1p; }
LinkWorkDir() { python3 "$Reader" link "$1" | sed -n 2p; }

# The one visible window whose title holds the product's name (the
# installer's or the uninstaller's), within 60 s.
SetupWindow() {
  local W
  for _ in $(seq 120); do
    W=$(xdotool search --onlyvisible --name 'Korvanelle( Server|-server|-Server)' 2>/dev/null | head -n1) && [ -n "$W" ] &&
      { echo "$W"; return 0; }
    sleep 0.5
  done
  Fail "no installer window after 60 s"
}
# Takes a picture of window $1 as $2.png, then presses the default button
# (Next, Install, Uninstall, Finish, Close) with the keyboard.
ShootAndEnter() {
  sleep 1.5
  timeout 20 import -window "$1" "$Shots/$2.png" || Fail "no picture $2"
  xdotool mousemove --window "$1" 250 30 click 1
  sleep 0.3
  xdotool key Return
}
WaitEnd() {
  for _ in $(seq 80); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.25; done
  Fail "$2 did not end"
}

# Installs under system language $1 and checks everything the installer
# should have made, with the names of language index $2. Silently (/S), or
# with --shots and $3 = a tag, through its pages with pictures of each.
InstallAndCheck() {
  local Locale=$1 Name=${Names[$2]} Tag=${3:-} T Pid W
  T=$(date +%s)
  if [ -z "$Tag" ]; then
    LC_ALL=$Locale wine "$Setup" /S ${DirArg:+"$DirArg"} </dev/null >/dev/null 2>&1 || Fail "setup /S under $Locale exited $?"
    Note "installed silently under $Locale in $(( $(date +%s) - T )) s"
  else
    LC_ALL=$Locale wine "$Setup" </dev/null >/dev/null 2>&1 &
    Pid=$!
    W=$(SetupWindow)
    ShootAndEnter "$W" "wine-setup-1-welcome-$Tag"
    ShootAndEnter "$W" "wine-setup-2-licence-$Tag"
    ShootAndEnter "$W" "wine-setup-3-folder-$Tag"
    # Installing: done when the uninstaller and the key are there.
    for _ in $(seq 240); do
      [ -f "$Installed/uninstall.exe" ] && KeyThere && break
      sleep 0.5
    done
    sleep 2
    ShootAndEnter "$W" "wine-setup-4-finished-$Tag"
    WaitEnd $Pid "the installer"
    Note "installed through its pages under $Locale in $(( $(date +%s) - T )) s"
  fi
  NoPorts

  # Every staged file, byte for byte, and the uninstaller: nothing more.
  [ -d "$Installed" ] || Fail "nothing in $WinDir"
  (cd "$Installed" && find . -type f -printf '%P\n') | LC_ALL=C sort >"$Scratch/installed"
  { cat "$Scratch/staged"; echo uninstall.exe; } | LC_ALL=C sort >"$Scratch/expected"
  diff "$Scratch/expected" "$Scratch/installed" >&2 ||
    Fail "installed files differ from the staged ones (< staged only, > installed only)"
  while read -r F; do
    cmp -s "$Stage/$F" "$Installed/$F" ||
      Fail "installed $F differs from the staged one (an installer made before the last build?)"
  done <"$Scratch/staged"
  # The notices name every program and DLL installed, the uninstaller too.
  python3 "$Notices" check "$Installed" >&2 || Fail "the installed notices leave something out (above)"

  # The Start-menu entry, for all users, in the system's language.
  local Link="$Programs/$Name.lnk" Other
  [ -f "$Link" ] || Fail "no Start-menu entry \"$Name.lnk\" under $Locale: $(ls "$Programs")"
  for Other in "${Names[@]}"; do
    [ "$Other" = "$Name" ] || [ ! -e "$Programs/$Other.lnk" ] || Fail "a second Start-menu entry \"$Other\""
  done
  [ "$(LinkTarget "$Link")" = "$WinDir\\progXEDO.exe" ] ||
    Fail "the Start-menu entry starts \"$(LinkTarget "$Link")\", not the installed wizard"
  [ "$(LinkWorkDir "$Link")" = "$WinDir" ] ||
    Fail "the Start-menu entry starts in \"$(LinkWorkDir "$Link")\", not the installation folder"
  # The station's entry beside it, in the same language.
  local StationLink="$Programs/${StationNames[$2]}.lnk"
  [ -f "$StationLink" ] || Fail "no Start-menu entry \"${StationNames[$2]}.lnk\" under $Locale: $(ls "$Programs")"
  [ "$(LinkTarget "$StationLink")" = "$WinDir\\xedo-station.exe" ] ||
    Fail "the station's Start-menu entry starts \"$(LinkTarget "$StationLink")\", not the installed station"

  # The entry under Apps.
  local Kb Sum
  ReadKey
  [ "$(RegValue DisplayName)" = "$Name" ] || Fail "DisplayName is \"$(RegValue DisplayName)\", not \"$Name\""
  [ "$(RegValue DisplayVersion)" = "$Version" ] || Fail "DisplayVersion is \"$(RegValue DisplayVersion)\""
  [ "$(RegValue Publisher)" = "$Publisher" ] || Fail "Publisher is \"$(RegValue Publisher)\""
  [ "$(RegValue UninstallString)" = "\"$WinDir\\uninstall.exe\"" ] ||
    Fail "UninstallString is $(RegValue UninstallString)"
  [ "$(RegValue QuietUninstallString)" = "\"$WinDir\\uninstall.exe\" /S" ] ||
    Fail "QuietUninstallString is $(RegValue QuietUninstallString)"
  [ "$(RegValue DisplayIcon)" = "$WinDir\\progXEDO.exe,0" ] || Fail "DisplayIcon is $(RegValue DisplayIcon)"
  [ "$(RegValue InstallLocation)" = "$WinDir" ] || Fail "InstallLocation is $(RegValue InstallLocation)"
  [ "$(RegValue NoModify)" = 0x1 ] || Fail "NoModify is $(RegValue NoModify)"
  [ "$(RegValue NoRepair)" = 0x1 ] || Fail "NoRepair is $(RegValue NoRepair)"
  # The size Apps shows: the installed files, within 10 % (KiB).
  Kb=$(( $(RegValue EstimatedSize) ))
  Sum=$(( ($(du -cb --apparent-size "$Installed" | tail -n1 | cut -f1) + 1023) / 1024 ))
  (( Kb * 10 >= Sum * 9 && Kb * 10 <= Sum * 11 )) || Fail "EstimatedSize $Kb KiB, the files take $Sum KiB"
}

# Whether any file of ours is still in the installed folder.
Ours() {
  local F
  [ -e "$Installed/uninstall.exe" ] && return 0
  while read -r F; do [ -e "$Installed/$F" ] && return 0; done <"$Scratch/staged"
  return 1
}

# Uninstalls (silently, or with a tag through its pages) and checks that
# nothing of ours is left, and that a file of the user's ($UserFile) stays
# with its folder. The uninstaller copies itself to the temporary folder and
# returns at once, so its end is awaited: the key is the last thing it
# removes.
UninstallAndCheck() {
  local Locale=${1:-C.UTF-8} Tag=${2:-} T Gone=0 W
  T=$(date +%s)
  if [ -z "$Tag" ]; then
    LC_ALL=$Locale wine "$Installed/uninstall.exe" /S </dev/null >/dev/null 2>&1 || Fail "uninstall /S exited $?"
  else
    LC_ALL=$Locale wine "$Installed/uninstall.exe" </dev/null >/dev/null 2>&1 || Fail "uninstall exited $?"
    W=$(SetupWindow)
    ShootAndEnter "$W" "wine-uninstall-1-confirm-$Tag"
  fi
  for _ in $(seq 360); do
    if ! KeyThere && ! Ours; then Gone=1; break; fi
    sleep 0.5
  done
  if [ -n "$Tag" ] && [ "$Gone" = 1 ]; then
    sleep 2
    ShootAndEnter "$W" "wine-uninstall-2-finished-$Tag"
    for _ in $(seq 80); do xdotool search --onlyvisible --name 'Korvanelle( Server|-server|-Server)' >/dev/null 2>&1 || break; sleep 0.25; done
  fi
  [ "$Gone" = 1 ] || {
    [ -e "$Installed" ] && find "$Installed" >&2
    Fail "after 180 s the uninstaller has not removed everything (files above, or the key)"
  }
  Note "uninstalled in $(( $(date +%s) - T )) s"
  if [ -z "$UserFile" ]; then
    [ ! -e "$Installed" ] || { find "$Installed" >&2; Fail "the installed folder is still there (above)"; }
  else
    [ "$(cd "$Installed" && find . -mindepth 1 -printf '%P\n')" = "$UserFile" ] ||
      { find "$Installed" >&2; Fail "the folder should hold just $UserFile now (above)"; }
  fi
  local Name
  for Name in "${Names[@]}" "${StationNames[@]}"; do
    [ ! -e "$Programs/$Name.lnk" ] || Fail "the Start-menu entry \"$Name\" is still there"
  done
  NoPorts
}

# Starts the installed wizard as its Start-menu entry does, in language
# index $1 (chosen in the wizard's list), checks its window, and with
# --shots takes its first page and the connection prompt. Never further:
# Next on the connection prompt scans the ports.
Wizard() {
  local Lang=$1 Link Target Pid Win= Geometry
  Link="$Programs/${Names[0]}.lnk"
  Target=$(LinkTarget "$Link")
  (cd "$(winepath -u "$(LinkWorkDir "$Link")")" &&
    exec wine "$Target" </dev/null >"$Scratch/wizard-$Lang.log" 2>&1) &
  Pid=$!
  for _ in $(seq 240); do
    Win=$(xdotool search --onlyvisible --name "^$Title\$" 2>/dev/null | head -n1) && [ -n "$Win" ] && break
    kill -0 $Pid 2>/dev/null || Fail "the wizard ended before it showed its window: $(cat "$Scratch/wizard-$Lang.log")"
    sleep 0.5
  done
  [ -n "$Win" ] || Fail "no window \"$Title\" after 120 s"
  # The window may be shown before it has its final size: wait for that.
  for _ in $(seq 120); do
    Geometry=$(xdotool getwindowgeometry "$Win" | sed -n 's/.*Geometry: //p')
    [ "$Geometry" = 365x237 ] && break
    sleep 0.25
  done
  [ "$Geometry" = 365x237 ] || Fail "the wizard's client area is $Geometry, not 365x237"
  Note "wizard window \"$Title\", client area $Geometry"

  local Tag=(en nl de)
  # A picture of the window as it is now, named $1.
  Shoot() {
    [ -n "$Shots" ] || return 0
    xdotool getwindowname "$Win" >/dev/null 2>&1 || Fail "the wizard's window went away before picture $1"
    timeout 20 import -window "$Win" "$Shots/$1.png" || Fail "no picture $1 of the wizard's window"
  }
  # The language list: a click opens it; Down moves Lang items from English.
  xdotool mousemove --window "$Win" 180 90 click 1
  sleep 0.7
  local I
  for (( I = 0; I < Lang; I++ )); do xdotool key Down; sleep 0.2; done
  xdotool key Return
  sleep 1
  Shoot "wine-wizard-language-${Tag[$Lang]}"
  # Next: the connection prompt, which touches no port.
  xdotool mousemove --window "$Win" 317 216 click 1
  sleep 1
  Shoot "wine-wizard-connect-prompt-${Tag[$Lang]}"
  # Exit. A click that comes while the language list is still closing goes
  # to the list, not to the button: clicked again until the wizard ends.
  local Tries
  for (( Tries = 0; Tries < 30; Tries++ )); do
    xdotool mousemove --window "$Win" 45 216 click 1 2>/dev/null || true
    for _ in $(seq 8); do kill -0 $Pid 2>/dev/null || break 2; sleep 0.25; done
  done
  if kill -0 $Pid 2>/dev/null; then
    kill $Pid 2>/dev/null || true
    Fail "the wizard did not end on Exit"
  fi
  NoPorts
}

[ -z "$Shots" ] || mkdir -p "$Shots"

InstallAndCheck C.UTF-8 0
Note "installed: $(wc -l <"$Scratch/staged") staged files and the uninstaller; Start-menu entry; Uninstall key"
for Lang in 0 1 2; do Wizard $Lang; done
UninstallAndCheck

# Dutch and German: silently, or with --shots through the pages (and
# English once more that way).
if [ -z "$Shots" ]; then
  InstallAndCheck nl_NL.UTF-8 1
  UninstallAndCheck nl_NL.UTF-8
  InstallAndCheck de_DE.UTF-8 2
  UninstallAndCheck de_DE.UTF-8
else
  InstallAndCheck nl_NL.UTF-8 1 nl
  UninstallAndCheck nl_NL.UTF-8 nl
  InstallAndCheck de_DE.UTF-8 2 de
  UninstallAndCheck de_DE.UTF-8 de
  InstallAndCheck C.UTF-8 0 en
  UninstallAndCheck C.UTF-8 en
fi
Note "under nl_NL and de_DE the Start-menu and Apps entries are named in Dutch and German"

# Another folder (/D=), and a file of the user's in it when uninstalling:
# that file stays, and so does the folder.
UseFolder 'C:\Tools\Korvanelle'
InstallAndCheck C.UTF-8 0
UserFile=my-notes.txt
echo "the user's own notes" >"$Installed/$UserFile"
UninstallAndCheck
Note "installed into $WinDir by /D=; after uninstalling, only the user's $UserFile is left there"
UserFile=

# What wine wrote to disk: the registry holds nothing of ours any more.
WineEnd
if grep -i -n 'korvanelle' "$WINEPREFIX/system.reg" >&2; then
  Fail "system.reg still names korvanelle (above)"
fi

if [ -n "$Zip" ]; then
  mkdir "$Scratch/unzipped"
  (cd "$Scratch/unzipped" && unzip -q "$Zip")
  Top=$(ls "$Scratch/unzipped")
  [ "$(echo "$Top" | wc -l)" = 1 ] || Fail "the zip has more than one folder at its top: $Top"
  (cd "$Scratch/unzipped/$Top" && find . -type f -printf '%P\n') | LC_ALL=C sort >"$Scratch/zipped"
  diff "$Scratch/staged" "$Scratch/zipped" >&2 || Fail "the zip's files differ from the staged ones"
  while read -r F; do
    cmp -s "$Stage/$F" "$Scratch/unzipped/$Top/$F" || Fail "$F in the zip differs from the staged one"
  done <"$Scratch/staged"
  python3 "$Notices" check "$Scratch/unzipped/$Top" >&2 || Fail "the zip's notices leave something out (above)"
  Note "the zip holds the $(wc -l <"$Scratch/staged") staged files in $Top/"
fi
Note "all checks passed in $(( $(date +%s) - Start )) s"
