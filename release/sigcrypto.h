// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The arithmetic a signature check needs, from a library, one file per
// build: sigcrypto_sodium.cpp (libsodium: the system's, or on Windows one
// built for mingw-w64 from Debian's source package); sigcrypto_none.cpp
// only for a Windows build made without that library, which can check
// nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace SigCrypto {

// False when this build cannot check signatures at all.
bool Available();

// True when Sig is the Ed25519 signature of Message by Key.
bool VerifyEd25519(const std::array<std::uint8_t, 64> &Sig, const std::uint8_t *Message, std::size_t Length,
                   const std::array<std::uint8_t, 32> &Key);

// BLAKE2b with a 64-byte result and no key, as minisign hashes a file.
bool Blake2b512(const std::uint8_t *Data, std::size_t Length, std::array<std::uint8_t, 64> &Hash);

// SHA-256, as the history names the image sent (imagehash.h).
bool Sha256(const std::uint8_t *Data, std::size_t Length, std::array<std::uint8_t, 32> &Hash);

} // namespace SigCrypto
