// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The firmware image table: reading its title, and the layout of the release
// built into the program.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fwimage.h"

namespace {

// An image whose title words are Words (from 0x00C0 on), zero after them, and
// whose program region starts with non-zero bytes, so that a title read which
// runs past its 64 words shows.
TFwImage WithTitleWords(const std::vector<std::uint16_t> &Words) {
  TFwImage Image = TFwImage::Blank();
  for (std::size_t I = 0; I < Words.size(); ++I)
    Image[FwTitleFirst + static_cast<unsigned>(I)] = Words[I];
  Image[FwProgFirst] = 0x2EFD;
  return Image;
}

// Title words for Text, two characters a word, low byte first.
std::vector<std::uint16_t> TitleWords(const std::string &Text) {
  std::vector<std::uint16_t> Words((Text.size() + 1) / 2, 0);
  for (std::size_t I = 0; I < Text.size(); ++I)
    Words[I / 2] |= static_cast<std::uint16_t>(static_cast<std::uint8_t>(Text[I]) << (I % 2 ? 8 : 0));
  return Words;
}

// 128 characters, no two neighbours alike, including bytes above 0x7F (the
// title is ANSI, not ASCII).
std::string LongTitle(std::size_t Length) {
  std::string S;
  for (std::size_t I = 0; I < Length; ++I)
    S.push_back(static_cast<char>(0x21 + (I * 37) % 0xDE));
  return S;
}

struct TTitleCase {
  const char *Name;
  std::vector<std::uint16_t> Words;
  std::string Expected;
};

void PrintTo(const TTitleCase &Case, std::ostream *Os) { *Os << Case.Name; }

class ImageTitleCases : public testing::TestWithParam<TTitleCase> {};

TEST_P(ImageTitleCases, ReadsUpToTheFirstZeroByte) {
  EXPECT_EQ(ImageTitle(WithTitleWords(GetParam().Words)), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, ImageTitleCases,
    testing::Values(
        TTitleCase{"Empty", {}, ""},
        // A zero low byte ends the title even when its high byte is not zero.
        TTitleCase{"ZeroLowByteFirst", {0x4100, 0x4242}, ""},
        // Odd length: the last word's high byte is zero, its low byte still counts.
        TTitleCase{"OddLength", {0x6261, 0x0063, 0x4444}, "abc"},
        // Even length: the title ends at the next word's zero low byte.
        TTitleCase{"EvenLength", {0x6261, 0x4100}, "ab"},
        TTitleCase{"HighAnsiBytes", {0xE4C4, 0x00DF}, "\xC4\xE4\xDF"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(ImageTitle, HundredTwentyEightCharactersFillAllWordsAndComeBackWhole) {
  const std::string Title = LongTitle(FwTitleMax);
  const TFwImage Image = WithTitleWords(TitleWords(Title));
  for (unsigned A = FwTitleFirst; A <= FwTitleLast; ++A) {
    ASSERT_NE(Image[A] & 0x00FF, 0) << A;
    ASSERT_NE(Image[A] & 0xFF00, 0) << A;
  }
  const std::string Read = ImageTitle(Image);
  EXPECT_EQ(Read.size(), FwTitleMax);
  EXPECT_EQ(Read, Title);
}

TEST(ImageTitle, OddLengthEndsInTheLastWordsLowByte) {
  const std::string Title = LongTitle(FwTitleMax - 1);
  const TFwImage Image = WithTitleWords(TitleWords(Title));
  EXPECT_EQ(Image[FwTitleLast] & 0xFF00, 0);
  EXPECT_EQ(ImageTitle(Image), Title);
}

TEST(SetTitle, StoresWhatImageTitleReadsAndCutsAt128) {
  TFwImage Image = TFwImage::Blank();
  Image.SetTitle(LongTitle(FwTitleMax + 7));
  EXPECT_EQ(ImageTitle(Image), LongTitle(FwTitleMax));
  // A shorter title afterwards leaves no trace of the longer one.
  Image.SetTitle("abc");
  EXPECT_EQ(ImageTitle(Image), "abc");
  EXPECT_EQ(Image[FwTitleFirst + 1], 0x0063);
  for (unsigned A = FwTitleFirst + 2; A <= FwTitleLast; ++A)
    EXPECT_EQ(Image[A], 0) << A;
}

// The built-in release, as this version ships it.

struct TRange {
  unsigned First, Last;
};
constexpr TRange ReleaseRanges[] = {
    {0x0100, 0x074B}, {0x0800, 0x0F17}, {0x1800, 0x1867}, {0x1900, 0x1C9F}};

bool InReleaseRange(unsigned A) {
  for (const TRange &R : ReleaseRanges)
    if (A >= R.First && A <= R.Last)
      return true;
  return false;
}

TEST(BuiltInRelease, TitleIsTheReleaseNameWithZerosAfterIt) {
  EXPECT_EQ(ImageTitle(), "Update Korvanelle server v1.1.3a");
  // 32 characters fill 0x00C0..0x00CF; every word after them is zero.
  for (unsigned A = 0x00D0; A <= FwTitleLast; ++A)
    EXPECT_EQ(FwImage[A], 0) << std::hex << A;
}

TEST(BuiltInRelease, ProgramWordsExactlyInItsRangesAnd14Bit) {
  for (unsigned A = FwProgFirst; A <= FwProgLast; ++A) {
    if (InReleaseRange(A))
      ASSERT_LE(FwImage[A], FwMaxProgWord) << std::hex << A;
    else
      ASSERT_EQ(FwImage[A], FwEmptyWord) << std::hex << A;
  }
}

TEST(BuiltInRelease, StartsWithTheResetCode) {
  EXPECT_EQ(FwImage[0x0100], 0x2EFD);
  EXPECT_EQ(FwImage[0x0101], 0x2EF9);
  EXPECT_EQ(FwImage[0x0102], 0x1F8B);
  EXPECT_EQ(FwImage[0x0103], 0x26FD);
}

TEST(BuiltInRelease, EachRangesCodeEndsWithOneToThreeFillWords) {
  for (const TRange &R : ReleaseRanges) {
    unsigned Fill = 0;
    while (FwImage[R.Last - Fill] == 0x3FFF)
      ++Fill;
    EXPECT_GE(Fill, 1u) << std::hex << R.Last;
    EXPECT_LE(Fill, 3u) << std::hex << R.Last;
  }
}

TEST(BuiltInRelease, CodeIsVariedData) {
  // The code words are release data, not a pattern: most of them differ.
  std::set<std::uint16_t> Distinct;
  unsigned Words = 0;
  for (unsigned A = FwProgFirst; A <= FwProgLast; ++A)
    if (FwImage[A] != FwEmptyWord) {
      Distinct.insert(FwImage[A]);
      ++Words;
    }
  EXPECT_EQ(Words, 1612u + 1816u + 104u + 928u);
  EXPECT_GT(Distinct.size(), Words * 3 / 4);
}

TEST(BuiltInRelease, Has1115DataBlocksFrom0x1C9CDownTo0x0100) {
  std::vector<unsigned> Blocks;
  for (unsigned Base = FwProgFirst; Base <= FwProgLast; Base += 4)
    for (unsigned A = Base; A < Base + 4; ++A)
      if (FwImage[A] != FwEmptyWord) {
        Blocks.push_back(Base);
        break;
      }
  ASSERT_EQ(Blocks.size(), 1115u); // 403 + 454 + 26 + 232
  EXPECT_EQ(Blocks.front(), 0x0100u);
  EXPECT_EQ(Blocks.back(), 0x1C9Cu);
}

TEST(BuiltInRelease, ReservedWordsAreEmpty) {
  for (unsigned A = FwProgLast + 1; A <= FwLastAddr; ++A)
    EXPECT_EQ(FwImage[A], FwEmptyWord) << std::hex << A;
}

} // namespace
