// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The verdict on a release file given to a program (xedo-update --firmware,
// a file chosen on the web page, an update station's release): read by the
// build's Intel HEX reader, then its signature judged by one policy. Every
// front end only puts the verdict into its own words; none decides whether
// a file may be sent.
#pragma once

#include "fwimage.h"
#include "ihex.h"
#include "minisig.h"

#include <string>
#include <string_view>

// Whether a release file must be signed by a release key.
enum class TSignaturePolicy : std::uint8_t {
  Optional, // a file without a signature (or one this build cannot check) is sent, with a warning
  Required, // only a file signed by a release key is sent
};

// Why a file is refused; nothing is sent then.
enum class TReleaseRefusal : std::uint8_t {
  None,        // accepted
  HexRefused,  // the HEX reader refused it (Hex says where and why)
  BadSignature, // a signature came with it that does not hold (Signature.ProblemKind says how)
  NotSigned,   // no signature, and one is required
  CannotCheck, // a signature this build cannot check, and one is required
};

// What is said of a file that is sent all the same.
enum class TReleaseWarning : std::uint8_t {
  None,
  NotSigned, // no signature: nothing shows that it is the vendor's release
  Unchecked, // a signature this build cannot check: the file is sent as not signed
};

struct TReleaseVerdict {
  TReleaseRefusal Refusal = TReleaseRefusal::None;
  TReleaseWarning Warning = TReleaseWarning::None;
  THexError Hex;             // where Refusal is HexRefused
  TSignatureCheck Signature; // the signature as checked
  TFwImage Image = TFwImage::Blank(); // the release to send, where accepted

  bool Accepted() const { return Refusal == TReleaseRefusal::None; }
  // Whether a release key signed it, as the history says of a file.
  bool Signed() const { return Accepted() && Signature.Signed(); }
};

// The verdict on the file Name holding Bytes, whose signature was checked
// as Signature (CheckSignature, CheckSignatureOfFile), under Policy: first
// the HEX, then the signature.
TReleaseVerdict JudgeRelease(std::string_view Bytes, const std::string &Name, const TSignatureCheck &Signature,
                             TSignaturePolicy Policy);

// The HEX reader's refusal as every front end words it: the address where
// it stopped (when known) and what is wrong, "address 0x01A0: checksum
// mismatch"; the file and the line are the front end's to place.
std::string HexRefusalWords(const THexError &Error);
