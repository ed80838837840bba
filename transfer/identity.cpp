// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "identity.h"

#include <utility>

namespace {

int HexDigit(char C) {
  if (C >= '0' && C <= '9')
    return C - '0';
  if (C >= 'a' && C <= 'f')
    return C - 'a' + 10;
  if (C >= 'A' && C <= 'F')
    return C - 'A' + 10;
  return -1;
}

} // namespace

std::string EscapedBytes(std::string_view Bytes) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string Text;
  Text.reserve(Bytes.size());
  for (const char C : Bytes) {
    const auto B = static_cast<unsigned char>(C);
    if (B == '\\') {
      Text += "\\\\";
    } else if (B >= 0x20 && B <= 0x7E) {
      Text += C;
    } else {
      Text += "\\x";
      Text += Hex[B >> 4];
      Text += Hex[B & 0x0F];
    }
  }
  return Text;
}

bool UnescapeBytes(std::string_view Text, std::string &Bytes) {
  std::string Out;
  for (std::size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] != '\\') {
      Out += Text[I];
      continue;
    }
    if (I + 1 < Text.size() && Text[I + 1] == '\\') {
      Out += '\\';
      ++I;
      continue;
    }
    // "\xNN": the x and two hex digits must follow.
    if (I + 3 >= Text.size() || Text[I + 1] != 'x')
      return false;
    const int Hi = HexDigit(Text[I + 2]);
    const int Lo = HexDigit(Text[I + 3]);
    if (Hi < 0 || Lo < 0)
      return false;
    Out += static_cast<char>(Hi << 4 | Lo);
    I += 3;
  }
  Bytes = std::move(Out);
  return true;
}
