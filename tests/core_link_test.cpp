// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The link engine, one event at a time: each case sets the engine's state
// directly, hands it one chunk (or the empty chunk of a timeout) and reads
// back the new state, the byte written and the outcome as the rest of the
// wizard sees it (TmrCnt, Step, TxQueue).
#include "core_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// The running checksum step, as the protocol defines it: rotate left, add.
std::uint8_t Rol(std::uint8_t Sum, std::uint8_t B) { return static_cast<std::uint8_t>(((Sum << 1) | (Sum >> 7)) + B); }
std::uint8_t SumOf(std::uint8_t Start, const std::string &Bytes) {
  for (unsigned char C : Bytes)
    Start = Rol(Start, C);
  return Start;
}
std::uint8_t CloseByte(std::uint8_t Sum) { return static_cast<std::uint8_t>((((Sum + (Sum >> 6)) & 0x3F) | 0x80)); }

std::string B1(std::uint8_t B) { return std::string(1, static_cast<char>(B)); }

const std::string PrefixRecord = FakeBytes({0x0A, 0x01, 0x00, 0x34, 0x05, 0x34, 0x05, 0x34, 0x05, 0x34, 0x05});
const std::string ACommand = FakeBytes({0x41, 0x00});
const std::string DataRecord0100 = FakeBytes({0x0A, 0x01, 0x00, 0x3F, 0xFF, 0x12, 0x34, 0x3F, 0xFF, 0x3F, 0xFF});
const std::string KRecord0100 = FakeBytes({0x4B, 0x00, 0x01, 0x00, 0x3F, 0xFF, 0x12, 0x34, 0x3F, 0xFF, 0x3F, 0xFF});
const std::string Count = FakeBytes({0xFD}), CheckReply = FakeBytes({0xFF}), Finish = FakeBytes({0xF9});

// An engine with its port open, in the connecting step.
class LinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    R.SetPorts({"P0"});
    R.Port.SetDeviceName("P0");
    R.Port.Open();
    R.Port.Log.clear();
    // An attempt under way: its port is open, and the finish closes it.
    R.S.PortOpened = true;
    R.S.Step = stConnecting;
  }
  // One event as the timer and the receive handler raise it: an empty chunk
  // comes from the timeout (TmrCnt 12), bytes come inside the answer window.
  void Event(const std::string &C) {
    SetTimerMark(R.S, C.empty() ? 12 : 17);
    R.Link.LinkEvent(TShortStr::From(C));
  }
  std::string Out() { return R.Port.TakeWritten(); }
  // The outcome tail has run: the countdown is at a finish mark, the queue gone.
  bool Decided() const { return TimerMark(R.S) <= 4 && R.S.TxQueue.Empty(); }

  // Puts Queue in TxQueue and answers "@", so that the engine sends the
  // first byte of the first command.
  void BeginQueue(const std::string &Queue) {
    R.S.Step = stProgramming;
    R.S.TxQueue.Clear();
    R.S.TxQueue.Append(Queue);
    R.S.LnkState = TLinkState::AtAnswer;
    Event(FakeBytes({0x00}));
  }
  // Sends the command at the front of the queue, answering each byte with
  // the acknowledgement the protocol prescribes; returns what was written,
  // the checksum byte last. The first byte must already have gone out.
  std::string AckCommand(const std::string &Cmd) {
    const std::size_t L = static_cast<std::uint8_t>(Cmd[0]) & 0x3F;
    std::string Sent = Out();
    for (std::size_t I = 0; I <= L; ++I) {
      EXPECT_FALSE(Decided()) << "byte " << I;
      EXPECT_EQ(R.S.LnkState, I < L ? TLinkState::CmdAck : TLinkState::CmdLastAck) << "byte " << I;
      EXPECT_EQ(R.S.CmdSent, I + 1) << "byte " << I;
      Event(B1(I == L ? 0x03 : I == 0 ? 0x01 : 0x02));
      Sent += Out();
    }
    EXPECT_EQ(R.S.LnkState, TLinkState::Status);
    return Sent;
  }

  TEngineRig R;
};

// ---- From the reset to the command exchange, one event each ----

using enum TLinkState;
using enum TSyncPhase;

struct TStateCase {
  std::string Name;
  TLinkState LnkState;
  TSyncPhase SyncPhase; // while synchronising
  std::uint8_t LnkCnt;  // while synchronising
  std::string RxBuf, Chunk;
  bool Fails;
  TLinkState ExpState;
  TSyncPhase ExpSyncPhase; // checked when the link stays synchronising
  int ExpLnkCnt;           // -1: not checked
  int ExpByte;             // -1: nothing written
  std::optional<std::string> ExpRxBuf;
};

// An event that goes on, outside the synchronisation.
TStateCase Ok(std::string Name, TLinkState St, std::string Rx, std::string Ch, TLinkState ExpSt, int Byte,
              std::optional<std::string> ExpRx = std::nullopt) {
  return {std::move(Name), St, Purge, 0, std::move(Rx), std::move(Ch), false, ExpSt, Purge, -1, Byte, std::move(ExpRx)};
}
// An answer refused: the link stays where it waited.
TStateCase Bad(std::string Name, TLinkState St, std::string Rx, std::string Ch) {
  return {std::move(Name), St, Purge, 0, std::move(Rx), std::move(Ch), true, St, Purge, -1, -1, std::nullopt};
}
// A synchronisation step that goes on: to the phase and count given while
// synchronising, else to the identity request.
TStateCase Sync(std::string Name, TSyncPhase Phase, std::uint8_t Cnt, std::string Ch, TLinkState ExpSt,
                TSyncPhase ExpPhase, int ExpCnt, int Byte) {
  return {std::move(Name), SyncAnswer, Phase, Cnt, "#", std::move(Ch), false, ExpSt, ExpPhase, ExpCnt, Byte, std::nullopt};
}
// A failed synchronisation step.
TStateCase BadSync(std::string Name, TSyncPhase Phase, std::uint8_t Cnt, std::string Ch) {
  return {std::move(Name), SyncAnswer, Phase, Cnt, "#", std::move(Ch), true, SyncAnswer, Phase, -1, -1, std::nullopt};
}

class LinkState : public LinkTest, public ::testing::WithParamInterface<TStateCase> {};

TEST_P(LinkState, OneEvent) {
  const TStateCase &C = GetParam();
  R.S.LnkState = C.LnkState;
  R.S.SyncPhase = C.SyncPhase;
  R.S.LnkCnt = C.LnkCnt;
  R.S.RxBuf = TShortStr::From(C.RxBuf);
  R.S.TxQueue.Append(Count + ACommand);
  Event(C.Chunk);

  EXPECT_EQ(R.S.LnkState, C.ExpState);
  EXPECT_EQ(+R.S.Step, +stConnecting);
  EXPECT_TRUE(R.Ticker.Running());
  if (C.Fails) {
    EXPECT_EQ(TimerMark(R.S), 4);
    EXPECT_TRUE(R.S.TxQueue.Empty());
    EXPECT_EQ(Hex(Out()), "");
    return;
  }
  EXPECT_EQ(TimerMark(R.S), C.ExpState <= SyncAnswer ? 15 : 20);
  EXPECT_EQ(R.S.TxQueue.Size(), 3u);
  if (C.ExpState == SyncAnswer) {
    EXPECT_EQ(R.S.SyncPhase, C.ExpSyncPhase);
  }
  if (C.ExpLnkCnt >= 0) {
    EXPECT_EQ(R.S.LnkCnt, C.ExpLnkCnt);
  }
  EXPECT_EQ(Hex(Out()), C.ExpByte < 0 ? "" : Hex(B1(static_cast<std::uint8_t>(C.ExpByte))));
  if (C.ExpRxBuf) {
    EXPECT_EQ(Hex(R.S.RxBuf.ToString()), Hex(*C.ExpRxBuf));
  }
}

