// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// One record of the history of updates: its fields, the line written from
// them and the line read back. Plain C++, the one record type of every
// program: the wizard and xedo-update (history.h appends it to the file over
// Qt) and the web page (over IndexedDB) write the same line with the same
// keys, made in one place from the update's outcome (session/record.h).
//
// A line is one JSON object without a line break. Every key is always there,
// the keys sorted, null where nothing is known:
//   block         "0x01A0": the block address where the update failed
//   duration_ms   from the start of connecting to the update's end
//   firmware      the firmware's title
//   host          the computer's name (the web page: the browser's)
//   identity      the server's identity bytes, escaped (identity.h)
//   image_sha256  SHA-256 of the image sent (lower-case hex)
//   outcome       "updated", "error", "not-found"
//   phase         where the update failed (PhaseName())
//   port          the server's port; null for a scan that found none
//   position      the unit's position on an update station (its port's
//                 place); null elsewhere
//   program       "progXEDO", "xedo-update", "progXEDO-web"
//   reason        ReasonName(), or "interrupted"
//   signed        true for a release file signed by a release key
//   signer        the key that signed it
//   source        "built-in" or the release file's name
//   station       the update station's name; null elsewhere
//   time          when the update ended, UTC with milliseconds
//   version       the program's version
// Lines written before the station's keys existed read back with them null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct THistoryRecord {
  std::string Time;           // "2024-05-01T12:30:05.250Z" (HistoryTimeText); empty: written as ""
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
  std::string Station;        // empty: null
  std::string Position;       // empty: null
};

// Text fields are UTF-8 (bytes that are not are written as U+FFFD). The line
// has no line break; the keys are sorted.
std::string HistoryLine(const THistoryRecord &Record);

// The longest line read back; a record is a few hundred bytes.
constexpr std::size_t MaxHistoryLineBytes = 64 * 1024;

// Reads a line back: any JSON object whose known keys have the types the
// writer gives them (other keys are skipped, nested at most a few levels).
// False with Error saying what is wrong; Record is then unchanged.
bool ReadHistoryLine(std::string_view Line, THistoryRecord &Record, std::string &Error);

// The time of a record from milliseconds since 1970-01-01 UTC:
// "2024-05-01T12:30:05.250Z".
std::string HistoryTimeText(std::int64_t UnixMs);
