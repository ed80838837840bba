// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "releasefile.h"

#include <cstdio>

// Reads the HEX before looking at the signature's state, so a broken image is reported as such
// whatever its signature. The policy matters only for a missing or unchecked signature: required,
// it refuses; optional, it warns. A bad signature is refused under both.
TReleaseVerdict JudgeRelease(std::string_view Bytes, const std::string &Name, const TSignatureCheck &Signature,
                             TSignaturePolicy Policy) {
  TReleaseVerdict V;
  V.Signature = Signature;
  if (!ParseImageHex(Bytes, Name, V.Image, V.Hex)) {
    V.Refusal = TReleaseRefusal::HexRefused;
    V.Image = TFwImage::Blank();
    return V;
  }
  const bool Required = Policy == TSignaturePolicy::Required;
  switch (Signature.State) {
  case TSignatureState::Verified:
    break;
  case TSignatureState::Bad:
    V.Refusal = TReleaseRefusal::BadSignature;
    break;
  case TSignatureState::None:
    if (Required)
      V.Refusal = TReleaseRefusal::NotSigned;
    else
      V.Warning = TReleaseWarning::NotSigned;
    break;
  case TSignatureState::Unchecked:
    if (Required)
      V.Refusal = TReleaseRefusal::CannotCheck;
    else
      V.Warning = TReleaseWarning::Unchecked;
    break;
  }
  // A refused file's words are dropped, so a caller that overlooks Refusal holds only a blank
  // image.
  if (!V.Accepted())
    V.Image = TFwImage::Blank();
  return V;
}

std::string HexRefusalWords(const THexError &E) {
  std::string Words;
  // Address 0 is shown like any other; a negative one means unknown.
  if (E.Address >= 0) {
    char Buf[48];
    std::snprintf(Buf, sizeof Buf, "address 0x%04lX: ", static_cast<unsigned long>(E.Address));
    Words += Buf;
  }
  return Words + E.Message;
}
