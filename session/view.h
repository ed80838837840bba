// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What an update shows a person at this moment, decided once by the session
// (session.h) and painted by every front end as it is: the window, the web
// page, each port of xedo-update and each tile of an update station. The
// words are in the session's language (UTF-8, line breaks as '\n'); a front
// end that has words of its own (xedo-update's English lines) takes the
// figures and the outcome instead.
#pragma once

#include <cstdint>
#include <string>

// Where the update stands while programming: the blocks are written first,
// then each is read back and verified.
enum class TStage : std::uint8_t { None, Writing, Verifying };

struct TProgressView {
  bool Visible = false;  // the progress bar shows (while programming)
  int Pos = 0;           // the bar: progress steps confirmed, of Max
  int Max = 100;
  // The work done: every block written, then verified, 0..100.
  int Percent = 0;
  long long MsLeft = -1; // the time left at the pace so far; -1: not known yet
  std::string TimeLeft;  // its words ("About 2 min left"); empty when not known
  std::string Line;      // the percentage and the time left, as one line under the bar
  TStage Stage = TStage::None;
  int StageDone = 0;     // blocks written (Writing) or verified (Verifying)
  int StageTotal = 0;    // blocks of the update

  bool operator==(const TProgressView &) const = default;
};

struct TSessionView {
  bool LanguagePage = true; // the first page, before the first Next
  std::uint8_t Step = 1;    // the wizard's step (TStep)
  std::string StepText;     // the step's text of the language table
  // One of these at most shows below the step text: the reason line of the
  // error and "not found" pages (with what to do about it), a reason of the
  // connection prompt's (Next did not connect, the front end says why), or
  // the slow-line notice of the programming page.
  std::string Reason;
  // What to do about the failure of the error and "not found" pages, in
  // one sentence (the window and the page have no room for it; an update
  // station shows it below the reason).
  std::string Fix;
  std::string Notice;
  TProgressView Progress;
  // The server found: its identity (raw, identity.h) and the words saying
  // so, from its identification until the next update starts; empty while
  // none has identified itself.
  std::string Identity;
  std::string ServerFound;
  bool NextEnabled = true;
  bool NextFocus = false; // Next takes the keyboard focus when shown
  bool ExitEnabled = true;
  // The server is being reprogrammed: closing asks first, the computer is
  // kept from sleeping, Exit is not offered.
  bool Protect = false;
  // stClosing: the program ends (the web page goes back to its first page).
  bool Closing = false;
  // On a page the update ended on (success, error, "not found").
  bool Ended = false;

  bool operator==(const TSessionView &) const = default;
};
