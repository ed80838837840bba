#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Builds libsodium for 64-bit Windows with Debian's mingw-w64 (posix threads), as a static
# library, from Debian's source package of the libsodium this machine has (libsodium-dev): the
# same version, with Debian's patches. Debian ships no libsodium for mingw-w64; the Windows
# programs link this one to check the signatures of release files. scripts/windows.sh runs it.
#
#   scripts/build-sodium-mingw.sh [PREFIX]
#       PREFIX defaults to ${XDG_CACHE_HOME:-~/.cache}/xedo/libsodium-mingw-VERSION
#       (VERSION: libsodium's own, e.g. 1.0.18)
#
# Prints nothing but the prefix on standard output (progress goes to standard error). Safe to
# run again: it stops at once when PREFIX holds a finished build of this Debian version.
set -euo pipefail
. "$(dirname "$0")/lib/debsource.sh"

need=()
for p in g++-mingw-w64-x86-64-posix libsodium-dev dpkg-dev make xz-utils autoconf automake libtool; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if ((${#need[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

DebVersion=$(dpkg-query -W -f='${Version}' libsodium-dev)   # 1.0.18-1+deb12u1
Upstream=${DebVersion#*:}
Upstream=${Upstream%-*}                                     # 1.0.18
Cache=${XDG_CACHE_HOME:-$HOME/.cache}/xedo
Prefix=${1:-$Cache/libsodium-mingw-$Upstream}
Prefix=$(realpath -m "$Prefix")
if [ "$(cat "$Prefix/.complete" 2>/dev/null)" = "$DebVersion" ]; then
  echo "libsodium $DebVersion for mingw already in $Prefix" >&2
  echo "$Prefix"
  exit 0
fi

# A folder of this run's own: two builds at once never share one.
mkdir -p "$Cache"
Work=$(mktemp -d "$Cache/libsodium-mingw-work.XXXXXX")
trap 'rm -rf "$Work"' EXIT
chmod 755 "$Work"   # apt's download user writes here
cd "$Work"
echo "== libsodium $DebVersion: Debian's source package" >&2
DebSource "libsodium=$DebVersion"
# Unpacked with Debian's patches applied; dpkg-source checks the files against the .dsc (whose
# own checksums apt checked against the signed Sources index).
dpkg-source -x --no-copy libsodium_*.dsc src >dpkg-source.log 2>&1 || { cat dpkg-source.log >&2; exit 1; }
# The source is a snapshot of libsodium's repository, without a generated configure: made here
# as Debian's own build makes it (dh --with autoreconf), never by autogen.sh (which downloads).
(cd src && autoreconf -fi) >autoreconf.log 2>&1 || { tail -40 autoreconf.log >&2; exit 1; }

echo "== libsodium $DebVersion: building for x86_64-w64-mingw32 into $Prefix" >&2
rm -rf "$Prefix"
mkdir build
cd build
# -O2, without Debian's hardening flags for its own (Linux) builds.
../src/configure --host=x86_64-w64-mingw32 --disable-shared --enable-static --prefix="$Prefix" \
  CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar RANLIB=x86_64-w64-mingw32-ranlib \
  CFLAGS=-O2 >"$Work/configure.log" 2>&1 || { tail -40 "$Work/configure.log" >&2; exit 1; }
make -j"${XEDO_JOBS:-2}" >"$Work/build.log" 2>&1 || { tail -40 "$Work/build.log" >&2; exit 1; }
make install >"$Work/install.log" 2>&1 || { tail -40 "$Work/install.log" >&2; exit 1; }
[ -f "$Prefix/lib/libsodium.a" ] && [ -f "$Prefix/include/sodium.h" ] ||
  { echo "build-sodium-mingw.sh: no libsodium.a or sodium.h in $Prefix" >&2; exit 1; }
echo "$DebVersion" >"$Prefix/.complete"
echo "libsodium $DebVersion for mingw-w64 in $Prefix" >&2
echo "$Prefix"
