// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// mkrelease OUT.hex
//
// Writes the release file of this version. The committed file
// firmware/korvanelle-server-1.1.3a.hex is its output:
//   mkrelease firmware/korvanelle-server-1.1.3a.hex
#include <cstdio>
#include <fstream>

#include "ihex.h"
#include "releasegen.h"

int main(int Argc, char **Argv) {
  if (Argc != 2) {
    std::fprintf(stderr, "usage: mkrelease OUT.hex\n");
    return 2;
  }
  std::ofstream Out(Argv[1], std::ios::binary | std::ios::trunc);
  Out << ImageToHex(MakeReleaseImage());
  if (!Out.flush()) {
    std::fprintf(stderr, "%s: error: cannot write the file\n", Argv[1]);
    return 1;
  }
  return 0;
}
