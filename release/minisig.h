// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Detached signatures of release files, in the format of minisign (Ed25519):
// the vendor signs FILE with `minisign -S` (or tools/sign-release.sh) and
// ships FILE.minisig beside it:
//
//   untrusted comment: <anything>
//   base64( "Ed" | key id (8 bytes) | Ed25519 signature of FILE (64 bytes) )
//           or "ED": the signature is of BLAKE2b-512(FILE) (minisign's default)
//   trusted comment: <text>
//   base64( Ed25519 signature of the 64 signature bytes and <text> )
//
// The program carries the vendor's public keys (releasekeys.h). A signature
// counts only when it names one of them by its key id, its signature of the
// file holds, and so does the signature over the trusted comment: the
// trusted comment (time, release, ...) is shown as the vendor wrote it.
// The arithmetic is libsodium's (sigcrypto.h); a build without it reads and
// checks the format and the key id, but cannot say that a file is signed.
#pragma once

#include "escape.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using TKeyId = std::array<std::uint8_t, 8>;

// A public key the program trusts.
struct TTrustedKey {
  std::string Name; // who holds it, shown beside its id
  TKeyId Id{};
  std::array<std::uint8_t, 32> PublicKey{};
};

// A key from minisign's base64 form: the second line of its .pub file (the
// text `minisign -P` takes). False with Error when it is not one.
bool ParsePublicKey(std::string_view Base64, const std::string &Name, TTrustedKey &Key, std::string &Error);

// A key id as minisign prints it: 16 hex digits, the 8 bytes read as a
// little-endian number ("48D2F15CDE7383DB").
std::string KeyIdText(const TKeyId &Id);

// The parts of a .minisig file.
struct TMinisig {
  bool Prehashed = false; // "ED": the file's BLAKE2b-512 hash is what was signed
  TKeyId KeyId{};
  std::array<std::uint8_t, 64> Signature{};
  std::string TrustedComment; // the bytes after "trusted comment: "
  std::array<std::uint8_t, 64> GlobalSignature{};
};

// Largest .minisig read: two comment lines of minisign's at most 1024 bytes,
// two lines of base64, with room to spare.
constexpr std::size_t MaxMinisigBytes = 8192;

// Reads a .minisig file's text (lines end in LF or CR LF; empty lines may
// follow). False with Error saying what is wrong.
bool ParseMinisig(std::string_view Text, TMinisig &Sig, std::string &Error);

enum class TSignatureState {
  None,      // no signature came with the file
  Verified,  // signed by a trusted key; the file and the trusted comment are as signed
  Unchecked, // a well-formed signature naming a trusted key, but this build
             // cannot check signatures: the file counts as not signed
  Bad,       // malformed, by a key not trusted, or not matching: refuse the file
};

// Why a signature is Bad, for a front end that words it itself.
enum class TSignatureProblem {
  None,
  Malformed,      // not a signature in minisign's format (or too large)
  UnknownKey,     // by a key that is not one of the keys trusted
  Mismatch,       // the file is not the one signed, or the key did not sign it
  CommentChanged, // the trusted comment is not the one signed
  Unreadable,     // the signature file could not be read
};

// What the check of a release file found: the one result the run reports
// (start line, JSON, history).
struct TSignatureCheck {
  TSignatureState State = TSignatureState::None;
  std::string SigPath;        // the .minisig read (empty when none)
  std::string KeyId;          // KeyIdText of the key the signature names, when read
  std::string Signer;         // the trusted key's name (Verified, Unchecked)
  std::string TrustedComment; // as signed (Verified, Unchecked), raw bytes
  std::string Problem;        // why it is Bad, in words
  TSignatureProblem ProblemKind = TSignatureProblem::None; // why it is Bad

  bool Signed() const { return State == TSignatureState::Verified; }
};

// "none", "verified", "unchecked", "bad": the state's name in JSON and in
// the update history.
const char *SignatureStateName(TSignatureState State);

// Checks Data against the text of its .minisig. SigText null: no signature
// came with it (None).
TSignatureCheck CheckSignature(std::string_view Data, const std::string *SigText,
                               const std::vector<TTrustedKey> &Keys);

// Checks the release file's bytes Data against Path + ".minisig" when that
// exists. A .minisig that is there but cannot be read, is not a regular
// file or is too large is Bad.
TSignatureCheck CheckSignatureOfFile(const std::string &Path, std::string_view Data,
                                     const std::vector<TTrustedKey> &Keys);

// Text from a file shown on a line: printable ASCII as it is, a tab as a
// space, any other byte as \xNN (EscapeFileText).
inline std::string EscapedText(std::string_view Text) { return EscapedBytes(Text, EscapeFileText); }

// "signed by Korvanelle release key, key 48D2F15CDE7383DB: \"...\"",
// "not signed", "signature not checked (...)" or the problem, for a line.
std::string SignatureWords(const TSignatureCheck &Check);
