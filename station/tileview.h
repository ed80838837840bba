// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What one port's tile says: its state in words and in a tone (a colour, a
// symbol), never the colour alone, in the language chosen. The window
// paints it as it is; the rules of what each state shows are here, once.
// Plain C++.
#pragma once

#include "portloop.h"
#include "reasons.h"

#include <cstdint>
#include <string>

// What a tile shows of its port: the loop's state and what the port's
// update shows now.
struct TTileShown {
  std::string Position;     // the position on the bench ("A1")
  std::string Port;         // its port
  TPortState State = TPortState::Waiting;
  std::string Identity;     // the unit's identity (raw, identity.h); empty: none yet
  // While reprogramming: the share done and the time left, as the update's
  // view words them in the language chosen ("45% · About 40 s left"); empty
  // before the first block is confirmed.
  std::string Progress;
  int Percent = 0;
  long long MsLeft = -1;    // the time left in figures; -1: not known yet
  TFailure Failure;         // Failed, PortProblem: why
  bool Interrupted = false; // Failed: the update was stopped before its end
  bool Programmed = false;  // Failed: programming had begun (the unit needs a new update)
  // The port takes no more units: it is Stopped, or it goes on showing the
  // unit that ended last (updated, failed) until that is taken away.
  bool AtRest = false;
  // Stopped because a unit's record could not be written: why (the
  // system's words); empty when stopped on request.
  std::string StopWhy;

  // Shows the same (the failure by what its reason line says of it).
  bool operator==(const TTileShown &Other) const;
};

// The tone of a tile: its colour and its symbol, one for each state.
enum class TTileTone : std::uint8_t { Waiting, Busy, Good, Bad, Problem, Off };

struct TTileWords {
  TTileTone Tone = TTileTone::Waiting;
  std::string Symbol;   // beside the headline
  std::string Headline; // the state in words
  std::string Detail;   // the identity, the progress, or the reason
  std::string Hint;     // what the operator does now
};

TTileWords TileWords(const TTileShown &Tile, std::uint8_t LangIdx);
