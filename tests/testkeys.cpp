// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The release keys of the tests' copy of xedo-update (xedo-update-testkeys):
// only the test key of tests/data/signing, whose secret half is committed
// beside it and therefore proves nothing. No shipped program links this.
#include "releasekeys.h"

#include <cstdlib>

const std::vector<TTrustedKey> &ReleaseKeys() {
  static const std::vector<TTrustedKey> Keys = [] {
    TTrustedKey K;
    std::string Error;
    if (!ParsePublicKey(XEDO_TEST_PUBLIC_KEY, "Test key (tests only)", K, Error))
      std::abort();
    return std::vector<TTrustedKey>{K};
  }();
  return Keys;
}
