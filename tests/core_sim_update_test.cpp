// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Whole updates: the real link engine, its timer and receive handlers against
// the simulated server, on the virtual 50 ms clock of the rig.
#include "protocol.h"
#include "simrig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using TNames = std::vector<std::string>;
using TSteps = std::vector<std::uint8_t>;

constexpr unsigned ReleaseBlocks = 1115;

// The link at rest after a run: nothing open, nothing ticking, no hang.
void ExpectAtRest(const TSimRig &Rig) {
  EXPECT_FALSE(Rig.Hung);
  EXPECT_TRUE(Rig.PortClosed());
  EXPECT_TRUE(Rig.TickerStopped());
  EXPECT_EQ(Rig.State.LnkState, TLinkState::Idle);
}

std::size_t CountOf(const TSteps &Steps, std::uint8_t Step) {
  return static_cast<std::size_t>(std::count(Steps.begin(), Steps.end(), Step));
}

} // namespace

// ------------------------------------------------------------ whole update

struct TUpdateCase {
  unsigned SyncChars;
  std::uint64_t AnswerDelayUs;
};

class SimUpdate : public testing::TestWithParam<TUpdateCase> {};

TEST_P(SimUpdate, ReleaseEndsOnSuccessWithMemoryEqualToImage) {
  TSimConfig Config;
  Config.SyncChars = GetParam().SyncChars;
  TSimRig Rig(FwImage, Config);
  Rig.Port.AnswerDelayUs = GetParam().AnswerDelayUs;
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);

  EXPECT_EQ(Rig.FinalStep(), stSuccess);
  EXPECT_EQ(Rig.View.Steps, (TSteps{stConnecting, stProgramming, stSuccess}));
  std::string Diff;
  EXPECT_TRUE(Rig.Server.MemoryMatches(FwImage, &Diff)) << Diff;
  EXPECT_EQ(Rig.View.ProgressMax, 2 * ReleaseBlocks + 2);
  EXPECT_EQ(Rig.View.ProgressPos, 2 * ReleaseBlocks);
  EXPECT_EQ(Rig.Server.DataRecords, ReleaseBlocks + 1) << "the blocks and the prefix record";
  EXPECT_EQ(Rig.Server.KRecords, ReleaseBlocks);
  EXPECT_EQ(Rig.Server.KMismatches, 0u);
  EXPECT_EQ(Rig.Server.ChecksumErrors, 0u);
  EXPECT_EQ(Rig.Server.ACommands, 1u);
  EXPECT_EQ(Rig.OpenAttempts(), TNames{"COM1"});
  ExpectAtRest(Rig);
}

INSTANTIATE_TEST_SUITE_P(Table, SimUpdate,
                         testing::Values(TUpdateCase{0, 0}, TUpdateCase{16, 0},
                                         // a 9600 baud round trip: two 11-bit characters
                                         TUpdateCase{8, 2292}));

// ------------------------------------------------------------ data replies

struct TReplyCase {
  const char *AReply;
  std::uint8_t Step;
};

class SimACommandReply : public testing::TestWithParam<TReplyCase> {};

// Only a verified reply of one or two data bytes finishes the update; every
// record has passed by then.
TEST_P(SimACommandReply, DecidesTheOutcome) {
  TSimConfig Config;
  Config.AReply = GetParam().AReply;
  TSimRig Rig(FwImage, Config);
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  EXPECT_EQ(Rig.FinalStep(), GetParam().Step);
  EXPECT_EQ(Rig.View.ProgressPos, 2 * ReleaseBlocks);
  ExpectAtRest(Rig);
}

INSTANTIATE_TEST_SUITE_P(Table, SimACommandReply,
                         testing::Values(TReplyCase{"", stError},            // a plain status 0x40
                                         TReplyCase{"\x12", stSuccess},      // 0x41, one byte
                                         TReplyCase{"\x12\x34", stSuccess},  // 0x42, two bytes
                                         TReplyCase{"\x12\x34\x56", stError}));

// --------------------------------------------------------------- port scan

struct TScanCase {
  const char *Name;
  std::vector<std::string> Failing; // ports that cannot be opened; the others are silent
  int SelectedItem;                 // 0 = auto-scan
  std::vector<std::string> Attempts;
};

class SimScan : public testing::TestWithParam<TScanCase> {};