const std::string Z = FakeBytes({0x00});
const std::string Ident7 = "XEDOSERV" + FakeBytes({0x00, 0xFF, 0x80, 'a', '1', 0x23, 0x7F}); // 15 identity bytes

// Reset: DTR active, RTS inactive; the input is due to be purged; "#" goes
// first into RxBuf. No byte goes out.
INSTANTIATE_TEST_SUITE_P(
    Reset, LinkState,
    ::testing::Values(Ok("Timeout", ResetDue, "", "", SyncAnswer, -1, "#"), Ok("BytesIgnored", ResetDue, "xyz", "UU", SyncAnswer, -1, "#"),
                      Ok("ZeroIgnored", ResetDue, "", Z, SyncAnswer, -1, "#")),
    [](const auto &I) { return I.param.Name; });

// Synchronisation: the phase and its counter decide.
INSTANTIATE_TEST_SUITE_P(
    Sync, LinkState,
    ::testing::Values(
        // Purge: purge, then the first probe 0x00, whatever arrived.
        Sync("PurgeOnTimeout", Purge, 0, "", SyncAnswer, FirstProbe, -1, 0x00),
        Sync("PurgeWithBytes", Purge, 0, "AB", SyncAnswer, FirstProbe, -1, 0x00),
        // The first probe: exactly "U" starts the run of characters; anything else the zero phase.
        Sync("FirstU", FirstProbe, 0, "U", SyncAnswer, CharRun, 0, 0x55), Sync("FirstSilence", FirstProbe, 0, "", SyncAnswer, ZeroRun, 0, 0x00),
        Sync("FirstTwoU", FirstProbe, 0, "UU", SyncAnswer, ZeroRun, 0, 0x00), Sync("FirstZero", FirstProbe, 0, Z, SyncAnswer, ZeroRun, 0, 0x00),
        Sync("FirstOtherLetter", FirstProbe, 0, "A", SyncAnswer, ZeroRun, 0, 0x00),
        Sync("FirstLowerU", FirstProbe, 0, "u", SyncAnswer, ZeroRun, 0, 0x00),
        // The run: a digit or 0x41..0x5C is answered by "U", sixteen at most; silence ends it.
        Sync("Digit0", CharRun, 0, "0", SyncAnswer, CharRun, 1, 0x55), Sync("Digit9", CharRun, 0, "9", SyncAnswer, CharRun, 1, 0x55),
        Sync("LetterA", CharRun, 4, "A", SyncAnswer, CharRun, 5, 0x55), Sync("LetterZ", CharRun, 0, "Z", SyncAnswer, CharRun, 1, 0x55),
        Sync("Byte5B", CharRun, 0, B1(0x5B), SyncAnswer, CharRun, 1, 0x55), Sync("Byte5C", CharRun, 0, B1(0x5C), SyncAnswer, CharRun, 1, 0x55),
        Sync("LetterU", CharRun, 0, "U", SyncAnswer, CharRun, 1, 0x55), Sync("SixteenthValid", CharRun, 15, "K", SyncAnswer, CharRun, 16, 0x55),
        Sync("RunSilenceAt0", CharRun, 0, "", SyncAnswer, ZeroRun, 0, 0x00),
        Sync("RunSilenceAt15", CharRun, 15, "", SyncAnswer, ZeroRun, 0, 0x00),
        Sync("RunSilenceAt16", CharRun, 16, "", SyncAnswer, ZeroRun, 0, 0x00),
        BadSync("Byte5D", CharRun, 0, B1(0x5D)), BadSync("Slash", CharRun, 0, "/"), BadSync("Colon", CharRun, 0, ":"),
        BadSync("At", CharRun, 0, "@"), BadSync("Lower", CharRun, 2, "a"), BadSync("Zero", CharRun, 0, Z), BadSync("TwoValid", CharRun, 0, "AB"),
        BadSync("SeventeenthValid", CharRun, 16, "A"), BadSync("SeventeenthDigit", CharRun, 16, "5"),
        // The zero phase: exactly 0x00, or silence from its third answer on, synchronises.
        Sync("ZeroAt0", ZeroRun, 0, Z, IdentAck, ZeroRun, -1, 0x80), Sync("SilenceAt0", ZeroRun, 0, "", SyncAnswer, ZeroRun, 1, 0x00),
        Sync("SilenceAt1", ZeroRun, 1, "", SyncAnswer, ZeroRun, 2, 0x00), Sync("SilenceAt2", ZeroRun, 2, "", IdentAck, ZeroRun, -1, 0x80),
        Sync("SilenceAt32", ZeroRun, 32, "", IdentAck, ZeroRun, -1, 0x80), Sync("NoiseIgnored", ZeroRun, 0, "U", SyncAnswer, ZeroRun, 1, 0x00),
        Sync("TwoZerosIgnored", ZeroRun, 12, FakeBytes({0x00, 0x00}), SyncAnswer, ZeroRun, 13, 0x00),
        Sync("ZeroAt65", ZeroRun, 65, Z, IdentAck, ZeroRun, -1, 0x80), Sync("NoiseAt65", ZeroRun, 65, "U", SyncAnswer, ZeroRun, 66, 0x00),
        BadSync("ZeroAt66", ZeroRun, 66, Z), BadSync("SilenceAt66", ZeroRun, 66, ""), BadSync("SilenceAt82", ZeroRun, 82, "")),
    [](const auto &I) { return I.param.Name; });

constexpr TLinkState IdentAt(unsigned K) { return static_cast<TLinkState>(static_cast<unsigned>(IdentByte) + K - 1); }

