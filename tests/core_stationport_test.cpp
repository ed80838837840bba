// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle
//
// Station ports at work on virtual time (station_rig.h): each port's update
// session against its simulated server, driven by the port's loop. A unit
// connected is updated once and never again while it stays (a minute of
// presence checks on the clock), and is seen to go; three units in a row
// are each updated once; two with the same identity both; a failing unit
// stays failed beside others that go on; a silent port tells nothing; the
// station stops between units and lets a unit being programmed finish.
#include "station_rig.h"
#include "updatequeue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const int Blocks = MakeUpdateQueue(FwImage).Blocks;

TStationPosition At(const std::string &Name, const std::string &Port) { return {Name, Port, 0}; }

// A unit got one whole update, not two: its server verified each block
// once and answered the closing command once, and holds the release.
void ExpectUpdatedOnce(const TRigPort &P) {
  EXPECT_EQ(P.Server.KRecords, static_cast<unsigned>(Blocks));
  EXPECT_EQ(P.Server.ACommands, 1u);
  EXPECT_TRUE(P.Server.MemoryMatches(FwImage));
}

TEST(StationPort, UnitUpdatedOnceLeftForAMinuteThenTakenAway) {
  TStationRig Rig({At("A1", "COM1")});
  TRigPort &P = Rig[0];
  // A silent port first: attempts, and nothing told but the waiting tile.
  Rig.RunFor(20'000);
  EXPECT_TRUE(P.Log.Units.empty());
  EXPECT_TRUE(P.Log.Gone.empty());
  EXPECT_EQ(P.Station.State(), TPortState::Waiting);
  EXPECT_GE(P.Port.OpenAttempts.size(), 6u) << "a waiting port tries every few seconds";

  P.Arrive("UNIT-001");
  ASSERT_TRUE(Rig.RunUntil([&] { return P.Station.State() == TPortState::Updated; }));
  ASSERT_EQ(P.Log.Units.size(), 1u);
  EXPECT_EQ(P.Log.Units[0].Kind, TOutcomeKind::Updated);
  EXPECT_EQ(P.Log.Units[0].Identity, "UNIT-001");
  EXPECT_EQ(P.Log.Programmed, std::vector<std::string>{"UNIT-001"});
  EXPECT_EQ(P.Station.Tile().Identity, "UNIT-001");

  // A minute in place: presence checks only, each ending after the identity.
  const std::size_t Opens = P.Port.OpenAttempts.size();
  Rig.RunFor(60'000);
  EXPECT_EQ(P.Station.State(), TPortState::Updated);
  EXPECT_EQ(P.Log.Units.size(), 1u);
  EXPECT_EQ(P.Log.Programmed.size(), 1u);
  EXPECT_GE(P.Port.OpenAttempts.size() - Opens, 20u) << "checked every few seconds";
  ExpectUpdatedOnce(P);

  P.Leave();
  ASSERT_TRUE(Rig.RunUntil([&] { return P.Station.State() == TPortState::Waiting; }, 10'000));
  EXPECT_EQ(P.Log.Gone, std::vector<std::string>{"UNIT-001"});
  EXPECT_EQ(P.Log.Units.size(), 1u);
}

TEST(StationPort, ThreeUnitsInARowEachUpdatedOnce) {
  TStationRig Rig({At("B2", "/dev/ttyUSB4")});
  TRigPort &P = Rig[0];
  for (const std::string Id : {"UNIT-001", "UNIT-002", "UNIT-003"}) {
    SCOPED_TRACE(Id);
    P.Arrive(Id);
    ASSERT_TRUE(Rig.RunUntil([&] { return P.Station.State() == TPortState::Updated && P.Log.Units.back().Identity == Id; }));
    // Left a little while, then taken away.
    Rig.RunFor(5'000);
    ExpectUpdatedOnce(P);
    P.Leave();
    ASSERT_TRUE(Rig.RunUntil([&] { return P.Station.State() == TPortState::Waiting; }, 10'000));
  }
  ASSERT_EQ(P.Log.Units.size(), 3u);
  for (const TOutcome &O : P.Log.Units)
    EXPECT_EQ(O.Kind, TOutcomeKind::Updated);
  EXPECT_EQ(P.Log.Gone, (std::vector<std::string>{"UNIT-001", "UNIT-002", "UNIT-003"}));
}

TEST(StationPort, TwoUnitsWithTheSameIdentityOneAfterTheOther) {
  TStationRig Rig({At("A1", "COM1")});
  TRigPort &P = Rig[0];
  for (int Unit = 1; Unit <= 2; ++Unit) {
    SCOPED_TRACE("unit " + std::to_string(Unit));
    P.Arrive("SAME-ID!");
    ASSERT_TRUE(Rig.RunUntil([&] { return P.Log.Units.size() == static_cast<std::size_t>(Unit); }));
    Rig.RunFor(3'000);
    ExpectUpdatedOnce(P);
    P.Leave();
    ASSERT_TRUE(Rig.RunUntil([&] { return P.Station.State() == TPortState::Waiting; }, 10'000));
  }
  EXPECT_EQ(P.Log.Gone, (std::vector<std::string>{"SAME-ID!", "SAME-ID!"}));
}

// Swapped quicker than a presence check can see an empty fixture: the
// other identity tells that another unit stands there, and it is updated.
TEST(StationPort, UnitSwappedBetweenTwoChecksIsUpdated) {
  TStationRig Rig({At("A1", "COM1")});
  TRigPort &P = Rig[0];
  P.Arrive("UNIT-001");
  ASSERT_TRUE(Rig.RunUntil([&] { return P.Station.State() == TPortState::Updated; }));
  // The next check starts after a pause: swap the unit in it, between two
  // virtual instants with no event of the port's.
  ASSERT_TRUE(Rig.RunUntil([&] { return P.Station.PortLoop().Attempting(); }, 10'000));
  ASSERT_TRUE(Rig.RunUntil([&] { return !P.Station.PortLoop().Attempting(); }, 10'000));
  P.Arrive("UNIT-002");
  ASSERT_TRUE(Rig.RunUntil([&] { return P.Log.Units.size() == 2; }));
  EXPECT_EQ(P.Log.Units[1].Identity, "UNIT-002");
  EXPECT_EQ(P.Log.Gone, std::vector<std::string>{"UNIT-001"});
  ExpectUpdatedOnce(P);
}

// A unit that fails while programming keeps its failure on its tile until
// it is taken away, and is not tried again meanwhile; the ports beside it
// go on with their own units.
TEST(StationPort, FailingUnitBesideOthersWhichGoOn) {
  TStationRig Rig({At("A1", "COM1"), At("A2", "COM2"), At("A3", "COM3")});
  TSimFault Refuse;
  ASSERT_TRUE(ParseSimFault("badchecksum@status,index=40", Refuse));
  Rig[0].Arrive("UNIT-A01");
  Rig[1].Arrive("UNIT-B01", {Refuse});
  Rig[2].Arrive("UNIT-C01");
  ASSERT_TRUE(Rig.RunUntil([&] {
    return Rig[0].Log.Units.size() == 1 && Rig[1].Log.Units.size() == 1 && Rig[2].Log.Units.size() == 1;
  }));
  EXPECT_EQ(Rig[0].Log.Units[0].Kind, TOutcomeKind::Updated);
  EXPECT_EQ(Rig[2].Log.Units[0].Kind, TOutcomeKind::Updated);
  const TOutcome &Failed = Rig[1].Log.Units[0];
  EXPECT_EQ(Failed.Kind, TOutcomeKind::Failed);
  EXPECT_EQ(Failed.Identity, "UNIT-B01");
  EXPECT_TRUE(Failed.Programming);
  EXPECT_EQ(Rig[1].Station.State(), TPortState::Failed);
  EXPECT_EQ(Rig[1].Station.Tile().Failure.Reason, Failed.Failure.Reason);

  // The others' next units go on while the failed one stays as it failed.
  const unsigned Written = Rig[1].Server.DataRecords;
  Rig[0].Leave();
  ASSERT_TRUE(Rig.RunUntil([&] { return Rig[0].Station.State() == TPortState::Waiting; }, 10'000));
  Rig[0].Arrive("UNIT-A02");
  ASSERT_TRUE(Rig.RunUntil([&] { return Rig[0].Log.Units.size() == 2; }));
  Rig.RunFor(30'000);
  EXPECT_EQ(Rig[1].Station.State(), TPortState::Failed);
  EXPECT_EQ(Rig[1].Log.Units.size(), 1u);
  EXPECT_EQ(Rig[1].Server.DataRecords, Written) << "the failed unit was tried again while it stayed";

  Rig[1].Leave();
  ASSERT_TRUE(Rig.RunUntil([&] { return Rig[1].Station.State() == TPortState::Waiting; }, 10'000));
  EXPECT_EQ(Rig[1].Log.Gone, std::vector<std::string>{"UNIT-B01"});
}

// The port itself cannot be opened (the adapter is out): its tile says so,
// no unit is told, and once it can be opened the port waits as any other.
TEST(StationPort, UnusablePortIsNoUnit) {
  TStationRig Rig({At("A1", "COM1")});
  TRigPort &P = Rig[0];
  P.Port.FailOpen.insert("COM1");
  Rig.RunFor(10'000);
  EXPECT_EQ(P.Station.State(), TPortState::PortProblem);
  EXPECT_EQ(P.Station.Tile().Failure.Reason, TReason::PortFailed);
  EXPECT_TRUE(P.Log.Units.empty());
  P.Port.FailOpen.clear();
  P.Arrive("UNIT-001");
  ASSERT_TRUE(Rig.RunUntil([&] { return P.Log.Units.size() == 1; }));
  EXPECT_EQ(P.Log.Units[0].Kind, TOutcomeKind::Updated);
}

// Stopping: a waiting port stops at once; a port programming a unit
// finishes it (told as any unit), then stops; nothing is tried afterwards.
TEST(StationPort, StopsBetweenUnits) {
  TStationRig Rig({At("A1", "COM1"), At("A2", "COM2")});
  Rig[1].Arrive("UNIT-001");
  ASSERT_TRUE(Rig.RunUntil([&] { return Rig[1].Station.Programming() && Rig[1].Station.Tile().Percent > 10; }));
  Rig[0].Station.Stop();
  Rig[1].Station.Stop();
  ASSERT_TRUE(Rig.RunUntil([&] { return Rig[0].Station.Stopped() && Rig[1].Station.Stopped(); }));
  ASSERT_EQ(Rig[1].Log.Units.size(), 1u);
  EXPECT_EQ(Rig[1].Log.Units[0].Kind, TOutcomeKind::Updated);
  ExpectUpdatedOnce(Rig[1]);
  EXPECT_TRUE(Rig[0].Log.Units.empty());
  EXPECT_EQ(Rig[0].Station.State(), TPortState::Stopped);
  EXPECT_EQ(Rig[1].Station.State(), TPortState::Updated);
  const std::size_t Opens = Rig[0].Port.OpenAttempts.size() + Rig[1].Port.OpenAttempts.size();
  Rig.RunFor(30'000);
  EXPECT_EQ(Rig[0].Port.OpenAttempts.size() + Rig[1].Port.OpenAttempts.size(), Opens);
  EXPECT_FALSE(Rig[1].Port.IsOpen());
}

// Stopped at once while programming: the unit's update fails as
// interrupted, and is told as a unit that failed.
TEST(StationPort, StopNowInterruptsAUnitBeingProgrammed) {
  TStationRig Rig({At("A1", "COM1")});
  TRigPort &P = Rig[0];
  P.Arrive("UNIT-001");
  ASSERT_TRUE(Rig.RunUntil([&] { return P.Station.Programming(); }));
  P.Station.StopNow("No space left on device");
  ASSERT_EQ(P.Log.Units.size(), 1u);
  EXPECT_EQ(P.Log.Units[0].Kind, TOutcomeKind::Failed);
  EXPECT_TRUE(P.Log.Units[0].Interrupted);
  // The cut unit stays shown as failed, for the operator to take it away.
  EXPECT_TRUE(P.Station.Stopped());
  EXPECT_EQ(P.Station.State(), TPortState::Failed);
  EXPECT_TRUE(P.Station.Tile().Interrupted);
  EXPECT_TRUE(P.Station.Tile().AtRest);
  EXPECT_EQ(P.Station.Tile().StopWhy, "No space left on device");
  EXPECT_FALSE(P.Port.IsOpen());
}

} // namespace
