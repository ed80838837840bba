// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The reason line: why an update failed or why no server was found, in one
// short line, in each language of the window (English, Nederlands, Deutsch,
// in the order of the language table). The window shows it below the step
// text of the error and "not found" pages; a command-line program can take
// the English line. Plain C++, no widgets: a failure in, UTF-8 text out.
#pragma once

#include "reasons.h"

#include <cstdint>
#include <string>

// Languages the reason line is written in; any other index gets English.
constexpr std::uint8_t ReasonLangCount = 3;

// The line for Failure in language LangIdx (0 English, 1 Nederlands,
// 2 Deutsch). Empty for TReason::None. Texts from the system (its message,
// a group or program name, a device name) have control characters replaced
// by spaces; a long list of ports tried is cut to its first few names and a
// count of the rest.
std::string ReasonText(const TFailure &Failure, std::uint8_t LangIdx = 0);

// What to do about a failure for Reason, in one short sentence without a
// full stop, in language LangIdx: the fix that goes with the reason line
// (an update station shows both). Programming: the failure came once
// programming had begun, which for TReason::None (an update stopped) says
// that the server must be updated again; otherwise empty for None.
std::string ReasonFixText(TReason Reason, bool Programming, std::uint8_t LangIdx = 0);

// A text from the system on one line: control characters become spaces.
std::string OneLine(const std::string &Text);

// What is said of a port that could not be opened (TReason::PortFailed),
// here and in xedo-update's sentences alike.
enum class TPortFailedAs : std::uint8_t {
  SystemWords, // the system's message says what (a device server's address too)
  Gone,        // the device went away
  Missing,     // a device name that leads nowhere: the adapter is most likely out
  Console,     // the system's console, which is never opened
  NotSerial,   // a file, a directory or a device of another kind
  NoPortFound, // a scan of several ports none of which could be opened, the
               // first missing or the console (nothing failed more usefully):
               // this computer has no serial port to try
};
TPortFailedAs PortFailedAs(const TFailure &Failure);
