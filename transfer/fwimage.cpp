// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "fwimage.h"

TFwImage TFwImage::Blank() {
  TFwImage Image{};
  Image.Words.fill(FwEmptyWord);
  for (unsigned A = FwTitleFirst; A <= FwTitleLast; ++A)
    Image[A] = 0;
  return Image;
}

void TFwImage::SetTitle(std::string_view Title) {
  for (unsigned A = FwTitleFirst; A <= FwTitleLast; ++A)
    (*this)[A] = 0;
  for (std::size_t I = 0; I < Title.size() && I < FwTitleMax; ++I) {
    const unsigned A = FwTitleFirst + static_cast<unsigned>(I / 2);
    const auto B = static_cast<std::uint8_t>(Title[I]);
    (*this)[A] = static_cast<std::uint16_t>((I % 2 == 0) ? ((*this)[A] | B) : ((*this)[A] | (B << 8)));
  }
}

std::string ImageTitle(const TFwImage &Image) {
  std::string Title;
  for (unsigned A = FwTitleFirst; A <= FwTitleLast; ++A) {
    const std::uint8_t Lo = Image[A] & 0xFF;
    if (Lo == 0)
      break;
    Title.push_back(static_cast<char>(Lo));
    const std::uint8_t Hi = Image[A] >> 8;
    if (Hi == 0)
      break;
    Title.push_back(static_cast<char>(Hi));
  }
  return Title;
}

