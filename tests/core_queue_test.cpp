// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The update queue: the byte string laid out from the firmware image before
// the port is opened, and the way building it starts the link.
#include "core_fakes.h"
#include "updatequeue.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// qmAdvance, the prefix record for 0x0100 with four words 0x3405, never counted.
const std::string PrefixBytes = FakeBytes({0x0A, 0x01, 0x00, 0x34, 0x05, 0x34, 0x05, 0x34, 0x05, 0x34, 0x05});
// ACommand, then qmCheckReply and qmFinish.
const std::string TailBytes = FakeBytes({0x41, 0x00, 0xFF, 0xF9});

// A block as it goes out: its base address and the four words as sent
// (0xFFFF words appear as 0x3FFF, high bits beyond six cut off).
struct TSentBlock {
  std::uint16_t Base;
  std::array<std::uint16_t, 4> Words;
};

std::string BlockBody(const TSentBlock &B) {
  std::string Body;
  Body.push_back(static_cast<char>(B.Base >> 8));
  Body.push_back(static_cast<char>(B.Base & 0xFF));
  for (std::uint16_t W : B.Words) {
    Body.push_back(static_cast<char>(W >> 8));
    Body.push_back(static_cast<char>(W & 0xFF));
  }
  return Body;
}

// The whole queue for blocks given in the order they must go out: qmAdvance,
// the prefix, a DataRecord and qmCount per block, a KRecord and qmCount per
// block, the ACommand with its two markers.
std::string WholeQueue(const std::vector<TSentBlock> &Blocks) {
  std::string Q = FakeBytes({0xFE}) + PrefixBytes;
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a sum of
  // temporary strings here when it builds for Windows.
  for (const TSentBlock &B : Blocks) {
    Q += FakeBytes({0x0A});
    Q += BlockBody(B);
    Q += FakeBytes({0xFD});
  }
  for (const TSentBlock &B : Blocks) {
    Q += FakeBytes({0x4B, 0x00});
    Q += BlockBody(B);
    Q += FakeBytes({0xFD});
  }
  return Q + TailBytes;
}

// ---- Small images ----

struct TQueueCase {
  const char *Name;
  std::vector<std::pair<unsigned, std::uint16_t>> Words; // address, word put into a blank image
  std::string Title;
  std::vector<TSentBlock> Expected; // in the order of the first pass
};

class QueueLayout : public ::testing::TestWithParam<TQueueCase> {};

TEST_P(QueueLayout, HoldsEveryBlockTwiceInDescendingOrder) {
  const TQueueCase &C = GetParam();
  TFwImage Img = TFwImage::Blank();
  Img.SetTitle(C.Title);
  for (auto [A, W] : C.Words)
    Img[A] = W;
  TEngineRig R(Img);
  R.SetPorts({"P0"});
  R.S.Step = stConnecting;

  R.Link.BuildUpdateQueue();

  EXPECT_EQ(Hex(R.S.TxQueue.ToString()), Hex(WholeQueue(C.Expected)));
  ASSERT_EQ(R.View.MaxCalls.size(), 1u);
  EXPECT_EQ(R.View.ProgressMax, static_cast<int>(2 + 2 * C.Expected.size()));
  EXPECT_EQ(R.S.PrcCnt, 0);

  // The queue on its own, as xedo-update --info counts it: the prefix
  // (12 bytes with its checksum) and the ACommand (3), then per block a
  // DataRecord (12) and a KRecord (13).
  const TUpdateQueue Q = MakeUpdateQueue(Img);
  const std::size_t N = C.Expected.size();
  EXPECT_EQ(Hex(Q.Bytes), Hex(WholeQueue(C.Expected)));
  EXPECT_EQ(Q.Blocks, static_cast<int>(N));
  EXPECT_EQ(Q.ProgressSteps, static_cast<int>(2 + 2 * N));
  EXPECT_EQ(Q.Commands, 2 + 2 * N);
  EXPECT_EQ(Q.CommandBytes, 12 + 3 + 25 * N);
}

const std::uint16_t E = 0x3FFF; // how an empty (0xFFFF) word inside a block goes out

