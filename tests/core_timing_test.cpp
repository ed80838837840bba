// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The timer and receive handlers: DoRXD hands received bytes to the engine
// inside the answer window, DoTmr counts the 50 ms ticks, raises timeouts and
// finishes attempts, moving the scan from port to port. The ticker here is a
// virtual clock; every tick calls DoTmr.
#include "core_fakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using enum TLinkState;
using enum TSyncPhase;

// The state that waits for identity byte K (1..16).
constexpr TLinkState IdentAt(unsigned K) { return static_cast<TLinkState>(static_cast<unsigned>(IdentByte) + K - 1); }

std::string B1(std::uint8_t B) { return std::string(1, static_cast<char>(B)); }

const std::string Z = B1(0x00);
const std::string SomeQueue = FakeBytes({0x0A, 0x01, 0x00, 0x34, 0x05, 0x34, 0x05, 0x34, 0x05, 0x34, 0x05, 0xFD});

class TimingTest : public ::testing::Test {
protected:
  void SetUp() override {
    R.SetPorts({"P0", "P1", "P2"});
    R.S.Step = stConnecting;
  }
  // Opens the port as an attempt in progress would have it.
  void OpenPort() {
    R.Port.SetDeviceName("P0");
    R.Port.Open();
    R.Port.Log.clear();
    R.S.PortOpened = true;
  }
  // Ticks until Done holds; the number of ticks it took, or -1.
  int TicksUntil(const std::function<bool()> &Done, int Limit = 20000) {
    for (int N = 1; N <= Limit; ++N) {
      if (!R.Ticker.Tick())
        return -1;
      if (Done())
        return N;
    }
    return -1;
  }
  std::string Out() { return R.Port.TakeWritten(); }

  TEngineRig R;
};

// ---- DoRXD ----

TEST_F(TimingTest, ReceiveReadsUntilAReadIsEmpty) {
  OpenPort();
  R.S.LnkState = IdentAt(1);
  R.S.RxBuf = TShortStr::From("#X");
  SetTimerMark(R.S, 20);
  R.S.TxQueue.Append(SomeQueue);
  R.Port.Input = {"E", "D", "", "O"};
  R.Link.DoRXD();
  EXPECT_EQ(R.S.LnkState, IdentAt(3));
  EXPECT_EQ(R.S.RxBuf.ToString(), "#XED");
  EXPECT_EQ(Out(), "UU");
  EXPECT_EQ(R.Port.Reads, 3);
  EXPECT_EQ(R.Port.Input, std::deque<std::string>({"O"}));
}

// Of a 300-byte read only the first 255 bytes reach the engine, as one event;
// the rest is lost rather than handed over as another event.
TEST_F(TimingTest, ReceiveCutsALongReadTo255Bytes) {
  OpenPort();
  R.S.LnkState = StartZeroAnswer;
  SetTimerMark(R.S, 20);
  R.S.TxQueue.Append(SomeQueue);
  R.Port.Input = {std::string(300, '\0'), Z};
  R.Link.DoRXD();
  // The long read answered the first start 0x00, the single 0x00 the second.
  EXPECT_EQ(Hex(Out()), Hex(FakeBytes({0x00, 0x40})));
  EXPECT_EQ(R.S.LnkState, AtAnswer);
  EXPECT_EQ(TimerMark(R.S), 20);
  EXPECT_EQ(R.Port.Reads, 3);
}

struct TDiscardCase {
  const char *Name;
  std::uint8_t TmrCnt;
  bool Handled;
};

class ReceiveWindow : public TimingTest, public ::testing::WithParamInterface<TDiscardCase> {};

