// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// libFuzzer entry of the differential link bench (link_diff.h): every input
// is one session played against the engine and the frozen reference; the
// first difference stops the fuzzer.
//
//   link_diff_fuzzer CORPUS...   fuzz (libFuzzer flags apply)
//   link_diff_fuzzer FILE        replay one input
#include "link_diff.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
  const TLinkDiffResult R = RunLinkDiff(Data, Size);
  if (!R.Ok()) {
    std::fprintf(stderr, "the engine differs from the reference: %s\n", R.Difference.c_str());
    __builtin_trap();
  }
  return 0;
}
