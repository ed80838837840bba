// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// libFuzzer entry for the link engine: every input is one session played by
// the bench in link_harness.cpp; a broken rule stops the fuzzer.
//
//   link_fuzzer CORPUS...                  fuzz (libFuzzer flags apply)
//   link_fuzzer FILE                       replay one input
//   XEDO_FUZZ_TRACE=1 link_fuzzer FILE     replay it, printing every call
//   link_fuzzer --write-seeds=DIR          write the seed inputs and stop
#include "link_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *Argc, char ***Argv) {
  static const char Flag[] = "--write-seeds=";
  for (int I = 1; I < *Argc; ++I) {
    const char *Arg = (*Argv)[I];
    if (std::strncmp(Arg, Flag, sizeof Flag - 1) != 0)
      continue;
    const std::string Dir = Arg + sizeof Flag - 1;
    for (const TLinkSeed &Seed : MakeLinkSeeds()) {
      std::ofstream Out(Dir + "/" + Seed.Name, std::ios::binary);
      Out.write(Seed.Bytes.data(), std::streamsize(Seed.Bytes.size()));
      if (!Out) {
        std::fprintf(stderr, "cannot write %s/%s\n", Dir.c_str(), Seed.Name.c_str());
        std::exit(1);
      }
      std::printf("%s/%s: %zu bytes\n", Dir.c_str(), Seed.Name.c_str(), Seed.Bytes.size());
    }
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  static std::FILE *const Trace = std::getenv("XEDO_FUZZ_TRACE") ? stderr : nullptr;
  const TLinkRunResult R = RunLinkInput(Data, Size, Trace);
  if (!R.Ok()) {
    std::fprintf(stderr, "link rule broken after %zu calls: %s\n", R.Calls, R.Broken.c_str());
    __builtin_trap();
  }
  return 0;
}
