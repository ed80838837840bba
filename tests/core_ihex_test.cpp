// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Release files: the Intel HEX reader and writer, the release generator, and
// the committed release file against both.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "fwimage.h"
#include "ihex.h"
#include "releasegen.h"

namespace {

// One record with its checksum; Addr is the byte address field.
std::string Rec(std::uint8_t Type, std::uint16_t Addr, const std::vector<std::uint8_t> &Data) {
  std::vector<std::uint8_t> Bytes = {static_cast<std::uint8_t>(Data.size()),
                                     static_cast<std::uint8_t>(Addr >> 8),
                                     static_cast<std::uint8_t>(Addr & 0xFF), Type};
  Bytes.insert(Bytes.end(), Data.begin(), Data.end());
  unsigned Sum = 0;
  std::string S = ":";
  char Buf[4];
  for (const std::uint8_t B : Bytes) {
    std::snprintf(Buf, sizeof Buf, "%02X", B);
    S += Buf;
    Sum += B;
  }
  std::snprintf(Buf, sizeof Buf, "%02X", (0x100 - Sum % 0x100) % 0x100);
  return S + Buf + "\n";
}

// Data record for words starting at word address WordAddr, little-endian.
std::string WordRec(unsigned WordAddr, std::initializer_list<std::uint16_t> Words) {
  std::vector<std::uint8_t> Data;
  for (const std::uint16_t W : Words) {
    Data.push_back(static_cast<std::uint8_t>(W & 0xFF));
    Data.push_back(static_cast<std::uint8_t>(W >> 8));
  }
  return Rec(0x00, static_cast<std::uint16_t>(2 * WordAddr), Data);
}

const std::string Eof = ":00000001FF\n";
// Title "Hi", then its terminating zero word.
const std::string TitleHi = WordRec(0x00C0, {0x6948, 0x0000});

// First address where two images differ, or -1.
long FirstDifference(const TFwImage &A, const TFwImage &B) {
  for (unsigned Addr = FwFirstAddr; Addr <= FwLastAddr; ++Addr)
    if (A[Addr] != B[Addr])
      return Addr;
  return -1;
}

std::string ReadFile(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// Writing.

TEST(ImageToHex, WritesTitleWordsAndDataWordsOnlyInAlignedRecords) {
  TFwImage Image = TFwImage::Blank();
  Image[0x00C0] = 0x6948; // "Hi"
  Image[0x0300] = 0x0AAA; // 0x0301 empty: the row splits into two records
  Image[0x0302] = 0x0BBB;
  Image[0x0303] = 0x0CCC;
  Image[0x1FFF] = 0x0001; // last program word and first reserved word:
  Image[0x2000] = 0x1234; // neighbours, but in different 16-byte rows
  const std::string Expected =
      ":1001800048690000000000000000000000000000BE\n"
      ":10019000000000000000000000000000000000005F\n"
      ":1001A000000000000000000000000000000000004F\n"
      ":1001B000000000000000000000000000000000003F\n"
      ":1001C000000000000000000000000000000000002F\n"
      ":1001D000000000000000000000000000000000001F\n"
      ":1001E000000000000000000000000000000000000F\n"
      ":1001F00000000000000000000000000000000000FF\n"
      ":02060000AA0A44\n"
      ":04060400BB0BCC0C54\n"
      ":023FFE000100C0\n"
      ":02400000341278\n"
      ":00000001FF\n";
  EXPECT_EQ(ImageToHex(Image), Expected);
}

TEST(ImageToHex, ReadsBackToTheSameImage) {
  TFwImage Image = TFwImage::Blank();
  Image.SetTitle("Round trip, odd");
  for (unsigned A = FwProgFirst; A <= FwProgLast; A += 7)
    Image[A] = static_cast<std::uint16_t>((A * 2654435761u >> 7) & FwMaxProgWord);
  Image[FwProgLast] = 0x3FFF;
  Image[FwLastAddr] = 0xABCD;
  TFwImage Read{};
  THexError Error;
  ASSERT_TRUE(ParseImageHex(ImageToHex(Image), "x.hex", Read, Error)) << Error.What();
  EXPECT_EQ(FirstDifference(Read, Image), -1);
}

// Reading what toolchains write.

TEST(ParseImageHex, StartsFromEmptyWords) {
  TFwImage Image = TFwImage::Blank();
  Image[0x0500] = 0x1111;
  THexError Error;
  ASSERT_TRUE(ParseImageHex(TitleHi + WordRec(0x0100, {0x2EFD}) + Eof, "x.hex", Image, Error))
      << Error.What();
  EXPECT_EQ(ImageTitle(Image), "Hi");
  EXPECT_EQ(Image[0x0100], 0x2EFD);
  EXPECT_EQ(Image[0x0101], FwEmptyWord);
  EXPECT_EQ(Image[0x0500], FwEmptyWord);
  EXPECT_EQ(Image[0x00C2], FwEmptyWord); // title words the file leaves out
}

TEST(ParseImageHex, AcceptsToolchainVariants) {
  // Lowercase digits, CRLF line ends, blank lines, extended segment and
  // linear address records, a word split across two records at an odd byte
  // address, the largest program word and a title ending in its last byte.
  std::string Title;
  for (unsigned A = FwTitleFirst; A < FwTitleLast; ++A)
    Title += WordRec(A, {0x4141});
  Title += WordRec(FwTitleLast, {0x0041});
  const std::string Text = Title +
                           ":020000020010ec\r\n"    // segment 0x0010: base 0x100
                           ":03010000341205B1\r\n"  // bytes 0x200..0x202: word 0x0100 and half of 0x0101
                           "\r\n" +
                           Rec(0x04, 0, {0x00, 0x00}) +  // linear base 0
                           Rec(0x00, 0x0203, {0x27}) +   // the other half of word 0x0101
                           WordRec(0x1FFF, {0x3FFF}) + Eof;
  TFwImage Image{};
  THexError Error;
  ASSERT_TRUE(ParseImageHex(Text, "x.hex", Image, Error)) << Error.What();
  EXPECT_EQ(Image[0x0100], 0x1234);
  EXPECT_EQ(Image[0x0101], 0x2705);
  EXPECT_EQ(Image[0x0102], FwEmptyWord);
  EXPECT_EQ(Image[0x1FFF], 0x3FFF);
  EXPECT_EQ(ImageTitle(Image), std::string(FwTitleMax - 1, 'A'));
}

// Refused files: each names the file, the line and, where a record names
// one, the word address.

struct TBadFile {
  const char *Name;
  std::string Text;
  int Line;
  long Address; // -1: the message names no address
  const char *Says;
};

// A valid file of four lines; the cases below break one thing in it.
//   1 title "Hi"   2 words 0x0100..0x0107   3 words 0x0108..0x010F   4 end
const std::string Line2 = WordRec(0x0100, {0x2EFD, 0x2EF9, 0x1F8B, 0x26FD, 0x0001, 0x0002, 0x0003, 0x0004});
const std::string Line3 = WordRec(0x0108, {0x0010, 0x0020, 0x0030, 0x0040, 0x0050, 0x0060, 0x0070, 0x0080});

std::string Replace(std::string S, std::size_t Pos, std::size_t Len, const std::string &With) {
  return S.replace(Pos, Len, With);
}

std::string UnterminatedTitle() {
  std::string S;
  for (unsigned A = FwTitleFirst; A <= FwTitleLast; A += 8)
    S += WordRec(A, {0x4241, 0x4443, 0x4645, 0x4847, 0x4A49, 0x4C4B, 0x4E4D, 0x504F});
  return S;
}

const TBadFile BadFiles[] = {
    {"BadHexDigitInData", TitleHi + Line2 + Replace(Line3, 12, 1, "G") + Eof, 3, 0x0108, "bad hex digit 'G' in column 13"},
    {"BadHexDigitInCount", TitleHi + ":1X" + Line2.substr(3) + Line3 + Eof, 2, -1, "bad hex digit 'X'"},
    {"ShortRecord", TitleHi + Line2 + Line3.substr(0, 35) + "\n" + Eof, 3, 0x0108, "too short"},
    {"ShortHeader", TitleHi + ":1002\n" + Line3 + Eof, 2, -1, "too short"},
    {"LongRecord", TitleHi + Replace(Line2, 43, 0, "00") + Line3 + Eof, 2, 0x0100, "longer than its byte count"},
    {"BadChecksum", TitleHi + Line2 + Replace(Line3, 41, 2, "00") + Eof, 3, 0x0108, "checksum mismatch"},
    {"NoColon", TitleHi + Line2.substr(1) + Line3 + Eof, 2, -1, "does not start with ':'"},
    {"UnknownRecordType", TitleHi + Line2 + Rec(0x06, 0x0210, {0x00, 0x00}) + Eof, 3, 0x0108, "unknown record type 0x06"},
    {"ExtendedAddressOneByte", TitleHi + Rec(0x04, 0, {0x00}) + Line3 + Eof, 2, -1, "instead of 2"},
    {"EofWithData", TitleHi + Line2 + Line3 + Rec(0x01, 0, {0x00}), 4, -1, "end-of-file record with data"},
    {"DataBelowTitle", WordRec(0x00BF, {0x0000, 0x6948}) + WordRec(0x00C1, {0}) + Eof, 1, 0x00BF, "outside the image"},
    {"DataAboveReserved", TitleHi + Line2 + WordRec(0x20FE, {0xFFFF, 0x1234, 0x5678, 0x9ABC}) + Eof, 3, 0x2100, "outside the image"},
    {"DataAboveThroughLinearBase", TitleHi + Line2 + Rec(0x04, 0, {0x00, 0x01}) + Line3 + Eof, 4, 0x8108, "outside the image"},
    {"ProgramWord0x4000", TitleHi + WordRec(0x0100, {0x2EFD, 0x2EF9, 0x1F8B, 0x26FD, 0x4000}) + Eof, 2, 0x0104, "0x4000"},
    {"ProgramWord0xFFFE", TitleHi + Line2 + WordRec(0x010F, {0xFFFE}) + Eof, 3, 0x010F, "0xFFFE"},
    {"HalfAProgramWord", TitleHi + Line2 + Rec(0x00, 0x0400, {0x05}) + Eof, 3, 0x0200, "0xFF05"},
    {"TitleWithoutZeroByte", UnterminatedTitle() + Line2 + Eof, 8, 0x00FF, "title not terminated"},
    {"NoTitleAtAll", Line2 + Line3 + Eof, 3, 0x00FF, "title not terminated"},
    {"MissingEof", TitleHi + Line2 + Line3, 3, -1, "no end-of-file record"},
    {"TextAfterEof", TitleHi + Line2 + Eof + Line3, 4, -1, "after the end-of-file record"},
    {"EmptyFile", "", 1, -1, "the file holds no record"},
    {"OnlyBlankLines", "\n \r\n\t\n", 1, -1, "the file holds no record"},
};

void PrintTo(const TBadFile &Case, std::ostream *Os) { *Os << Case.Name; }

class BadFileCases : public testing::TestWithParam<TBadFile> {};

TEST_P(BadFileCases, RefusedNamingFileLineAndAddress) {
  const TBadFile &Case = GetParam();
  TFwImage Image = TFwImage::Blank();
  Image[0x0100] = 0x1234;
  const TFwImage Before = Image;
  THexError Error;
  ASSERT_FALSE(ParseImageHex(Case.Text, "firmware/bad.hex", Image, Error)) << Case.Text;
  EXPECT_EQ(Error.File, "firmware/bad.hex");
  EXPECT_EQ(Error.Line, Case.Line) << Error.What();
  EXPECT_EQ(Error.Address, Case.Address) << Error.What();
  const std::string What = Error.What();
  EXPECT_EQ(What.rfind("firmware/bad.hex:" + std::to_string(Case.Line) + ": ", 0), 0u) << What;
  if (Case.Address >= 0) {
    char Addr[32];
    std::snprintf(Addr, sizeof Addr, ": address 0x%04lX: ", Case.Address);
    EXPECT_NE(What.find(Addr), std::string::npos) << What;
  } else {
    EXPECT_EQ(What.find(": address 0x"), std::string::npos) << What;
  }
  EXPECT_NE(What.find(Case.Says), std::string::npos) << What;
  EXPECT_EQ(FirstDifference(Image, Before), -1) << "a refused file changed the image";
}

INSTANTIATE_TEST_SUITE_P(Refused, BadFileCases, testing::ValuesIn(BadFiles),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST(ParseImageHex, BaseFileOfTheRefusedCasesIsAccepted) {
  TFwImage Image{};
  THexError Error;
  EXPECT_TRUE(ParseImageHex(TitleHi + Line2 + Line3 + Eof, "x.hex", Image, Error)) << Error.What();
}

TEST(THexError, WhatLeavesOutWhatIsUnknown) {
  EXPECT_EQ((THexError{"firmware/x.hex", 12, 0x0100, "checksum mismatch"}).What(),
            "firmware/x.hex:12: address 0x0100: checksum mismatch");
  EXPECT_EQ((THexError{"x.hex", 3, -1, "no end-of-file record"}).What(),
            "x.hex:3: no end-of-file record");
  EXPECT_EQ((THexError{"x.hex", 0, -1, "no end-of-file record"}).What(),
            "x.hex: no end-of-file record");
}

// The release of this version: generator, committed file and built-in table.

const std::string ReleaseFile = XEDO_SOURCE_DIR "/firmware/korvanelle-server-1.1.3a.hex";

TEST(Release, CommittedFileIsTheGeneratorsOutputByteForByte) {
  const std::string Committed = ReadFile(ReleaseFile);
  ASSERT_FALSE(Committed.empty()) << ReleaseFile;
  EXPECT_TRUE(Committed == ImageToHex(MakeReleaseImage()))
      << "the release file differs from mkrelease's output; remake it with mkrelease";
}

TEST(Release, CommittedFileReadsToTheGeneratedImage) {
  TFwImage Image{};
  THexError Error;
  ASSERT_TRUE(ParseImageHex(ReadFile(ReleaseFile), ReleaseFile, Image, Error)) << Error.What();
  EXPECT_EQ(FirstDifference(Image, MakeReleaseImage()), -1);
}

TEST(Release, BuiltInTableIsTheGeneratedImage) {
  EXPECT_EQ(FirstDifference(FwImage, MakeReleaseImage()), -1);
}

} // namespace