INSTANTIATE_TEST_SUITE_P(
    Images, QueueLayout,
    ::testing::Values(
        // No program word at all: prefix, ACommand and markers only; total 2.
        TQueueCase{"AllEmpty", {}, "", {}},
        // The title words below 0x0100 and the reserved words above 0x1FFF are never scanned.
        TQueueCase{"OutsideProgramRegion", {{0x00C0, 0x4142}, {0x00FF, 0x1234}, {0x2000, 0x0123}, {0x20FF, 0x0001}}, "Some title", {}},
        // One word at 0x0102: one block at 0x0100, its other words sent as 0x3F 0xFF.
        TQueueCase{"SingleWordAt0102", {{0x0102, 0x1234}}, "", {{0x0100, {E, E, 0x1234, E}}}},
        // The last program word: block 0x1FFC comes first in both passes.
        TQueueCase{"WordAt1FFF", {{0x1FFF, 0x0ABC}, {0x0100, 0x0001}}, "", {{0x1FFC, {E, E, E, 0x0ABC}}, {0x0100, {0x0001, E, E, E}}}},
        // Only six bits of a word's high byte go out.
        TQueueCase{"HighBitsMasked", {{0x0200, 0xC123}, {0x0201, 0x7FFE}, {0x0202, 0x4000}, {0x0203, 0x8055}}, "", {{0x0200, {0x0123, 0x3FFE, 0x0000, 0x0055}}}},
        // 0x3FFF and 0x0000 are data; only 0xFFFF marks an empty address.
        TQueueCase{"DataLookingEmpty", {{0x0300, 0x3FFF}, {0x0101, 0x0000}}, "", {{0x0300, {0x3FFF, E, E, E}}, {0x0100, {E, 0x0000, E, E}}}},
        // Two words in one block make one block; neighbours across a boundary make two.
        TQueueCase{"BlockBoundaries", {{0x0105, 0x0011}, {0x0107, 0x0022}, {0x0103, 0x0033}, {0x0108, 0x0044}}, "",
                   {{0x0108, {0x0044, E, E, E}}, {0x0104, {E, 0x0011, E, 0x0022}}, {0x0100, {E, E, E, 0x0033}}}},
        // Addresses with a high byte that looks like a marker or a command.
        TQueueCase{"HighAddresses", {{0x1F80, 0x0102}, {0x1A00, 0x3FFE}}, "", {{0x1F80, {0x0102, E, E, E}}, {0x1A00, {0x3FFE, E, E, E}}}}),
    [](const ::testing::TestParamInfo<TQueueCase> &I) { return std::string(I.param.Name); });

// ---- The release ----

// Splits a queue into its elements: a marker is one byte, a command byte c
// takes (c AND 0x3F) more bytes.
std::vector<std::string> Elements(const std::string &Q) {
  std::vector<std::string> Out;
  std::size_t I = 0;
  while (I < Q.size()) {
    const auto B = static_cast<std::uint8_t>(Q[I]);
    const std::size_t Len = B >= 0x80 ? 1 : (B & 0x3F) + 1u;
    Out.push_back(Q.substr(I, Len));
    I += Len;
  }
  return Out;
}

