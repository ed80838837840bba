#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Packs the Windows build for shipping: from the staged folder (exactly the
# files to ship: progXEDO.exe, xedo-update.exe, xedo-station.exe, the Qt and mingw-w64 runtime
# DLLs, platforms/, styles/, and their notices THIRD-PARTY.txt and licenses/)
# it makes
#
#   OUT_DIR/korvanelle-update-VERSION-setup.exe   the installer (NSIS, 64-bit)
#   OUT_DIR/korvanelle-update-VERSION-win64.zip   the same files, in a folder
#                                                 korvanelle-update-VERSION/
#
#   scripts/windows-package.sh --version X.Y.Z --icon ICO --product-id ID \
#     --product-name NAME --publisher NAME STAGE_DIR OUT_DIR
#
# The build (target xedo_installer) passes what it knows: the version, the
# programs' icon it made, the package's name (the files' and the Uninstall
# key's), the product's English name and the publisher.
#
# Both are reproducible: every file is packed with the time SOURCE_DATE_EPOCH
# (the commit's date unless already set), in byte order of the names.
# With a code-signing certificate given (XEDO_SIGN_PKCS12 and
# XEDO_SIGN_PASSWORD_FILE, see scripts/sign-windows.sh) the programs are
# signed first, in STAGE_DIR itself, so that the stage stays exactly what
# installs; then the uninstaller as the installer is made, and the installer.
# Without one nothing is signed and the output is as reproducible as ever.
# The installer installs, and its uninstaller removes, exactly the staged
# files; it shows the product's licence (licenses/Korvanelle.txt) first. A
# stage whose notices leave a program or DLL out is refused
# (scripts/notices.py check). Prints the two paths on its last two lines.
#
# The steps, each a function: Prepare (a copy of the stage with fixed times
# and modes, and the installer's file lists), Installer, Zip.
set -euo pipefail
Top=$(cd "$(dirname "$0")/.." && pwd)

Usage="usage: scripts/windows-package.sh --version X.Y.Z --icon ICO --product-id ID --product-name NAME --publisher NAME STAGE_DIR OUT_DIR"
Fail() { echo "windows-package.sh: $*" >&2; exit 1; }
Version= Icon= ProductId= ProductName= Publisher=
while [ $# -gt 0 ]; do
  case "$1" in
    --version) Version=${2:?$Usage}; shift 2 ;;
    --icon) Icon=${2:?$Usage}; shift 2 ;;
    --product-id) ProductId=${2:?$Usage}; shift 2 ;;
    --product-name) ProductName=${2:?$Usage}; shift 2 ;;
    --publisher) Publisher=${2:?$Usage}; shift 2 ;;
    -*) echo "$Usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -ne 2 ] || [ -z "$Version" ] || [ -z "$Icon" ] || [ -z "$ProductId" ] || [ -z "$ProductName" ] ||
  [ -z "$Publisher" ]; then
  echo "$Usage" >&2
  exit 2
