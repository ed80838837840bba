// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The texts of the window in every language, and their lookup. The table is
// one byte string in the Windows ANSI code page 1252: 13 NUL-ended entries per
// language, the languages one after another (English, Nederlands, Deutsch).
// Item k of a language block:
//    1 the language's own name        8 text of stConnectPrompt
//    2 caption of NextBut             9 text of stConnecting
//    3 caption of EndBut             10 text of stProgramming
//    4 caption of AdvChk             11 text of stSuccess
//    5 caption of PortTxt            12 text of stClosing (empty)
//    6 auto-scan item of PortCombo   13 text of stNotFound
//    7 text of stError
// Inside an entry a carriage return breaks the line and "&" marks the
// accelerator letter of a caption.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::uint8_t LangItemCount = 13;

// Item numbers inside a language block.
enum TLangItem : std::uint8_t {
  liLangName = 1,     // the language's own name, listed in LangCombo
  liNextCaption = 2,  // caption of NextBut
  liExitCaption = 3,  // caption of EndBut
  liAdvCaption = 4,   // caption of AdvChk
  liPortCaption = 5,  // caption of PortTxt
  liAutoScan = 6,     // first item of PortCombo
  liFirstStep = 7,    // text of step 0 (stError); step s has item liFirstStep + s
};

// The item that holds the text of wizard step Step (0..6).
constexpr std::uint8_t StepText(std::uint8_t Step) { return static_cast<std::uint8_t>(liFirstStep + Step); }

// The built-in table: 1681 bytes, 39 entries, each ended by one NUL.
extern const std::string_view LangTexts;

// Entry LangIdx * 13 + K (counted from 1, in 16 bits) of the table, without
// its NUL; empty when that entry is empty or lies beyond the table.
std::string LangText(std::uint8_t LangIdx, std::uint8_t K);

// Code page 1252 to Unicode: 0x80..0x9F by the code page's own table (the
// five unassigned bytes keep their value), every other byte as Latin-1.
std::u16string Cp1252ToUtf16(std::string_view Text);
std::string Cp1252ToUtf8(std::string_view Text);

// ------------------------------------------------------------ beyond the table
// Words of the program's own that the table has none for, in the table's
// languages, order and code page (the table itself stays as it is): the
// question before an update in progress is stopped, its two answers (with
// "&" before the accelerator letter), and the notice printed when a signal
// asks the program to end while the server is being reprogrammed.
enum TGuardItem : std::uint8_t {
  giStopQuestion,
  giYes,
  giNo,
  giSignalWait,
  GuardItemCount,
};

// Item of language LangIdx; empty for a language or item beyond these texts.
std::string GuardText(std::uint8_t LangIdx, TGuardItem Item);

// Words of the window's own beyond the table (UTF-8), in the table's three
// languages; another language index gets English.
enum class TOwnText : std::uint8_t {
  otProgress, // what the progress bar is called for screen readers
};
std::string OwnText(TOwnText Item, std::uint8_t LangIdx);
