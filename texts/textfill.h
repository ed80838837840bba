// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Patterns with %-letters, filled from a list of letters and their texts:
// the one filler of the words beyond the language table (the web page's,
// the station's): "%" and a capital letter. A letter not given is left
// out; any other "%" stays as it is ("45%").
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

using TTextFill = std::initializer_list<std::pair<char, std::string>>;

std::string FillPattern(const char *Pattern, TTextFill Fill);
