// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// The loop of one station port, on a clock the test sets: a table of
// scenes, each a row of steps (what is due, the attempt's end, the station
// stopping) with the state, the event and the next attempt's time expected
// after every step. Among them: a unit found and updated once however long
// it stays, units with the same identity one after another, a failure that
// stays until the unit is taken away, a silent port that stays quiet, and
// the station stopping between units.
#include "outcome.h"
#include "portloop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using O = TOutcomeKind;
using S = TPortState;
using E = TPortEvent;
constexpr auto Upd = TAttemptKind::Update;
constexpr auto Chk = TAttemptKind::Presence;

const TPortTimes Times{1000, 500, 1000, 3000, 200};

// What an attempt's end brings, as the update session tells it.
TOutcome Outcome(O Kind, bool Heard, const std::string &Id = {}, TReason Reason = TReason::None,
                 bool Interrupted = false, bool Programming = false) {
  TOutcome Out;
  Out.Kind = Kind;
  Out.Heard = Heard;
  Out.Identity = Id;
  Out.Failure.Reason = Reason;
  Out.Interrupted = Interrupted;
  Out.Programming = Programming;
  return Out;
}
TOutcome Nothing() { return Outcome(O::NotFound, false, {}, TReason::NoAnswer); }
TOutcome Updated(const std::string &Id) { return Outcome(O::Updated, true, Id, TReason::None, false, true); }
TOutcome Failed(const std::string &Id, TReason R) { return Outcome(O::Failed, true, Id, R, false, true); }
TOutcome WrongDevice() { return Outcome(O::NotFound, true, {}, TReason::WrongDevice); }
TOutcome PortFault() { return Outcome(O::NotFound, false, {}, TReason::PortFailed); }
TOutcome Present(const std::string &Id) { return Outcome(O::Present, true, Id); }
// A presence check that heard something but read no identity.
TOutcome Garbled() { return Outcome(O::NotFound, true, {}, TReason::WrongDevice); }
TOutcome Silent() { return Outcome(O::NotFound, false, {}, TReason::NoAnswer); }
// Stopped on request: before programming nothing was written.
TOutcome Cut() { return Outcome(O::NotFound, false, {}, TReason::NoAnswer, true); }
TOutcome CutProgramming() { return Outcome(O::Failed, true, {}, TReason::None, true, true); }

struct TStep {
  enum TOp { Due, Prog, End, Stop } Op;
  std::int64_t At;
  std::optional<TAttemptKind> Kind; // Due: the attempt started (none: none due)
  TOutcome Attempt;                 // End
  E Event = E::None;                // End
  S State = S::Waiting;             // after the step
  std::int64_t Next = -1;           // NextAtMs after the step
  bool Interrupt = false;           // Stop: the running attempt is to be cut
};

TStep DueAt(std::int64_t At, std::optional<TAttemptKind> Kind, S State, std::int64_t Next = -1) {
  return {TStep::Due, At, Kind, {}, E::None, State, Next, false};
}
TStep ProgAt(std::int64_t At) { return {TStep::Prog, At, std::nullopt, {}, E::None, S::Updating, -1, false}; }
TStep EndAt(std::int64_t At, TOutcome A, E Event, S State, std::int64_t Next) {
  return {TStep::End, At, std::nullopt, std::move(A), Event, State, Next, false};
}
TStep StopAt(std::int64_t At, bool Interrupt, S State) {
  return {TStep::Stop, At, std::nullopt, {}, E::None, State, -1, Interrupt};
}

struct TScene {
  const char *Name;
  std::vector<TStep> Steps;
  std::string Identity; // shown at the end
};

class PortLoop : public ::testing::TestWithParam<TScene> {};

TEST_P(PortLoop, Scene) {
  TPortLoop L(Times);
  int No = 0;
  for (const TStep &St : GetParam().Steps) {
    SCOPED_TRACE("step " + std::to_string(++No) + " at " + std::to_string(St.At) + " ms");
    switch (St.Op) {
    case TStep::Due: EXPECT_EQ(L.Due(St.At), St.Kind); break;
    case TStep::Prog: L.Programming("SIM-0001", St.At); break;
    case TStep::End: EXPECT_EQ(L.Ended(St.Attempt, St.At), St.Event); break;
    case TStep::Stop: EXPECT_EQ(L.Stop(), St.Interrupt); break;
    }
    EXPECT_EQ(L.State(), St.State);
    if (St.Op != TStep::Stop) {
      EXPECT_EQ(L.NextAtMs(), St.Next);
    }
  }
  EXPECT_EQ(L.Identity(), GetParam().Identity);
}

