// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The vendor's release keys: a release file signed by one of these is the
// vendor's. Each is the second line of the key's minisign .pub file; the
// secret keys never enter this tree. A new key is added here before the
// first release signed with it; an old one stays as long as files signed
// with it are in use.
#include "releasekeys.h"

#include <cstdlib>
#include <cstdio>

namespace {

struct TKeyText {
  const char *Name;
  const char *Base64;
};

const TKeyText VendorKeys[] = {
    {"Korvanelle release key", "RWTbg3PeXPHSSJ3hyXjo1wCnpWI87hr+LFKHulyfqn7Sad6zR8YNMvqk"}, // 48D2F15CDE7383DB
};

} // namespace

const std::vector<TTrustedKey> &ReleaseKeys() {
  static const std::vector<TTrustedKey> Keys = [] {
    std::vector<TTrustedKey> Out;
    for (const TKeyText &T : VendorKeys) {
      TTrustedKey K;
      std::string Error;
      if (!ParsePublicKey(T.Base64, T.Name, K, Error)) {
        // A broken entry is a fault of this build, not of any input.
        std::fprintf(stderr, "release key \"%s\": %s\n", T.Name, Error.c_str());
        std::abort();
      }
      Out.push_back(K);
    }
    return Out;
  }();
  return Keys;
}
