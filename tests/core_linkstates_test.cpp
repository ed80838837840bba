// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The link engine as a table of resting states: for every state the link can
// rest in, with its counters set, one chunk (or the empty chunk of a
// timeout) gives the state it rests in next, the byte it sends, the outcome
// it decides and the timer mark it leaves. One row per case; the rows pin
// what the engine does on the line, so that any change of its dispatch shows
// here first.
#include "core_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The trace's record of the outcome decided, if any.
class TOutcomeTrace : public TLinkTrace {
public:
  int Result = resNone;
  void Sent(std::uint8_t) override {}
  void Received(const std::string &, bool) override {}
  void StateChanged(std::uint8_t, std::uint8_t) override {}
  void PortEvent(const std::string &) override {}
  void Outcome(int R, const TFailure &) override { Result = R; }
};

constexpr int None = -1; // no byte sent, no counter to check

struct TRestCase {
  const char *Name;
  std::uint8_t Step;  // the wizard's step
  std::uint8_t Rests; // the state the link rests in
  int Count;          // that state's counter (SetLinkCounter), None: not used
  std::string Queue;  // TxQueue
  std::string Rx;     // RxBuf
  std::uint8_t Sum;   // ChkSum
  std::string Chunk;  // empty: the timeout
  // What follows.
  std::uint8_t Next;   // the state it rests in next
  int Byte;            // the byte sent, None: none
  int Outcome;         // resNone or the outcome decided
  std::uint8_t Timer;  // the timer mark it leaves: the countdown, or the finish mark
  int NextCount;       // the next state's counter, None: not checked
};

std::string Bytes(std::initializer_list<std::uint8_t> B) { return FakeBytes(B); }

const std::string Z = Bytes({0x00});
const std::string Ident = "#XEDOSERV01.13a "; // RxBuf before the last identity byte
const std::string Acmd = Bytes({0x41, 0x00, qmCheckReply, qmFinish});
const std::string Rec = Bytes({0x0A, 0x01, 0x00, 0x34, 0x05, 0x34, 0x05, 0x34, 0x05, 0x34, 0x05, qmCount});

