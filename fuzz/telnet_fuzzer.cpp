// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// libFuzzer entry for the Telnet decoder of the device-server port, which
// reads whatever the network brings: every input must keep the rules of
// telnet_rules.h; beyond them nothing may crash (ASan, UBSan) or hang
// (libFuzzer's -timeout, set by scripts/fuzz.sh). A broken rule stops the
// fuzzer with the input kept as a finding.
//
//   telnet_fuzzer CORPUS...     fuzz (libFuzzer flags apply)
//   telnet_fuzzer FILE          replay one input
#include "telnet_rules.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const std::string Broken = BrokenTelnetRule(std::string_view(reinterpret_cast<const char *>(Data), Size));
  if (!Broken.empty()) {
    std::fprintf(stderr, "Telnet decoder rule broken: %s\n", Broken.c_str());
    __builtin_trap();
  }
  return 0;
}
