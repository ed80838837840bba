// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The view's words (viewtexts.h): one row per item, the languages in the
// table's order.
#include "viewtexts.h"

#include <array>

namespace {

constexpr std::size_t Langs = 3;
using TRow = std::array<const char *, Langs>;

constexpr TRow Rows[] = {
    // ServerFound
    {"Server found: XEDOSERV %I", "Server gevonden: XEDOSERV %I", "Server gefunden: XEDOSERV %I"},
    // TimeLeft
    {"About %T left", "Nog ongeveer %T", "Noch etwa %T"},
    // Percent
    {"%N%", "%N%", "%N %"},
};
// Ties the number of rows to the enum; their order is not checked.
static_assert(std::size(Rows) == static_cast<std::size_t>(TViewText::Count_));

} // namespace

// Copies Pattern in one pass. With N as "45", "%N%" becomes "45%": the first "%" takes the N with
// it, the last has nothing after it and is copied.
std::string FillText(const char *Pattern, TTextFill Fill) {
  std::string Result;
  for (const char *C = Pattern; *C; ++C) {
    // Any character after "%" counts as a letter, so a literal "%" can stand only at the end of a
    // pattern.
    if (C[0] != '%' || !C[1]) {
      Result += *C;
      continue;
    }
    // Steps over the letter too, so a letter without a text leaves no trace.
    const char Letter = *++C;
    for (const auto &[L, Text] : Fill)
      if (L == Letter) {
        // The text goes straight to Result and is not scanned again, so a "%" inside it stays.
        Result += Text;
        break;
      }
  }
  return Result;
}

std::string ViewText(TViewText Item, std::uint8_t LangIdx, TTextFill Fill) {
  const auto Row = static_cast<std::size_t>(Item);
  if (Row >= std::size(Rows))
    return {};
  return FillText(Rows[Row][LangIdx < Langs ? LangIdx : 0], Fill);
}