// Each row: name, step, rests in, counter, queue, RxBuf, checksum, chunk ->
// next state, byte, outcome, timer mark, next counter.
const TRestCase Cases[] = {
    // 0 idle: the start of an attempt opens the scan's port.
    {"IdleOpens", stConnecting, lsIdle, None, Acmd, "", 0, "", lsOpened, None, resNone, tmAnswerShort, None},
    {"IdleOpenFails", stConnecting, lsIdle, None, Acmd, "", 0, "", lsOpened, None, resPortFail, tmFinishClosed, None},
    // 1 opened: the next event resets the server, whatever it brings.
    {"OpenedResets", stConnecting, lsOpened, None, Acmd, "", 0, "", lsSync, None, resNone, tmAnswerShort,
     scNotPurged},
    {"OpenedResetsOnNoise", stConnecting, lsOpened, None, Acmd, "", 0, "xyz", lsSync, None, resNone, tmAnswerShort,
     scNotPurged},
    // 2 synchronising, by the sync count.
    {"SyncPurges", stConnecting, lsSync, scNotPurged, Acmd, "#", 0, "", lsSync, 0x00, resNone, tmAnswerShort,
     scFirstProbe},
    {"SyncFirstU", stConnecting, lsSync, scFirstProbe, Acmd, "#", 0, "U", lsSync, 0x55, resNone, tmAnswerShort,
     scFirstChar},
    {"SyncFirstSilent", stConnecting, lsSync, scFirstProbe, Acmd, "#", 0, "", lsSync, 0x00, resNone, tmAnswerShort,
     scZeroPhase},
    {"SyncFirstOther", stConnecting, lsSync, scFirstProbe, Acmd, "#", 0, "V", lsSync, 0x00, resNone, tmAnswerShort,
     scZeroPhase},
    {"SyncRunDigit", stConnecting, lsSync, 1, Acmd, "#", 0, "7", lsSync, 0x55, resNone, tmAnswerShort, 2},
    {"SyncRunBackslash", stConnecting, lsSync, 16, Acmd, "#", 0, "\\", lsSync, 0x55, resNone, tmAnswerShort, 17},
    {"SyncRunTooLong", stConnecting, lsSync, 17, Acmd, "#", 0, "A", lsSync, None, resNoServer, tmFinishOpen, None},
    {"SyncRunBadChar", stConnecting, lsSync, 3, Acmd, "#", 0, "]", lsSync, None, resNoServer, tmFinishOpen, None},
    {"SyncRunTwoBytes", stConnecting, lsSync, 3, Acmd, "#", 0, "AB", lsSync, None, resNoServer, tmFinishOpen, None},
    {"SyncRunEnds", stConnecting, lsSync, 17, Acmd, "#", 0, "", lsSync, 0x00, resNone, tmAnswerShort, scZeroPhase},
    {"ZeroAnswered", stConnecting, lsSync, scZeroPhase, Acmd, "#", 0, Z, lsIdentRequested, 0x80, resNone,
     tmAnswerLong, None},
    {"ZeroSilentEarly", stConnecting, lsSync, 19, Acmd, "#", 0, "", lsSync, 0x00, resNone, tmAnswerShort, 20},
    {"ZeroSilentLate", stConnecting, lsSync, 20, Acmd, "#", 0, "", lsIdentRequested, 0x80, resNone, tmAnswerLong,
     None},
    {"ZeroNoise", stConnecting, lsSync, 40, Acmd, "#", 0, "U", lsSync, 0x00, resNone, tmAnswerShort, 41},
    {"ZeroLastSend", stConnecting, lsSync, 83, Acmd, "#", 0, "U", lsSync, 0x00, resNone, tmAnswerShort, 84},
    {"ZeroRunOut", stConnecting, lsSync, 84, Acmd, "#", 0, Z, lsSync, None, resNoServer, tmFinishOpen, None},
    // 3 identification requested: one byte of any value.
    {"IdentAck", stConnecting, lsIdentRequested, None, Acmd, "#", 0, "*", lsIdentFirst, 0x55, resNone, tmAnswerLong,
     None},
    {"IdentAckSilent", stConnecting, lsIdentRequested, None, Acmd, "#", 0, "", lsIdentFirst, None, resNoServer,
     tmFinishOpen, None},
    {"IdentAckTwo", stConnecting, lsIdentRequested, None, Acmd, "#", 0, "**", lsIdentFirst, None, resNoServer,
     tmFinishOpen, None},
    // 4..19 reading the identity, one byte each.
    {"IdentFirstByte", stConnecting, lsIdentFirst, None, Acmd, "#", 0, "X", lsIdentBytes, 0x55, resNone,
     tmAnswerLong, None},
    {"IdentMiddleByte", stConnecting, 12, None, Acmd, "#XEDOSERV", 0, "0", 13, 0x55, resNone, tmAnswerLong, None},
    {"IdentByteSilent", stConnecting, 12, None, Acmd, "#XEDOSERV", 0, "", 13, None, resNoServer, tmFinishOpen,
     None},
    {"IdentLastByte", stConnecting, 19, None, Acmd, Ident, 0, "x", lsIdentLast, 0x00, resNone, tmAnswerLong, 0},
    {"IdentWrong", stConnecting, 19, None, Acmd, "#XEDOSERW01.13a ", 0, "x", lsIdentLast, None, resNoServer,
     tmFinishOpen, None},
    // 20 the first start 0x00 sent.
    {"StartZero", stConnecting, lsIdentLast, 0, Acmd, "", 0, Z, lsStartZero, 0x00, resNone, tmAnswerLong, None},
    {"StartZeroFirstByte", stConnecting, lsIdentLast, 0, Acmd, "", 0, Bytes({0x00, 0x41}), lsStartZero, 0x00,
     resNone, tmAnswerLong, None},
    {"StartZeroRepeat", stConnecting, lsIdentLast, 7, Acmd, "", 0, "", lsIdentLast, 0x00, resNone, tmAnswerLong, 8},
    {"StartZeroGiveUp", stConnecting, lsIdentLast, StartZeroRepeats, Acmd, "", 0, "", lsStartZero, None,
     resTransferFail, tmFinishOpen, None},
    {"StartZeroWrong", stConnecting, lsIdentLast, 0, Acmd, "", 0, "\x01", lsStartZero, None, resTransferFail,
     tmFinishOpen, None},
    // 21 the second start 0x00 sent: exactly 0x00.
    {"StartZero2", stConnecting, lsStartZero, None, Acmd, "", 0, Z, lsStartZero2, 0x40, resNone, tmAnswerLong, None},
    {"StartZero2Two", stConnecting, lsStartZero, None, Acmd, "", 0, Bytes({0x00, 0x00}), lsStartZero2, None,
     resTransferFail, tmFinishOpen, None},
    {"StartZero2Silent", stConnecting, lsStartZero, None, Acmd, "", 0, "", lsStartZero2, None, resTransferFail,
     tmFinishOpen, None},
    // 22 "@" sent: any bytes start the command exchange at the queue front.
    {"StartAtCommand", stConnecting, lsStartZero2, None, Acmd, "", 0, "@", lsCmdNext, 0x41, resNone, tmAnswerLong,
     2},
    {"StartAtAdvance", stConnecting, lsStartZero2, None, Bytes({qmAdvance}) + Rec, "", 0, "zz", lsCmdNext, 0x0A,
     resNone, tmAnswerLong, 2},
    {"StartAtSilent", stConnecting, lsStartZero2, None, Acmd, "", 0, "", lsStartAt, None, resTransferFail,
     tmFinishOpen, None},
    {"StartAtNoQueue", stConnecting, lsStartZero2, None, "", "", 0, "@", lsCmdNext, None, resTransferFail,
     tmFinishOpen, None},
    {"StartAtOnlyFinish", stConnecting, lsStartZero2, None, Bytes({qmFinish}), "", 0, "@", lsCmdNext, None, resDone,
     tmFinishOpen, None},
    {"StartAtShortCommand", stConnecting, lsStartZero2, None, Bytes({0x0A, 0x01}), "", 0, "@", lsCmdNext, None,
     resTransferFail, tmFinishOpen, None},
    // 24 a command byte or a middle byte sent.
    {"CmdFirstAck", stProgramming, lsCmdNext, 2, Rec, "", 0x0A, "\x01", lsCmdNext, 0x01, resNone, tmAnswerLong, 3},
    {"CmdMiddleAck", stProgramming, lsCmdNext, 3, Rec, "", 0x15, "\x02", lsCmdNext, 0x00, resNone, tmAnswerLong, 4},
    {"CmdNextToLast", stProgramming, lsCmdNext, 11, Rec, "", 0x15, "\x02", lsCmdSend, 0x05, resNone, tmAnswerLong,
     11},
    {"CmdAckWrong", stProgramming, lsCmdNext, 2, Rec, "", 0x0A, "\x02", lsCmdSend, None, resTransferFail,
     tmFinishOpen, None},
    {"CmdAckSilent", stProgramming, lsCmdNext, 3, Rec, "", 0x0A, "", lsCmdSend, None, resTransferFail, tmFinishOpen,
     None},
    {"CmdAckTwo", stProgramming, lsCmdNext, 2, Rec, "", 0x0A, Bytes({0x01, 0x02}), lsCmdSend, None, resTransferFail,
     tmFinishOpen, None},
    // 25 the last byte of a command sent: 0x03, then its checksum byte.
    {"CmdLastAck", stProgramming, lsCmdSend, 2, Acmd, "", 0x82, "\x03", lsCmdLast, 0x84, resNone, tmAnswerLong,
     None},
    {"CmdLastWrong", stProgramming, lsCmdSend, 2, Acmd, "", 0x82, "\x02", lsCmdLast, None, resTransferFail,
     tmFinishOpen, None},
    // 26 the checksum byte sent: the status.
    {"StatusPlainNext", stProgramming, lsCmdLast, 2, Rec + Acmd, "", 0, "\x07", lsCmdNext, 0x41, resNone,
     tmAnswerLong, 2},
    {"StatusPlainLast", stProgramming, lsCmdLast, 2, Bytes({0x41, 0x00, qmFinish}), "", 0, "\x06", lsCmdNext, None,
     resDone, tmFinishOpen, None},
    {"StatusBadCount", stProgramming, lsCmdLast, 2, Rec + Acmd, "", 0, "\x08", lsCmdNext, None, resTransferFail,
     tmFinishOpen, None},
    {"StatusData", stProgramming, lsCmdLast, 2, Acmd, "", 0, "\x41", lsStatus, 0xC2, resNone, tmAnswerLong, 0xC2},
    {"StatusDataMost", stProgramming, lsCmdLast, 2, Acmd, "", 0, "\x7E", lsStatus, 0xC2, resNone, tmAnswerLong, 0xC2},
    {"StatusTooMuch", stProgramming, lsCmdLast, 2, Acmd, "", 0, "\x7F", lsStatus, None, resTransferFail,
     tmFinishOpen, None},
    {"StatusBelow", stProgramming, lsCmdLast, 2, Acmd, "", 0, "\x05", lsStatus, None, resTransferFail, tmFinishOpen,
     None},
    {"StatusAbove", stProgramming, lsCmdLast, 2, Acmd, "", 0, "\x80", lsStatus, None, resTransferFail, tmFinishOpen,
     None},
    {"StatusSilent", stProgramming, lsCmdLast, 2, Acmd, "", 0, "", lsStatus, None, resTransferFail, tmFinishOpen,
     None},
    // 27 a request code sent: a data byte or the reply's checksum.
    {"DataByte", stProgramming, lsStatus, 0xC2, Acmd, "\x42", 0x42, "\x12", lsStatus, 0xC3, resNone, tmAnswerLong,
     0xC3},
    {"DataLastByte", stProgramming, lsStatus, 0xC2, Acmd, "\x41", 0x41, "\x12", lsStatus, 0xC1, resNone,
     tmAnswerLong, 0xC1},
    {"DataSum", stProgramming, lsStatus, 0xC1, Acmd, "\x41\x12", 0x94, "\x94", lsCmdNext, None, resDone,
     tmFinishOpen, None},
    {"DataSumWrong", stProgramming, lsStatus, 0xC1, Acmd, "\x41\x12", 0x94, "\x95", lsData, None, resTransferFail,
     tmFinishOpen, None},
    {"DataSilent", stProgramming, lsStatus, 0xC2, Acmd, "\x41", 0x41, "", lsData, None, resTransferFail,
     tmFinishOpen, None},
    {"DataTwo", stProgramming, lsStatus, 0xC2, Acmd, "\x41", 0x41, "\x12\x13", lsData, None, resTransferFail,
     tmFinishOpen, None},
};

