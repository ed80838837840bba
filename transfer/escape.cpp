// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "escape.h"

#include <utility>

// Writes bytes as one-line text in a chosen style, and reads the reversible style back. The order
// of the tests matters: a backslash is itself printable, so its doubling must be decided before
// the printable test lets it through.
void AppendEscaped(std::string &Text, char Byte, const TEscape &How) {
  const auto B = static_cast<unsigned char>(Byte);
  if (B == '\\' && How.DoubleBackslash) {
    Text += "\\\\";
  } else if (B == '\t' && How.TabAsSpace) {
    Text += ' ';
  } else if (PrintableAscii(B) || (B >= 0x80 && How.KeepHigh)) {
    Text += Byte;
  } else if (How.StandIn != 0) {
    Text += How.StandIn;
  } else {
    const char *const Digits = How.UpperHex ? "0123456789ABCDEF" : "0123456789abcdef";
    Text += "\\x";
    // High half first: 0x1B gives "1b" after the "\x".
    Text += Digits[B >> 4];
    Text += Digits[B & 0x0F];
  }
}

std::string EscapedBytes(std::string_view Bytes, const TEscape &How) {
  std::string Text;
  Text.reserve(Bytes.size());
  for (const char C : Bytes)
    AppendEscaped(Text, C, How);
  return Text;
}

bool UnescapeBytes(std::string_view Text, std::string &Bytes) {
  // Decoded apart from Bytes, which is assigned only on success, so Text may even be a view of
  // Bytes.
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
    const int Hi = HexDigitValue(Text[I + 2]);
    const int Lo = HexDigitValue(Text[I + 3]);
    if (Hi < 0 || Lo < 0)
      return false;
    Out += static_cast<char>(Hi << 4 | Lo);
    // With the loop's own step this passes all four characters of "\x1b".
    I += 3;
  }
  Bytes = std::move(Out);
  return true;
}
