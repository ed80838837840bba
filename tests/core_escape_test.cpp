// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Bytes from outside shown on a line: one escaper, in the styles its
// callers' readers see. One input holds a byte of every kind that a style
// treats apart, so that a style set wrongly shows at once.
#include "escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Printable ASCII, a backslash, a tab, a line break, NUL, DEL, and the two
// bytes of a UTF-8 "é".
const std::string Mixed = "a\\b\t\n\0\x7f\xc3\xa9~"s;

struct TStyleCase {
  const char *Name;
  TEscape How;
  std::string Shown;
};

void PrintTo(const TStyleCase &C, std::ostream *Os) { *Os << C.Name; }

class EscapeStyle : public ::testing::TestWithParam<TStyleCase> {};

TEST_P(EscapeStyle, ShowsEachKindOfByteAsItsReadersSeeIt) {
  const TStyleCase &C = GetParam();
  EXPECT_EQ(EscapedBytes(Mixed, C.How), C.Shown);
  EXPECT_EQ(EscapedBytes("", C.How), "");
}

INSTANTIATE_TEST_SUITE_P(
    Styles, EscapeStyle,
    ::testing::Values(
        // The server's identity: it reads back (UnescapeBytes).
        TStyleCase{"Reversible", EscapeReversible, "a\\\\b\\x09\\x0a\\x00\\x7f\\xc3\\xa9~"},
        // A signature's signer and comment: text, its backslashes kept.
        TStyleCase{"FileText", EscapeFileText, "a\\b \\x0A\\x00\\x7F\\xC3\\xA9~"},
        // What a far end sent that is no device server.
        TStyleCase{"Sample", EscapeSample, "a\\\\b\\x09\\x0A\\x00\\x7F\\xC3\\xA9~"},
        // xedo-update's words on a terminal: letters beyond ASCII stay.
        TStyleCase{"Controls", EscapeControls, "a\\b???\?\xc3\xa9~"}),
    [](const ::testing::TestParamInfo<TStyleCase> &Info) { return std::string(Info.param.Name); });

TEST(EscapeReversible, ReadsBackEveryByte) {
  std::string All;
  for (int B = 0; B < 256; ++B)
    All += static_cast<char>(B);
  std::string Back;
  ASSERT_TRUE(UnescapeBytes(EscapedBytes(All), Back));
  EXPECT_EQ(Back, All);
}

TEST(HexDigitValue, EitherCaseAndNothingElse) {
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('a'), 10);
  EXPECT_EQ(HexDigitValue('F'), 15);
  for (const char C : {'/', ':', '@', 'G', '`', 'g', 'x', ' ', '\0', '\xff'})
    EXPECT_EQ(HexDigitValue(C), -1) << int(C);
}

} // namespace
