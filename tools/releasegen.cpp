// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "releasegen.h"

#include <cstdint>
#include <iterator>
#include <string_view>

namespace {

constexpr std::string_view ReleaseTitle = "Update Korvanelle server v1.1.3a";
// The release file must carry the title's terminating zero.
static_assert(ReleaseTitle.size() < FwTitleMax);

// The start-up code at the reset address.
constexpr std::uint16_t ResetCode[] = {0x2EFD, 0x2EF9, 0x1F8B, 0x26FD};

// The program ranges: first word, last word (the end of a 4-word block), and
// how many of the last words are fill.
struct TCodeRange {
  std::uint16_t First;
  std::uint16_t Last;
  unsigned Fill;
};
constexpr TCodeRange CodeRanges[] = {
    {0x0100, 0x074B, 2},
    {0x0800, 0x0F17, 3},
    {0x1800, 0x1867, 1},
    {0x1900, 0x1C9F, 2},
};

constexpr std::uint16_t FillWord = 0x3FFF;

// The code words: a linear congruential generator with a fixed seed, its
// upper bits cut to 14; the fill word is drawn again, so that the fill at a
// range's end stays recognisable.
class TCodeWords {
public:
  std::uint16_t Next() {
    std::uint16_t W;
    do {
      State = State * 1664525u + 1013904223u;
      W = static_cast<std::uint16_t>((State >> 16) & FwMaxProgWord);
    } while (W == FillWord);
    return W;
  }

private:
  std::uint32_t State = 0x4B11133A;
};

} // namespace

TFwImage MakeReleaseImage() {
  TFwImage Image;
  Image.Words.fill(FwEmptyWord);

  // Title: two characters a word, low byte first, zeros after it. Written
  // here rather than through TFwImage::SetTitle, which lives beside the
  // built-in table that this generator exists to make.
  for (unsigned A = FwTitleFirst; A <= FwTitleLast; ++A)
    Image[A] = 0;
  for (std::size_t I = 0; I < ReleaseTitle.size(); ++I) {
    const unsigned A = FwTitleFirst + static_cast<unsigned>(I / 2);
    const auto B = static_cast<std::uint8_t>(ReleaseTitle[I]);
    Image[A] = static_cast<std::uint16_t>(Image[A] | (I % 2 == 0 ? B : B << 8));
  }

  TCodeWords Code;
  for (const TCodeRange &R : CodeRanges) {
    const unsigned CodeLast = R.Last - R.Fill;
    for (unsigned A = R.First; A <= CodeLast; ++A)
      Image[A] = Code.Next();
    for (unsigned A = CodeLast + 1; A <= R.Last; ++A)
      Image[A] = FillWord;
  }
  for (unsigned I = 0; I < std::size(ResetCode); ++I)
    Image[FwProgFirst + I] = ResetCode[I];
  return Image;
}
