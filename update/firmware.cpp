// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Loading a release file and counting an update's work, for xedo-update.
#include "firmware.h"

#include "ihex.h"
#include "releasefile.h"
#include "updatequeue.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

// "FILE:LINE: error: ..." from the reader's refusal.
std::string CompilerForm(const THexError &E) {
  std::string Full = E.File;
  if (E.Line > 0) {
    Full += ':';
    Full += std::to_string(E.Line);
  }
  return Full + ": error: " + HexRefusalWords(E);
}

// The file's bytes, as a release file is read: a regular file of a
// release's size at most.
bool ReadReleaseFile(const std::string &Path, std::string &Text, std::string &Message) {
  struct stat St;
  if (::stat(Path.c_str(), &St) != 0) {
    Message = Path + ": error: cannot read the file: " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(St.st_mode)) {
    Message = Path + ": error: not a regular file";
    return false;
  }
  if (static_cast<unsigned long long>(St.st_size) > MaxFirmwareFileBytes) {
    Message = Path + ": error: file too large for a release (" + std::to_string(St.st_size) + " bytes, at most " +
              std::to_string(MaxFirmwareFileBytes) + ")";
    return false;
  }
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    Message = Path + ": error: cannot read the file: " + std::strerror(errno);
    return false;
  }
  Text.clear();
  Text.reserve(static_cast<std::size_t>(St.st_size));
  char Buf[65536];
  while (In.read(Buf, sizeof Buf) || In.gcount() > 0) {
    Text.append(Buf, static_cast<std::size_t>(In.gcount()));
    // The file may have grown since it was measured.
    if (Text.size() > MaxFirmwareFileBytes) {
      Message = Path + ": error: file too large for a release (more than " + std::to_string(MaxFirmwareFileBytes) +
                " bytes)";
      return false;
    }
  }
  if (In.bad()) {
    Message = Path + ": error: cannot read the file";
    return false;
  }
  return true;
}

} // namespace

bool LoadFirmwareFile(const std::string &Path, TSignaturePolicy Policy, const std::vector<TTrustedKey> &Keys,
                      TReleaseVerdict &Verdict, std::string &Message) {
  Message.clear();
  std::string Bytes;
  if (!ReadReleaseFile(Path, Bytes, Message))
    return false;
  // The verdict; the words are the command line's own.
  Verdict = JudgeRelease(Bytes, Path, CheckSignatureOfFile(Path, Bytes, Keys), Policy);
  const TSignatureCheck &Check = Verdict.Signature;
  const std::string SigPath = Path + ".minisig";
  switch (Verdict.Refusal) {
  case TReleaseRefusal::None: break;
  case TReleaseRefusal::HexRefused: Message = CompilerForm(Verdict.Hex); return false;
  case TReleaseRefusal::BadSignature: Message = SigPath + ": error: " + Check.Problem + "; the file is refused"; return false;
  case TReleaseRefusal::NotSigned:
    Message = Path + ": error: not signed (no " + SigPath + "), and --require-signed was given";
    return false;
  case TReleaseRefusal::CannotCheck:
    Message = SigPath + ": error: this build cannot check signatures, and --require-signed was given";
    return false;
  }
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
  F.CommandBytes = Queue.CommandBytes;
  F.ProgressSteps = Queue.ProgressSteps;
  return F;
}
