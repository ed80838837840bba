#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle
#
# Builds libsodium for the web page (WebAssembly, with Debian's emscripten) as a static library,
# from Debian's source package of the libsodium this machine has (libsodium-dev): the same
# version, with Debian's patches. The page checks the signatures of release files with it and
# hashes the image for the history. scripts/web.sh runs it.
#
#   scripts/build-sodium-wasm.sh [PREFIX]
#       PREFIX defaults to ${XDG_CACHE_HOME:-~/.cache}/xedo/libsodium-wasm-VERSION
#       (VERSION: libsodium's own, e.g. 1.0.18)
#
# Prints nothing but the prefix on standard output (progress goes to standard error). Safe to
# run again: it stops at once when PREFIX holds a finished build of this Debian version made
# with this emscripten.
set -euo pipefail
. "$(dirname "$0")/lib/debsource.sh"

need=()
for p in emscripten libsodium-dev dpkg-dev make xz-utils autoconf automake libtool; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if ((${#need[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
# Debian's emscripten needs Debian's JavaScript modules (acorn) where a node from elsewhere
# does not look for them.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs

DebVersion=$(dpkg-query -W -f='${Version}' libsodium-dev)   # 1.0.18-1+deb12u1
EmVersion=$(dpkg-query -W -f='${Version}' emscripten)
Upstream=${DebVersion#*:}
Upstream=${Upstream%-*}                                     # 1.0.18
Cache=${XDG_CACHE_HOME:-$HOME/.cache}/xedo
Prefix=${1:-$Cache/libsodium-wasm-$Upstream}
Prefix=$(realpath -m "$Prefix")
Stamp="$DebVersion emscripten $EmVersion"
if [ "$(cat "$Prefix/.complete" 2>/dev/null)" = "$Stamp" ]; then
  echo "libsodium $DebVersion for WebAssembly already in $Prefix" >&2
  echo "$Prefix"
  exit 0
fi

# A folder of this run's own: two builds at once never share one.
mkdir -p "$Cache"
Work=$(mktemp -d "$Cache/libsodium-wasm-work.XXXXXX")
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

echo "== libsodium $DebVersion: building for WebAssembly (emscripten $EmVersion) into $Prefix" >&2
rm -rf "$Prefix"
mkdir build
cd build
# As libsodium's own recipe for emscripten configures it: no threads, no stack protector, no
# assembly. The work folder's name (random) stays out of what is compiled, so that the page
# built from it is the same bytes every time.
emconfigure ../src/configure --host=wasm32-unknown-emscripten --disable-shared --enable-static --prefix="$Prefix" \
  --without-pthreads --disable-ssp --disable-asm --disable-pie \
  CFLAGS="-O2 -ffile-prefix-map=$Work/src=libsodium -ffile-prefix-map=$Work/build=libsodium" \
  >"$Work/configure.log" 2>&1 || { tail -40 "$Work/configure.log" >&2; exit 1; }
emmake make -j"${XEDO_JOBS:-2}" >"$Work/build.log" 2>&1 || { tail -40 "$Work/build.log" >&2; exit 1; }
make install >"$Work/install.log" 2>&1 || { tail -40 "$Work/install.log" >&2; exit 1; }
[ -f "$Prefix/lib/libsodium.a" ] && [ -f "$Prefix/include/sodium.h" ] ||
  { echo "build-sodium-wasm.sh: no libsodium.a or sodium.h in $Prefix" >&2; exit 1; }
echo "$Stamp" >"$Prefix/.complete"
echo "libsodium $DebVersion for WebAssembly in $Prefix" >&2
echo "$Prefix"
