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

  // Puts Queue in TxQueue and lets the start exchange end (state 23), so that
  // the engine sends the first byte of the first command.
  void BeginQueue(const std::string &Queue) {
    R.S.Step = stProgramming;
    R.S.TxQueue.Clear();
    R.S.TxQueue.Append(Queue);
    R.S.LnkState = lsStartZero2;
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
      EXPECT_EQ(R.S.LnkState, I < L ? lsCmdNext : lsCmdSend) << "byte " << I;
      EXPECT_EQ(LinkCounter(R.S), I < L ? I + 2 : L + 1) << "byte " << I;
      Event(B1(I == L ? 0x03 : I == 0 ? 0x01 : 0x02));
      Sent += Out();
    }
    EXPECT_EQ(R.S.LnkState, +lsCmdLast);
    return Sent;
  }

  TEngineRig R;
};

// ---- States 1 to 23, one event each ----

struct TStateCase {
  std::string Name;
  std::uint8_t LnkState, LnkCnt;
  std::string RxBuf, Chunk;
  bool Fails;
  std::uint8_t ExpState;
  int ExpCnt;  // -1: not checked
  int ExpByte; // -1: nothing written
  std::optional<std::string> ExpRxBuf;
};

TStateCase Ok(std::string Name, std::uint8_t St, std::uint8_t Cnt, std::string Rx, std::string Ch, std::uint8_t ExpSt, int ExpCnt, int Byte,
              std::optional<std::string> ExpRx = std::nullopt) {
  return {std::move(Name), St, Cnt, std::move(Rx), std::move(Ch), false, ExpSt, ExpCnt, Byte, std::move(ExpRx)};
}
TStateCase Bad(std::string Name, std::uint8_t St, std::uint8_t Cnt, std::string Rx, std::string Ch) {
  return {std::move(Name), St, Cnt, std::move(Rx), std::move(Ch), true, static_cast<std::uint8_t>(St + 1), -1, -1, std::nullopt};
}
// A failed synchronisation step: the state has already gone back to 2.
TStateCase BadSync(std::string Name, std::uint8_t Cnt, std::string Ch) {
  return {std::move(Name), 2, Cnt, "#", std::move(Ch), true, 2, -1, -1, std::nullopt};
}

class LinkState : public LinkTest, public ::testing::WithParamInterface<TStateCase> {};

TEST_P(LinkState, OneEvent) {
  const TStateCase &C = GetParam();
  R.S.LnkState = C.LnkState;
  SetLinkCounter(R.S, C.LnkCnt);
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
  EXPECT_EQ(TimerMark(R.S), C.ExpState <= 2 ? 15 : 20);
  EXPECT_EQ(R.S.TxQueue.Size(), 3u);
  if (C.ExpCnt >= 0) {
    EXPECT_EQ(LinkCounter(R.S), C.ExpCnt);
  }
  EXPECT_EQ(Hex(Out()), C.ExpByte < 0 ? "" : Hex(B1(static_cast<std::uint8_t>(C.ExpByte))));
  if (C.ExpRxBuf) {
    EXPECT_EQ(Hex(R.S.RxBuf.ToString()), Hex(*C.ExpRxBuf));
  }
}

const std::string Z = FakeBytes({0x00});
const std::string Ident7 = "XEDOSERV" + FakeBytes({0x00, 0xFF, 0x80, 'a', '1', 0x23, 0x7F}); // 15 identity bytes

// Reset: DTR active, RTS inactive; the counter marks the input as not purged;
// "#" goes first into RxBuf. No byte goes out.
INSTANTIATE_TEST_SUITE_P(
    Reset, LinkState,
    ::testing::Values(Ok("Timeout", 1, 0, "", "", 2, 0xFF, -1, "#"), Ok("BytesIgnored", 1, 7, "xyz", "UU", 2, 0xFF, -1, "#"),
                      Ok("ZeroIgnored", 1, 0, "", Z, 2, 0xFF, -1, "#")),
    [](const auto &I) { return I.param.Name; });

