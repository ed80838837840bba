// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The command line of xedo-update: its options, its usage text and its exit
// codes.
#pragma once

#include <string>
#include <vector>

// Exit codes.
enum : int {
  ExitUpdated = 0,     // every server updated
  ExitFailed = 1,      // an update failed while programming (on any port)
  ExitNotUpdated = 2,  // otherwise, some port was not updated (nothing answered,
                       // wrong device, port unusable, stopped before programming)
  ExitUsage = 64,      // a usage error, or a firmware file that fails its check
                       // (its signature included); with --station, a station
                       // that cannot start
};

struct TCliOptions {
  enum class TMode { Update, List, Info, History, Help, Version };
  TMode Mode = TMode::Update;
  bool Json = false;
  bool Quiet = false;
  bool RequireSigned = false;     // --require-signed: refuse a file not signed by a known key
  std::string Firmware;           // --firmware FILE; empty: the built-in release
  std::vector<std::string> Ports; // empty: scan like the wizard
  bool NoHistory = false;         // --no-history: this run writes no history
  std::string Since;              // --since DATE (with --history); empty: all
  std::string Station;            // --station FILE: run as an update station; empty: not
};

// Reads the arguments after the program name. On a usage error returns false
// with Error saying what is wrong.
bool ParseCliOptions(const std::vector<std::string> &Args, TCliOptions &Options, std::string &Error);

extern const char CliUsage[];