fi
[[ "$Version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || Fail "the version is not x.y.z: $Version"
[ -f "$Icon" ] || Fail "no icon $Icon"
Stage=$(cd "$1" && pwd)
mkdir -p "$2"
Out=$(cd "$2" && pwd)

for Tool in makensis zip; do
  command -v "$Tool" >/dev/null || Fail "$Tool is not installed (scripts/deps.sh installs it)"
done
Name=$ProductId-$Version

for F in progXEDO.exe xedo-update.exe xedo-station.exe platforms/qwindows.dll; do
  [ -f "$Stage/$F" ] || Fail "$Stage has no $F: not a staged Windows build"
done
# Nothing ships without the notices of what it holds.
python3 "$Top/scripts/notices.py" check "$Stage" >&2 ||
  Fail "the notices in $Stage (THIRD-PARTY.txt, licenses/) are missing or leave something out (above)"
[ -f "$Stage/licenses/Korvanelle.txt" ] || Fail "$Stage has no licenses/Korvanelle.txt, the product's licence"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$Top" log -1 --format=%ct 2>/dev/null) ||
    Fail "not a git checkout: set SOURCE_DATE_EPOCH to the release's date"
fi
export SOURCE_DATE_EPOCH

# Signing: the programs first, so that the installer and the zip hold the
# signed ones.
SignArgs=()
if "$Top/scripts/sign-windows.sh" enabled; then
  "$Top/scripts/sign-windows.sh" sign "$Stage/progXEDO.exe" "$Stage/xedo-update.exe" "$Stage/xedo-station.exe"
  SignArgs=(-DSIGN_COMMAND="$Top/scripts/sign-windows.sh")
fi

Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT

# The staged files in a copy with fixed times and modes (Copy), and the
# installer's lists of them: what to install and what to remove.
Prepare() {
  # The staged files, relative, in byte order. Their names go into the
  # installer's script between quotes, where $ and " would mean something else.
  (cd "$Stage" && find . -type f -printf '%P\n') | LC_ALL=C sort >"$Work/files"
  [ -s "$Work/files" ] || Fail "$Stage is empty"
  if grep -v -E '^[A-Za-z0-9._+-]+(/[A-Za-z0-9._+-]+)*$' "$Work/files" >&2; then
    Fail "the names above are not plain file names"
  fi
  if find "$Stage" ! -type f ! -type d | grep . >&2; then
    Fail "the stage holds more than files and folders (above)"
  fi

  # A copy with fixed times and modes: the installer keeps each file's time
  # and sets it on the installed file, and zip keeps times and modes.
  Copy=$Work/$Name
  mkdir "$Copy"
  while read -r F; do
    mkdir -p "$Copy/$(dirname "$F")"
    cp "$Stage/$F" "$Copy/$F"
    chmod 0644 "$Copy/$F"
  done <"$Work/files"
  find "$Copy" -type d -exec chmod 0755 {} +
  find "$Copy" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

  # What to install: each file into its folder below the installation folder.
  # What to remove: the same files, then their folders, deepest first.
  Win() { printf '%s' "${1//\//\\}"; }
  {
    Dir=-
    while read -r F; do
      D=$(dirname "$F")
      if [ "$D" != "$Dir" ]; then
        if [ "$D" = . ]; then echo 'SetOutPath "$INSTDIR"'; else echo "SetOutPath \"\$INSTDIR\\$(Win "$D")\""; fi
        Dir=$D
      fi
      echo "File \"$Copy/$F\""
    done <"$Work/files"
  } >"$Work/files.nsh"
  {
    while read -r F; do echo "Delete \"\$INSTDIR\\$(Win "$F")\""; done <"$Work/files"
    grep / "$Work/files" | while read -r F; do
      D=$(dirname "$F")
      while [ "$D" != . ]; do echo "$D"; D=$(dirname "$D"); done
    done | LC_ALL=C sort -u | awk -F/ '{ print NF "\t" $0 }' | sort -s -k1,1nr | cut -f2 |
      while read -r D; do echo "RMDir \"\$INSTDIR\\$(Win "$D")\""; done
  } >"$Work/unfiles.nsh"

  # The installed size for Apps, in KiB: the files and the uninstaller (about
  # 60 KiB with its icon).
  SizeKb=$(( ($(cd "$Copy" && du -cb --apparent-size $(cat "$Work/files") | tail -1 | cut -f1) + 1023) / 1024 + 60 ))
}

# The installer (Setup) from the copy; with a certificate, its uninstaller is
# signed as it is made and the installer after.
Installer() {
  Setup=$Out/$Name-setup.exe
  rm -f "$Setup"
  makensis -V2 -WX -INPUTCHARSET UTF8 \
    -DVERSION="$Version" -DPRODUCT_ID="$ProductId" -DPRODUCT_NAME="$ProductName" -DPUBLISHER="$Publisher" \
    -DOUTFILE="$Setup" -DSIZE_KB="$SizeKb" -DICON="$Icon" -DLICENSE_FILE="$Copy/licenses/Korvanelle.txt" \
    -DFILES_NSH="$Work/files.nsh" -DUNFILES_NSH="$Work/unfiles.nsh" ${SignArgs[@]+"${SignArgs[@]}"} \
    "$Top/packaging/windows/korvanelle-update.nsi" >&2
  [ ${#SignArgs[@]} -eq 0 ] || "$Top/scripts/sign-windows.sh" sign "$Setup"
}

# The zip (Zip) of the copy.
Zip() {
  # The zip: one folder, the files in the same order, no extra fields (-X), the
  # times as UTC (zip stores local time).
  Zip=$Out/$Name-win64.zip
  rm -f "$Zip"
  (cd "$Work" && sed "s|^|$Name/|" files | TZ=UTC zip -q -X -D -@ "$Zip")
}

Prepare
Installer
Zip
echo "$Setup"
echo "$Zip"