INSTANTIATE_TEST_SUITE_P(
    Station, PortLoop,
    ::testing::Values(
        // A silent port: an attempt at once, then one a second after each
        // has ended; nothing comes of it.
        TScene{"SilentPortKeepsTrying",
               {DueAt(0, Upd, S::Waiting), DueAt(100, std::nullopt, S::Waiting),
                EndAt(2400, Nothing(), E::None, S::Waiting, 3400), DueAt(3399, std::nullopt, S::Waiting, 3400),
                DueAt(3400, Upd, S::Waiting), EndAt(5800, Nothing(), E::None, S::Waiting, 6800)},
               ""},
        // A unit connected, updated, left in place for a minute: only
        // presence checks, never another update; then taken away.
        TScene{"UnitUpdatedOnceThenTakenAway",
               {DueAt(0, Upd, S::Waiting), ProgAt(700), EndAt(64000, Updated("SIM-0001"), E::UnitUpdated, S::Updated, 64500),
                DueAt(64500, Chk, S::Updated), EndAt(65600, Present("SIM-0001"), E::None, S::Updated, 66600),
                DueAt(66600, Chk, S::Updated), EndAt(67700, Present("SIM-0001"), E::None, S::Updated, 68700),
                DueAt(124000, Chk, S::Updated), EndAt(125100, Present("SIM-0001"), E::None, S::Updated, 126100),
                DueAt(126100, Chk, S::Updated), EndAt(127250, Silent(), E::TakenAway, S::Waiting, 127450),
                DueAt(127450, Upd, S::Waiting)},
               ""},
        // Two units with the same identity one after the other: the silent
        // check between them arms the port, and the second is updated too.
        TScene{"SameIdentityOneAfterTheOther",
               {DueAt(0, Upd, S::Waiting), ProgAt(600), EndAt(4000, Updated("SIM-0001"), E::UnitUpdated, S::Updated, 4500),
                DueAt(4500, Chk, S::Updated), EndAt(5700, Silent(), E::TakenAway, S::Waiting, 5900),
                DueAt(5900, Upd, S::Waiting), ProgAt(7300),
                EndAt(11000, Updated("SIM-0001"), E::UnitUpdated, S::Updated, 11500),
                DueAt(11500, Chk, S::Updated), EndAt(12600, Present("SIM-0001"), E::None, S::Updated, 13600)},
               "SIM-0001"},
        // A unit swapped for another between two checks: the other identity
        // means the first has gone, and the next one is updated at once.
        TScene{"AnotherIdentityIsAnotherUnit",
               {DueAt(0, Upd, S::Waiting), ProgAt(600), EndAt(4000, Updated("SIM-0001"), E::UnitUpdated, S::Updated, 4500),
                DueAt(4500, Chk, S::Updated), EndAt(5600, Present("SIM-0002"), E::TakenAway, S::Waiting, 5600),
                DueAt(5600, Upd, S::Waiting)},
               ""},
        // A check that heard something but read no identity (a unit being
        // plugged, noise): the unit is not taken for gone.
        TScene{"GarbledCheckKeepsTheUnit",
               {DueAt(0, Upd, S::Waiting), ProgAt(600), EndAt(4000, Updated("SIM-0001"), E::UnitUpdated, S::Updated, 4500),
                DueAt(4500, Chk, S::Updated), EndAt(5000, Garbled(), E::None, S::Updated, 6000)},
               "SIM-0001"},
        // A failure stays on the tile until the unit is taken away; the
        // failed unit is not tried again while it stays.
        TScene{"FailureStaysUntilTakenAway",
               {DueAt(0, Upd, S::Waiting), ProgAt(600),
                EndAt(20000, Failed("SIM-0009", TReason::VerifyFailed), E::UnitFailed, S::Failed, 20500),
                DueAt(20500, Chk, S::Failed), EndAt(21600, Present("SIM-0009"), E::None, S::Failed, 22600),
                DueAt(22600, Chk, S::Failed), EndAt(23700, Silent(), E::TakenAway, S::Waiting, 23900)},
               ""},
        // Something that answers but is no server of this kind is a unit
        // that failed, before programming: recorded once, then checked for.
        TScene{"WrongDeviceIsAFailedUnit",
               {DueAt(0, Upd, S::Waiting), EndAt(2400, WrongDevice(), E::UnitFailed, S::Failed, 2900),
                DueAt(2900, Chk, S::Failed), EndAt(3900, Garbled(), E::None, S::Failed, 4900)},
               ""},
        // The port itself fails (adapter unplugged): no unit, no record,
        // tried again later; then a server is found on it.
        TScene{"PortProblemIsNoUnit",
               {DueAt(0, Upd, S::Waiting), EndAt(10, PortFault(), E::None, S::PortProblem, 3010),
                DueAt(3010, Upd, S::PortProblem), EndAt(5400, Nothing(), E::None, S::Waiting, 6400),
                DueAt(6400, Upd, S::Waiting), ProgAt(7000), EndAt(9000, Updated("SIM-0001"), E::UnitUpdated, S::Updated, 9500)},
               "SIM-0001"},
        // A port fault while a unit is shown says nothing of the unit: it
        // stays shown, and is checked for again later.
        TScene{"PortFaultDuringChecksKeepsTheUnit",
               {DueAt(0, Upd, S::Waiting), ProgAt(600), EndAt(4000, Updated("SIM-0001"), E::UnitUpdated, S::Updated, 4500),
                DueAt(4500, Chk, S::Updated), EndAt(4510, PortFault(), E::None, S::Updated, 7510)},
               "SIM-0001"},
        // Stopping between units: a waiting port's attempt is cut at once and
        // the port stops; nothing is due afterwards.
        TScene{"StopWhileWaiting",
               {DueAt(0, Upd, S::Waiting), StopAt(500, true, S::Waiting), EndAt(510, Cut(), E::None, S::Stopped, -1),
                DueAt(5000, std::nullopt, S::Stopped)},
               ""},
        // Stopping while a unit is programmed: it goes on to its end, which
        // is recorded, and only then the port stops.
        // The unit stays shown, for the operator to take it away.
        TScene{"StopWhileProgrammingFinishesTheUnit",
               {DueAt(0, Upd, S::Waiting), ProgAt(600), StopAt(1000, false, S::Updating),
                EndAt(64000, Updated("SIM-0001"), E::UnitUpdated, S::Updated, -1), DueAt(70000, std::nullopt, S::Updated)},
               "SIM-0001"},
        // Stopping while a unit is shown: it stays shown, and is no longer
        // checked for.
        TScene{"StopWhileAUnitIsShown",
               {DueAt(0, Upd, S::Waiting), ProgAt(600), EndAt(4000, Updated("SIM-0001"), E::UnitUpdated, S::Updated, 4500),
                StopAt(4100, false, S::Updated), DueAt(9000, std::nullopt, S::Updated)},
               "SIM-0001"},
        // Stopped a second time while programming: the update is cut, and
        // the unit counts as failed (its record says interrupted).
        TScene{"CutWhileProgrammingIsAFailedUnit",
               {DueAt(0, Upd, S::Waiting), ProgAt(600), EndAt(3000, CutProgramming(), E::UnitFailed, S::Failed, 3500)},
               "SIM-0001"},
        // Stopping with no attempt running stops the port at once.
        TScene{"StopAtRest",
               {DueAt(0, Upd, S::Waiting), EndAt(2400, Nothing(), E::None, S::Waiting, 3400), StopAt(2500, false, S::Stopped),
                DueAt(3400, std::nullopt, S::Stopped)},
               ""}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The times the loop keeps of a unit: from the attempt that reached it to
// its end, and when programming began.
TEST(PortLoopTimes, UnitTimes) {
  TPortLoop L(Times);
  ASSERT_EQ(L.Due(1000), Upd);
  L.Programming("SIM-0001", 1700);
  EXPECT_EQ(L.Ended(Updated("SIM-0001"), 65000), E::UnitUpdated);
  EXPECT_EQ(L.UnitBeganMs(), 1000);
  EXPECT_EQ(L.ProgrammingBeganMs(), 1700);
  EXPECT_EQ(L.UnitEndedMs(), 65000);
}

// An end with no attempt running, a second Programming: nothing changes.
TEST(PortLoopTimes, StrayCallsChangeNothing) {
  TPortLoop L(Times);
  EXPECT_EQ(L.Ended(Updated("X"), 10), E::None);
  EXPECT_EQ(L.State(), S::Waiting);
  ASSERT_EQ(L.Due(0), Upd);
  ASSERT_EQ(L.Ended(Updated("SIM-0001"), 100), E::UnitUpdated);
  ASSERT_EQ(L.Due(600), Chk);
  L.Programming("SIM-0001", 700); // a presence check never programs
  EXPECT_EQ(L.State(), S::Updated);
}

} // namespace