TEST_P(SimScan, NoServerEndsOnNotFoundAfterTwoPasses) {
  const TScanCase &C = GetParam();
  TSimRig Rig(FwImage);
  Rig.SetPorts({"COM1", "COM2", "COM3"});
  Rig.Port.ServerDevice.clear();
  Rig.Port.FailOpen.insert(C.Failing.begin(), C.Failing.end());
  Rig.SelectPort(C.SelectedItem);
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);

  EXPECT_EQ(Rig.OpenAttempts(), C.Attempts);
  EXPECT_EQ(Rig.FinalStep(), stNotFound);
  EXPECT_EQ(Rig.View.Steps.back(), stNotFound);
  EXPECT_EQ(CountOf(Rig.View.Steps, stConnecting), C.Attempts.size());
  EXPECT_EQ(CountOf(Rig.View.Steps, stProgramming), 0u);
  // A port that could not be opened is not closed.
  EXPECT_EQ(Rig.Port.Closes, Rig.Port.OpenedNames.size());
  ExpectAtRest(Rig);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimScan,
    testing::Values(
        TScanCase{"NoneOpens", {"COM1", "COM2", "COM3"}, 0, {"COM1", "COM2", "COM3", "COM1", "COM2", "COM3"}},
        TScanCase{"AllSilent", {}, 0, {"COM1", "COM2", "COM3", "COM1", "COM2", "COM3"}},
        TScanCase{"Mixed", {"COM2"}, 0, {"COM1", "COM2", "COM3", "COM1", "COM2", "COM3"}},
        TScanCase{"FixedSilent", {}, 2, {"COM2", "COM2"}},
        TScanCase{"FixedMissing", {"COM3"}, 3, {"COM3", "COM3"}}),
    [](const testing::TestParamInfo<TScanCase> &I) { return std::string(I.param.Name); });

TEST(SimScan, FindsTheServerBehindAMissingAndASilentPort) {
  TSimRig Rig(FwImage);
  Rig.SetPorts({"COM1", "COM2", "COM3"});
  Rig.Port.ServerDevice = "COM3";
  Rig.Port.FailOpen = {"COM1"};
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  EXPECT_EQ(Rig.OpenAttempts(), (TNames{"COM1", "COM2", "COM3"}));
  EXPECT_EQ(Rig.FinalStep(), stSuccess);
  EXPECT_TRUE(Rig.Server.MemoryMatches(FwImage));
  ExpectAtRest(Rig);
}

TEST(SimScan, FailureAfterTheStartExchangeShowsErrorAndEndsTheScan) {
  TSimRig Rig(FwImage);
  Rig.SetPorts({"COM1", "COM2", "COM3"});
  TSimFault Fault;
  ASSERT_TRUE(ParseSimFault("silence@status,index=3", Fault));
  Rig.Server.AddFault(Fault);
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  EXPECT_EQ(Rig.FinalStep(), stError);
  EXPECT_EQ(Rig.View.Steps, (TSteps{stConnecting, stProgramming, stError}));
  EXPECT_EQ(Rig.OpenAttempts(), TNames{"COM1"});
  ExpectAtRest(Rig);
}

// ---------------------------------------------------------- synchronisation

struct TSyncCase {
  unsigned SyncChars;
  std::uint8_t Step;
  std::size_t Attempts;
};

class SimSyncRun : public testing::TestWithParam<TSyncCase> {};

// At most sixteen characters answer the "U"s; a server that sends a 17th
// is no server of the right kind, on either attempt.
TEST_P(SimSyncRun, SixteenCharactersPassASeventeenthFails) {
  TSimConfig Config;
  Config.SyncChars = GetParam().SyncChars;
  TSimRig Rig(FwImage, Config);
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  EXPECT_EQ(Rig.FinalStep(), GetParam().Step);
  EXPECT_EQ(Rig.OpenAttempts().size(), GetParam().Attempts);
  ExpectAtRest(Rig);
}

INSTANTIATE_TEST_SUITE_P(Table, SimSyncRun,
                         testing::Values(TSyncCase{15, stSuccess, 1}, TSyncCase{16, stSuccess, 1},
                                         TSyncCase{17, stNotFound, 2}, TSyncCase{40, stNotFound, 2}));

// ------------------------------------------------------- after an outcome

