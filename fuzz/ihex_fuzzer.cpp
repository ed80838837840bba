// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// libFuzzer entry for the Intel HEX reader, which reads release files that
// users hand to xedo-update --firmware. Every input must keep the rules of
// ihex_rules.h; beyond them nothing may crash (ASan, UBSan), hang
// (libFuzzer's -timeout) or take memory without bound (-malloc_limit_mb),
// limits that scripts/fuzz.sh sets. A broken rule stops the fuzzer with the
// input kept as a finding.
//
//   ihex_fuzzer CORPUS...       fuzz (libFuzzer flags apply)
//   ihex_fuzzer FILE            replay one input
#include "ihex_rules.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string Broken = BrokenHexRule(std::string_view(reinterpret_cast<const char *>(Data), Size));
  if (!Broken.empty()) {
    std::fprintf(stderr, "HEX reader rule broken: %s\n", Broken.c_str());
    __builtin_trap();
  }
  return 0;
}
