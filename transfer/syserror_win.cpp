// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The system's words for a GetLastError() code: FormatMessage's, in the
// user's default language, as Qt Serial Port words the errors it reports.
#include "syserror.h"

#include <windows.h>

std::string SystemErrorText(int Code) {
  wchar_t *Text = nullptr;
  DWORD Len = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, static_cast<DWORD>(Code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                               reinterpret_cast<wchar_t *>(&Text), 0, nullptr);
  if (Len == 0 || !Text) {
    if (Text)
      ::LocalFree(Text);
    return {};
  }
  if (Len >= 2 && Text[Len - 2] == L'\r' && Text[Len - 1] == L'\n')
    Len -= 2;
  std::string Words;
  const int Size = ::WideCharToMultiByte(CP_UTF8, 0, Text, static_cast<int>(Len), nullptr, 0, nullptr, nullptr);
  if (Size > 0) {
    Words.resize(static_cast<std::size_t>(Size));
    ::WideCharToMultiByte(CP_UTF8, 0, Text, static_cast<int>(Len), Words.data(), Size, nullptr, nullptr);
  }
  ::LocalFree(Text);
  return Words;
}