// Identification: one byte per event; the answer to 0x80 is not kept, the
// sixteen answers to "U" go behind the "#"; the identity is checked with the
// sixteenth.
INSTANTIATE_TEST_SUITE_P(
    Ident, LinkState,
    ::testing::Values(
        Ok("AnswerTo80", IdentAck, "#", Z, IdentByte, 0x55, "#"), Ok("AnswerTo80Any", IdentAck, "#", B1(0xFF), IdentByte, 0x55, "#"),
        Bad("AnswerTo80Silence", IdentAck, "#", ""), Bad("AnswerTo80Two", IdentAck, "#", "XE"),
        Ok("FirstIdentByte", IdentAt(1), "#", "X", IdentAt(2), 0x55, "#X"),
        Ok("NinthByte", IdentAt(8), "#XEDOSER", "V", IdentAt(9), 0x55, "#XEDOSERV"),
        Ok("FifteenthByte", IdentAt(15), "#XEDOSERV\x01\x02\x03\x04\x05\x06", B1(0xEE), IdentAt(16), 0x55,
           "#XEDOSERV\x01\x02\x03\x04\x05\x06\xEE"),
        Ok("LastByteGoodIdentity", IdentAt(16), "#" + Ident7, B1(0x00), StartZeroAnswer, 0x00, "#" + Ident7 + Z),
        Bad("LastByteWrongIdentity", IdentAt(16), "#XEDOSERX" + Ident7.substr(8), "Q"),
        Bad("LowerCaseIdentity", IdentAt(16), "#xedoserv" + Ident7.substr(8), "Q"), Bad("IdentSilence", IdentAt(1), "#", ""),
        Bad("IdentTwoBytes", IdentAt(1), "#", "XE"), Bad("MiddleTwoBytes", IdentAt(9), "#XEDOSERV\x01", "\x02\x03"),
        Bad("LastTwoBytes", IdentAt(16), "#" + Ident7, "\x01\x02"), Bad("LastSilence", IdentAt(16), "#" + Ident7, "")),
    [](const auto &I) { return I.param.Name; });

// Start exchange: 0x00 answered by a chunk starting with 0x00 (silence
// repeats the 0x00), 0x00 answered by exactly 0x00, then "@".
INSTANTIATE_TEST_SUITE_P(
    Start, LinkState,
    ::testing::Values(Ok("FirstZeroSilence", StartZeroAnswer, "", "", StartZeroAnswer, 0x00), Ok("FirstZero", StartZeroAnswer, "", Z, SecondZeroAnswer, 0x00),
                      Ok("FirstZeroWithMore", StartZeroAnswer, "", FakeBytes({0x00, 0x41}), SecondZeroAnswer, 0x00),
                      Bad("FirstNotZero", StartZeroAnswer, "", "A"), Bad("FirstNotZeroThenZero", StartZeroAnswer, "", FakeBytes({0x41, 0x00})),
                      Bad("FirstOne", StartZeroAnswer, "", B1(0x01)), Ok("SecondZero", SecondZeroAnswer, "", Z, AtAnswer, 0x40),
                      Bad("SecondZeroWithMore", SecondZeroAnswer, "", FakeBytes({0x00, 0x41})), Bad("SecondSilence", SecondZeroAnswer, "", ""),
                      Bad("SecondAt", SecondZeroAnswer, "", "@"), Bad("AtSilence", AtAnswer, "", ""),
                      // A number that is no state (28 and above): nothing happens, nothing is
                      // sent, and the link stays where it is.
                      Ok("Beyond28", static_cast<TLinkState>(28), "", "", static_cast<TLinkState>(28), -1)),
    [](const auto &I) { return I.param.Name; });

// A silent server gets the first start 0x00 again on every timeout, 150
// times (about a minute); the next silence gives the attempt up.
TEST_F(LinkTest, StartZeroRepeatsForAboutAMinuteThenFails) {
  R.S.LnkState = StartZeroAnswer;
  R.S.StartRepeats = 0;
  R.S.TxQueue.Append(Count);
  for (int I = 0; I < StartZeroRepeats; ++I) {
    Event("");
    ASSERT_EQ(R.S.LnkState, StartZeroAnswer) << I;
    ASSERT_EQ(TimerMark(R.S), 20) << I;
  }
  EXPECT_EQ(Out(), std::string(StartZeroRepeats, '\0'));
  EXPECT_FALSE(Decided());
  Event("");
  EXPECT_TRUE(Decided());
  EXPECT_EQ(Out(), "") << "nothing more is sent";
}

// The repeat count starts when the identity has been accepted, whatever an
// earlier attempt left in it.
TEST_F(LinkTest, IdentityResetsTheStartRepeatCount) {
  R.S.LnkState = IdentAt(16);
  R.S.StartRepeats = 0xFF;
  R.S.RxBuf = TShortStr::From(std::string("#XEDOSERV1234567"));
  Event("8");
  EXPECT_EQ(R.S.StartRepeats, 0);
  EXPECT_EQ(Out(), std::string(1, '\0'));
}

// ---- State 1: opening the port ----

struct TOpenCase {
  const char *Name;
  std::vector<std::string> Ports;
  std::vector<std::string> Items; // empty: "Auto-scan" and the ports
  int PortIdx;
  int Selected;
  const char *Device; // nullptr: the attempt fails without an open port
};

class LinkOpen : public ::testing::TestWithParam<TOpenCase> {};

TEST_P(LinkOpen, OpensTheChosenDevice) {
  const TOpenCase &C = GetParam();
  TEngineRig R;
  R.SetPorts(C.Ports);
  if (!C.Items.empty())
    R.View.Items = C.Items;
  R.Select(C.Selected);
  R.S.PortIdx = C.PortIdx;
  R.S.Step = stConnecting;
  R.S.TxQueue.Append(PrefixRecord);

  R.Link.LinkEvent(TShortStr());

  // The attempt has begun, whether or not the port opened.
  EXPECT_EQ(R.S.LnkState, ResetDue);
  EXPECT_EQ(+R.S.Step, +stConnecting);
  EXPECT_TRUE(R.Ticker.Running());
  EXPECT_TRUE(R.Port.Written.empty());
  if (!C.Device) {
    EXPECT_FALSE(R.Port.IsOpen());
    EXPECT_EQ(TimerMark(R.S), 3);
    EXPECT_TRUE(R.S.TxQueue.Empty());
    return;
  }
  EXPECT_TRUE(R.Port.IsOpen());
  EXPECT_EQ(R.Port.OpenAttempts, std::vector<std::string>({C.Device}));
  EXPECT_EQ(TimerMark(R.S), 15);
  EXPECT_EQ(R.S.TxQueue.Size(), PrefixRecord.size());
  // At the open, DTR is inactive and RTS active.
  EXPECT_FALSE(R.Port.Dtr);
  EXPECT_TRUE(R.Port.Rts);
  // Name and lines are set before the open.
  const auto &L = R.Port.Log;
  ASSERT_FALSE(L.empty());
  EXPECT_EQ(L.back(), std::string("open ") + C.Device);
  EXPECT_NE(std::find(L.begin(), L.end(), "dtr 0"), L.end());
  EXPECT_NE(std::find(L.begin(), L.end(), "rts 1"), L.end());
  EXPECT_NE(std::find(L.begin(), L.end(), std::string("name ") + C.Device), L.end());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkOpen,
    ::testing::Values(TOpenCase{"AutoFirst", {"A", "B", "C"}, {}, 0, 0, "A"}, TOpenCase{"AutoThird", {"A", "B", "C"}, {}, 2, 0, "C"},
                      // A fixed port takes the item's text; PortIdx is not used.
                      TOpenCase{"Fixed", {"A", "B", "C"}, {}, 0, 2, "B"}, TOpenCase{"FixedIdxOutside", {"A", "B"}, {}, 7, 1, "A"},
                      TOpenCase{"FixedItemText", {"A", "B"}, {"Auto-scan", "/dev/x1", "/dev/x2"}, 0, 2, "/dev/x2"},
                      // An index outside the list fails like a missing device.
                      TOpenCase{"AutoIdxPastEnd", {"A", "B", "C"}, {}, 3, 0, nullptr},
                      TOpenCase{"AutoIdxNegative", {"A", "B", "C"}, {}, -1, 0, nullptr}, TOpenCase{"AutoEmptyList", {}, {}, 0, 0, nullptr}),
    [](const auto &I) { return std::string(I.param.Name); });