TEST(ReleaseQueue, HasTheSizeAndShapeOfThisRelease) {
  TEngineRig R(FwImage);
  R.SetPorts({"P0"});
  R.S.Step = stConnecting;
  R.Link.BuildUpdateQueue();

  const std::string Q = R.S.TxQueue.ToString();
  EXPECT_EQ(Q.size(), 27891u);
  EXPECT_EQ(R.View.MaxCalls, std::vector<int>({2232}));
  EXPECT_EQ(R.S.PrcCnt, 0);
  const TUpdateQueue Made = MakeUpdateQueue(FwImage);
  EXPECT_EQ(Made.Bytes, Q);
  EXPECT_EQ(Made.Blocks, 1115);
  EXPECT_EQ(Made.Commands, 2232u);
  EXPECT_EQ(Made.CommandBytes, 27890u);

  // Start: qmAdvance, then the prefix record with no marker, then the first
  // DataRecord, for 0x1C9C.
  ASSERT_GE(Q.size(), 15u);
  EXPECT_EQ(Hex(Q.substr(0, 12)), Hex(FakeBytes({0xFE}) + PrefixBytes));
  EXPECT_EQ(Hex(Q.substr(12, 3)), Hex(FakeBytes({0x0A, 0x1C, 0x9C})));
  // End: KRecord of 0x0100 with the first words of the release, qmCount,
  // ACommand, qmCheckReply, qmFinish.
  const std::string End = FakeBytes({0x4B, 0x00, 0x01, 0x00, 0x2E, 0xFD, 0x2E, 0xF9, 0x1F, 0x8B, 0x26, 0xFD, 0xFD, 0x41, 0x00, 0xFF, 0xF9});
  EXPECT_EQ(Hex(Q.substr(Q.size() - End.size())), Hex(End));

  // Every element in order: the blocks of the four program ranges of the
  // release (each filled up to its 4-word boundary), highest first, twice.
  std::vector<std::uint16_t> Bases;
  for (auto [First, Last] : std::vector<std::pair<unsigned, unsigned>>{{0x1900, 0x1C9F}, {0x1800, 0x1867}, {0x0800, 0x0F17}, {0x0100, 0x074B}})
    for (unsigned B = Last & ~3u; B + 1 > First; B -= 4)
      Bases.push_back(static_cast<std::uint16_t>(B));
  ASSERT_EQ(Bases.size(), 1115u);
  EXPECT_EQ(Bases.front(), 0x1C9C);
  EXPECT_EQ(Bases.back(), 0x0100);

  const std::vector<std::string> El = Elements(Q);
  ASSERT_EQ(El.size(), 2u + 4 * Bases.size() + 3);
  EXPECT_EQ(El[0], FakeBytes({0xFE}));
  EXPECT_EQ(El[1], PrefixBytes);
  for (std::size_t I = 0; I < Bases.size(); ++I) {
    std::string Body;
    Body.push_back(static_cast<char>(Bases[I] >> 8));
    Body.push_back(static_cast<char>(Bases[I] & 0xFF));
    for (unsigned A = Bases[I]; A < Bases[I] + 4u; ++A) {
      const std::uint16_t W = FwImage[A];
      Body.push_back(static_cast<char>((W >> 8) & 0x3F));
      Body.push_back(static_cast<char>(W & 0xFF));
    }
    ASSERT_EQ(Hex(El[2 + 2 * I]), Hex(FakeBytes({0x0A}) + Body)) << "DataRecord " << I;
    ASSERT_EQ(El[3 + 2 * I], FakeBytes({0xFD}));
    const std::size_t K = 2 + 2 * Bases.size() + 2 * I;
    ASSERT_EQ(Hex(El[K]), Hex(FakeBytes({0x4B, 0x00}) + Body)) << "KRecord " << I;
    ASSERT_EQ(El[K + 1], FakeBytes({0xFD}));
  }
  EXPECT_EQ(El[El.size() - 3], FakeBytes({0x41, 0x00}));
  EXPECT_EQ(El[El.size() - 2], FakeBytes({0xFF}));
  EXPECT_EQ(El[El.size() - 1], FakeBytes({0xF9}));
}

// ---- Building the queue starts the link ----

// The state that waits for identity byte K (1..16).
constexpr TLinkState IdentAt(unsigned K) {
  return static_cast<TLinkState>(static_cast<unsigned>(TLinkState::IdentByte) + K - 1);
}

TEST(QueueStart, FirstLinkEventOpensThePortWhenTheQueueWasEmpty) {
  TEngineRig R;
  R.SetPorts({"P0", "P1"});
  R.S.Step = stConnecting;
  R.Link.BuildUpdateQueue();

  EXPECT_EQ(R.Port.OpenAttempts, std::vector<std::string>({"P0"}));
  EXPECT_TRUE(R.Port.IsOpen());
  EXPECT_EQ(R.S.LnkState, TLinkState::ResetDue);
  EXPECT_EQ(TimerMark(R.S), 15);
  EXPECT_TRUE(R.Ticker.Running());
  EXPECT_TRUE(R.Port.Written.empty());
  EXPECT_EQ(Hex(R.S.TxQueue.ToString()), Hex(WholeQueue({})));
}

TEST(QueueStart, NoLinkEventWhenTheQueueWasNotEmpty) {
  TEngineRig R;
  R.SetPorts({"P0"});
  R.S.Step = stConnecting;
  R.S.TxQueue.Append(std::uint8_t{0x80});
  R.Link.BuildUpdateQueue();

  EXPECT_TRUE(R.Port.OpenAttempts.empty());
  EXPECT_EQ(R.S.LnkState, TLinkState::Idle);
  EXPECT_FALSE(R.Ticker.Running());
  // The new queue is appended behind what was there.
  EXPECT_EQ(Hex(R.S.TxQueue.ToString()), Hex(FakeBytes({0x80}) + WholeQueue({})));
}