// Synchronisation: the state goes back to 2 and the counter decides.
INSTANTIATE_TEST_SUITE_P(
    Sync, LinkState,
    ::testing::Values(
        // 0xFF: purge, then the first probe 0x00, whatever arrived.
        Ok("PurgeOnTimeout", 2, 0xFF, "#", "", 2, 0, 0x00), Ok("PurgeWithBytes", 2, 0xFF, "#", "AB", 2, 0, 0x00),
        // 0: exactly "U" starts the "U" exchange; anything else goes to the zero phase.
        Ok("FirstU", 2, 0, "#", "U", 2, 1, 0x55), Ok("FirstSilence", 2, 0, "#", "", 2, 18, 0x00), Ok("FirstTwoU", 2, 0, "#", "UU", 2, 18, 0x00),
        Ok("FirstZero", 2, 0, "#", Z, 2, 18, 0x00), Ok("FirstOtherLetter", 2, 0, "#", "A", 2, 18, 0x00), Ok("FirstLowerU", 2, 0, "#", "u", 2, 18, 0x00),
        // 1..17: a digit or 0x41..0x5C is answered by "U"; silence ends it.
        Ok("Digit0", 2, 1, "#", "0", 2, 2, 0x55), Ok("Digit9", 2, 1, "#", "9", 2, 2, 0x55), Ok("LetterA", 2, 5, "#", "A", 2, 6, 0x55),
        Ok("LetterZ", 2, 1, "#", "Z", 2, 2, 0x55), Ok("Byte5B", 2, 1, "#", B1(0x5B), 2, 2, 0x55), Ok("Byte5C", 2, 1, "#", B1(0x5C), 2, 2, 0x55),
        Ok("LetterU", 2, 1, "#", "U", 2, 2, 0x55), Ok("SixteenthValid", 2, 16, "#", "K", 2, 17, 0x55),
        Ok("SilenceAt1", 2, 1, "#", "", 2, 18, 0x00), Ok("SilenceAt16", 2, 16, "#", "", 2, 18, 0x00), Ok("SilenceAt17", 2, 17, "#", "", 2, 18, 0x00),
        BadSync("Byte5D", 1, B1(0x5D)), BadSync("Slash", 1, "/"), BadSync("Colon", 1, ":"), BadSync("At", 1, "@"),
        BadSync("Lower", 3, "a"), BadSync("Zero", 1, Z), BadSync("TwoValid", 1, "AB"), BadSync("SeventeenthValid", 17, "A"),
        BadSync("SeventeenthDigit", 17, "5"),
        // 18 and up: exactly 0x00, or silence once the counter is above 19, synchronises.
        Ok("ZeroAt18", 2, 18, "#", Z, 3, 19, 0x80), Ok("SilenceAt18", 2, 18, "#", "", 2, 19, 0x00), Ok("SilenceAt19", 2, 19, "#", "", 2, 20, 0x00),
        Ok("SilenceAt20", 2, 20, "#", "", 3, 21, 0x80), Ok("SilenceAt50", 2, 50, "#", "", 3, 51, 0x80), Ok("NoiseIgnored", 2, 18, "#", "U", 2, 19, 0x00),
        Ok("TwoZerosIgnored", 2, 30, "#", FakeBytes({0x00, 0x00}), 2, 31, 0x00), Ok("ZeroAt83", 2, 83, "#", Z, 3, 84, 0x80),
        Ok("NoiseAt83", 2, 83, "#", "U", 2, 84, 0x00), BadSync("ZeroAt84", 84, Z), BadSync("SilenceAt84", 84, ""),
        BadSync("SilenceAt100", 100, "")),
    [](const auto &I) { return I.param.Name; });