struct TOpenFailCase {
  const char *Name;
  TFakeFail Open, Lines;
};

class LinkOpenFail : public ::testing::TestWithParam<TOpenFailCase> {};

// The serial layer's error at the open is a port failure: the finish mark
// says the port was not opened, so the finish tick does not close it.
TEST_P(LinkOpenFail, PortFailureKeepsTmrCnt3AndIsNeverClosed) {
  const TOpenFailCase &C = GetParam();
  TEngineRig R;
  R.SetPorts({"A", "B"});
  R.Port.FailOpen = C.Open;
  R.Port.FailLines = C.Lines;
  R.S.Step = stProgramming; // unusual, but shows that a port failure is a failure
  R.S.TxQueue.Append(PrefixRecord);
  R.Link.LinkEvent(TShortStr());

  EXPECT_EQ(R.S.LnkState, ResetDue);
  EXPECT_FALSE(R.S.PortOpened);
  EXPECT_EQ(TimerMark(R.S), 3);
  EXPECT_TRUE(R.S.TxQueue.Empty());
  EXPECT_EQ(+R.S.Step, +stError);
  EXPECT_TRUE(R.Ticker.Running());
  EXPECT_FALSE(R.Port.IsOpen());

  R.Link.DoTmr();
  EXPECT_EQ(R.Port.Closes, 0);
  EXPECT_EQ(std::count(R.Port.Log.begin(), R.Port.Log.end(), "close"), 0);
  EXPECT_EQ(R.S.LnkState, Idle);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkOpenFail,
                         ::testing::Values(TOpenFailCase{"OpenFails", TFakeFail::ComError, TFakeFail::None},
                                           TOpenFailCase{"LinesFail", TFakeFail::None, TFakeFail::ComError}),
                         [](const auto &I) { return std::string(I.param.Name); });

TEST(LinkOpenOther, AnotherExceptionLeavesTheEvent) {
  TEngineRig R;
  R.SetPorts({"A"});
  R.Port.FailOpen = TFakeFail::Other;
  R.S.Step = stConnecting;
  EXPECT_THROW(R.Link.LinkEvent(TShortStr()), std::runtime_error);
}

// ---- The reset, and the port operations of the synchronisation ----

TEST_F(LinkTest, ResetRaisesDtrJustBeforeDroppingRts) {
  R.S.LnkState = ResetDue;
  Event("");
  std::vector<std::string> Lines;
  for (const auto &L : R.Port.Log)
    if (L.rfind("dtr", 0) == 0 || L.rfind("rts", 0) == 0)
      Lines.push_back(L);
  EXPECT_EQ(Lines, std::vector<std::string>({"dtr 1", "rts 0"}));
  EXPECT_TRUE(R.Port.Dtr);
  EXPECT_FALSE(R.Port.Rts);
}

TEST_F(LinkTest, PurgeComesBeforeTheFirstProbe) {
  R.S.LnkState = SyncAnswer;
  R.S.SyncPhase = Purge;
  Event("");
  EXPECT_EQ(R.Port.Purges, 1);
  const std::vector<std::string> Want{"purge", "write 00"};
  EXPECT_EQ(R.Port.Log, Want);
}

struct TPortFailCase {
  const char *Name;
  TLinkState LnkState;
  bool Lines, Purge;
  TFakeFail Kind;
};

class LinkPortFail : public LinkTest, public ::testing::WithParamInterface<TPortFailCase> {};

// Line changes and purges fail the attempt with any exception. The reset
// goes on to the synchronisation even then; a failed purge stays there.
TEST_P(LinkPortFail, FailsTheAttempt) {
  const TPortFailCase &C = GetParam();
  R.S.LnkState = C.LnkState;
  R.S.SyncPhase = Purge;
  R.S.TxQueue.Append(PrefixRecord);
  if (C.Lines)
    R.Port.FailLines = C.Kind;
  if (C.Purge)
    R.Port.FailPurge = C.Kind;
  EXPECT_NO_THROW(Event(""));
  EXPECT_EQ(R.S.LnkState, SyncAnswer);
  EXPECT_EQ(R.S.SyncPhase, Purge);
  EXPECT_EQ(TimerMark(R.S), 4);
  EXPECT_TRUE(R.S.TxQueue.Empty());
  EXPECT_EQ(Hex(Out()), "");
  EXPECT_TRUE(R.Ticker.Running());
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkPortFail,
                         ::testing::Values(TPortFailCase{"ResetComError", ResetDue, true, false, TFakeFail::ComError},
                                           TPortFailCase{"ResetOther", ResetDue, true, false, TFakeFail::Other},
                                           TPortFailCase{"PurgeComError", SyncAnswer, false, true, TFakeFail::ComError},
                                           TPortFailCase{"PurgeOther", SyncAnswer, false, true, TFakeFail::Other}),
                         [](const auto &I) { return std::string(I.param.Name); });

// ---- Whole phases ----

// A silent server after the first probe: three more zeros, then the 0x80.
TEST_F(LinkTest, SilenceAfterTheFirstProbeLeadsToTheIdentRequest) {
  R.S.LnkState = SyncAnswer;
  R.S.SyncPhase = Purge;
  std::string Sent;
  for (int I = 0; I < 5; ++I) {
    Event("");
    Sent += Out();
  }
  EXPECT_EQ(Hex(Sent), Hex(FakeBytes({0x00, 0x00, 0x00, 0x00, 0x80})));
  EXPECT_EQ(R.S.LnkState, IdentAck);
}

// Sixteen valid characters after the "U" pass when the server then falls
// silent; the zero phase follows.
TEST_F(LinkTest, SixteenSyncCharactersThenSilence) {
  R.S.LnkState = SyncAnswer;
  R.S.SyncPhase = FirstProbe;
  Event("U");
  const std::string Chars = "0123456789ABCXYZ";
  for (char C : Chars)
    Event(std::string(1, C));
  EXPECT_EQ(R.S.SyncPhase, CharRun);
  EXPECT_EQ(R.S.LnkCnt, 16);
  EXPECT_EQ(Out(), std::string(17, 'U'));
  Event("");
  EXPECT_EQ(Hex(Out()), Hex(Z));
  Event(Z);
  EXPECT_EQ(Hex(Out()), Hex(FakeBytes({0x80})));
  EXPECT_EQ(R.S.LnkState, IdentAck);
}

struct TIdentCase {
  const char *Name;
  std::string Identity; // the sixteen answers to "U"
  bool Passes;
};

class LinkIdent : public LinkTest, public ::testing::WithParamInterface<TIdentCase> {};