TEST(QueueStart, AppendQueueAddsAtTheBack) {
  TEngineRig R;
  R.Link.AppendQueue(FakeBytes({0x01, 0x02}));
  R.Link.AppendQueue("");
  R.Link.AppendQueue(FakeBytes({0xFD}));
  EXPECT_EQ(Hex(R.S.TxQueue.ToString()), Hex(FakeBytes({0x01, 0x02, 0xFD})));
  EXPECT_TRUE(R.Port.OpenAttempts.empty());
}

// A previous attempt that ended with the port open (the finish mark 4) has
// it closed before the new attempt; in no other case is the port touched or
// LnkState reset.
struct TRestartCase {
  const char *Name;
  std::uint8_t TmrCnt;
  TLinkState LnkState;
  bool ExpectClose;
  TLinkState LnkStateAfter;
};

class QueueRestart : public ::testing::TestWithParam<TRestartCase> {};

TEST_P(QueueRestart, ClosesAnOpenPortFirst) {
  const TRestartCase &C = GetParam();
  TEngineRig R;
  R.SetPorts({"P0"});
  R.S.Step = stConnecting;
  R.Port.SetDeviceName("OLD");
  R.Port.Open();
  R.Port.Log.clear();
  R.Port.OpenAttempts.clear();
  SetTimerMark(R.S, C.TmrCnt);
  R.S.LnkState = C.LnkState;

  R.Link.BuildUpdateQueue();

  EXPECT_EQ(R.Port.Closes, C.ExpectClose ? 1 : 0);
  EXPECT_EQ(R.S.LnkState, C.LnkStateAfter);
  if (C.ExpectClose) {
    // Closed before the new open.
    ASSERT_FALSE(R.Port.Log.empty());
    EXPECT_EQ(R.Port.Log.front(), "close");
    EXPECT_EQ(R.Port.OpenAttempts, std::vector<std::string>({"P0"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueueRestart,
    ::testing::Values(
        // Closed, idle, then the new attempt's ResetDue.
        TRestartCase{"Finish4Linked", 4, IdentAt(2), true, TLinkState::ResetDue},
        TRestartCase{"Finish4State1", 4, TLinkState::ResetDue, true, TLinkState::ResetDue},
        // Idle: the port is not closed again.
        TRestartCase{"Finish4Idle", 4, TLinkState::Idle, false, TLinkState::ResetDue},
        // No finish mark 4: LnkState is left as it is and the event carries on
        // from it (here an identity byte that does not come: the link stays).
        TRestartCase{"Finish3", 3, IdentAt(2), false, IdentAt(2)},
        TRestartCase{"Counting", 20, IdentAt(2), false, IdentAt(2)}),
    [](const ::testing::TestParamInfo<TRestartCase> &I) { return std::string(I.param.Name); });

// ---- Stopping the engine ----

// Stop in the middle of an attempt, as a closed window or an interrupted
// port does: no timer, no port, an idle link with no countdown and no queue;
// the step and the scan's position stay for whoever shows them.
TEST(LinkStop, LeavesTheLinkIdleWithThePortClosed) {
  TEngineRig R;
  R.SetPorts({"P0", "P1"});
  R.S.Step = stConnecting;
  R.S.PortIdx = 1;
  R.Link.BuildUpdateQueue();
  ASSERT_TRUE(R.Port.IsOpen());
  ASSERT_TRUE(R.Ticker.Running());
  ASSERT_FALSE(R.S.TxQueue.Empty());

  R.Link.Stop();
  EXPECT_FALSE(R.Port.IsOpen());
  EXPECT_FALSE(R.Ticker.Running());
  EXPECT_EQ(R.S.LnkState, TLinkState::Idle);
  EXPECT_FALSE(R.S.PortOpened);
  EXPECT_EQ(TimerMark(R.S), 0);
  EXPECT_TRUE(R.S.TxQueue.Empty());
  EXPECT_EQ(R.S.Step, stConnecting);
  EXPECT_EQ(R.S.PortIdx, 1);

  // A tick that was already due finds nothing to count down.
  R.Link.DoTmr();
  EXPECT_FALSE(R.Ticker.Running());
  EXPECT_EQ(R.Port.OpenAttempts, std::vector<std::string>({"P1"}));
}

} // namespace
