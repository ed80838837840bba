#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Signs release files for xedo-update with minisign: FILE.minisig beside
# each FILE, which xedo-update --firmware FILE checks against the release
# keys the program carries (release/releasekeys.cpp).
#
#   tools/sign-release.sh --key SECRET_KEY [--comment TEXT] FILE...
#
# SECRET_KEY: the vendor's minisign secret key, given by its path; it must
# not lie inside this source tree (nor in any git checkout). minisign asks
# for its password when it has one.
# --comment: the trusted comment, signed with the file and shown by
# xedo-update; default "NAME, signed DATE" (the file's name, UTC date).
# After signing, each signature is checked against the release keys of the
# program; a key that is not one of them is signed with, but warned about
# (xedo-update will refuse such a file).
set -euo pipefail
Top=$(cd "$(dirname "$0")/.." && pwd)

Usage() { echo "usage: tools/sign-release.sh --key SECRET_KEY [--comment TEXT] FILE..." >&2; exit 2; }
Fail() { echo "sign-release.sh: $*" >&2; exit 1; }

Key= Comment=
while [ $# -gt 0 ]; do
  case "$1" in
    --key) [ $# -ge 2 ] || Usage; Key=$2; shift 2 ;;
    --comment) [ $# -ge 2 ] || Usage; Comment=$2; shift 2 ;;
    --) shift; break ;;
    -*) Usage ;;
    *) break ;;
  esac
done
[ -n "$Key" ] && [ $# -ge 1 ] || Usage
command -v minisign >/dev/null || Fail "minisign is not installed (scripts/deps.sh installs it)"
[ -f "$Key" ] || Fail "no secret key at $Key"
case "$Comment" in *$'\n'* | *$'\r'*) Fail "the comment must be one line" ;; esac

# The secret key stays out of every source tree: one committed by mistake
# is every forger's key.
KeyPath=$(realpath "$Key")
case "$KeyPath/" in "$Top"/*) Fail "$Key lies inside the source tree $Top: keep secret keys outside it" ;; esac
if git -C "$(dirname "$KeyPath")" rev-parse --show-toplevel >/dev/null 2>&1; then
  Fail "$Key lies inside a git checkout ($(git -C "$(dirname "$KeyPath")" rev-parse --show-toplevel)): keep secret keys outside"
fi

# The program's release keys: the base64 strings of release/releasekeys.cpp.
mapfile -t ReleaseKeys < <(sed -n 's/.*{"[^"]*", *"\(RW[A-Za-z0-9+\/=]*\)"}.*/\1/p' "$Top/release/releasekeys.cpp")

for File in "$@"; do
  [ -f "$File" ] || Fail "no file $File"
  Trusted=${Comment:-"$(basename "$File"), signed $(date -u +%Y-%m-%dT%H:%M:%SZ)"}
  minisign -S -s "$Key" -m "$File" -x "$File.minisig" -t "$Trusted" >/dev/null ||
    Fail "minisign could not sign $File"
  Known=
  for Pub in "${ReleaseKeys[@]}"; do
    if minisign -V -q -P "$Pub" -m "$File" -x "$File.minisig" >/dev/null 2>&1; then Known=$Pub; break; fi
  done
  if [ -n "$Known" ]; then
    echo "$File.minisig: signed with release key $Known"
  else
    echo "$File.minisig: signed, but NOT with a release key of the program: xedo-update will refuse $File" >&2
  fi
done
