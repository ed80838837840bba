// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Loading a release file and counting an update's work, for xedo-update.
#include "firmware.h"

#include "ihex.h"
#include "updatequeue.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

// "FILE:LINE: error: ..." from the reader's "FILE:LINE: ...".
std::string CompilerForm(const THexError &E) {
  std::string Full = E.File;
  if (E.Line > 0) {
    Full += ':';
    Full += std::to_string(E.Line);
  }
  Full += ": error: ";
  if (E.Address >= 0) {
    char Buf[48];
    std::snprintf(Buf, sizeof Buf, "address 0x%04lX: ", static_cast<unsigned long>(E.Address));
    Full += Buf;
  }
  return Full + E.Message;
}

} // namespace

bool LoadFirmwareFile(const std::string &Path, TFwImage &Image, std::string &Message, std::string *Bytes) {
  // The checks run on the path before it is opened, because opening a FIFO can block until a
  // writer appears.
  struct stat St;
  if (::stat(Path.c_str(), &St) != 0) {
    Message = Path + ": error: cannot read the file: " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(St.st_mode)) {
    Message = Path + ": error: not a regular file";
    return false;
  }
  // A file of exactly MaxFirmwareFileBytes (4194304) passes; one byte more is refused before any
  // of it is read.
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
  std::string Text;
  Text.reserve(static_cast<std::size_t>(St.st_size));
  char Buf[65536];
  // The last, short block makes read() fail but still leaves its length in gcount(). A file of
  // 70000 bytes comes as 65536 and then 4464; the next round gets 0 and ends the loop.
  while (In.read(Buf, sizeof Buf) || In.gcount() > 0) {
    Text.append(Buf, static_cast<std::size_t>(In.gcount()));
    // The file may have grown since it was measured.
    if (Text.size() > MaxFirmwareFileBytes) {
      Message = Path + ": error: file too large for a release (more than " + std::to_string(MaxFirmwareFileBytes) +
                " bytes)";
      return false;
    }
  }
  // Reaching the end sets the eof and fail bits as a matter of course, so only the bad bit tells a
  // real read error.
  if (In.bad()) {
    Message = Path + ": error: cannot read the file";
    return false;
  }
  THexError Error;
  if (!ParseImageHex(Text, Path, Image, Error)) {
    Message = CompilerForm(Error);
    return false;
  }
  // The bytes are handed over only once the file has parsed, so on failure the caller's string
  // keeps what it had. Text is not used after the move.
  if (Bytes)
    *Bytes = std::move(Text);
  return true;
}

bool AcceptSignature(const TSignatureCheck &Check, bool RequireSigned, const std::string &Path,
                     std::string &Message) {
  const std::string SigPath = Path + ".minisig";
  // Cleared first because the caller takes any text left after a true result as a warning to
  // print.
  Message.clear();
  switch (Check.State) {
  case TSignatureState::Verified:
    return true;
  case TSignatureState::Bad:
    Message = SigPath + ": error: " + Check.Problem + "; the file is refused";
    return false;
  case TSignatureState::None:
    if (RequireSigned) {
      Message = Path + ": error: not signed (no " + SigPath + "), and --require-signed was given";
      return false;
    }
    Message = "warning: " + Path + " is not signed (no " + SigPath +
              " beside it): nothing shows that it is the vendor's release";
    return true;
  case TSignatureState::Unchecked:
    if (RequireSigned) {
      Message = SigPath + ": error: this build cannot check signatures, and --require-signed was given";
      return false;
    }
    Message = "warning: " + SigPath + " names release key " + Check.KeyId + " (" + EscapedText(Check.Signer) +
              "), but this build cannot check signatures: the file is sent as not signed";
    return true;
  }
  // Reached only by a value outside the four states; it counts as refused. With no default in the
  // switch, compilers can warn when a new state is not handled.
  return false;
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