// Identification: one byte per event; the answer to 0x80 is not kept, the
// sixteen answers to "U" go behind the "#"; the identity is checked in state 20.
INSTANTIATE_TEST_SUITE_P(
    Ident, LinkState,
    ::testing::Values(
        Ok("AnswerTo80", 3, 21, "#", Z, 4, -1, 0x55, "#"), Ok("AnswerTo80Any", 3, 21, "#", B1(0xFF), 4, -1, 0x55, "#"),
        Bad("AnswerTo80Silence", 3, 21, "#", ""), Bad("AnswerTo80Two", 3, 21, "#", "XE"),
        Ok("FirstIdentByte", 4, 21, "#", "X", 5, -1, 0x55, "#X"), Ok("NinthByte", 11, 21, "#XEDOSER", "V", 12, -1, 0x55, "#XEDOSERV"),
        Ok("FifteenthByte", 18, 21, "#XEDOSERV\x01\x02\x03\x04\x05\x06", B1(0xEE), 19, -1, 0x55, "#XEDOSERV\x01\x02\x03\x04\x05\x06\xEE"),
        Ok("LastByteGoodIdentity", 19, 21, "#" + Ident7, B1(0x00), 20, -1, 0x00, "#" + Ident7 + Z),
        Bad("LastByteWrongIdentity", 19, 21, "#XEDOSERX" + Ident7.substr(8), "Q"), Bad("LowerCaseIdentity", 19, 21, "#xedoserv" + Ident7.substr(8), "Q"),
        Bad("IdentSilence", 4, 21, "#", ""), Bad("IdentTwoBytes", 4, 21, "#", "XE"), Bad("MiddleTwoBytes", 12, 21, "#XEDOSERV\x01", "\x02\x03"),
        Bad("LastTwoBytes", 19, 21, "#" + Ident7, "\x01\x02"), Bad("LastSilence", 19, 21, "#" + Ident7, "")),
    [](const auto &I) { return I.param.Name; });

// Start exchange: 0x00 answered by a chunk starting with 0x00 (silence
// repeats the 0x00), 0x00 answered by exactly 0x00, then "@".
INSTANTIATE_TEST_SUITE_P(
    Start, LinkState,
    ::testing::Values(Ok("FirstZeroSilence", 20, 21, "", "", 20, -1, 0x00), Ok("FirstZero", 20, 21, "", Z, 21, -1, 0x00),
                      Ok("FirstZeroWithMore", 20, 21, "", FakeBytes({0x00, 0x41}), 21, -1, 0x00), Bad("FirstNotZero", 20, 21, "", "A"),
                      Bad("FirstNotZeroThenZero", 20, 21, "", FakeBytes({0x41, 0x00})), Bad("FirstOne", 20, 21, "", B1(0x01)),
                      Ok("SecondZero", 21, 21, "", Z, 22, -1, 0x40), Bad("SecondZeroWithMore", 21, 21, "", FakeBytes({0x00, 0x41})),
                      Bad("SecondSilence", 21, 21, "", ""), Bad("SecondAt", 21, 21, "", "@"), Bad("AtSilence", 22, 21, "", ""),
                      // A state the link never rests in (28 and above): nothing happens, nothing is
                      // sent, and the link stays where it is.
                      Ok("Beyond28", 28, 0xC1, "", "", 28, 0xC1, -1)),
    [](const auto &I) { return I.param.Name; });

// A silent server gets the first start 0x00 again on every timeout, 150
// times (about a minute); the next silence gives the attempt up.
TEST_F(LinkTest, StartZeroRepeatsForAboutAMinuteThenFails) {
  R.S.LnkState = lsIdentLast;
  SetLinkCounter(R.S, 0);
  R.S.TxQueue.Append(Count);
  for (int I = 0; I < StartZeroRepeats; ++I) {
    Event("");
    ASSERT_EQ(R.S.LnkState, +lsIdentLast) << I;
    ASSERT_EQ(TimerMark(R.S), 20) << I;
  }
  EXPECT_EQ(Out(), std::string(StartZeroRepeats, '\0'));
  EXPECT_FALSE(Decided());
  Event("");
  EXPECT_TRUE(Decided());
  EXPECT_EQ(Out(), "") << "nothing more is sent";
}

