// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Signature arithmetic by libsodium.
#include "sigcrypto.h"

#include <sodium.h>

namespace SigCrypto {

namespace {
// sodium_init() may be called from any thread, any number of times.
bool Ready() { return sodium_init() >= 0; }
} // namespace

bool Available() { return Ready(); }

bool VerifyEd25519(const std::array<std::uint8_t, 64> &Sig, const std::uint8_t *Message, std::size_t Length,
                   const std::array<std::uint8_t, 32> &Key) {
  static_assert(crypto_sign_BYTES == 64 && crypto_sign_PUBLICKEYBYTES == 32);
  return Ready() && crypto_sign_verify_detached(Sig.data(), Message, Length, Key.data()) == 0;
}

bool Blake2b512(const std::uint8_t *Data, std::size_t Length, std::array<std::uint8_t, 64> &Hash) {
  static_assert(crypto_generichash_BYTES_MAX == 64);
  return Ready() && crypto_generichash(Hash.data(), Hash.size(), Data, Length, nullptr, 0) == 0;
}

bool Sha256(const std::uint8_t *Data, std::size_t Length, std::array<std::uint8_t, 32> &Hash) {
  static_assert(crypto_hash_sha256_BYTES == 32);
  return Ready() && crypto_hash_sha256(Hash.data(), Data, Length) == 0;
}

} // namespace SigCrypto
