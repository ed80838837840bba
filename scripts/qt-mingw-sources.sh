#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Writes the record of what a Qt for Windows was built from, PREFIX/xedo-sources,
# which the Windows build reads for THIRD-PARTY.txt (where the exact source of
# the Qt DLLs it ships is):
#
#   scripts/qt-mingw-sources.sh PREFIX --work WORK_DIR
#       after scripts/build-qt-mingw.sh built PREFIX from the Debian source
#       packages downloaded into WORK_DIR (it calls this itself)
#   scripts/qt-mingw-sources.sh PREFIX --archive ARCHIVE_DIR
#       for a Qt unpacked from the ready-made archive in ARCHIVE_DIR, when
#       PREFIX has no record yet (or one that names no Debian source of its
#       Qt Serial Port): from that archive's README.md (the qtbase source
#       package it was built from) and the Qt Serial Port source archive kept
#       beside it. That archive is named by Debian's source package of the
#       same Qt Serial Port when every file of it is in that package's
#       upstream tarball, byte for byte (fetched with apt and compared here;
#       when it cannot be fetched, the record names only the archive itself)
#
# The record, one line a module: MODULE<tab>DEBIAN SOURCE<tab>WORDS, where
# DEBIAN SOURCE is "PACKAGE VERSION" of a Debian source package (or empty) and
# WORDS say which part of it, or what else, the module was built from.
set -euo pipefail
. "$(dirname "$0")/lib/debsource.sh"

Usage="usage: scripts/qt-mingw-sources.sh PREFIX --work WORK_DIR | --archive ARCHIVE_DIR"
Fail() { echo "qt-mingw-sources.sh: $*" >&2; exit 1; }
[ $# -eq 3 ] || { echo "$Usage" >&2; exit 2; }
Prefix=$1 How=$2 From=$3
Record=$Prefix/xedo-sources
[ -d "$Prefix" ] || Fail "no Qt in $Prefix"
Tab=$'\t'

# The words for an upstream tarball of a Debian source package, unpacked
# without Debian's patches: its name and checksum.
Orig() { # TARBALL
  [ -f "$1" ] || Fail "no $1"
  echo "its upstream tarball $(basename "$1") (SHA-256 $(sha256sum "$1" | cut -d' ' -f1)), without Debian's patches"
}

case "$How" in
--work)
  # The source packages scripts/build-qt-mingw.sh downloaded: one .dsc each.
  Lines=()
  for Module in qtbase:qt6-base qtserialport:qt6-serialport; do
    Package=${Module#*:}
    Dscs=("$From/${Package}_"*.dsc)
    [ ${#Dscs[@]} -eq 1 ] && [ -f "${Dscs[0]}" ] || Fail "not exactly one ${Package}_*.dsc in $From"
    Version=$(basename "${Dscs[0]}" .dsc)
    Version=${Version#"${Package}_"}
    Upstream=${Version%-*}
    Lines+=("${Module%%:*}$Tab$Package $Version$Tab$(Orig "$From/${Package}_$Upstream.orig.tar.xz")")
  done
  ;;
--archive)
  grep -q "^qtserialport$Tab[^$Tab]" "$Record" 2>/dev/null && exit 0
  Readme=$From/README.md
  [ -f "$Readme" ] || Fail "no $Readme: the archive says nothing of its sources"
  # "... built by build-qt-mingw.sh from Debian 12's qtbase source package
  # (6.4.2+dfsg-10) and the Qt Serial Port 6.4.2 source beside it."
  Base=$(tr '\n' ' ' <"$Readme" | sed -n "s/.*qtbase source package (\([^)]*\)).*/\1/p")
  [ -n "$Base" ] || Fail "$Readme names no qtbase source package"
  tr '\n' ' ' <"$Readme" | grep -q 'Qt Serial Port [0-9.]* source beside it' ||
    Fail "$Readme does not say where its Qt Serial Port came from"
  Serial=("$From"/qtserialport-everywhere-src-*.tar.xz)
  [ ${#Serial[@]} -eq 1 ] && [ -f "${Serial[0]}" ] || Fail "not exactly one Qt Serial Port source archive in $From"
  Archive="the source archive $(basename "${Serial[0]}") (SHA-256 $(sha256sum "${Serial[0]}" | cut -d' ' -f1))"
  SerialDebian="" SerialWords="$Archive, not a Debian one, kept beside the ready-made Qt it was built into"
  # Debian's source package of the same Qt Serial Port: its upstream tarball
  # must hold every file of the archive, unchanged.
  SerialVersion=$(basename "${Serial[0]}" .tar.xz)
  SerialVersion=${SerialVersion##*-}
  Fetch=$(mktemp -d)
  trap 'rm -rf "$Fetch"' EXIT
  chmod 755 "$Fetch"   # apt's download user writes here
  if (cd "$Fetch" && DebSource qt6-serialport) 2>/dev/null; then
    Dsc=("$Fetch"/qt6-serialport_*.dsc)
    DebVersion=$(basename "${Dsc[0]}" .dsc)
    DebVersion=${DebVersion#qt6-serialport_}
    Orig="$Fetch/qt6-serialport_${DebVersion%-*}.orig.tar.xz"
    if [ "${DebVersion%-*}" != "$SerialVersion" ] || [ ! -f "$Orig" ]; then
      echo "qt-mingw-sources.sh: Debian's qt6-serialport is $DebVersion, not $SerialVersion" >&2
    else
      mkdir "$Fetch/debian" "$Fetch/archive"
      tar -C "$Fetch/debian" -xJf "$Orig"
      tar -C "$Fetch/archive" -xJf "${Serial[0]}"
      Differ=$(cd "$Fetch/archive" && find . -type f -print0 |
        while IFS= read -r -d '' F; do cmp -s "$F" "$Fetch/debian/$F" || echo "$F"; done)
      if [ -z "$Differ" ]; then
        Added=$({ diff -rq "$Fetch/archive" "$Fetch/debian" || true; } | sed -n "s|^Only in $Fetch/debian/[^/]*/\{0,1\}: ||p" |
          LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//; s/ /, /g')
        SerialDebian="qt6-serialport $DebVersion"
        SerialWords="its upstream tarball $(basename "$Orig"), without Debian's patches: Qt Serial Port was built"
        SerialWords+=" from $Archive, every file of which is in that tarball, unchanged${Added:+ (the tarball also holds $Added)}"
      else
        echo "qt-mingw-sources.sh: $(basename "${Serial[0]}") is not Debian's $DebVersion: $(echo "$Differ" | head -3 | tr '\n' ' ')" >&2
      fi
    fi
  else
    echo "qt-mingw-sources.sh: Debian's source package qt6-serialport could not be fetched: the record names only the archive" >&2
  fi
  Lines=("qtbase${Tab}qt6-base $Base${Tab}its upstream tarball qt6-base_${Base%-*}.orig.tar.xz, without Debian's patches"
    "qtserialport$Tab$SerialDebian$Tab$SerialWords")
  ;;
*) echo "$Usage" >&2; exit 2 ;;
esac

printf '%s\n' "${Lines[@]}" >"$Record.new"
mv "$Record.new" "$Record"
echo "qt-mingw-sources.sh: $Record written" >&2
