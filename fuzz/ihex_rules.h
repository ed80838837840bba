// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The rules the Intel HEX reader keeps for any input, shared by the fuzzer
// (fuzz/ihex_fuzzer.cpp) and the test that replays its seeds and kept
// findings (tests/core_ihexfuzz_test.cpp):
//   - a refused file names the file and a line (1 or more), the message
//     starts with "FILE:LINE: ", says why, and the image is left untouched;
//   - an accepted file gives a valid image (a terminated title, only 14-bit
//     or empty program words) that writes back and reads back the same.
#pragma once

#include "fwimage.h"
#include "ihex.h"

#include <string>
#include <string_view>

// Empty when every rule holds for Text; otherwise the rule broken and what
// broke it.
inline std::string BrokenHexRule(std::string_view Text) {
  static const std::string FileName = "fuzz/input.hex";
  TFwImage Image;
  Image.Words.fill(0x5A5A);
  const TFwImage Before = Image;
  THexError Error;
  if (!ParseImageHex(Text, FileName, Image, Error)) {
    const std::string What = Error.What();
    if (Error.File != FileName || Error.Line < 1)
      return "a refusal names the file and a line: " + What;
    if (What.rfind(FileName + ":" + std::to_string(Error.Line) + ": ", 0) != 0)
      return "the message starts with file:line: " + What;
    if (Error.Message.empty())
      return "a refusal says why: " + What;
    if (Image.Words != Before.Words)
      return "a refused file leaves the image untouched: " + What;
    return {};
  }
  bool Terminated = false;
  for (unsigned A = FwTitleFirst; A <= FwTitleLast && !Terminated; ++A)
    Terminated = (Image[A] & 0x00FF) == 0 || (Image[A] & 0xFF00) == 0;
  if (!Terminated)
    return "an accepted title is terminated";
  for (unsigned A = FwProgFirst; A <= FwProgLast; ++A)
    if (Image[A] > FwMaxProgWord && Image[A] != FwEmptyWord)
      return "accepted program words are 14-bit or empty: word " + std::to_string(A);
  TFwImage Again;
  THexError AgainError;
  if (!ParseImageHex(ImageToHex(Image), "rewritten.hex", Again, AgainError))
    return "an accepted image writes back to a readable file: " + AgainError.What();
  if (Again.Words != Image.Words)
    return "an accepted image reads back the same";
  return {};
}

// True when Text is accepted (for the replay test's own check that its
// inputs cover both sides).
inline bool HexAccepted(std::string_view Text) {
  TFwImage Image;
  THexError Error;
  return ParseImageHex(Text, "x.hex", Image, Error);
}
