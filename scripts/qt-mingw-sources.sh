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
#       PREFIX has no record yet: from that archive's README.md (the qtbase
#       source package it was built from) and the Qt Serial Port source
#       archive kept beside it
#
# The record, one line a module: MODULE<tab>DEBIAN SOURCE<tab>WORDS, where
# DEBIAN SOURCE is "PACKAGE VERSION" of a Debian source package (or empty) and
# WORDS say which part of it, or what else, the module was built from.
set -euo pipefail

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
  [ -f "$Record" ] && exit 0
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
  SerialWords="the source archive $(basename "${Serial[0]}") (SHA-256 $(sha256sum "${Serial[0]}" | cut -d' ' -f1)),"
  SerialWords+=" not a Debian one, kept beside the ready-made Qt it was built into"
  Lines=("qtbase${Tab}qt6-base $Base${Tab}its upstream tarball qt6-base_${Base%-*}.orig.tar.xz, without Debian's patches"
    "qtserialport$Tab$Tab$SerialWords")
  ;;
*) echo "$Usage" >&2; exit 2 ;;
esac

printf '%s\n' "${Lines[@]}" >"$Record.new"
mv "$Record.new" "$Record"
echo "qt-mingw-sources.sh: $Record written" >&2
