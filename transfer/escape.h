// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Bytes from outside (a server, a file, a device server, the command line)
// shown on one line of text, so that no byte of them can move a terminal's
// cursor or break a line; and hex digits read back.
//
// Every program line that shows such bytes uses EscapedBytes, in one of the
// styles below. They differ where their readers see the difference: the
// server's identity is written so that it reads back (the history keeps it
// and xedo-sim takes it), a signature's signer and comment are text that
// keeps its backslashes, and a warning's words keep their non-ASCII letters.
#pragma once

#include <string>
#include <string_view>

struct TEscape {
  // A byte that is not shown as it is: as "\xNN" when this is 0, or as
  // this one character.
  char StandIn = 0;
  // "\xAB" rather than "\xab".
  bool UpperHex = false;
  // A backslash as "\\", so that every "\" of the text starts an escape.
  bool DoubleBackslash = true;
  // A tab as a space.
  bool TabAsSpace = false;
  // The bytes from 0x80 on as they are (the text is UTF-8); otherwise each
  // is stood in for.
  bool KeepHigh = false;
};

// Any bytes, written so that UnescapeBytes reads them back: printable ASCII
// as it is, a backslash as "\\", every other byte as "\xNN" in lower-case
// digits. The server's identity wherever it is shown or kept.
inline constexpr TEscape EscapeReversible{};
// Text a file brings (a release signature's signer and trusted comment):
// printable ASCII as it is (a backslash too), a tab as a space, every other
// byte as "\xNN" in upper-case digits.
inline constexpr TEscape EscapeFileText{0, true, false, true, false};
// What a far end sent that is no device server: printable ASCII as it is, a
// backslash as "\\", every other byte as "\xNN" in upper-case digits.
inline constexpr TEscape EscapeSample{0, true, true, false, false};
// Words for a terminal line (names and texts of the system): every control
// character (0x00..0x1F, 0x7F) as '?', everything else as it is.
inline constexpr TEscape EscapeControls{'?', false, false, false, true};

// True for the bytes every style shows as they are: 0x20..0x7E but for the
// backslash, which EscapeReversible and EscapeSample double.
constexpr bool PrintableAscii(unsigned char B) { return B >= 0x20 && B <= 0x7E; }

// Bytes as text in the style How.
std::string EscapedBytes(std::string_view Bytes, const TEscape &How = EscapeReversible);
// One byte of it, appended to Text.
void AppendEscaped(std::string &Text, char Byte, const TEscape &How);

// The reverse of EscapedBytes in EscapeReversible: "\\" and "\xNN" (either
// case) read back, any other character kept. False, with Bytes unchanged, on
// any other escape.
bool UnescapeBytes(std::string_view Text, std::string &Bytes);

// The value of a hex digit (0-9, a-f, A-F); -1 for any other character.
constexpr int HexDigitValue(char C) {
  if (C >= '0' && C <= '9')
    return C - '0';
  if (C >= 'a' && C <= 'f')
    return C - 'a' + 10;
  if (C >= 'A' && C <= 'F')
    return C - 'A' + 10;
  return -1;
}