// The repeat count starts when the identity has been accepted, whatever the
// synchronisation left in the counter.
TEST_F(LinkTest, IdentityResetsTheStartRepeatCount) {
  R.S.LnkState = lsIdentLast - 1;
  SetLinkCounter(R.S, 0xFF);
  R.S.RxBuf = TShortStr::From(std::string("#XEDOSERV1234567"));
  Event("8");
  EXPECT_EQ(LinkCounter(R.S), 0);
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

  EXPECT_EQ(R.S.LnkState, +lsOpened);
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

// The serial layer's error in state 1 is a port failure: the countdown stays
// at 3, so the finish tick does not close the port.
TEST_P(LinkOpenFail, PortFailureKeepsTmrCnt3AndIsNeverClosed) {
  const TOpenFailCase &C = GetParam();
  TEngineRig R;
  R.SetPorts({"A", "B"});
  R.Port.FailOpen = C.Open;
  R.Port.FailLines = C.Lines;
  R.S.Step = stProgramming; // unusual, but shows that a port failure is a failure
  R.S.TxQueue.Append(PrefixRecord);
  R.Link.LinkEvent(TShortStr());

  EXPECT_EQ(R.S.LnkState, +lsOpened);
  EXPECT_EQ(TimerMark(R.S), 3);
  EXPECT_TRUE(R.S.TxQueue.Empty());
  EXPECT_EQ(+R.S.Step, +stError);
  EXPECT_TRUE(R.Ticker.Running());
  EXPECT_FALSE(R.Port.IsOpen());

  R.Link.DoTmr();
  EXPECT_EQ(R.Port.Closes, 0);
  EXPECT_EQ(std::count(R.Port.Log.begin(), R.Port.Log.end(), "close"), 0);
  EXPECT_EQ(R.S.LnkState, +lsIdle);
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

// ---- State 2: the reset, and the port operations of the synchronisation ----

TEST_F(LinkTest, ResetRaisesDtrJustBeforeDroppingRts) {
  R.S.LnkState = lsOpened;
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
  R.S.LnkState = lsSync;
  SetLinkCounter(R.S, 0xFF);
  Event("");
  EXPECT_EQ(R.Port.Purges, 1);
  const std::vector<std::string> Want{"purge", "write 00"};
  EXPECT_EQ(R.Port.Log, Want);
}

struct TPortFailCase {
  const char *Name;
  std::uint8_t LnkState, LnkCnt;
  bool Lines, Purge;
  TFakeFail Kind;
};

class LinkPortFail : public LinkTest, public ::testing::WithParamInterface<TPortFailCase> {};

// Line changes and purges fail the attempt with any exception.
TEST_P(LinkPortFail, FailsTheAttempt) {
  const TPortFailCase &C = GetParam();
  R.S.LnkState = C.LnkState;
  SetLinkCounter(R.S, C.LnkCnt);
  R.S.TxQueue.Append(PrefixRecord);
  if (C.Lines)
    R.Port.FailLines = C.Kind;
  if (C.Purge)
    R.Port.FailPurge = C.Kind;
  EXPECT_NO_THROW(Event(""));
  EXPECT_EQ(R.S.LnkState, +lsSync);
  EXPECT_EQ(TimerMark(R.S), 4);
  EXPECT_TRUE(R.S.TxQueue.Empty());
  EXPECT_EQ(Hex(Out()), "");
  EXPECT_TRUE(R.Ticker.Running());
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkPortFail,
                         ::testing::Values(TPortFailCase{"ResetComError", 1, 0, true, false, TFakeFail::ComError},
                                           TPortFailCase{"ResetOther", 1, 0, true, false, TFakeFail::Other},
                                           TPortFailCase{"PurgeComError", 2, 0xFF, false, true, TFakeFail::ComError},
                                           TPortFailCase{"PurgeOther", 2, 0xFF, false, true, TFakeFail::Other}),
                         [](const auto &I) { return std::string(I.param.Name); });

// ---- Whole phases ----

// A silent server after the first probe: three more zeros, then the 0x80.
TEST_F(LinkTest, SilenceAfterTheFirstProbeLeadsToTheIdentRequest) {
  R.S.LnkState = lsSync;
  SetLinkCounter(R.S, 0xFF);
  std::string Sent;
  for (int I = 0; I < 5; ++I) {
    Event("");
    Sent += Out();
  }
  EXPECT_EQ(Hex(Sent), Hex(FakeBytes({0x00, 0x00, 0x00, 0x00, 0x80})));
  EXPECT_EQ(R.S.LnkState, +lsIdentRequested);
}

// Sixteen valid characters after the "U" pass when the server then falls
// silent; the zero phase follows.
TEST_F(LinkTest, SixteenSyncCharactersThenSilence) {
  R.S.LnkState = lsSync;
  SetLinkCounter(R.S, 0);
  Event("U");
  const std::string Chars = "0123456789ABCXYZ";
  for (char C : Chars)
    Event(std::string(1, C));
  EXPECT_EQ(LinkCounter(R.S), 17);
  EXPECT_EQ(Out(), std::string(17, 'U'));
  Event("");
  EXPECT_EQ(Hex(Out()), Hex(Z));
  Event(Z);
  EXPECT_EQ(Hex(Out()), Hex(FakeBytes({0x80})));
  EXPECT_EQ(R.S.LnkState, +lsIdentRequested);
}

struct TIdentCase {
  const char *Name;
  std::string Identity; // the sixteen answers to "U"
  bool Passes;
};

class LinkIdent : public LinkTest, public ::testing::WithParamInterface<TIdentCase> {};

// The identity is judged only once all sixteen bytes are in.
TEST_P(LinkIdent, ChecksTheIdentityInState20) {
  const TIdentCase &C = GetParam();
  ASSERT_EQ(C.Identity.size(), 16u);
  R.S.LnkState = lsIdentRequested;
  R.S.RxBuf = TShortStr::From("#");
  R.S.TxQueue.Append(Count);
  Event(B1(0x3F));
  for (std::size_t I = 0; I < 15; ++I) {
    Event(C.Identity.substr(I, 1));
    ASSERT_EQ(R.S.LnkState, 5 + I);
    ASSERT_EQ(TimerMark(R.S), 20);
  }
  EXPECT_EQ(Out(), std::string(16, 'U'));
  Event(C.Identity.substr(15, 1));
  EXPECT_EQ(R.S.LnkState, +lsIdentLast);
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

// State 23 takes any answer to "@" and goes straight on with the queue:
// qmAdvance shows the programming step, the first command byte goes out.
TEST_F(LinkTest, AnswerToAtStartsTheQueue) {
  for (const std::string &Answer : {Z, std::string("ab"), B1(0xFF)}) {
    R.S.Step = stConnecting;
    R.View.Rendered.clear();
    R.S.TxQueue.Clear();
    R.S.TxQueue.Append(FakeBytes({0xFE}) + PrefixRecord + ACommand + CheckReply + Finish);
    R.S.LnkState = lsStartZero2;
    Event(Answer);
    EXPECT_EQ(+R.S.Step, +stProgramming);
    EXPECT_EQ(R.View.Rendered, std::vector<int>({stProgramming}));
    EXPECT_EQ(R.S.LnkState, +lsCmdNext);
    EXPECT_EQ(LinkCounter(R.S), 2);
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
  std::uint8_t LnkState, LnkCnt;
  std::string RxBuf;
  std::uint8_t ChkSum;
  std::string Queue, Chunk;
};

class LinkTransferFail : public LinkTest, public ::testing::WithParamInterface<TFailCase> {};

// From state 25 on, every wrong or missing answer fails the transfer, and
// the programming step turns into the error step.
TEST_P(LinkTransferFail, ShowsError) {
  const TFailCase &C = GetParam();
  R.S.Step = stProgramming;
  R.S.LnkState = C.LnkState;
  SetLinkCounter(R.S, C.LnkCnt);
  R.S.RxBuf = TShortStr::From(C.RxBuf);
  R.S.ChkSum = C.ChkSum;
  R.S.TxQueue.Append(C.Queue);
  Event(C.Chunk);
  EXPECT_EQ(+R.S.Step, +stError);
  EXPECT_EQ(TimerMark(R.S), 4);
  EXPECT_TRUE(R.S.TxQueue.Empty());
  EXPECT_EQ(R.S.LnkState, C.LnkState + 1);
  EXPECT_EQ(Hex(Out()), "");
  EXPECT_TRUE(R.Ticker.Running());
}

const std::string PQ = PrefixRecord + DataRecord0100 + Count;

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkTransferFail,
    ::testing::Values(
        // Acknowledgements of the command bytes.
        TFailCase{"FirstAckIs02", 24, 2, "", 0x0A, PQ, B1(0x02)}, TFailCase{"FirstAckIs03", 24, 2, "", 0x0A, PQ, B1(0x03)},
        TFailCase{"FirstAckSilence", 24, 2, "", 0x0A, PQ, ""}, TFailCase{"TwoAcksInOneChunk", 24, 2, "", 0x0A, PQ, FakeBytes({0x01, 0x02})},
        TFailCase{"FirstAckTwice", 24, 2, "", 0x0A, PQ, FakeBytes({0x01, 0x01})}, TFailCase{"MiddleAckIs01", 24, 3, "", 0x15, PQ, B1(0x01)},
        TFailCase{"MiddleAckIs03", 24, 5, "", 0x15, PQ, B1(0x03)}, TFailCase{"MiddleAckSilence", 24, 7, "", 0x15, PQ, ""},
        TFailCase{"LastAckIs02", 25, 11, "", 0x7F, PQ, B1(0x02)}, TFailCase{"LastAckSilence", 25, 11, "", 0x7F, PQ, ""},
        TFailCase{"LastAckTwice", 25, 11, "", 0x7F, PQ, FakeBytes({0x03, 0x03})},
        TFailCase{"LengthZeroAnsweredAsFirst", 25, 1, "", 0x40, FakeBytes({0x40}) + PQ, B1(0x01)},
        // The status after the checksum byte.
        TFailCase{"Status05", 26, 11, "", 0x7F, PQ, B1(0x05)}, TFailCase{"Status80", 26, 11, "", 0x7F, PQ, B1(0x80)},
        TFailCase{"Status00", 26, 11, "", 0x7F, PQ, B1(0x00)}, TFailCase{"Status03", 26, 11, "", 0x7F, PQ, B1(0x03)},
        TFailCase{"StatusFF", 26, 11, "", 0x7F, PQ, B1(0xFF)},
        TFailCase{"Status7FAnnouncesTooMuch", 26, 11, "", 0x7F, PQ, B1(0x7F)}, TFailCase{"StatusSilence", 26, 11, "", 0x7F, PQ, ""},
        TFailCase{"StatusTwice", 26, 11, "", 0x7F, PQ, FakeBytes({0x07, 0x07})},
        // A data reply.
        TFailCase{"DataSilence", 27, 0xC2, B1(0x41), 0x41, PQ, ""}, TFailCase{"DataTwoBytes", 27, 0xC2, B1(0x42), 0x42, PQ, FakeBytes({0x12, 0x34})},
        TFailCase{"SumWrong", 27, 0xC1, FakeBytes({0x41, 0x12}), 0x94, PQ, B1(0x95)}, TFailCase{"SumSilence", 27, 0xC1, FakeBytes({0x41, 0x12}), 0x94, PQ, ""},
        TFailCase{"SumTwice", 27, 0xC1, FakeBytes({0x41, 0x12}), 0x94, PQ, FakeBytes({0x94, 0x94})}),
    [](const auto &I) { return std::string(I.param.Name); });

// A plain status (0x06..0x40) completes a command with no marker behind it:
// the next command starts in the same event.
TEST_F(LinkTest, PlainStatusCompletesTheCommand) {
  for (std::uint8_t Status : {0x06, 0x07, 0x08, 0x20, 0x40}) {
    BeginQueue(PrefixRecord + ACommand + CheckReply + Finish);
    AckCommand(PrefixRecord);
    Event(B1(Status));
    EXPECT_EQ(Hex(R.S.RxBuf.ToString()), Hex(B1(Status)));
    EXPECT_EQ(R.S.LnkState, +lsCmdNext);
    EXPECT_EQ(LinkCounter(R.S), 2);
    EXPECT_EQ(TimerMark(R.S), 20);
    EXPECT_EQ(Hex(Out()), Hex(B1(0x41)));
    EXPECT_EQ(Hex(R.S.TxQueue.ToString()), Hex(ACommand + CheckReply + Finish));
    EXPECT_EQ(+R.S.Step, +stProgramming);
  }
}

// Markers without a meaning are passed over, before and after a command.
TEST_F(LinkTest, UnknownMarkersArePassedOver) {
  BeginQueue(FakeBytes({0x80, 0xFA, 0xFC}) + PrefixRecord + FakeBytes({0xFB, 0xFA}) + Finish);
  EXPECT_EQ(R.S.LnkState, +lsCmdNext);
  EXPECT_EQ(LinkCounter(R.S), 2);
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
    EXPECT_EQ(R.S.LnkState, +lsCmdNext);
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
                      // A verified data reply leaves RxBuf 7 and the data: not a plain 7.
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
  EXPECT_EQ(R.S.LnkState, +lsCmdNext);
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
    ASSERT_EQ(R.S.LnkState, +lsStatus);
    ASSERT_EQ(LinkCounter(R.S), 0xC2);
    ASSERT_EQ(R.S.ChkSum, 0x41);
    Event(B1(0x12));
    ASSERT_EQ(LinkCounter(R.S), 0xC1);
    ASSERT_EQ(R.S.ChkSum, 0x94);
    Event(B1(static_cast<std::uint8_t>(Sum)));
    ASSERT_EQ(+R.S.Step, +(Sum == 0x94 ? stSuccess : stError)) << Sum;
    if (Sum == 0x94) {
      EXPECT_EQ(Hex(R.S.RxBuf.ToString()), Hex(FakeBytes({0x07, 0x12})));
    }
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
  EXPECT_EQ(Hex(R.S.RxBuf.ToString()), Hex(B1(0x07) + Data));
}

// ---- IsGoodReply ----

struct TGoodCase {
  std::string RxBuf;
  std::size_t N;
  bool Good;
};

class LinkGoodReply : public ::testing::TestWithParam<TGoodCase> {};

TEST_P(LinkGoodReply, LengthAndFirstByte) {
  TEngineRig R;
  R.S.RxBuf = TShortStr::From(GetParam().RxBuf);
  EXPECT_EQ(R.Link.IsGoodReply(GetParam().N), GetParam().Good);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkGoodReply,
                         ::testing::Values(TGoodCase{FakeBytes({0x07, 0x12}), 2, true}, TGoodCase{FakeBytes({0x07, 0x12, 0x34}), 3, true},
                                           TGoodCase{FakeBytes({0x07, 0x12}), 3, false}, TGoodCase{FakeBytes({0x07, 0x12, 0x34}), 2, false},
                                           TGoodCase{FakeBytes({0x08, 0x12}), 2, false}, TGoodCase{FakeBytes({0x41, 0x12}), 2, false},
                                           TGoodCase{FakeBytes({0x07}), 1, true}, TGoodCase{"", 0, false}, TGoodCase{"", 2, false}));

// ---- The outcome tail and the send tail ----

struct TTailCase {
  const char *Name;
  std::uint8_t Step, TmrCnt;
  std::uint8_t StepAfter, TmrCntAfter;
};

class LinkOutcomeTail : public LinkTest, public ::testing::WithParamInterface<TTailCase> {};

// A failure in state 4 under various steps and countdowns: only the
// programming step changes, TmrCnt is cut to 4, the ticker runs, the queue is
// emptied and LnkState stays where the event left it.
TEST_P(LinkOutcomeTail, Failure) {
  const TTailCase &C = GetParam();
  R.S.Step = C.Step;
  R.S.LnkState = lsIdentRequested;
  R.S.TxQueue.Append(PQ);
  SetTimerMark(R.S, C.TmrCnt);
  R.Link.LinkEvent(TShortStr());
  EXPECT_EQ(+R.S.Step, +C.StepAfter);
  EXPECT_EQ(TimerMark(R.S), C.TmrCntAfter);
  EXPECT_TRUE(R.Ticker.Running());
  EXPECT_TRUE(R.S.TxQueue.Empty());
  EXPECT_EQ(R.S.LnkState, +lsIdentFirst);
  EXPECT_TRUE(R.View.Rendered.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkOutcomeTail,
                         ::testing::Values(TTailCase{"Connecting", stConnecting, 12, stConnecting, 4}, TTailCase{"Programming", stProgramming, 12, stError, 4},
                                           TTailCase{"ConnectPrompt", stConnectPrompt, 12, stConnectPrompt, 4},
                                           TTailCase{"Success", stSuccess, 12, stSuccess, 4}, TTailCase{"NotFound", stNotFound, 20, stNotFound, 4},
                                           TTailCase{"Tmr5", stConnecting, 5, stConnecting, 4}, TTailCase{"Tmr4", stConnecting, 4, stConnecting, 4},
                                           TTailCase{"Tmr3", stConnecting, 3, stConnecting, 3}, TTailCase{"Tmr0", stConnecting, 0, stConnecting, 0}),
                         [](const auto &I) { return std::string(I.param.Name); });

// resDone leaves a step other than programming alone, too.
TEST_F(LinkTest, SuccessOutsideProgrammingKeepsTheStep) {
  R.S.TxQueue.Append(Finish);
  R.S.LnkState = lsStartZero2;
  Event("@");
  EXPECT_EQ(+R.S.Step, +stConnecting);
  EXPECT_TRUE(Decided());
  EXPECT_EQ(TimerMark(R.S), 4);
}

struct TWriteFailCase {
  const char *Name;
  std::uint8_t Step;
  std::uint8_t LnkState, LnkCnt;
  std::string Queue, Chunk;
  TFakeFail Kind;
  std::uint8_t StepAfter;
};

class LinkWriteFail : public LinkTest, public ::testing::WithParamInterface<TWriteFailCase> {};

// A write that raises: queue emptied, TmrCnt 4 (the port gets closed), the
// programming step turns into the error step.
TEST_P(LinkWriteFail, EndsTheAttempt) {
  const TWriteFailCase &C = GetParam();
  R.S.Step = C.Step;
  R.S.LnkState = C.LnkState;
  SetLinkCounter(R.S, C.LnkCnt);
  R.S.TxQueue.Append(C.Queue);
  R.Port.FailWrite = C.Kind;
  EXPECT_NO_THROW(Event(C.Chunk));
  EXPECT_EQ(+R.S.Step, +C.StepAfter);
  EXPECT_EQ(TimerMark(R.S), 4);
  EXPECT_TRUE(R.S.TxQueue.Empty());
  EXPECT_TRUE(R.Ticker.Running());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkWriteFail,
    ::testing::Values(TWriteFailCase{"FirstProbe", stConnecting, 2, 0xFF, PQ, "", TFakeFail::ComError, stConnecting},
                      TWriteFailCase{"IdentU", stConnecting, 3, 21, PQ, "?", TFakeFail::Other, stConnecting},
                      TWriteFailCase{"At", stConnecting, 21, 0, PQ, Z, TFakeFail::ComError, stConnecting},
                      TWriteFailCase{"FirstCommandByte", stConnecting, 22, 0, FakeBytes({0xFE}) + PQ, Z, TFakeFail::ComError, stError},
                      TWriteFailCase{"CommandByte", stProgramming, 24, 2, PQ, B1(0x01), TFakeFail::ComError, stError},
                      TWriteFailCase{"ChecksumByte", stProgramming, 25, 11, PQ, B1(0x03), TFakeFail::Other, stError},
                      TWriteFailCase{"Request", stProgramming, 26, 11, PQ, B1(0x41), TFakeFail::ComError, stError}),
    [](const auto &I) { return std::string(I.param.Name); });

// Events that send nothing never write, so a broken write does not matter.
TEST_F(LinkTest, NoWriteWhenNothingIsSent) {
  R.Port.FailWrite = TFakeFail::ComError;
  R.S.TxQueue.Append(PQ);
  R.S.LnkState = lsOpened;
  Event("");
  EXPECT_EQ(R.S.LnkState, +lsSync);
  EXPECT_EQ(TimerMark(R.S), 15);
  EXPECT_EQ(R.S.TxQueue.Size(), PQ.size());
  EXPECT_EQ(std::count_if(R.Port.Log.begin(), R.Port.Log.end(), [](const std::string &L) { return L.rfind("write", 0) == 0; }), 0);
}

// The send tail starts a stopped ticker; a running one is left as it is.
TEST_F(LinkTest, SendTailStartsTheTicker) {
  R.S.LnkState = lsIdentLast;
  R.S.TxQueue.Append(PQ);
  Event(Z);
  EXPECT_TRUE(R.Ticker.Running());
  EXPECT_EQ(R.Ticker.Starts, 1);
  Event(Z);
  EXPECT_EQ(R.Ticker.Starts, 1);
  EXPECT_TRUE(R.Ticker.Running());
}

} // namespace
