// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Byte strings of the link: the reply buffer and received chunks (at most 255
// bytes, like the line hands them over) and the update queue (unbounded, eaten
// from its front).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// A length-prefixed byte string of at most 255 bytes. Anything longer is cut
// at 255 bytes, exactly as a read of the line is cut before the engine sees it.
class TShortStr {
public:
  static constexpr std::size_t MaxLen = 255;

  TShortStr() = default;
  TShortStr(std::initializer_list<std::uint8_t> Bytes);
  static TShortStr From(const void *Data, std::size_t Count);
  static TShortStr From(std::string_view Bytes) { return From(Bytes.data(), Bytes.size()); }

  std::size_t Length() const { return Len; }
  bool Empty() const { return Len == 0; }
  // 0-based access: the first byte is [0] (the length is kept apart).
  std::uint8_t operator[](std::size_t I) const { return Buf[I]; }
  std::uint8_t &operator[](std::size_t I) { return Buf[I]; }
  const std::uint8_t *Data() const { return Buf.data(); }
  // Appends one byte; a full string stays as it is.
  void Append(std::uint8_t B);
  void Clear() { Len = 0; }
  // True when the string is exactly the one byte B.
  bool Is(std::uint8_t B) const { return Len == 1 && Buf[0] == B; }
  std::string ToString() const { return std::string(reinterpret_cast<const char *>(Buf.data()), Len); }

  friend bool operator==(const TShortStr &A, const TShortStr &B) { return A.ToString() == B.ToString(); }

private:
  std::uint8_t Len = 0;
  std::array<std::uint8_t, MaxLen> Buf{};
};

// The update queue: appended to while it is built, then consumed from the
// front. Removing bytes from the front only moves a start offset, so taking a
// command off a 28 KB queue costs the same as taking it off a short one.
class TByteQueue {
public:
  void Append(std::string_view Bytes) { Buf.append(Bytes); }
  void Append(std::uint8_t B) { Buf.push_back(static_cast<char>(B)); }
  std::size_t Size() const { return Buf.size() - Head; }
  bool Empty() const { return Size() == 0; }
  // 0-based from the front: At(0) is the next byte to send.
  std::uint8_t At(std::size_t I) const { return static_cast<std::uint8_t>(Buf[Head + I]); }
  std::uint8_t Front() const { return At(0); }
  // Removes up to Count bytes from the front.
  void Remove(std::size_t Count);
  void Clear();
  std::string ToString() const { return Buf.substr(Head); }
  // How many bytes have been removed from the front since the last Clear.
  std::size_t Consumed() const { return Head; }

private:
  std::string Buf;
  std::size_t Head = 0;
};
