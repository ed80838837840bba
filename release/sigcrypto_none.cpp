// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// A build without a signature library: nothing can be checked, and the
// check says so rather than guessing.
#include "sigcrypto.h"

namespace SigCrypto {

bool Available() { return false; }

bool VerifyEd25519(const std::array<std::uint8_t, 64> &, const std::uint8_t *, std::size_t,
                   const std::array<std::uint8_t, 32> &) {
  return false;
}

bool Blake2b512(const std::uint8_t *, std::size_t, std::array<std::uint8_t, 64> &) { return false; }

bool Sha256(const std::uint8_t *, std::size_t, std::array<std::uint8_t, 32> &) { return false; }

} // namespace SigCrypto
