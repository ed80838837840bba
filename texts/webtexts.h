// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The web page's own words beyond the language table, in the table's three
// languages and order (English, Nederlands, Deutsch; any other index gets
// English), UTF-8: the port chooser and the port names, the release file
// and why one is refused, the history, the line trace, "try it without a
// server", the page for a browser that cannot reach serial ports, and what
// the page says where the wizard would end the program.
//
// A pattern's %-letters are filled by WebText's arguments: %F a file name,
// %T a title or a duration, %S a signer, %K a key id, %C a trusted comment,
// %D a detail, %N a number, %P a port. The words of the update's view
// (the server found, the time left) are viewtexts.h's.
#pragma once

#include "viewtexts.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

enum class TWebText : std::uint8_t {
  // The port.
  ChoosePort,       // the port list's item that opens the browser's own chooser
  NoPortChosen,     // reason line: the chooser was closed without a port
  SerialPortN,      // the name of a port the browser tells nothing of: %N
  SimulatedServer,  // the name of the simulated server's line
  // Try it without a server.
  Demo,             // the button that runs the wizard against it
  DemoNote,         // the line shown while the wizard runs against it
  DemoDone,         // on the first page after a try ended
  // The update.
  Done,             // on the first page after a successful update
  Ended,            // on the first page after Exit
  // The release.
  ReleaseCaption,
  BuiltIn,          // %T: the built-in release's title
  FileVerified,     // %F %T %S %K %C
  ChooseFile,       // what the file choice takes
  UseBuiltIn,       // the button back to the built-in release
  NothingSent,      // after a refusal
  ReleaseRefused,   // reason line: Next after a refusal
  NotSigned,        // %F
  SigMalformed,     // %F %D
  SigUnknownKey,    // %F %K
  SigMismatch,      // %F %K
  SigComment,       // %F
  SigUnreadable,    // %F
  CannotCheck,      // %F
  HexRefused,       // %F %D
  TooLarge,         // %F
  Unreadable,       // %F
  SigOnly,          // %F: a .minisig came without its release file
  // The history and the trace.
  HistoryCaption,
  HistoryEmpty,
  SaveHistory,
  SaveTrace,
  OutcomeUpdated,
  OutcomeError,
  OutcomeNotFound,
  OutcomeInterrupted,
  // A browser that cannot reach serial ports.
  UnsupportedTitle,
  NoWebSerial,
  NotSecure,
  ProgramsToo,      // the programs work too; [...] is the link to them
  DemoStill,
  // The footer.
  ThirdParty,
  Count_,
};

constexpr std::uint8_t WebLangCount = 3;

// Item of language LangIdx with its %-letters filled from the arguments,
// each a letter and its text (letters not given are left out), e.g.
//   WebText(TWebText::SigMismatch, 1, {{'F', "a.hex"}, {'K', KeyId}})
using TWebFill = TTextFill;
std::string WebText(TWebText Item, std::uint8_t LangIdx, TWebFill Fill = {});

// The language of the table a browser's language tag stands for ("nl-BE"
// is Nederlands); -1 for a language the table does not have.
int LanguageOfTag(const std::string &Tag);
