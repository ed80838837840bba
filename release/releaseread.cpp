// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Reading a release file (see releaseread.h).
#include "releaseread.h"

#include "releasefile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

// Loads a release file into memory up to a size limit, and words refusals as one line that begins
// with the file's name. ReadReleaseFile checks the path's type and size before opening it, then
// reads in blocks. After a failure only Message is of use, since Text may hold part of the file.
std::string HexRefusalLine(const THexError &E) {
  std::string Full = E.File;
  if (E.Line > 0) {
    Full += ':';
    Full += std::to_string(E.Line);
  }
  return Full + ": error: " + HexRefusalWords(E);
}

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
  if (static_cast<unsigned long long>(St.st_size) > MaxReleaseFileBytes) {
    Message = Path + ": error: file too large for a release (" + std::to_string(St.st_size) + " bytes, at most " +
              std::to_string(MaxReleaseFileBytes) + ")";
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
  // A short last block makes read fail yet leaves its bytes in gcount: 100000 bytes come as 65536
  // and 34464, then the next pass gets 0 and ends.
  while (In.read(Buf, sizeof Buf) || In.gcount() > 0) {
    Text.append(Buf, static_cast<std::size_t>(In.gcount()));
    // The file may have grown since it was measured.
    if (Text.size() > MaxReleaseFileBytes) {
      Message = Path + ": error: file too large for a release (more than " + std::to_string(MaxReleaseFileBytes) +
                " bytes)";
      return false;
    }
  }
  // Reaching the end also stops the loop, so bad() is what marks an error.
  if (In.bad()) {
    Message = Path + ": error: cannot read the file";
    return false;
  }
  return true;
}
