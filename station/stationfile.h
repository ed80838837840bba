// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The station file: how a supervisor sets up an update station once, in a
// file of its own (NAME.station), which the station reads when it starts and
// the operator cannot change from it. An INI file in the syntax of Qt's
// QSettings (IniFormat): sections in brackets, "key = value" lines, comment
// lines starting with ";" or "#", a value in double quotes keeping its
// spaces. Keys and section names are read without regard to case.
//
//   [station]
//   name = Bench 3, Utrecht       the station's name, in every unit's record
//   record_every_unit = yes       yes: a unit is updated only while its record
//                                 can be written (default no)
//   language = nl                 the window's language at start: en, nl, de
//
//   [release]
//   file = built-in               the built-in release (the default), or the
//                                 path of a release file (Intel HEX), relative
//                                 to the station file's folder; its signature
//                                 FILE.minisig must be by a release key
//
//   [ports]
//   A1 = /dev/ttyUSB0             one line a position: its name on the bench
//   A2 = rfc2217://bench3:4001    and its port, in the order of the tiles
//
// Unlike QSettings, which reads a bad line as nothing and sorts its keys,
// this reader says what is wrong with every bad line (in the compilers' form
// "FILE:LINE: error: ...") and keeps the ports in the file's order, so that
// the tiles stand as the fixtures do. Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Bounds on what a station file may hold.
constexpr std::size_t MaxStationFileBytes = 64 * 1024;
constexpr std::size_t MaxStationLineChars = 1024;
constexpr std::size_t MaxStationPorts = 32;
constexpr std::size_t MaxStationNameChars = 64;
constexpr std::size_t MaxPositionChars = 16;
// At most this many messages are listed; the rest are counted.
constexpr std::size_t MaxStationMessages = 20;

// The key that names the built-in release.
inline constexpr const char *BuiltInRelease = "built-in";

struct TStationPosition {
  std::string Name; // the position on the bench, as the file names it ("A1")
  std::string Port; // the port name, as the programs take it
  int Line = 0;     // where the file gives it
};

struct TStationSetup {
  std::string Path;            // the station file read
  std::string Name;            // the station's name (UTF-8, one line)
  bool RecordEveryUnit = false;
  std::uint8_t Language = 0;   // 0 English, 1 Nederlands, 2 Deutsch
  std::string Release;         // empty: the built-in release; else the release file's path
  int ReleaseLine = 0;         // where the file names it
  std::vector<TStationPosition> Positions;
};

// Reads the text of a station file. Path is used in the messages and to
// find a release file named relative to the file's folder. False when the
// file is not a station file a station may start from: every problem found
// is in Errors, one line each.
bool ParseStationFile(std::string_view Text, const std::string &Path, TStationSetup &Setup,
                      std::vector<std::string> &Errors);

// Reads the station file at Path (a regular file of at most
// MaxStationFileBytes) and parses it.
bool ReadStationFile(const std::string &Path, TStationSetup &Setup, std::vector<std::string> &Errors);

// "FILE:LINE: error: WHAT" (LINE left out when 0).
std::string StationError(const std::string &Path, int Line, const std::string &What);
