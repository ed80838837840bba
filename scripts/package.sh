#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Builds the Debian package korvanelle-update_VERSION_ARCH.deb into build/
# (the folder of the "default" preset: Release, warnings as errors, so that
# scripts/test.sh and this script share one build), with CPack.
#
#   scripts/package.sh [--twice]
#
#   --twice   also prove the package reproducible the long way: build the
#             same commit from scratch in two other folders (build-repro-a,
#             build-repro-b, without ccache) and compare the three packages
#             byte for byte (two whole builds: about 12 minutes on the
#             2-core build machine)
#
# The package is reproducible: SOURCE_DATE_EPOCH (the commit's date unless
# already set) fixes every time stamp inside it, the compiler leaves the
# folders out of the programs and the compressed files carry no time stamp.
# Beside it goes the source's SPDX document, every file of the tree with its
# copyright and licence (reuse spdx, named, dated and checked by
# scripts/notices.py spdx): build/korvanelle-update-VERSION.spdx, the same
# bytes for the same tree.
# Prints the package's path on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."

Twice=0
case "${1:-}" in
  "") ;;
  --twice) Twice=1 ;;
  -h|--help) sed -n '2,/^set /{/^#/p}' "$0" | grep -v '^# SPDX-' | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "usage: scripts/package.sh [--twice]" >&2; exit 2 ;;
esac

scripts/deps.sh

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) || {
    echo "package.sh: not a git checkout: set SOURCE_DATE_EPOCH to the release's date" >&2
    exit 1
  }
fi
export SOURCE_DATE_EPOCH
if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  echo "package.sh: note: the tree has changes not committed; the package holds them" >&2
fi

# Builds folder $1 with the settings of the "default" preset (and any
# further cache settings given) and packs it there; prints the package's path.
BuildAndPack() {
  local Dir=$1
  shift
  cmake --preset default -B "$Dir" "$@" >/dev/null
  cmake --build "$Dir" -j"$(nproc)" >&2
  # Only what this build makes, never an older package, is reported.
  rm -f "$Dir"/korvanelle-update_*.deb
  (cd "$Dir" && cpack --config CPackConfig.cmake >&2)
  local Deb
  Deb=$(ls "$Dir"/korvanelle-update_*.deb)
  [ "$(echo "$Deb" | wc -l)" -eq 1 ] || { echo "package.sh: expected one package in $Dir" >&2; exit 1; }
  echo "$Deb"
}

echo "== building and packing in build/ (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)" >&2
Deb=$(BuildAndPack build)
Name=$(dpkg-deb -f "$Deb" Package)-$(dpkg-deb -f "$Deb" Version)
Maintainer=$(dpkg-deb -f "$Deb" Maintainer)   # Korvanelle <updates@korvanelle.example>
Domain=${Maintainer##*@}
Creator=${Maintainer/ </ (}
python3 scripts/notices.py spdx . "build/$Name.spdx" --name "$Name" --namespace "https://${Domain%>}/spdx" \
  --creator "Organization: ${Creator%>})" --created "$SOURCE_DATE_EPOCH" >&2
echo "== build/$Name.spdx: the source's SPDX document" >&2

if [ "$Twice" -eq 1 ]; then
  Same=1
  for Side in a b; do
    Dir=build-repro-$Side
    echo "== building $Dir from scratch" >&2
    rm -rf "$Dir"
    Start=$(date +%s)
    # No compiler cache: each folder compiles every file itself.
    Other=$(CCACHE_DISABLE=1 BuildAndPack "$Dir" -DXEDO_TESTS=OFF)
    echo "== $Dir took $(( $(date +%s) - Start )) s" >&2
    if cmp "$Deb" "$Other" >&2; then
      echo "== $Other is identical to $Deb" >&2
    else
      Same=0
      echo "== $Other differs from $Deb" >&2
    fi
  done
  [ "$Same" -eq 1 ] || exit 1
  rm -rf build-repro-a build-repro-b
fi

echo "$Deb"
