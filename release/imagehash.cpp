// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "imagehash.h"

#include "sigcrypto.h"

#include <array>
#include <cstdint>
#include <cstdio>

// Serialises the image's words low byte first, whatever the host's byte order, hashes them in one
// call and returns the digest as hex, or an empty string when hashing fails.
std::string ImageSha256(const TFwImage &Image) {
  std::string Bytes;
  Bytes.reserve(2 * FwWordCount);
  for (const std::uint16_t W : Image.Words) {
    Bytes.push_back(static_cast<char>(W & 0xFF));
    Bytes.push_back(static_cast<char>(W >> 8));
  }
  std::array<std::uint8_t, 32> Hash{};
  if (!SigCrypto::Sha256(reinterpret_cast<const std::uint8_t *>(Bytes.data()), Bytes.size(), Hash))
    return {};
  std::string Hex;
  char Buf[4];
  for (const std::uint8_t B : Hash) {
    // Two digits a byte, so 0x0A gives "0a" and the text is 64 characters long.
    std::snprintf(Buf, sizeof Buf, "%02x", B);
    Hex += Buf;
  }
  return Hex;
}