// The identity is judged only once all sixteen bytes are in.
TEST_P(LinkIdent, ChecksTheIdentityWithTheSixteenthByte) {
  const TIdentCase &C = GetParam();
  ASSERT_EQ(C.Identity.size(), 16u);
  R.S.LnkState = IdentAck;
  R.S.RxBuf = TShortStr::From("#");
  R.S.TxQueue.Append(Count);
  Event(B1(0x3F));
  for (std::size_t I = 0; I < 15; ++I) {
    Event(C.Identity.substr(I, 1));
    ASSERT_EQ(R.S.LnkState, IdentAt(static_cast<unsigned>(I) + 2));
    ASSERT_EQ(TimerMark(R.S), 20);
  }
  EXPECT_EQ(Out(), std::string(16, 'U'));
  Event(C.Identity.substr(15, 1));
  EXPECT_EQ(R.S.LnkState, C.Passes ? StartZeroAnswer : IdentAt(16));
  EXPECT_EQ(Hex(R.S.RxBuf.ToString()), Hex("#" + C.Identity));
  if (C.Passes) {
    EXPECT_EQ(TimerMark(R.S), 20);
    EXPECT_EQ(Hex(Out()), Hex(Z));
  } else {
    EXPECT_TRUE(Decided());
    EXPECT_EQ(Out(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkIdent,
                         ::testing::Values(TIdentCase{"Arbitrary8", "XEDOSERV" + FakeBytes({0x00, 0xFF, 0x80, 0x01, 'x', 'y', 0x7F, 0x55}), true},
                                           TIdentCase{"Twice", "XEDOSERVXEDOSERV", true},
                                           TIdentCase{"LastLetterWrong", "XEDOSERW" + std::string(8, 'A'), false},
                                           TIdentCase{"FirstLetterWrong", "YEDOSERV" + std::string(8, 'A'), false},
                                           TIdentCase{"LowerCase", "xedoserv" + std::string(8, 'A'), false},
                                           TIdentCase{"Shifted", "?XEDOSERV" + std::string(7, 'A'), false}),
                         [](const auto &I) { return std::string(I.param.Name); });

// Any answer to "@" goes straight on with the queue: qmAdvance shows the
// programming step, the first command byte goes out.
TEST_F(LinkTest, AnswerToAtStartsTheQueue) {
  for (const std::string &Answer : {Z, std::string("ab"), B1(0xFF)}) {
    R.S.Step = stConnecting;
    R.View.Rendered.clear();
    R.S.TxQueue.Clear();
    R.S.TxQueue.Append(FakeBytes({0xFE}) + PrefixRecord + ACommand + CheckReply + Finish);
    R.S.LnkState = AtAnswer;
    Event(Answer);
    EXPECT_EQ(+R.S.Step, +stProgramming);
    EXPECT_EQ(R.View.Rendered, std::vector<int>({stProgramming}));
    EXPECT_EQ(R.S.LnkState, CmdAck);
    EXPECT_EQ(R.S.CmdSent, 1);
    EXPECT_EQ(R.S.ChkSum, 0x0A);
    EXPECT_EQ(TimerMark(R.S), 20);
    EXPECT_EQ(Hex(Out()), Hex(B1(0x0A)));
    // The command stays at the front until it is complete.
    EXPECT_EQ(Hex(R.S.TxQueue.ToString()), Hex(PrefixRecord + ACommand + CheckReply + Finish));
  }
}

// ---- Command exchange ----

struct TCommandCase {
  const char *Name;
  std::string Cmd;
  int Sum; // -1: worked out here
  int Close;
};

class LinkCommand : public LinkTest, public ::testing::WithParamInterface<TCommandCase> {};

// Every byte of a command is acknowledged (0x01 the command byte, 0x02 the
// middle ones, 0x03 the last) and the checksum byte closes it.
TEST_P(LinkCommand, SendsEveryByteThenTheChecksum) {
  const TCommandCase &C = GetParam();
  BeginQueue(C.Cmd + Finish);
  const std::string Sent = AckCommand(C.Cmd);
  const std::uint8_t Sum = C.Sum >= 0 ? static_cast<std::uint8_t>(C.Sum) : SumOf(0, C.Cmd);
  const std::uint8_t Close = C.Close >= 0 ? static_cast<std::uint8_t>(C.Close) : CloseByte(Sum);
  EXPECT_EQ(Hex(Sent), Hex(C.Cmd + B1(Close)));
  EXPECT_EQ(R.S.ChkSum, Sum);
  EXPECT_EQ(TimerMark(R.S), 20);
  // A plain status completes it; qmFinish ends the update.
  Event(B1(0x06));
  EXPECT_EQ(+R.S.Step, +stSuccess);
  EXPECT_TRUE(Decided());
  EXPECT_EQ(Out(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkCommand,
                         ::testing::Values(TCommandCase{"PrefixRecord", PrefixRecord, 0x7F, 0x80}, TCommandCase{"ACommand", ACommand, 0x82, 0x84},
                                           TCommandCase{"DataRecord", DataRecord0100, -1, -1}, TCommandCase{"KRecord", KRecord0100, -1, -1},
                                           TCommandCase{"LengthZero", FakeBytes({0x40}), 0x40, 0x81}, TCommandCase{"ZeroByte", FakeBytes({0x00}), 0x00, 0x80},
                                           TCommandCase{"Bit6LengthTwo", FakeBytes({0x42, 0xFF, 0x80}), -1, -1}),
                         [](const auto &I) { return std::string(I.param.Name); });

// The checksum byte for every running sum lies in 0x80..0xBF.
TEST_F(LinkTest, ChecksumByteFromEverySum) {
  for (int Last = 0; Last < 256; ++Last) {
    const std::string Cmd = FakeBytes({0x41, static_cast<std::uint8_t>(Last)});
    R.S.TxQueue.Clear();
    Out();
    BeginQueue(Cmd + Finish);
    const std::string Sent = AckCommand(Cmd);
    ASSERT_EQ(Sent.size(), 3u);
    const auto Close = static_cast<std::uint8_t>(Sent[2]);
    const std::uint8_t Sum = Rol(0x41, static_cast<std::uint8_t>(Last));
    ASSERT_EQ(R.S.ChkSum, Sum) << Last;
    ASSERT_EQ(Close, CloseByte(Sum)) << Last;
    ASSERT_GE(Close, 0x80);
    ASSERT_LE(Close, 0xBF);
  }
}

struct TFailCase {
  const char *Name;
  TLinkState LnkState;
  std::uint8_t CmdSent, ReqCode;
  std::string RxBuf;
  std::uint8_t ChkSum;
  std::string Queue, Chunk;
};

class LinkTransferFail : public LinkTest, public ::testing::WithParamInterface<TFailCase> {};

// In the command exchange every wrong or missing answer fails the transfer,
// and the programming step turns into the error step; the link stays where
// it waited.
TEST_P(LinkTransferFail, ShowsError) {
  const TFailCase &C = GetParam();
  R.S.Step = stProgramming;
  R.S.LnkState = C.LnkState;
  R.S.CmdSent = C.CmdSent;
  R.S.ReqCode = C.ReqCode;
  R.S.RxBuf = TShortStr::From(C.RxBuf);
  R.S.ChkSum = C.ChkSum;
  R.S.TxQueue.Append(C.Queue);
  Event(C.Chunk);
  EXPECT_EQ(+R.S.Step, +stError);
  EXPECT_EQ(TimerMark(R.S), 4);
  EXPECT_TRUE(R.S.TxQueue.Empty());
  EXPECT_EQ(R.S.LnkState, C.LnkState);
  EXPECT_EQ(Hex(Out()), "");
  EXPECT_TRUE(R.Ticker.Running());
}

const std::string PQ = PrefixRecord + DataRecord0100 + Count;

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkTransferFail,
    ::testing::Values(
        // Acknowledgements of the command bytes.
        TFailCase{"FirstAckIs02", CmdAck, 1, 0, "", 0x0A, PQ, B1(0x02)}, TFailCase{"FirstAckIs03", CmdAck, 1, 0, "", 0x0A, PQ, B1(0x03)},
        TFailCase{"FirstAckSilence", CmdAck, 1, 0, "", 0x0A, PQ, ""}, TFailCase{"TwoAcksInOneChunk", CmdAck, 1, 0, "", 0x0A, PQ, FakeBytes({0x01, 0x02})},
        TFailCase{"FirstAckTwice", CmdAck, 1, 0, "", 0x0A, PQ, FakeBytes({0x01, 0x01})}, TFailCase{"MiddleAckIs01", CmdAck, 2, 0, "", 0x15, PQ, B1(0x01)},
        TFailCase{"MiddleAckIs03", CmdAck, 4, 0, "", 0x15, PQ, B1(0x03)}, TFailCase{"MiddleAckSilence", CmdAck, 6, 0, "", 0x15, PQ, ""},
        TFailCase{"LastAckIs02", CmdLastAck, 11, 0, "", 0x7F, PQ, B1(0x02)}, TFailCase{"LastAckSilence", CmdLastAck, 11, 0, "", 0x7F, PQ, ""},
        TFailCase{"LastAckTwice", CmdLastAck, 11, 0, "", 0x7F, PQ, FakeBytes({0x03, 0x03})},
        TFailCase{"LengthZeroAnsweredAsFirst", CmdLastAck, 1, 0, "", 0x40, FakeBytes({0x40}) + PQ, B1(0x01)},
        // The status after the checksum byte.
        TFailCase{"Status05", Status, 11, 0, "", 0x7F, PQ, B1(0x05)}, TFailCase{"Status80", Status, 11, 0, "", 0x7F, PQ, B1(0x80)},
        TFailCase{"Status00", Status, 11, 0, "", 0x7F, PQ, B1(0x00)}, TFailCase{"Status03", Status, 11, 0, "", 0x7F, PQ, B1(0x03)},
        TFailCase{"StatusFF", Status, 11, 0, "", 0x7F, PQ, B1(0xFF)},
        TFailCase{"Status7FAnnouncesTooMuch", Status, 11, 0, "", 0x7F, PQ, B1(0x7F)}, TFailCase{"StatusSilence", Status, 11, 0, "", 0x7F, PQ, ""},
        TFailCase{"StatusTwice", Status, 11, 0, "", 0x7F, PQ, FakeBytes({0x07, 0x07})},
        // A data reply.
        TFailCase{"DataSilence", ReplyByte, 0, 0xC2, B1(0x41), 0x41, PQ, ""}, TFailCase{"DataTwoBytes", ReplyByte, 0, 0xC2, B1(0x42), 0x42, PQ, FakeBytes({0x12, 0x34})},
        TFailCase{"SumWrong", ReplyByte, 0, 0xC1, FakeBytes({0x41, 0x12}), 0x94, PQ, B1(0x95)}, TFailCase{"SumSilence", ReplyByte, 0, 0xC1, FakeBytes({0x41, 0x12}), 0x94, PQ, ""},
        TFailCase{"SumTwice", ReplyByte, 0, 0xC1, FakeBytes({0x41, 0x12}), 0x94, PQ, FakeBytes({0x94, 0x94})}),
    [](const auto &I) { return std::string(I.param.Name); });

// A plain status (0x06..0x40) completes a command with no marker behind it:
// the next command starts in the same event.
TEST_F(LinkTest, PlainStatusCompletesTheCommand) {
  for (std::uint8_t Status : {0x06, 0x07, 0x08, 0x20, 0x40}) {
    BeginQueue(PrefixRecord + ACommand + CheckReply + Finish);
    AckCommand(PrefixRecord);
    Event(B1(Status));
    EXPECT_EQ(Hex(R.S.RxBuf.ToString()), Hex(B1(Status)));
    EXPECT_FALSE(R.S.ReplyVerified);
    EXPECT_EQ(R.S.LnkState, CmdAck);
    EXPECT_EQ(R.S.CmdSent, 1);
    EXPECT_EQ(TimerMark(R.S), 20);
    EXPECT_EQ(Hex(Out()), Hex(B1(0x41)));
    EXPECT_EQ(Hex(R.S.TxQueue.ToString()), Hex(ACommand + CheckReply + Finish));
    EXPECT_EQ(+R.S.Step, +stProgramming);
  }
}

// Markers without a meaning are passed over, before and after a command.
TEST_F(LinkTest, UnknownMarkersArePassedOver) {
  BeginQueue(FakeBytes({0x80, 0xFA, 0xFC}) + PrefixRecord + FakeBytes({0xFB, 0xFA}) + Finish);
  EXPECT_EQ(R.S.LnkState, CmdAck);
  EXPECT_EQ(R.S.CmdSent, 1);
  AckCommand(PrefixRecord);
  Event(B1(0x06));
  EXPECT_EQ(+R.S.Step, +stSuccess);
  EXPECT_TRUE(Decided());
}

// A queue that runs out after a completed command, without its finish
// marker (or with a marker that is not qmFinish left over), has not been
// confirmed by the server: that is a failed update, never a success. With
// the finish marker it is a success.
TEST_F(LinkTest, EmptyQueueWithoutFinishFails) {
  for (const std::string &Tail : {std::string(), FakeBytes({0xFB})}) {
    BeginQueue(PrefixRecord + Tail);
    AckCommand(PrefixRecord);
    Event(B1(0x06));
    EXPECT_EQ(+R.S.Step, +stError) << Hex(Tail);
    EXPECT_TRUE(Decided());
  }
  BeginQueue(PrefixRecord + Finish);
  AckCommand(PrefixRecord);
  Event(B1(0x06));
  EXPECT_EQ(+R.S.Step, +stSuccess);
  EXPECT_TRUE(Decided());
}

struct TRecordCase {
  const char *Name;
  std::string Record;
  std::string Reply; // status, then data bytes and checksum for a data reply
  bool Counts;
};

class LinkRecordCount : public LinkTest, public ::testing::WithParamInterface<TRecordCase> {};

// A record must be answered by the status 7 alone: then qmCount moves the
// progress bar by one; anything else fails at qmCount.
TEST_P(LinkRecordCount, OnlyStatus7Counts) {
  const TRecordCase &C = GetParam();
  R.S.PrcCnt = 5;
  BeginQueue(C.Record + Count + ACommand + CheckReply + Finish);
  AckCommand(C.Record);
  Event(C.Reply.substr(0, 1));
  for (std::size_t I = 1; I < C.Reply.size(); ++I)
    Event(C.Reply.substr(I, 1));
  if (C.Counts) {
    EXPECT_EQ(R.S.PrcCnt, 6);
    ASSERT_FALSE(R.View.PosCalls.empty());
    EXPECT_EQ(R.View.ProgressPos, 6);
    EXPECT_EQ(+R.S.Step, +stProgramming);
    EXPECT_EQ(R.S.LnkState, CmdAck);
    EXPECT_EQ(Hex(Out()), Hex(B1(0x41)));
  } else {
    EXPECT_EQ(R.S.PrcCnt, 5);
    EXPECT_EQ(+R.S.Step, +stError);
    EXPECT_TRUE(Decided());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkRecordCount,
    ::testing::Values(TRecordCase{"DataStatus7", DataRecord0100, B1(0x07), true}, TRecordCase{"KStatus7", KRecord0100, B1(0x07), true},
                      TRecordCase{"DataStatus8", DataRecord0100, B1(0x08), false}, TRecordCase{"DataStatus6", DataRecord0100, B1(0x06), false},
                      TRecordCase{"KStatus40", KRecord0100, B1(0x40), false},
                      // A verified data reply is not a plain 7, whatever its data.
                      TRecordCase{"DataReplyRightSum", DataRecord0100, FakeBytes({0x41, 0x12, 0x94}), false},
                      TRecordCase{"DataReplyOf7", DataRecord0100, FakeBytes({0x41, 0x07, static_cast<std::uint8_t>(0x82 + 0x07)}), false}),
    [](const auto &I) { return std::string(I.param.Name); });

struct TAReplyCase {
  const char *Name;
  std::string Reply;    // status, then data bytes and checksum
  std::string Requests; // request codes expected
  bool Succeeds;
};

class LinkAReply : public LinkTest, public ::testing::WithParamInterface<TAReplyCase> {};

// The ACommand must get a verified data reply of one or two bytes; then
// qmFinish turns the programming step into success.
TEST_P(LinkAReply, EndsTheUpdate) {
  const TAReplyCase &C = GetParam();
  BeginQueue(ACommand + CheckReply + Finish);
  EXPECT_EQ(Hex(AckCommand(ACommand)), Hex(FakeBytes({0x41, 0x00, 0x84})));
  std::string Requests;
  for (std::size_t I = 0; I < C.Reply.size(); ++I) {
    Event(C.Reply.substr(I, 1));
    Requests += Out();
  }
  EXPECT_EQ(Hex(Requests), Hex(C.Requests));
  EXPECT_EQ(+R.S.Step, +(C.Succeeds ? stSuccess : stError));
  EXPECT_TRUE(Decided());
  // The queue front decided after the last answer; the link stays where it
  // waited for it.
  EXPECT_EQ(R.S.LnkState, C.Reply.size() == 1 ? Status : ReplyByte);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkAReply,
    ::testing::Values(TAReplyCase{"OneByte", FakeBytes({0x41, 0x12, 0x94}), FakeBytes({0xC2, 0xC1}), true},
                      TAReplyCase{"OneByteFF", FakeBytes({0x41, 0xFF, 0x81}), FakeBytes({0xC2, 0xC1}), true},
                      TAReplyCase{"TwoBytes", FakeBytes({0x42, 0x12, 0x34, 0x61}), FakeBytes({0xC2, 0xC3, 0xC1}), true},
                      TAReplyCase{"ThreeBytes", FakeBytes({0x43, 0x01, 0x02, 0x03, SumOf(0x43, FakeBytes({1, 2, 3}))}),
                                  FakeBytes({0xC2, 0xC3, 0xC4, 0xC1}), false},
                      TAReplyCase{"PlainStatus06", FakeBytes({0x06}), "", false}, TAReplyCase{"PlainStatus07", FakeBytes({0x07}), "", false},
                      TAReplyCase{"PlainStatus40", FakeBytes({0x40}), "", false}),
    [](const auto &I) { return std::string(I.param.Name); });

// The worked reply checksum: status 0x41 and data 0x12 need exactly 0x94.
TEST_F(LinkTest, ReplyChecksumMustMatch) {
  for (int Sum = 0; Sum < 256; ++Sum) {
    BeginQueue(ACommand + CheckReply + Finish);
    AckCommand(ACommand);
    Event(B1(0x41));
    ASSERT_EQ(R.S.LnkState, ReplyByte);
    ASSERT_EQ(R.S.ReqCode, 0xC2);
    ASSERT_EQ(R.S.ChkSum, 0x41);
    Event(B1(0x12));
    ASSERT_EQ(R.S.ReqCode, 0xC1);
    ASSERT_EQ(R.S.ChkSum, 0x94);
    Event(B1(static_cast<std::uint8_t>(Sum)));
    ASSERT_EQ(+R.S.Step, +(Sum == 0x94 ? stSuccess : stError)) << Sum;
    // The reply stays as it came; only the right checksum verifies it.
    EXPECT_EQ(Hex(R.S.RxBuf.ToString()), Hex(FakeBytes({0x41, 0x12})));
    EXPECT_EQ(R.S.ReplyVerified, Sum == 0x94) << Sum;
    Out();
  }
}

// The longest reply the request codes can fetch: 62 bytes, codes 0xC2..0xFF,
// then 0xC1 for the checksum.
TEST_F(LinkTest, SixtyTwoDataBytes) {
  BeginQueue(PrefixRecord + Finish);
  AckCommand(PrefixRecord);
  Event(B1(0x7E));
  EXPECT_EQ(Hex(Out()), Hex(B1(0xC2)));
  std::string Data, Requests;
  for (int K = 1; K <= 62; ++K) {
    const auto D = static_cast<std::uint8_t>(K * 37 + 11);
    Data += B1(D);
    Event(B1(D));
    ASSERT_FALSE(Decided()) << K;
    Requests += Out();
  }
  std::string Want;
  for (int Code = 0xC3; Code <= 0xFF; ++Code)
    Want += B1(static_cast<std::uint8_t>(Code));
  Want += B1(0xC1);
  EXPECT_EQ(Hex(Requests), Hex(Want));
  Event(B1(SumOf(0x7E, Data)));
  EXPECT_EQ(+R.S.Step, +stSuccess);
  EXPECT_EQ(Hex(R.S.RxBuf.ToString()), Hex(B1(0x7E) + Data));
  EXPECT_TRUE(R.S.ReplyVerified);
}

// ---- IsGoodReply ----

struct TGoodCase {
  std::string RxBuf;
  bool Verified;
  std::size_t N;
  bool Good;
};

class LinkGoodReply : public ::testing::TestWithParam<TGoodCase> {};

// A verified reply of N - 1 data bytes: the checksum was right and RxBuf
// holds the status and the data.
TEST_P(LinkGoodReply, VerifiedAndLength) {
  TEngineRig R;
  R.S.RxBuf = TShortStr::From(GetParam().RxBuf);
  R.S.ReplyVerified = GetParam().Verified;
  EXPECT_EQ(R.Link.IsGoodReply(GetParam().N), GetParam().Good);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkGoodReply,
                         ::testing::Values(TGoodCase{FakeBytes({0x41, 0x12}), true, 2, true}, TGoodCase{FakeBytes({0x42, 0x12, 0x34}), true, 3, true},
                                           TGoodCase{FakeBytes({0x41, 0x12}), true, 3, false}, TGoodCase{FakeBytes({0x42, 0x12, 0x34}), true, 2, false},
                                           // Not verified: a reply whose checksum has not come, or was wrong.
                                           TGoodCase{FakeBytes({0x41, 0x12}), false, 2, false}, TGoodCase{FakeBytes({0x07, 0x12}), false, 2, false},
                                           // A plain status 7 is no data reply.
                                           TGoodCase{FakeBytes({0x07}), false, 1, false}, TGoodCase{"", false, 0, false}, TGoodCase{"", false, 2, false}));

// ---- The outcome tail and the send tail ----

struct TTailCase {
  const char *Name;
  std::uint8_t Step, TmrCnt;
  bool PortOpened;
  std::uint8_t StepAfter, MarkAfter;
};

class LinkOutcomeTail : public LinkTest, public ::testing::WithParamInterface<TTailCase> {};

// A failure of the identity request's answer under various steps and
// countdowns: only the programming step changes, the finish mark says
// whether the port is to be closed (whatever the countdown was), the ticker
// runs, the queue is emptied and the link stays where it waited.
TEST_P(LinkOutcomeTail, Failure) {
  const TTailCase &C = GetParam();
  R.S.Step = C.Step;
  R.S.LnkState = IdentAck;
  R.S.TxQueue.Append(PQ);
  R.S.TmrCnt = C.TmrCnt;
  R.S.PortOpened = C.PortOpened;
  R.Link.LinkEvent(TShortStr());
  EXPECT_EQ(+R.S.Step, +C.StepAfter);
  EXPECT_EQ(TimerMark(R.S), C.MarkAfter);
  EXPECT_EQ(R.S.TmrCnt, 0) << "nothing is counted once the outcome is decided";
  EXPECT_TRUE(R.Ticker.Running());
  EXPECT_TRUE(R.S.TxQueue.Empty());
  EXPECT_EQ(R.S.LnkState, IdentAck);
  EXPECT_TRUE(R.View.Rendered.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkOutcomeTail,
                         ::testing::Values(TTailCase{"Connecting", stConnecting, 12, true, stConnecting, 4},
                                           TTailCase{"Programming", stProgramming, 12, true, stError, 4},
                                           TTailCase{"ConnectPrompt", stConnectPrompt, 12, true, stConnectPrompt, 4},
                                           TTailCase{"Success", stSuccess, 12, true, stSuccess, 4},
                                           TTailCase{"NotFound", stNotFound, 20, true, stNotFound, 4},
                                           TTailCase{"Tmr5", stConnecting, 5, true, stConnecting, 4},
                                           TTailCase{"Tmr0", stConnecting, 0, true, stConnecting, 4},
                                           // The port was not opened: nothing to close at the finish.
                                           TTailCase{"NotOpened", stConnecting, 12, false, stConnecting, 3},
                                           TTailCase{"NotOpenedProgramming", stProgramming, 20, false, stError, 3}),
                         [](const auto &I) { return std::string(I.param.Name); });

// resDone leaves a step other than programming alone, too.
TEST_F(LinkTest, SuccessOutsideProgrammingKeepsTheStep) {
  R.S.TxQueue.Append(Finish);
  R.S.LnkState = AtAnswer;
  Event("@");
  EXPECT_EQ(+R.S.Step, +stConnecting);
  EXPECT_TRUE(Decided());
  EXPECT_EQ(TimerMark(R.S), 4);
}

struct TWriteFailCase {
  const char *Name;
  std::uint8_t Step;
  TLinkState LnkState;
  std::uint8_t CmdSent;
  std::string Queue, Chunk;
  TFakeFail Kind;
  std::uint8_t StepAfter;
  TLinkState StateAfter; // the state gone to, whose byte could not be written
};

class LinkWriteFail : public LinkTest, public ::testing::WithParamInterface<TWriteFailCase> {};

// A write that raises: queue emptied, the finish mark 4 (the port gets
// closed), the programming step turns into the error step. The answer had
// been accepted: the link rests in the state that waits for the byte's answer.
TEST_P(LinkWriteFail, EndsTheAttempt) {
  const TWriteFailCase &C = GetParam();
  R.S.Step = C.Step;
  R.S.LnkState = C.LnkState;
  R.S.CmdSent = C.CmdSent;
  R.S.TxQueue.Append(C.Queue);
  R.Port.FailWrite = C.Kind;
  EXPECT_NO_THROW(Event(C.Chunk));
  EXPECT_EQ(+R.S.Step, +C.StepAfter);
  EXPECT_EQ(TimerMark(R.S), 4);
  EXPECT_TRUE(R.S.TxQueue.Empty());
  EXPECT_TRUE(R.Ticker.Running());
  EXPECT_EQ(R.S.LnkState, C.StateAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkWriteFail,
    ::testing::Values(TWriteFailCase{"FirstProbe", stConnecting, SyncAnswer, 0, PQ, "", TFakeFail::ComError, stConnecting, SyncAnswer},
                      TWriteFailCase{"IdentU", stConnecting, IdentAck, 0, PQ, "?", TFakeFail::Other, stConnecting, IdentByte},
                      TWriteFailCase{"At", stConnecting, SecondZeroAnswer, 0, PQ, Z, TFakeFail::ComError, stConnecting, AtAnswer},
                      TWriteFailCase{"FirstCommandByte", stConnecting, AtAnswer, 0, FakeBytes({0xFE}) + PQ, Z, TFakeFail::ComError, stError, CmdAck},
                      TWriteFailCase{"CommandByte", stProgramming, CmdAck, 1, PQ, B1(0x01), TFakeFail::ComError, stError, CmdAck},
                      TWriteFailCase{"ChecksumByte", stProgramming, CmdLastAck, 11, PQ, B1(0x03), TFakeFail::Other, stError, Status},
                      TWriteFailCase{"Request", stProgramming, Status, 11, PQ, B1(0x41), TFakeFail::ComError, stError, ReplyByte}),
    [](const auto &I) { return std::string(I.param.Name); });

// Events that send nothing never write, so a broken write does not matter.
TEST_F(LinkTest, NoWriteWhenNothingIsSent) {
  R.Port.FailWrite = TFakeFail::ComError;
  R.S.TxQueue.Append(PQ);
  R.S.LnkState = ResetDue;
  Event("");
  EXPECT_EQ(R.S.LnkState, SyncAnswer);
  EXPECT_EQ(TimerMark(R.S), 15);
  EXPECT_EQ(R.S.TxQueue.Size(), PQ.size());
  EXPECT_EQ(std::count_if(R.Port.Log.begin(), R.Port.Log.end(), [](const std::string &L) { return L.rfind("write", 0) == 0; }), 0);
}

// The send tail starts a stopped ticker; a running one is left as it is.
TEST_F(LinkTest, SendTailStartsTheTicker) {
  R.S.LnkState = StartZeroAnswer;
  R.S.TxQueue.Append(PQ);
  Event(Z);
  EXPECT_TRUE(R.Ticker.Running());
  EXPECT_EQ(R.Ticker.Starts, 1);
  Event(Z);
  EXPECT_EQ(R.Ticker.Starts, 1);
  EXPECT_TRUE(R.Ticker.Running());
}

} // namespace
