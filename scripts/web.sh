#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle
#
# The update from a web page: builds the static site into build-web/site/ (the page, its
# scripts, the module xedo-engine.js and .wasm, the icon, the web app manifest, the third-party
# notices), which any HTTPS server can host as it is (docs/web.md).
#   1. Debian's emscripten and what libsodium's build needs (installed when missing);
#   2. libsodium for WebAssembly, built once from Debian's source package of the installed
#      libsodium by scripts/build-sodium-wasm.sh into ${XDG_CACHE_HOME:-~/.cache}/xedo (never
#      inside the tree);
#   3. the build with emscripten, warnings as errors (build-web/cmake), and the site.
# The same sources give the same bytes: paths stay out of what is compiled, and nothing carries a
# time.
#
# Usage: scripts/web.sh [--clean] [--check] [--serve [PORT]]
#   --clean        start from an empty build-web
#   --check        build the site a second time in another folder (build-web/again) and compare
#                  the two byte for byte; exits non-zero when they differ
#   --serve [PORT] then serve the site on http://localhost:PORT (default 8431; a secure
#                  context, as Web Serial requires) until stopped; prints the address
# XEDO_JOBS: parallel jobs (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."

Clean=0 Check=0 Serve=0 Port=8431
while (($#)); do
  case "$1" in
    --clean) Clean=1 ;;
    --check) Check=1 ;;
    --serve)
      Serve=1
      if [[ "${2:-}" =~ ^[0-9]+$ ]]; then Port=$2; shift; fi ;;
    *) echo "usage: scripts/web.sh [--clean] [--check] [--serve [PORT]]" >&2; exit 2 ;;
  esac
  shift
done
((Clean)) && rm -rf build-web

# 1. What Debian has to give: emscripten, the host's compiler and CMake (the build runs hex2fw
#    on this machine), Python for --serve, and what libsodium's build needs.
Packages=(emscripten cmake make g++ pkg-config libsodium-dev nlohmann-json3-dev dpkg-dev xz-utils autoconf automake libtool python3)
Missing=()
for P in "${Packages[@]}"; do
  dpkg-query -W -f='${Status}' "$P" 2>/dev/null | grep -q "install ok installed" || Missing+=("$P")
done
if ((${#Missing[@]})); then
  echo "== Installing: ${Missing[*]}"
  Sudo=""
  [ "$(id -u)" -eq 0 ] || Sudo="sudo"
  $Sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $Sudo apt-get install -y -qq --no-install-recommends "${Missing[@]}" >/dev/null
fi
# Debian's emscripten needs Debian's JavaScript modules (acorn), where a node from elsewhere does
# not look for them.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs
Jobs=${XEDO_JOBS:-2}

# 2. libsodium for the page.
Sodium=$(XEDO_JOBS=$Jobs scripts/build-sodium-wasm.sh)

# 3. The module and the site, in Build, into Build/site.
BuildSite() {
  local Build=$1
  mkdir -p "$Build"
  echo "== The web site: building in $Build"
  # pkg-config finds the page's libsodium, and CMake may take it from outside emscripten's own
  # folder; only for this configuration (the build machine's hex2fw, configured later by the
  # build, keeps the system's).
  PKG_CONFIG_LIBDIR="$Sodium/lib/pkgconfig" PKG_CONFIG_PATH="" \
    emcmake cmake -S . -B "$Build/cmake" -DCMAKE_BUILD_TYPE=Release \
      -DXEDO_GUI=OFF -DXEDO_TESTS=OFF -DXEDO_WERROR=ON \
      -DCMAKE_CXX_FLAGS="-fexceptions" -DCMAKE_FIND_ROOT_PATH="$Sodium" \
      -DXEDO_SITE_DIR="$PWD/$Build/site" >"$Build/configure.log" 2>&1 ||
    { tail -40 "$Build/configure.log" >&2; exit 1; }
  cmake --build "$Build/cmake" --target xedo-site -j"$Jobs" >"$Build/build.log" 2>&1 ||
    { grep -E "error|Error" "$Build/build.log" | head -40 >&2; tail -20 "$Build/build.log" >&2; exit 1; }
  ThirdParty "$Build/site"
}

# The site's third-party notices: THIRD-PARTY.txt (linked from the page's footer) and the
# folder licenses beside it, written by the project's notices maker from what the page holds
# (packaging/web/third-party.components), then checked: every module and script of the site
# must have its entry.
ThirdParty() {
  local Site=$1 Own=() F
  for F in "$Site"/*.js; do
    F=$(basename "$F")
    [ "$F" = xedo-engine.js ] || Own+=("$F")
  done
  python3 scripts/notices.py write "$Site" packaging/web/third-party.components \
    --set VERSION="$(sed -n 's/^project(.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" \
    --set SOURCE_DIR="$PWD" --set WASM=xedo-engine.wasm --set LOADER_JS=xedo-engine.js \
    --set OWN_JS="${Own[*]}" \
    --set SODIUM_DEBIAN_VERSION="$(cut -d' ' -f1 "$Sodium/.complete")" \
    --set SODIUM_BUILT_BY=scripts/build-sodium-wasm.sh
  python3 scripts/notices.py check "$Site"
}

BuildSite build-web
echo "== The web site is in build-web/site:"
(cd build-web/site && ls -l)

if ((Check)); then
  BuildSite build-web/again
  if diff -r build-web/site build-web/again/site >/dev/null; then
    echo "== Built twice: the same bytes"
  else
    echo "== Built twice: the sites differ" >&2
    diff -rq build-web/site build-web/again/site >&2 || true
    exit 1
  fi
fi

if ((Serve)); then
  echo "== Serving build-web/site (Ctrl+C stops) on:"
  exec /usr/bin/python3 scripts/siteserver.py build-web/site "$Port"
fi