// Bytes are handed over only while TmrCnt is above 12; otherwise they are
// read and thrown away.
TEST_P(ReceiveWindow, TakesBytesOnlyInTheAnswerWindow) {
  const TDiscardCase &C = GetParam();
  OpenPort();
  R.S.LnkState = IdentAck;
  R.S.RxBuf = TShortStr::From("#");
  SetTimerMark(R.S, C.TmrCnt);
  R.S.TxQueue.Append(SomeQueue);
  R.Port.Input = {"?"};
  R.Link.DoRXD();
  EXPECT_TRUE(R.Port.Input.empty());
  EXPECT_EQ(R.Port.Reads, 2);
  if (C.Handled) {
    EXPECT_EQ(R.S.LnkState, IdentAt(1));
    EXPECT_EQ(Out(), "U");
    EXPECT_EQ(TimerMark(R.S), 20);
  } else {
    EXPECT_EQ(R.S.LnkState, IdentAck);
    EXPECT_EQ(Out(), "");
    EXPECT_EQ(TimerMark(R.S), C.TmrCnt);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReceiveWindow,
                         ::testing::Values(TDiscardCase{"Tmr20", 20, true}, TDiscardCase{"Tmr13", 13, true}, TDiscardCase{"Tmr12", 12, false},
                                           TDiscardCase{"Tmr6", 6, false}, TDiscardCase{"Tmr5", 5, false},
                                           TDiscardCase{"FinishOpen", 4, false}, TDiscardCase{"FinishClosed", 3, false},
                                           TDiscardCase{"Idle", 0, false}),
                         [](const auto &I) { return std::string(I.param.Name); });

// Once an event has decided the outcome, the rest of the same notification
// is read and discarded.
TEST_F(TimingTest, ReceiveDiscardsBytesAfterTheOutcome) {
  OpenPort();
  R.S.LnkState = IdentAck;
  SetTimerMark(R.S, 20);
  R.S.TxQueue.Append(SomeQueue);
  R.Port.Input = {"AB", "C", "D"};
  R.Link.DoRXD();
  // "AB" is refused: the link stays where it waited.
  EXPECT_EQ(R.S.LnkState, IdentAck);
  EXPECT_EQ(TimerMark(R.S), 4);
  EXPECT_TRUE(R.Port.Input.empty());
  EXPECT_EQ(Out(), "");
}

struct TReadFailCase {
  const char *Name;
  TFakeFail Kind;
  bool ClosePort;
};

class ReceiveReadFail : public TimingTest, public ::testing::WithParamInterface<TReadFailCase> {};

// A read that raises counts as an empty read: the loop ends, nothing leaks out.
TEST_P(ReceiveReadFail, CountsAsEmpty) {
  const TReadFailCase &C = GetParam();
  OpenPort();
  R.S.LnkState = IdentAck;
  SetTimerMark(R.S, 20);
  R.S.TxQueue.Append(SomeQueue);
  R.Port.Input = {"?"};
  R.Port.FailRead = C.Kind;
  if (C.ClosePort)
    R.Port.Close();
  EXPECT_NO_THROW(R.Link.DoRXD());
  EXPECT_EQ(R.Port.Reads, 1);
  EXPECT_EQ(R.S.LnkState, IdentAck);
  EXPECT_EQ(TimerMark(R.S), 20);
  EXPECT_EQ(R.S.TxQueue.Size(), SomeQueue.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, ReceiveReadFail,
                         ::testing::Values(TReadFailCase{"ComError", TFakeFail::ComError, false}, TReadFailCase{"Other", TFakeFail::Other, false},
                                           TReadFailCase{"ClosedPort", TFakeFail::None, true}),
                         [](const auto &I) { return std::string(I.param.Name); });

// ---- DoTmr: counting ----

struct TCountCase {
  const char *Name;
  std::uint8_t TmrCnt;
  bool Runs;         // the ticker still runs afterwards
  int TmrCntAfter;   // -1: set anew by the timeout event
};

class TimerCount : public TimingTest, public ::testing::WithParamInterface<TCountCase> {};

TEST_P(TimerCount, CountsDownOrStops) {
  const TCountCase &C = GetParam();
  OpenPort();
  R.S.LnkState = StartZeroAnswer;
  R.S.TxQueue.Append(SomeQueue);
  SetTimerMark(R.S, C.TmrCnt);
  R.Ticker.Start();
  R.Link.DoTmr();
  EXPECT_EQ(R.Ticker.Running(), C.Runs);
  EXPECT_EQ(R.Port.Closes, 0);
  EXPECT_TRUE(R.View.Rendered.empty());
  if (C.TmrCntAfter < 0) {
    // The timeout repeats the first start 0x00.
    EXPECT_EQ(Hex(Out()), Hex(Z));
    EXPECT_EQ(R.S.LnkState, StartZeroAnswer);
    EXPECT_EQ(TimerMark(R.S), 20);
  } else {
    EXPECT_EQ(Out(), "");
    EXPECT_EQ(R.S.LnkState, StartZeroAnswer);
    EXPECT_EQ(TimerMark(R.S), C.TmrCntAfter);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerCount,
                         ::testing::Values(TCountCase{"Idle0", 0, false, 0}, TCountCase{"Idle1", 1, false, 1}, TCountCase{"Idle2", 2, false, 2},
                                           TCountCase{"Idle5", 5, false, 5}, TCountCase{"Six", 6, true, 5}, TCountCase{"Seven", 7, true, 6},
                                           TCountCase{"Eleven", 11, true, 10}, TCountCase{"Twelve", 12, true, 11},
                                           TCountCase{"Thirteen", 13, true, -1}, TCountCase{"Fourteen", 14, true, 13},
                                           TCountCase{"Twenty", 20, true, 19}, TCountCase{"Max", 255, true, 254}),
                         [](const auto &I) { return std::string(I.param.Name); });

// ---- DoTmr: the finish tick ----

struct TFinishCase {
  const char *Name;
  std::uint8_t TmrCnt;
  std::uint8_t Step;
  bool Closes;
};

class TimerFinish : public TimingTest, public ::testing::WithParamInterface<TFinishCase> {};

// A decided attempt outside the connecting step: close the port when it is
// open (4), go idle, stop, show the step; the scan does not move.
TEST_P(TimerFinish, ShowsTheResult) {
  const TFinishCase &C = GetParam();
  OpenPort();
  R.S.LnkState = ReplyByte;
  SetTimerMark(R.S, C.TmrCnt);
  R.S.Step = C.Step;
  R.S.PortIdx = 1;
  R.Ticker.Start();
  R.Link.DoTmr();
  EXPECT_EQ(R.Port.Closes, C.Closes ? 1 : 0);
  EXPECT_EQ(R.S.LnkState, Idle);
  EXPECT_FALSE(R.Ticker.Running());
  EXPECT_EQ(R.View.Rendered, std::vector<int>({C.Step}));
  EXPECT_EQ(+R.S.Step, +C.Step);
  EXPECT_EQ(R.S.PortIdx, 1);
  EXPECT_FALSE(R.S.ScanDone);
  EXPECT_EQ(R.Port.OpenAttempts.size(), 1u); // only the one of OpenPort
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerFinish,
                         ::testing::Values(TFinishCase{"ErrorOpen", 4, stError, true}, TFinishCase{"ErrorNeverOpened", 3, stError, false},
                                           TFinishCase{"SuccessOpen", 4, stSuccess, true}, TFinishCase{"SuccessNeverOpened", 3, stSuccess, false}),
                         [](const auto &I) { return std::string(I.param.Name); });

struct TScanCase {
  const char *Name;
  int PortIdx;
  bool ScanDone;
  int Selected;
  int PortIdxAfter;
  bool ScanDoneAfter;
  std::uint8_t StepAfter;
  const char *NextDevice; // nullptr: no new attempt
};

class TimerScan : public TimingTest, public ::testing::WithParamInterface<TScanCase> {};

// A failed attempt while connecting moves the scan on and starts the next
// attempt in the same tick; the second wrap shows "not found".
TEST_P(TimerScan, MovesToTheNextPort) {
  const TScanCase &C = GetParam();
  R.Select(C.Selected);
  R.S.PortIdx = C.PortIdx;
  R.S.ScanDone = C.ScanDone;
  R.S.LnkState = IdentAt(1);
  SetTimerMark(R.S, 3);
  R.Ticker.Start();
  R.Link.DoTmr();
  EXPECT_EQ(R.S.PortIdx, C.PortIdxAfter);
  EXPECT_EQ(R.S.ScanDone, C.ScanDoneAfter);
  EXPECT_EQ(+R.S.Step, +C.StepAfter);
  ASSERT_FALSE(R.View.Rendered.empty());
  EXPECT_EQ(R.View.Rendered.front(), C.StepAfter);
  if (C.NextDevice) {
    EXPECT_EQ(R.Port.OpenAttempts, std::vector<std::string>({C.NextDevice}));
    EXPECT_EQ(R.S.LnkState, ResetDue);
    EXPECT_EQ(TimerMark(R.S), 15);
    EXPECT_TRUE(R.Ticker.Running());
    EXPECT_FALSE(R.S.TxQueue.Empty());
  } else {
    EXPECT_TRUE(R.Port.OpenAttempts.empty());
    EXPECT_EQ(R.S.LnkState, Idle);
    EXPECT_FALSE(R.Ticker.Running());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimerScan,
    ::testing::Values(TScanCase{"Advances", 0, false, 0, 1, false, stConnecting, "P1"},
                      TScanCase{"AdvancesSecondPass", 1, true, 0, 2, true, stConnecting, "P2"},
                      TScanCase{"Wraps", 2, false, 0, 0, true, stConnecting, "P0"},
                      TScanCase{"SecondWrapNotFound", 2, true, 0, 0, true, stNotFound, nullptr},
                      // A fixed port: every failure is a wrap; the item's port is tried again.
                      TScanCase{"FixedFirst", 0, false, 2, 0, true, stConnecting, "P1"},
                      TScanCase{"FixedIdxElsewhere", 1, false, 3, 0, true, stConnecting, "P2"},
                      TScanCase{"FixedSecond", 0, true, 2, 0, true, stNotFound, nullptr}),
    [](const auto &I) { return std::string(I.param.Name); });

// ---- Timing on the virtual clock ----

// The first event of an attempt starts the stopped ticker afresh: the first
// timeout comes on the third tick, 150 ms later.
TEST_F(TimingTest, FirstTimeoutExactly150ms) {
  R.Link.ShowStep();
  ASSERT_EQ(R.S.LnkState, ResetDue);
  ASSERT_TRUE(R.Port.IsOpen());
  const unsigned Start = R.Ticker.Now;
  EXPECT_EQ(TicksUntil([&] { return R.S.LnkState == SyncAnswer; }), 3);
  EXPECT_EQ(R.Ticker.Now - Start, 150u);
  EXPECT_TRUE(R.Port.Dtr);
  EXPECT_FALSE(R.Port.Rts);
  // And the next one (TmrCnt 15 set on a tick) again three ticks later.
  EXPECT_EQ(TicksUntil([&] { return R.Port.Purges == 1; }), 3);
  EXPECT_EQ(Hex(Out()), Hex(Z));
}

class ShortWindow : public TimingTest, public ::testing::WithParamInterface<unsigned> {};

// An answer between ticks sets TmrCnt 15; the timer keeps its phase, so the
// timeout comes on the third tick after it, 100 to 150 ms later.
TEST_P(ShortWindow, TimeoutOnTheThirdTick) {
  const unsigned Phase = GetParam();
  R.Link.ShowStep();
  ASSERT_EQ(TicksUntil([&] { return R.Port.Purges == 1; }), 6);
  Out();
  R.Ticker.Advance(Phase);
  ASSERT_EQ(R.Ticker.Ticks, 6);
  R.Port.Input = {"U"};
  R.Link.DoRXD();
  ASSERT_EQ(R.S.SyncPhase, CharRun);
  ASSERT_EQ(R.S.LnkCnt, 0);
  ASSERT_EQ(Out(), "U");
  const unsigned At = R.Ticker.Now;
  EXPECT_EQ(TicksUntil([&] { return R.S.SyncPhase != CharRun; }), 3);
  EXPECT_EQ(R.S.SyncPhase, ZeroRun);
  EXPECT_EQ(Hex(Out()), Hex(Z));
  const unsigned Delay = R.Ticker.Now - At;
  EXPECT_EQ(Delay, 150 - Phase);
  EXPECT_GE(Delay, 100u);
  EXPECT_LE(Delay, 150u);
}

INSTANTIATE_TEST_SUITE_P(Phases, ShortWindow, ::testing::Values(0u, 1u, 25u, 49u));

class LongWindow : public TimingTest, public ::testing::WithParamInterface<unsigned> {};

// After TmrCnt 20 seven ticks accept answers and the eighth is the timeout:
// 350 to 400 ms after the event, depending on where it fell between ticks.
TEST_P(LongWindow, TimeoutOnTheEighthTick) {
  const unsigned Phase = GetParam();
  OpenPort();
  R.S.LnkState = StartZeroAnswer;
  SetTimerMark(R.S, 20);
  R.S.TxQueue.Append(SomeQueue);
  R.Ticker.Start();
  R.Ticker.Advance(Phase);
  R.Port.Input = {Z};
  R.Link.DoRXD();
  ASSERT_EQ(R.S.LnkState, SecondZeroAnswer);
  ASSERT_EQ(TimerMark(R.S), 20);
  const unsigned At = R.Ticker.Now;
  // An answer on the seventh tick's count is still taken...
  EXPECT_EQ(TicksUntil([&] { return TimerMark(R.S) == 13; }), 7);
  // ...and the eighth tick is the timeout, which fails the wait for the
  // second 0x00: the link stays there.
  EXPECT_EQ(TicksUntil([&] { return TimerMark(R.S) <= 4; }), 1);
  EXPECT_EQ(R.S.LnkState, SecondZeroAnswer);
  const unsigned Delay = R.Ticker.Now - At;
  EXPECT_EQ(Delay, 400 - Phase);
  EXPECT_GE(Delay, 350u);
  EXPECT_LE(Delay, 400u);
}

INSTANTIATE_TEST_SUITE_P(Phases, LongWindow, ::testing::Values(0u, 1u, 25u, 49u));

// An answer on the last tick of the long window is still taken.
TEST_F(TimingTest, AnswerAtTheEndOfTheLongWindow) {
  OpenPort();
  R.S.LnkState = StartZeroAnswer;
  SetTimerMark(R.S, 20);
  R.S.TxQueue.Append(SomeQueue);
  R.Ticker.Start();
  R.Ticker.Advance(10);
  R.Port.Input = {Z};
  R.Link.DoRXD();
  Out();
  R.Ticker.Advance(7 * 50);
  ASSERT_EQ(TimerMark(R.S), 13);
  R.Port.Input = {Z};
  R.Link.DoRXD();
  EXPECT_EQ(R.S.LnkState, AtAnswer);
  EXPECT_EQ(Hex(Out()), Hex(B1(0x40)));
}

// Silence in the start exchange repeats the 0x00 every eight ticks, forever.
TEST_F(TimingTest, SilentStartExchangeRepeatsEvery400ms) {
  OpenPort();
  R.S.LnkState = StartZeroAnswer;
  SetTimerMark(R.S, 20);
  R.S.TxQueue.Append(SomeQueue);
  R.Ticker.Start();
  for (int I = 0; I < 20; ++I) {
    ASSERT_EQ(TicksUntil([&] { return !R.Port.Written.empty(); }), 8) << I;
    ASSERT_EQ(Hex(Out()), Hex(Z));
  }
  EXPECT_EQ(R.S.LnkState, StartZeroAnswer);
}

// A port that cannot be opened is not closed; the next tick opens the next.
TEST_F(TimingTest, UnopenablePortGivesWayOnTheNextTick) {
  R.Port.MissingDevices = {"P0"};
  R.Link.ShowStep();
  EXPECT_EQ(TimerMark(R.S), 3);
  EXPECT_EQ(R.Ticker.Ticks, 0);
  ASSERT_TRUE(R.Ticker.Tick());
  EXPECT_EQ(R.Port.OpenAttempts, std::vector<std::string>({"P0", "P1"}));
  EXPECT_EQ(R.Port.Closes, 0);
  EXPECT_TRUE(R.Port.IsOpen());
  EXPECT_EQ(R.S.LnkState, ResetDue);
  EXPECT_EQ(R.S.PortIdx, 1);
  // The new attempt started the ticker afresh on that tick: 150 ms to its first timeout.
  const unsigned At = R.Ticker.Now;
  EXPECT_EQ(TicksUntil([&] { return R.S.LnkState == SyncAnswer; }), 3);
  EXPECT_EQ(R.Ticker.Now - At, 150u);
}

struct TScanRunCase {
  const char *Name;
  int Selected;
  bool Openable;
  std::vector<std::string> Attempts;
  int Ticks;
};

class ScanRun : public TimingTest, public ::testing::WithParamInterface<TScanRunCase> {};

// No server anywhere: every port of the list is tried twice (a fixed port
// twice), then "not found"; the ticker stops with the link idle.
TEST_P(ScanRun, EndsNotFound) {
  const TScanRunCase &C = GetParam();
  R.Select(C.Selected);
  if (!C.Openable)
    R.Port.FailOpen = TFakeFail::ComError;
  R.Link.ShowStep();
  EXPECT_EQ(TicksUntil([&] { return !R.Ticker.Running(); }), C.Ticks);
  EXPECT_EQ(R.Port.OpenAttempts, C.Attempts);
  EXPECT_EQ(R.Port.Closes, C.Openable ? static_cast<int>(C.Attempts.size()) : 0);
  EXPECT_FALSE(R.Port.IsOpen());
  EXPECT_EQ(+R.S.Step, +stNotFound);
  ASSERT_FALSE(R.View.Rendered.empty());
  EXPECT_EQ(R.View.Rendered.back(), stNotFound);
  EXPECT_EQ(R.S.LnkState, Idle);
  EXPECT_EQ(R.S.PortIdx, 0);
  EXPECT_TRUE(R.S.ScanDone);
  if (C.Openable) {
    // Each attempt: three zeros after the probe, the 0x80, then silence fails it.
    std::string Want;
    for (std::size_t I = 0; I < C.Attempts.size(); ++I)
      Want += FakeBytes({0x00, 0x00, 0x00, 0x00, 0x80});
    EXPECT_EQ(Hex(R.Port.Written), Hex(Want));
    EXPECT_EQ(R.Port.Purges, static_cast<int>(C.Attempts.size()));
  }
}

// Ticks of one silent attempt: six short windows of 3 (reset, purge and
// first probe, three zero-phase probes, the 0x80), one long window of 8 for
// the identification answer, one finish tick.
constexpr int SilentAttempt = 6 * 3 + 8 + 1;

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanRun,
    ::testing::Values(TScanRunCase{"AutoSilent", 0, true, {"P0", "P1", "P2", "P0", "P1", "P2"}, 6 * SilentAttempt},
                      TScanRunCase{"FixedSilent", 2, true, {"P1", "P1"}, 2 * SilentAttempt},
                      TScanRunCase{"AutoUnopenable", 0, false, {"P0", "P1", "P2", "P0", "P1", "P2"}, 6},
                      TScanRunCase{"FixedUnopenable", 3, false, {"P2", "P2"}, 2}),
    [](const auto &I) { return std::string(I.param.Name); });

// A failure after the start exchange ends the scan on the error step.
TEST_F(TimingTest, FailureWhileProgrammingEndsTheScan) {
  OpenPort();
  R.S.Step = stProgramming;
  R.S.LnkState = Status;
  R.S.CmdSent = 11;
  R.S.TxQueue.Append(SomeQueue);
  SetTimerMark(R.S, 20);
  R.Ticker.Start();
  R.Port.Input = {B1(0x05)};
  R.Link.DoRXD();
  ASSERT_EQ(+R.S.Step, +stError);
  EXPECT_EQ(TicksUntil([&] { return !R.Ticker.Running(); }), 1);
  EXPECT_EQ(R.Port.Closes, 1);
  EXPECT_EQ(R.View.Rendered, std::vector<int>({stError}));
  EXPECT_EQ(R.Port.OpenAttempts.size(), 1u);
  EXPECT_EQ(R.S.PortIdx, 0);
  EXPECT_FALSE(R.S.ScanDone);
}

} // namespace
