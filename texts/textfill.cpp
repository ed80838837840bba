// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Filling a pattern's %-letters (see textfill.h).
#include "textfill.h"

std::string FillPattern(const char *Pattern, TTextFill Fill) {
  std::string Result;
  for (const char *C = Pattern; *C; ++C) {
    if (C[0] != '%' || C[1] < 'A' || C[1] > 'Z') {
      Result += *C;
      continue;
    }
    const char Letter = *++C;
    for (const auto &[L, Text] : Fill)
      if (L == Letter) {
        Result += Text;
        break;
      }
  }
  return Result;
}
