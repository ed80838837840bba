// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The firmware image carried inside the program: one table of 16-bit words
// indexed by server word address, from 0x00C0 to 0x20FF.
//   0x00C0..0x00FF  the image title, two ANSI characters a word, low byte first
//   0x0100..0x1FFF  server program memory: 14-bit words, 0xFFFF = no data
//   0x2000..0x20FF  all 0xFFFF, never read
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::uint16_t FwFirstAddr = 0x00C0;
constexpr std::uint16_t FwLastAddr = 0x20FF;
constexpr std::uint16_t FwTitleFirst = 0x00C0;
constexpr std::uint16_t FwTitleLast = 0x00FF;
constexpr std::uint16_t FwProgFirst = 0x0100;
constexpr std::uint16_t FwProgLast = 0x1FFF;
constexpr std::uint16_t FwEmptyWord = 0xFFFF;
constexpr std::uint16_t FwMaxProgWord = 0x3FFF;
constexpr std::size_t FwWordCount = FwLastAddr - FwFirstAddr + 1; // 8256
constexpr std::size_t FwTitleMax = 2 * (FwTitleLast - FwTitleFirst + 1); // 128

struct TFwImage {
  std::array<std::uint16_t, FwWordCount> Words;

  // Word at server address A (FwFirstAddr..FwLastAddr).
  constexpr std::uint16_t operator[](unsigned A) const { return Words[A - FwFirstAddr]; }
  constexpr std::uint16_t &operator[](unsigned A) { return Words[A - FwFirstAddr]; }

  // An image with no program data and an empty title: every program and
  // reserved word 0xFFFF, every title word zero.
  static TFwImage Blank();
  // Stores a title of up to 128 characters in the title words, the rest zero.
  void SetTitle(std::string_view Title);
};

// The release built into this program (generated from the firmware file).
extern const TFwImage FwImage;

// Title of an image: the bytes of the title words, low byte first, up to the
// first zero byte; at most 128 characters, ANSI code page.
std::string ImageTitle(const TFwImage &Image);
// Title of the built-in release; the window shows it as its caption.
std::string ImageTitle();
