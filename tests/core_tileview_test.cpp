// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// What a station tile says in each state: a tone of its own, and words that
// tell the states apart in every language, so that the colour is never
// alone; the unit's identity once known, the progress while reprogramming,
// the reason with its fix on a failure.
#include "reasontexts.h"
#include "stationtexts.h"
#include "tileview.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TTileShown Tile(TPortState State) {
  TTileShown T;
  T.Position = "A1";
  T.Port = "/dev/ttyUSB0";
  T.State = State;
  if (State != TPortState::Waiting && State != TPortState::PortProblem && State != TPortState::Stopped)
    T.Identity = std::string("SIM-0001\x01", 9);
  if (State == TPortState::Failed) {
    T.Programmed = true;
    T.Failure.Reason = TReason::VerifyFailed;
    T.Failure.Port = T.Port;
    T.Failure.Address = 0x1A0;
  }
  if (State == TPortState::PortProblem) {
    T.Failure.Reason = TReason::PortFailed;
    T.Failure.Fault = TPortFault::Missing;
    T.Failure.Port = T.Port;
  }
  return T;
}

constexpr TPortState States[] = {TPortState::Waiting, TPortState::Updating, TPortState::Updated,
                                 TPortState::Failed,  TPortState::PortProblem, TPortState::Stopped};

TEST(TileView, EveryStateHasItsOwnToneAndWordsInEveryLanguage) {
  for (std::uint8_t L = 0; L < StationLangCount; ++L) {
    std::set<std::string> Headlines;
    std::set<TTileTone> Tones;
    for (const TPortState S : States) {
      const TTileWords W = TileWords(Tile(S), L);
      SCOPED_TRACE(std::string(PortStateName(S)) + " in language " + std::to_string(L));
      EXPECT_FALSE(W.Headline.empty());
      EXPECT_FALSE(W.Symbol.empty());
      EXPECT_FALSE(W.Hint.empty());
      Headlines.insert(W.Headline);
      Tones.insert(W.Tone);
    }
    EXPECT_EQ(Headlines.size(), std::size(States)) << "two states read alike in language " << int(L);
    EXPECT_EQ(Tones.size(), std::size(States));
  }
}

TEST(TileView, WhatEachStateShows) {
  // Done: the unit's identity, escaped.
  EXPECT_EQ(TileWords(Tile(TPortState::Updated), 0).Detail, "Server SIM-0001\\x01");
  // Reprogramming: the identity and the progress as the update words it;
  // before the first block, that it is starting.
  TTileShown U = Tile(TPortState::Updating);
  EXPECT_EQ(TileWords(U, 2).Detail, "Server SIM-0001\\x01\nWird gestartet…");
  U.Progress = "45% \u00b7 About 40 s left";
  EXPECT_EQ(TileWords(U, 0).Detail, "Server SIM-0001\\x01\n45% \u00b7 About 40 s left");
  // Failed: the identity and the reason line in the tile's language, and the
  // station's way to try again; stopped before the end, it says so.
  const TTileShown F = Tile(TPortState::Failed);
  EXPECT_EQ(TileWords(F, 1).Detail,
            "Server SIM-0001\\x01\n" + ReasonText(F.Failure, 1) + "\n" + ReasonFixText(TReason::VerifyFailed, true, 1));
  EXPECT_NE(TileWords(F, 1).Detail.find("0x01A0"), std::string::npos);
  EXPECT_EQ(TileWords(F, 1).Hint, StationText(TStationText::FailedFix, 1));
  // The station stopped: only take it away.
  TTileShown Done = F;
  Done.AtRest = true;
  EXPECT_EQ(TileWords(Done, 1).Hint, StationText(TStationText::TakeAway, 1));
  TTileShown I = F;
  I.Interrupted = true;
  EXPECT_EQ(TileWords(I, 0).Detail, "Server SIM-0001\\x01\nThe update was stopped before its end\n" +
                                        ReasonFixText(TReason::None, true, 0));
  // The port itself: the reason with its fix.
  EXPECT_EQ(TileWords(Tile(TPortState::PortProblem), 0).Detail,
            "/dev/ttyUSB0 is not there: check that the adapter is plugged in");
  EXPECT_EQ(TileWords(Tile(TPortState::Waiting), 0).Detail, "");
}

} // namespace
