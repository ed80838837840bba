#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

# Authenticode signatures of the Windows programs, with Debian's osslsigncode.
#
#   scripts/sign-windows.sh enabled          exit 0 when a certificate is given
#   scripts/sign-windows.sh sign FILE.exe... sign each file in place
#   scripts/sign-windows.sh test-cert DIR    make a throw-away self-signed
#                                            code-signing certificate in DIR
#                                            (cert.pem, cert.p12, password)
#   scripts/sign-windows.sh check-test CERT.pem FILE.exe...
#                                            check files signed with that test
#                                            certificate (below)
#
# The certificate comes from the environment, never from the tree:
#   XEDO_SIGN_PKCS12          the code-signing certificate with its private key
#                             and chain (.p12 / .pfx)
#   XEDO_SIGN_PASSWORD_FILE   a file whose first line is its password
#   XEDO_SIGN_TIMESTAMP_URL   optional: an RFC 3161 time-stamping server, so
#                             that signatures stay valid after the
#                             certificate expires
# Without XEDO_SIGN_PKCS12 nothing is signed (scripts/windows-package.sh then
# makes the unsigned, reproducible build).
#
# check-test: each file's signature must be valid when CERT.pem is the only
# trusted root (osslsigncode exits 0, "Signature verification: ok", the
# file's digest is the signed one), and against the system's roots it must
# fail for exactly one reason: a self-signed certificate. Anything else
# fails the check.
set -euo pipefail

Fail() { echo "sign-windows.sh: $*" >&2; exit 1; }
Usage() {
  echo "usage: scripts/sign-windows.sh enabled | sign FILE... | test-cert DIR | check-test CERT.pem FILE..." >&2
  exit 2
}
NeedTool() { command -v "$1" >/dev/null || Fail "$1 is not installed (scripts/deps.sh installs it)"; }

# The product, as the signature's description shows it in Windows' prompts.
Description="Korvanelle Server Update"

SignOne() {
  local File=$1 Tmp
  [ -f "$File" ] || Fail "no file $File"
  # osslsigncode writes only to a file that is not there yet.
  Tmp=$(mktemp -u "$File.XXXXXX")
  # A file signed before (a stage packed twice) is signed afresh.
  if osslsigncode extract-signature -in "$File" -out "$Tmp.sig" >/dev/null 2>&1; then
    osslsigncode remove-signature -in "$File" -out "$Tmp" >/dev/null || Fail "cannot remove the old signature of $File"
    mv "$Tmp" "$File"
  fi
  rm -f "$Tmp" "$Tmp.sig"
  local Args=(sign -pkcs12 "$XEDO_SIGN_PKCS12" -readpass "$XEDO_SIGN_PASSWORD_FILE" -h sha256 -n "$Description")
  [ -z "${XEDO_SIGN_TIMESTAMP_URL:-}" ] || Args+=(-ts "$XEDO_SIGN_TIMESTAMP_URL")
  osslsigncode "${Args[@]}" -in "$File" -out "$Tmp" >"$Tmp.log" 2>&1 ||
    { cat "$Tmp.log" >&2; rm -f "$Tmp" "$Tmp.log"; Fail "osslsigncode could not sign $File"; }
  rm -f "$Tmp.log"
  chmod --reference="$File" "$Tmp"
  mv "$Tmp" "$File"
  echo "signed $(basename "$File")" >&2
}

CheckTest() {
  local Cert=$1 File=$2 Out Code Subject
  Subject=$(openssl x509 -in "$Cert" -noout -subject -nameopt compat | sed 's/^subject=//')
  # Trusting the test certificate: a valid signature by it.
  Code=0
  Out=$(osslsigncode verify -CAfile "$Cert" -in "$File" 2>&1) || Code=$?
  [ "$Code" = 0 ] || { echo "$Out" >&2; Fail "$File: not validly signed (osslsigncode exit $Code)"; }
  grep -qx 'Signature verification: ok' <<<"$Out" || { echo "$Out" >&2; Fail "$File: no \"Signature verification: ok\""; }
  local Current Calculated
  Current=$(sed -n 's/^Current message digest *: *\([0-9A-F]*\).*/\1/p' <<<"$Out")
  Calculated=$(sed -n 's/^Calculated message digest *: *\([0-9A-F]*\).*/\1/p' <<<"$Out")
  [ -n "$Current" ] && [ "$Current" = "$Calculated" ] || Fail "$File: the digest signed is not the file's"
  grep -q "Subject: $Subject\$" <<<"$Out" || { echo "$Out" >&2; Fail "$File: not signed by $Subject"; }
  # The system's roots: the chain is not trusted, for that reason only.
  Code=0
  Out=$(osslsigncode verify -in "$File" 2>&1) || Code=$?
  [ "$Code" = 1 ] || { echo "$Out" >&2; Fail "$File: a test certificate trusted by the system's roots (exit $Code)"; }
  [ "$(grep -c 'Error: ' <<<"$Out")" = 1 ] && grep -q 'Error: self-signed certificate$' <<<"$Out" ||
    { echo "$Out" >&2; Fail "$File: the chain fails for another reason than a self-signed certificate"; }
  grep -q 'Calculated message digest.*MISMATCH' <<<"$Out" && Fail "$File: digest mismatch"
  echo "$(basename "$File"): signed by $Subject, valid; chain untrusted (self-signed), as expected" >&2
}

[ $# -ge 1 ] || Usage
Command=$1
shift
case "$Command" in
  enabled)
    [ -n "${XEDO_SIGN_PKCS12:-}" ]
    ;;
  sign)
    [ $# -ge 1 ] || Usage
    NeedTool osslsigncode
    [ -n "${XEDO_SIGN_PKCS12:-}" ] || Fail "XEDO_SIGN_PKCS12 names no certificate"
    [ -f "$XEDO_SIGN_PKCS12" ] || Fail "no certificate at $XEDO_SIGN_PKCS12"
    [ -n "${XEDO_SIGN_PASSWORD_FILE:-}" ] && [ -f "$XEDO_SIGN_PASSWORD_FILE" ] ||
      Fail "XEDO_SIGN_PASSWORD_FILE names no password file"
    for File in "$@"; do SignOne "$File"; done
    ;;
  test-cert)
    [ $# -eq 1 ] || Usage
    NeedTool openssl
    Dir=$1
    mkdir -p "$Dir"
    # A random password, a key that lives two days, code signing only.
    openssl rand -base64 24 >"$Dir/password"
    openssl req -x509 -newkey rsa:3072 -nodes -days 2 -keyout "$Dir/key.pem" -out "$Dir/cert.pem" \
      -subj "/CN=Korvanelle test code signing (throw-away)/O=Korvanelle" \
      -addext "extendedKeyUsage=codeSigning" -addext "keyUsage=critical,digitalSignature" \
      -addext "basicConstraints=critical,CA:FALSE" 2>/dev/null || Fail "openssl could not make a certificate"
    openssl pkcs12 -export -out "$Dir/cert.p12" -inkey "$Dir/key.pem" -in "$Dir/cert.pem" \
      -passout "file:$Dir/password" || Fail "openssl could not make the PKCS#12 file"
    rm -f "$Dir/key.pem"
    ;;
  check-test)
    [ $# -ge 2 ] || Usage
    NeedTool osslsigncode
    NeedTool openssl
    Cert=$1
    shift
    for File in "$@"; do CheckTest "$Cert" "$File"; done
    ;;
  *) Usage ;;
esac