// The server trips over identification once (two bytes at once); bytes that
// reach the host after that outcome and before the port is closed are read
// and thrown away: nothing more is sent on that attempt, and the scan goes
// on to the next one, which succeeds.
TEST(SimLink, BytesAfterAnOutcomeAreThrownAway) {
  TSimRig Rig(FwImage);
  TSimFault Fault;
  ASSERT_TRUE(ParseSimFault("twobytes@ident,n=3,once", Fault));
  Rig.Server.AddFault(Fault);
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntil([&] { return Rig.State.Finish == tmFinishOpen; }), TRunEnd::Idle);
  ASSERT_TRUE(Rig.Port.IsOpen());
  const std::string SentBefore = Rig.Port.HostBytes();
  // A late identity byte and a stray one, as one chunk and as another.
  Rig.Port.Inject("E", Rig.Clock.NowUs);
  Rig.Port.Inject("\x55", Rig.Clock.NowUs + 10'000);
  ASSERT_EQ(Rig.RunUntil([&] { return Rig.Port.Closes == 1; }), TRunEnd::Idle);
  EXPECT_EQ(Rig.Port.HostBytes(), SentBefore);
  EXPECT_EQ(Rig.State.Step, stConnecting);

  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  EXPECT_EQ(Rig.OpenAttempts(), (TNames{"COM1", "COM1"}));
  EXPECT_EQ(Rig.FinalStep(), stSuccess);
  ExpectAtRest(Rig);
}

// A server that stops answering the first 0x00 of the start exchange gets
// that 0x00 again on every timeout for about a minute; then the attempt is
// given up and the scan goes on, so the wizard ends on "not found".
TEST(SimLink, SilenceInTheStartExchangeIsGivenUpAfterAMinute) {
  TSimRig Rig(FwImage);
  TSimFault Fault;
  ASSERT_TRUE(ParseSimFault("silence@start", Fault));
  Rig.Server.AddFault(Fault);
  Rig.StartUpdate();
  EXPECT_EQ(Rig.RunUntilIdle(10 * 60 * 1000), TRunEnd::Idle);
  EXPECT_EQ(Rig.FinalStep(), stNotFound);
  EXPECT_EQ(Rig.OpenAttempts().size(), 2u);
  const std::string Sent = Rig.Port.HostBytes();
  // Each attempt ends on the first start 0x00 and its 150 repeats.
  ASSERT_GT(Sent.size(), 2u * (StartZeroRepeats + 1));
  EXPECT_EQ(Sent.find_first_not_of('\0', Sent.size() - (StartZeroRepeats + 1)), std::string::npos);
  ExpectAtRest(Rig);
}

// The verify pass: a word that changes in the server's memory after the
// DataRecords makes its KRecord fail, and the update with it.
TEST(SimLink, KRecordCatchesAWordChangedInMemory) {
  TSimRig Rig(FwImage);
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntil([&] { return Rig.Server.DataRecords == ReleaseBlocks + 1; }), TRunEnd::Idle);
  ASSERT_EQ(Rig.Server.KRecords, 0u);
  unsigned A = FwProgFirst + 0x400;
  while (FwImage[A] == FwEmptyWord)
    ++A;
  Rig.Server.Memory[A] ^= 0x0001;
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  EXPECT_EQ(Rig.FinalStep(), stError);
  EXPECT_EQ(Rig.Server.KMismatches, 1u);
  EXPECT_LT(Rig.View.ProgressPos, static_cast<int>(2 * ReleaseBlocks));
  ExpectAtRest(Rig);
}

// --------------------------------------------------------------- faults

struct TFaultCase {
  const char *Fault;
  std::uint8_t Step; // stNotFound while connecting, stError once programming
};

class SimFault : public testing::TestWithParam<TFaultCase> {};

