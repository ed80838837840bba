// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// xedo-memcheck HEX...: whether each memory file that xedo-sim wrote on exit
// (--write-hex) holds the built-in release, as a server's memory does after
// a whole update. Exits 0 when every one does; otherwise names each file and
// its first difference and exits 1. For the tests of programs that cannot
// look into the simulated server themselves (the Windows programs under
// wine).
#include "fwimage.h"
#include "ihex.h"
#include "simserver.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int Argc, char **Argv) {
  if (Argc < 2) {
    std::fprintf(stderr, "usage: xedo-memcheck HEX...\n");
    return 2;
  }
  int Code = 0;
  for (int I = 1; I < Argc; ++I) {
    std::ifstream In(Argv[I], std::ios::binary);
    const std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    TFwImage Memory = TFwImage::Blank();
    THexError Error;
    std::string Diff;
    if (!In.is_open()) {
      std::printf("%s: no memory file\n", Argv[I]);
      Code = 1;
    } else if (!ParseImageHex(Text, Argv[I], Memory, Error)) {
      std::printf("%s\n", Error.What().c_str());
      Code = 1;
    } else if (!MemoryMatchesImage(Memory, FwImage, &Diff)) {
      std::printf("%s: not the release: %s\n", Argv[I], Diff.c_str());
      Code = 1;
    } else {
      std::printf("%s: the release\n", Argv[I]);
    }
  }
  return Code;
}
