// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The update station's own words beyond the language table, in the table's
// three languages and order (English, Nederlands, Deutsch; any other index
// gets English), UTF-8: what each port's tile says, the counts, the release
// in use, saving the shift, and why the station stopped by itself.
//
// A pattern's %-letters are filled by StationText's arguments: %N a name or
// a number, %T a time or a title, %I an identity, %P a port or a position,
// %F a file, %S a signer, %D a detail.
#pragma once

#include "viewtexts.h"

#include <cstdint>
#include <string>

enum class TStationText : std::uint8_t {
  Title,          // the window's caption: %N the station's name
  Language,       // the language choice
  // The release in use.
  ReleaseBuiltIn, // %T its title
  ReleaseFile,    // %T its title, %F the file, %S the signer
  // A tile: its state in words (never its colour alone), then what it shows.
  Waiting,        // waiting for a server
  WaitingHint,    // what the operator does
  Updating,       // reprogramming
  Starting,       // before the first block is confirmed
  KeepConnected,  // while reprogramming
  Updated,        // done
  Server,         // %I the server's identity
  TakeAway,       // after a unit ended, updated or failed
  Failed,
  Interrupted,    // why: the update was stopped before its end
  FailedFix,      // the station's way to try a unit again
  PortProblem,    // the port itself cannot be used
  PortRetry,      // what the station does about it
  Stopped,
  StoppedHint,
  // The counts since the station started.
  CountUpdated,   // %N
  CountFailed,    // %N
  CountTime,      // %T the time per unit updated
  CountNoTime,    // before the first unit
  Since,          // %T the start, local time
  // The shift.
  SaveShift,      // the button
  SaveTitle,      // the file dialog's caption
  FilterJson,
  FilterCsv,
  Saved,          // %F
  SaveFailed,     // %F, %D why
  // Stopping.
  RecordsFailed,  // %D why: no unit is updated any more
  CannotStart,    // the caption of the message box when the station file is refused
  Count_,
};

constexpr std::uint8_t StationLangCount = 3;

// A reason in a few words, for the counts of failures by reason: Name is
// the reason's name as the history keeps it (ReasonName(), "interrupted");
// an unknown name is shown as it is.
std::string StationReasonWords(const std::string &Name, std::uint8_t LangIdx);

// Item of language LangIdx with its %-letters filled, e.g.
//   StationText(TStationText::Server, 2, {{'I', "SIM-0001"}})
std::string StationText(TStationText Item, std::uint8_t LangIdx, TTextFill Fill = {});
