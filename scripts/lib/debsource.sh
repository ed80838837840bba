# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Debian source packages for the builds that Debian has no package of (Qt
# and libsodium for mingw-w64). Sourced (bash):
#
#   DebSource PACKAGE[=VERSION]   downloads the source package into the
#                                 current folder (apt-get source
#                                 --download-only: apt checks every file
#                                 against the signed Sources index). apt
#                                 needs a deb-src entry for it: when the
#                                 download fails, one is added beside each
#                                 of the machine's own Debian entries and
#                                 the lists are read again.
DebSource() {
  apt-get source --download-only "$1" >/dev/null 2>&1 && return 0
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      >/etc/apt/sources.list.d/debian-src.sources
  else
    sed -n -e 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/debian-src.list
  fi
  apt-get update -qq
  apt-get source --download-only "$1" >/dev/null
}