class LinkRests : public ::testing::TestWithParam<TRestCase> {
protected:
  void SetUp() override {
    R.SetPorts({"P0"});
    R.Link.SetTrace(&Trace);
  }
  TEngineRig R;
  TOutcomeTrace Trace;
};

TEST_P(LinkRests, OneEvent) {
  const TRestCase &C = GetParam();
  TMainState &S = R.S;
  S.Step = C.Step;
  S.LnkState = C.Rests;
  if (C.Count != None)
    SetLinkCounter(S, static_cast<std::uint8_t>(C.Count));
  S.TxQueue.Append(C.Queue);
  S.RxBuf = TShortStr::From(C.Rx);
  S.ChkSum = C.Sum;
  if (C.Rests != lsIdle) {
    R.Port.SetDeviceName("P0");
    R.Port.Open();
  } else if (C.Outcome == resPortFail) {
    R.Port.MissingDevices.insert("P0");
  }
  R.Port.Log.clear();
  // An answer comes inside the answer window, a timeout when the countdown
  // reaches its mark.
  SetTimerMark(S, C.Chunk.empty() ? tmTimeout : tmTimeout + 5);
  R.Link.LinkEvent(TShortStr::From(C.Chunk));

  EXPECT_EQ(+S.LnkState, +C.Next);
  EXPECT_EQ(Hex(R.Port.TakeWritten()), C.Byte == None ? "" : Hex(std::string(1, char(C.Byte))));
  EXPECT_EQ(Trace.Result, C.Outcome);
  EXPECT_EQ(TimerMark(S), C.Timer);
  EXPECT_TRUE(R.Ticker.Running());
  if (C.Outcome != resNone) {
    EXPECT_TRUE(S.TxQueue.Empty());
    // Only programming shows the outcome; while connecting the scan goes on.
    if (C.Step == stProgramming) {
      EXPECT_EQ(+S.Step, C.Outcome == resDone ? +stSuccess : +stError);
    } else {
      EXPECT_EQ(+S.Step, +C.Step);
    }
  }
  if (C.NextCount != None) {
    EXPECT_EQ(LinkCounter(S), C.NextCount);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRestingState, LinkRests, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TRestCase> &I) { return std::string(I.param.Name); });

} // namespace
