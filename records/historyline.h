// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// One record of the history of updates as its line holds it: the fields,
// the line written from them and the line read back. Plain C++, so that the
// programs (history.h, over Qt) and the web page (over IndexedDB) write the
// same line with the same keys.
//
// A line is one JSON object without a line break. Every key is always there,
// in this order (the keys sorted), null where nothing is known:
//   block         "0x01A0": the block address where the update failed
//   duration_ms   from the start of connecting to the update's end
//   firmware      the firmware's title
//   host          the computer's name (the web page: the browser's)
//   identity      the server's identity bytes, escaped (identity.h)
//   image_sha256  SHA-256 of the image sent (lower-case hex)
//   outcome       "updated", "error", "not-found"
//   phase         where the update failed (PhaseName())
//   port          the server's port; null for a scan that found none
//   program       "progXEDO", "xedo-update", "progXEDO-web"
//   reason        ReasonName(), or "interrupted"
//   signed        true for a release file signed by a release key
//   signer        the key that signed it
//   source        "built-in" or the release file's name
//   time          when the update ended, UTC with milliseconds
//   version       the program's version
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct THistoryFields {
  std::string Time;           // "2024-05-01T12:30:05.250Z"; empty: written as ""
  std::string Program;
  std::string Version;
  std::string Host;           // empty: null
  std::string Port;           // empty: null
  std::string Identity;       // raw bytes (written escaped); empty: null
  std::string Firmware;
  std::string Source;
  std::string ImageSha256;    // empty: null
  std::string Outcome;
  std::string Reason;
  std::string Phase;          // empty: null
  int Block = -1;             // -1: null
  long long DurationMs = -1;  // -1: null
  std::optional<bool> Signed; // unset: null
  std::string Signer;         // empty: null
};

// Text fields are UTF-8. The line has no line break; the keys are sorted.
std::string HistoryLine(const THistoryFields &Fields);

// The longest line read back; a record is a few hundred bytes.
constexpr std::size_t MaxHistoryLineBytes = 64 * 1024;

// Reads a line back: any JSON object whose known keys have the types the
// writer gives them (other keys are skipped). False with Error saying what
// is wrong; Fields is then unchanged.
bool ReadHistoryLine(std::string_view Line, THistoryFields &Fields, std::string &Error);

// The time of a record from milliseconds since 1970-01-01 UTC:
// "2024-05-01T12:30:05.250Z".
std::string HistoryTimeText(std::int64_t UnixMs);

// Appends Text to Out as a JSON string, quoted: '"' and '\' escaped, the
// control characters as \b \f \n \r \t or \u00XX, everything else as it is
// (the bytes of UTF-8 unchanged).
void AppendJsonString(std::string &Out, std::string_view Text);
