// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Loading a release file and counting an update's work, for xedo-update.
#include "firmware.h"

#include "ihex.h"
#include "releasefile.h"
#include "releaseread.h"
#include "updatequeue.h"

#include <cstdio>
#include <iterator>


// Reads a release file, has its signature checked and turns both into one verdict, which the two
// switches put into words. A refusal returns before the warnings are looked at, so Message ends as
// one error, one warning or nothing. FirmwareFigures stands apart from this and takes its counts
// from a queue built for the image.
bool LoadFirmwareFile(const std::string &Path, TSignaturePolicy Policy, const std::vector<TTrustedKey> &Keys,
                      TReleaseVerdict &Verdict, std::string &Message) {
  // The caller shows any text left here even on success, so an accepted file without a warning
  // must leave it empty.
  Message.clear();
  std::string Bytes;
  // A failed read leaves Verdict as the caller passed it.
  if (!ReadReleaseFile(Path, Bytes, Message))
    return false;
  // The verdict; the words are the command line's own.
  Verdict = JudgeRelease(Bytes, Path, CheckSignatureOfFile(Path, Bytes, Keys), Policy);
  const TSignatureCheck &Check = Verdict.Signature;
  const std::string SigPath = Path + ".minisig";
  switch (Verdict.Refusal) {
  case TReleaseRefusal::None: break;
  case TReleaseRefusal::HexRefused: Message = HexRefusalLine(Verdict.Hex); return false;
  case TReleaseRefusal::BadSignature: Message = SigPath + ": error: " + Check.Problem + "; the file is refused"; return false;
  case TReleaseRefusal::NotSigned:
    Message = Path + ": error: not signed (no " + SigPath + "), and --require-signed was given";
    return false;
  case TReleaseRefusal::CannotCheck:
    Message = SigPath + ": error: this build cannot check signatures, and --require-signed was given";
    return false;
  }
  // These texts name no program, since main puts "xedo-update: " before a warning; it prints a
  // refusal as it stands.
  switch (Verdict.Warning) {
  case TReleaseWarning::None: break;
  case TReleaseWarning::NotSigned:
    Message = "warning: " + Path + " is not signed (no " + SigPath +
              " beside it): nothing shows that it is the vendor's release";
    break;
  case TReleaseWarning::Unchecked:
    Message = "warning: " + SigPath + " names release key " + Check.KeyId + " (" + EscapedText(Check.Signer) +
              "), but this build cannot check signatures: the file is sent as not signed";
    break;
  }
  return true;
}

TFwFigures FirmwareFigures(const TFwImage &Image) {
  const TUpdateQueue Queue = MakeUpdateQueue(Image);
  TFwFigures F;
  F.Title = ImageTitle(Image);
  F.Blocks = Queue.Blocks;
  F.Commands = Queue.Commands;
  // ShowInfo derives the line time from this: 4800 bytes give 4800 * 2 * 11 / 9600 = 11 seconds.
  F.CommandBytes = Queue.CommandBytes;
  F.ProgressSteps = Queue.ProgressSteps;
  return F;
}
