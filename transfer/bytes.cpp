// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

#include "bytes.h"

#include <algorithm>

TShortStr::TShortStr(std::initializer_list<std::uint8_t> Bytes) {
  for (std::uint8_t B : Bytes)
    Append(B);
}

TShortStr TShortStr::From(const void *Data, std::size_t Count) {
  TShortStr S;
  S.Len = static_cast<std::uint8_t>(std::min(Count, MaxLen));
  if (S.Len > 0)
    std::copy_n(static_cast<const std::uint8_t *>(Data), S.Len, S.Buf.begin());
  return S;
}

void TShortStr::Append(std::uint8_t B) {
  if (Len < MaxLen)
    Buf[Len++] = B;
}

void TByteQueue::Remove(std::size_t Count) { Head += std::min(Count, Size()); }

void TByteQueue::Clear() {
  Buf.clear();
  Head = 0;
}