// A fault at any phase never ends on success; while connecting it sends the
// scan on (and strikes again on the second attempt), once programming it
// shows the error. Either way the port ends closed and the ticker stopped.
TEST_P(SimFault, NeverEndsOnSuccess) {
  const TFaultCase &C = GetParam();
  TSimFault Fault;
  std::string Error;
  ASSERT_TRUE(ParseSimFault(C.Fault, Fault, &Error)) << Error;
  TSimRig Rig(FwImage);
  Rig.Server.AddFault(Fault);
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  EXPECT_EQ(Rig.FinalStep(), C.Step);
  EXPECT_EQ(Rig.OpenAttempts().size(), C.Step == stError ? 1u : 2u);
  EXPECT_EQ(CountOf(Rig.View.Steps, stSuccess), 0u);
  ExpectAtRest(Rig);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimFault,
    testing::Values(
        // synchronisation
        TFaultCase{"silence@sync", stNotFound}, TFaultCase{"wrongbyte@sync,n=2", stNotFound},
        TFaultCase{"twobytes@sync,n=2", stNotFound}, TFaultCase{"noise@sync,n=3", stNotFound},
        TFaultCase{"wrongbyte@sync,n=10", stNotFound}, // an answer after the run of 8 has ended
        // identification
        TFaultCase{"silence@ident", stNotFound}, TFaultCase{"twobytes@ident", stNotFound},
        TFaultCase{"wrongbyte@ident,n=2", stNotFound}, TFaultCase{"wrongidentity@ident,n=9", stNotFound},
        TFaultCase{"noise@ident,n=12", stNotFound}, TFaultCase{"silence@ident,n=17", stNotFound},
        TFaultCase{"vanish@sync,n=2", stNotFound},
        // start exchange
        TFaultCase{"wrongbyte@start", stNotFound}, TFaultCase{"wrongbyte@start,n=2", stNotFound},
        TFaultCase{"twobytes@start,n=2", stNotFound}, TFaultCase{"silence@start,n=2", stNotFound},
        TFaultCase{"silence@start,n=3", stNotFound},
        // commands
        TFaultCase{"silence@command", stError}, TFaultCase{"wrongbyte@command,pos=0,n=5", stError},
        TFaultCase{"twobytes@command,cmd=D,pos=1", stError}, TFaultCase{"noise@command,cmd=K,pos=6", stError},
        TFaultCase{"wrongbyte@command,cmd=K,pos=11,n=700", stError},
        TFaultCase{"wrongbyte@command,cmd=A,pos=1", stError},
        // statuses
        TFaultCase{"badchecksum@status,cmd=D,n=3", stError}, TFaultCase{"badchecksum@status,cmd=K,n=1115", stError},
        TFaultCase{"statusrange@status,cmd=D,value=0x05", stError},
        TFaultCase{"statusrange@status,cmd=D,n=2,value=0x80", stError},
        TFaultCase{"statusrange@status,cmd=A,value=0x7F", stError},
        TFaultCase{"datareply@status,cmd=D,n=2", stError}, TFaultCase{"datareply@status,cmd=K", stError},
        TFaultCase{"silence@status,cmd=K,n=500", stError}, TFaultCase{"twobytes@status,cmd=D,n=4", stError},
        // the final data reply
        TFaultCase{"badchecksum@data", stError}, TFaultCase{"silence@data", stError},
        TFaultCase{"wrongbyte@data,n=1", stError}, TFaultCase{"noise@data,n=2", stError},
        // anywhere in the middle, and a server that goes away
        TFaultCase{"silence@9000", stError}, TFaultCase{"vanish@3000", stError}));

class SimToleratedFault : public testing::TestWithParam<const char *> {};

// Answers the host does not look at, a prefix record that fails (no marker
// follows it), and a fault on the first attempt only: the update succeeds.
TEST_P(SimToleratedFault, UpdateStillSucceeds) {
  TSimFault Fault;
  std::string Error;
  ASSERT_TRUE(ParseSimFault(GetParam(), Fault, &Error)) << Error;
  TSimRig Rig(FwImage);
  Rig.Server.AddFault(Fault);
  Rig.StartUpdate();
  ASSERT_EQ(Rig.RunUntilIdle(), TRunEnd::Idle);
  EXPECT_EQ(Rig.FinalStep(), stSuccess);
  EXPECT_TRUE(Rig.Server.MemoryMatches(FwImage));
  ExpectAtRest(Rig);
}

INSTANTIATE_TEST_SUITE_P(Table, SimToleratedFault,
                         testing::Values("wrongbyte@sync",           // the first 0x00 not answered "U"
                                         "wrongbyte@ident",          // the answer to 0x80
                                         "wrongbyte@ident,n=13",     // an identity byte after "XEDOSERV"
                                         "wrongbyte@start,n=3",      // the answer to "@"
                                         "badchecksum@status,index=0", "statusrange@status,index=0,value=0x3F",
                                         "silence@ident,n=4,once"));
