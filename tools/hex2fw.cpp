// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// hex2fw IN.hex OUT.cpp
//
// Turns a firmware release file into the C++ source of the built-in table
// FwImage. Run by the build; a refused file stops it with a message in the
// compilers' form, "<file>:<line>: error: ...", naming the record at fault.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "ihex.h"

namespace {

std::string ImageToCpp(const TFwImage &Image, const std::string &SourceName) {
  constexpr unsigned PerLine = 8;
  std::string Out;
  Out += "// The built-in firmware release, made by hex2fw from " + SourceName +
         ". Do not edit:\n// the release file is the source.\n";
  Out += "#include \"fwimage.h\"\n\nconst TFwImage FwImage = {{\n";
  char Buf[32];
  for (unsigned Row = FwFirstAddr; Row <= FwLastAddr; Row += PerLine) {
    std::snprintf(Buf, sizeof Buf, "  /* 0x%04X */", Row);
    Out += Buf;
    for (unsigned A = Row; A < Row + PerLine && A <= FwLastAddr; ++A) {
      std::snprintf(Buf, sizeof Buf, " 0x%04X,", Image[A]);
      Out += Buf;
    }
    Out += '\n';
  }
  Out += "}};\n";
  return Out;
}

// What() with "error: " after the file and line, as compilers write it.
void Report(const THexError &E) {
  std::string Where = E.File;
  if (E.Line > 0)
    Where += ":" + std::to_string(E.Line);
  std::string Full = E.What();
  Full.insert(Where.size() + 2, "error: ");
  std::fprintf(stderr, "%s\n", Full.c_str());
}

} // namespace

int main(int Argc, char **Argv) {
  if (Argc != 3) {
    std::fprintf(stderr, "usage: hex2fw IN.hex OUT.cpp\n");
    return 2;
  }
  const std::string InName = Argv[1];
  const std::filesystem::path OutName = Argv[2];

  std::ifstream In(InName, std::ios::binary);
  if (!In) {
    std::fprintf(stderr, "%s: error: cannot open the file\n", InName.c_str());
    return 1;
  }
  std::stringstream Text;
  Text << In.rdbuf();

  TFwImage Image;
  THexError Error;
  if (!ParseImageHex(Text.str(), InName, Image, Error)) {
    Report(Error);
    return 1;
  }

  // Written beside the target and renamed over it, so that an interrupted run
  // never leaves half a table for the next build to compile.
  const std::filesystem::path Temp = OutName.string() + ".tmp";
  {
    std::ofstream Out(Temp, std::ios::binary | std::ios::trunc);
    Out << ImageToCpp(Image, std::filesystem::path(InName).filename().string());
    if (!Out.flush()) {
      std::fprintf(stderr, "%s: error: cannot write the file\n", Temp.string().c_str());
      return 1;
    }
  }
  std::error_code Ec;
  std::filesystem::rename(Temp, OutName, Ec);
  if (Ec) {
    std::fprintf(stderr, "%s: error: %s\n", OutName.string().c_str(), Ec.message().c_str());
    return 1;
  }
  return 0;
}
