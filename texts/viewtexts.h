// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The words of an update's view beyond the language table, the same in the
// window, on the web page and on an update station: the server found, the
// percentage and the time left, in the table's three languages and order
// (English, Nederlands, Deutsch; any other index gets English), UTF-8. The
// session (session/view.h) fills them in; the front ends only show them.
//
// A pattern's %-letters are filled by the arguments: %I an identity, %T a
// duration, %N a number.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

enum class TViewText : std::uint8_t {
  ServerFound, // %I: the identity after "XEDOSERV", escaped
  TimeLeft,    // %T: the time left
  Percent,     // %N: the share of the update done
  Count_,
};

// A letter and the text that stands for it in a pattern.
using TTextFill = std::initializer_list<std::pair<char, std::string>>;

// Item of language LangIdx with its %-letters filled.
std::string ViewText(TViewText Item, std::uint8_t LangIdx, TTextFill Fill = {});

// Pattern with each %-letter replaced by its text in Fill (a letter not
// given is left out; a "%" at the end stays).
std::string FillText(const char *Pattern, TTextFill Fill);
