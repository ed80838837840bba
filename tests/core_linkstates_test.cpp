// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The link engine as a table of resting states: for every state the link can
// rest in, with the fields of that state set, one chunk (or the empty chunk
// of a timeout) gives the state it rests in next, the byte it sends, the
// outcome it decides, the timer mark it leaves, the trace code of the move
// and the fields the next state goes on with. One row per case; the rows pin
// what the engine does on the line, so that any change of its dispatch shows
// here first.
#include "core_fakes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int None = -1; // no byte sent, no field to set or check

// The trace's record of the move (its trace codes) and of the outcome
// decided, if any.
class TOutcomeTrace : public TLinkTrace {
public:
  int Result = resNone;
  int From = None, To = None;
  void Sent(std::uint8_t) override {}
  void Received(const std::string &, bool) override {}
  void StateChanged(std::uint8_t F, std::uint8_t T) override {
    From = F;
    To = T;
  }
  void PortEvent(const std::string &) override {}
  void Outcome(int R, const TFailure &, const std::string &) override { Result = R; }
};

using enum TLinkState;
using enum TSyncPhase;

// One row: the state the link rests in with the fields the row sets (each
// column named after its field; a fresh state leaves the others), the chunk
// of one event (empty: the timeout), and what follows: the state it rests
// in next, the byte it sends, the outcome, the timer mark, the code the line
// trace shows for the move, and the fields the next state goes on with.
struct TRestCase {
  const char *Name;
  std::uint8_t Step = stConnecting;
  TLinkState Rests = Idle;
  TSyncPhase SyncPhase = Purge;
  int LnkCnt = None;
  int StartRepeats = None;
  int CmdSent = None;
  int ReqCode = None;
  std::string TxQueue = {};
  std::string RxBuf = {};
  std::uint8_t ChkSum = 0;
  std::string Chunk = {}; // empty: the timeout
  // What follows.
  TLinkState Next = Idle;
  int Byte = None;
  int Outcome = resNone;
  std::uint8_t Timer = 0; // the countdown, or the finish mark
  int TraceTo = None;     // the trace code of the move
  // The fields the next state goes on with (None: not checked).
  int NextSyncPhase = None;
  int NextLnkCnt = None;
  int NextStartRepeats = None;
  int NextCmdSent = None;
  int NextReqCode = None;
  int NextVerified = None; // ReplyVerified: 0 or 1
};

std::string Bytes(std::initializer_list<std::uint8_t> B) { return FakeBytes(B); }
int Phase(TSyncPhase P) { return static_cast<int>(P); }

const std::string Z = Bytes({0x00});
const std::string Ident = "#XEDOSERV01.13a "; // RxBuf before the last identity byte
const std::string Acmd = Bytes({0x41, 0x00, qmCheckReply, qmFinish});
const std::string Rec = Bytes({0x0A, 0x01, 0x00, 0x34, 0x05, 0x34, 0x05, 0x34, 0x05, 0x34, 0x05, qmCount});
constexpr TLinkState Ident12 = static_cast<TLinkState>(12), Ident13 = static_cast<TLinkState>(13),
                     Ident5 = static_cast<TLinkState>(5), IdentLast = static_cast<TLinkState>(19);
constexpr std::uint8_t Open = tmFinishOpen, Closed = tmFinishClosed, Short = tmAnswerShort, Long = tmAnswerLong;

const TRestCase Cases[] = {
    // Idle: the start of an attempt opens the scan's port; the attempt has
    // begun even when the port does not open.
    {.Name = "IdleOpens", .TxQueue = Acmd, .Next = ResetDue, .Timer = Short, .TraceTo = 1},
    {.Name = "IdleOpenFails", .TxQueue = Acmd, .Next = ResetDue, .Outcome = resPortFail, .Timer = Closed,
     .TraceTo = 1},
    // ResetDue: the next event resets the server, whatever it brings.
    {.Name = "OpenedResets", .Rests = ResetDue, .TxQueue = Acmd, .Next = SyncAnswer, .Timer = Short, .TraceTo = 2,
     .NextSyncPhase = Phase(Purge)},
    {.Name = "OpenedResetsOnNoise", .Rests = ResetDue, .TxQueue = Acmd, .Chunk = "xyz", .Next = SyncAnswer,
     .Timer = Short, .TraceTo = 2, .NextSyncPhase = Phase(Purge)},
    // SyncAnswer, by the synchronisation's phase.
    {.Name = "SyncPurges", .Rests = SyncAnswer, .SyncPhase = Purge, .TxQueue = Acmd, .RxBuf = "#",
     .Next = SyncAnswer, .Byte = 0x00, .Timer = Short, .TraceTo = 2, .NextSyncPhase = Phase(FirstProbe)},
    {.Name = "SyncFirstU", .Rests = SyncAnswer, .SyncPhase = FirstProbe, .TxQueue = Acmd, .RxBuf = "#",
     .Chunk = "U", .Next = SyncAnswer, .Byte = 0x55, .Timer = Short, .TraceTo = 2, .NextSyncPhase = Phase(CharRun),
     .NextLnkCnt = 0},
    {.Name = "SyncFirstSilent", .Rests = SyncAnswer, .SyncPhase = FirstProbe, .LnkCnt = 9, .TxQueue = Acmd,
     .RxBuf = "#", .Next = SyncAnswer, .Byte = 0x00, .Timer = Short, .TraceTo = 2,
     .NextSyncPhase = Phase(ZeroRun), .NextLnkCnt = 0},
    {.Name = "SyncFirstOther", .Rests = SyncAnswer, .SyncPhase = FirstProbe, .TxQueue = Acmd, .RxBuf = "#",
     .Chunk = "V", .Next = SyncAnswer, .Byte = 0x00, .Timer = Short, .TraceTo = 2,
     .NextSyncPhase = Phase(ZeroRun), .NextLnkCnt = 0},
    {.Name = "SyncRunDigit", .Rests = SyncAnswer, .SyncPhase = CharRun, .LnkCnt = 0, .TxQueue = Acmd,
     .RxBuf = "#", .Chunk = "7", .Next = SyncAnswer, .Byte = 0x55, .Timer = Short, .TraceTo = 2,
     .NextSyncPhase = Phase(CharRun), .NextLnkCnt = 1},
    {.Name = "SyncRunBackslash", .Rests = SyncAnswer, .SyncPhase = CharRun, .LnkCnt = 15, .TxQueue = Acmd,
     .RxBuf = "#", .Chunk = "\\", .Next = SyncAnswer, .Byte = 0x55, .Timer = Short, .TraceTo = 2,
     .NextSyncPhase = Phase(CharRun), .NextLnkCnt = 16},
    {.Name = "SyncRunTooLong", .Rests = SyncAnswer, .SyncPhase = CharRun, .LnkCnt = 16, .TxQueue = Acmd,
     .RxBuf = "#", .Chunk = "A", .Next = SyncAnswer, .Outcome = resNoServer, .Timer = Open, .TraceTo = 2},
    {.Name = "SyncRunBadChar", .Rests = SyncAnswer, .SyncPhase = CharRun, .LnkCnt = 2, .TxQueue = Acmd,
     .RxBuf = "#", .Chunk = "]", .Next = SyncAnswer, .Outcome = resNoServer, .Timer = Open, .TraceTo = 2},
    {.Name = "SyncRunTwoBytes", .Rests = SyncAnswer, .SyncPhase = CharRun, .LnkCnt = 2, .TxQueue = Acmd,
     .RxBuf = "#", .Chunk = "AB", .Next = SyncAnswer, .Outcome = resNoServer, .Timer = Open, .TraceTo = 2},
    {.Name = "SyncRunEnds", .Rests = SyncAnswer, .SyncPhase = CharRun, .LnkCnt = 16, .TxQueue = Acmd,
     .RxBuf = "#", .Next = SyncAnswer, .Byte = 0x00, .Timer = Short, .TraceTo = 2,
     .NextSyncPhase = Phase(ZeroRun), .NextLnkCnt = 0},
    {.Name = "ZeroAnswered", .Rests = SyncAnswer, .SyncPhase = ZeroRun, .LnkCnt = 0, .TxQueue = Acmd,
     .RxBuf = "#", .Chunk = Z, .Next = IdentAck, .Byte = 0x80, .Timer = Long, .TraceTo = 3},
    {.Name = "ZeroSilentEarly", .Rests = SyncAnswer, .SyncPhase = ZeroRun, .LnkCnt = 1, .TxQueue = Acmd,
     .RxBuf = "#", .Next = SyncAnswer, .Byte = 0x00, .Timer = Short, .TraceTo = 2,
     .NextSyncPhase = Phase(ZeroRun), .NextLnkCnt = 2},
    {.Name = "ZeroSilentLate", .Rests = SyncAnswer, .SyncPhase = ZeroRun, .LnkCnt = 2, .TxQueue = Acmd,
     .RxBuf = "#", .Next = IdentAck, .Byte = 0x80, .Timer = Long, .TraceTo = 3},
    {.Name = "ZeroNoise", .Rests = SyncAnswer, .SyncPhase = ZeroRun, .LnkCnt = 22, .TxQueue = Acmd, .RxBuf = "#",
     .Chunk = "U", .Next = SyncAnswer, .Byte = 0x00, .Timer = Short, .TraceTo = 2,
     .NextSyncPhase = Phase(ZeroRun), .NextLnkCnt = 23},
    {.Name = "ZeroLastSend", .Rests = SyncAnswer, .SyncPhase = ZeroRun, .LnkCnt = 65, .TxQueue = Acmd,
     .RxBuf = "#", .Chunk = "U", .Next = SyncAnswer, .Byte = 0x00, .Timer = Short, .TraceTo = 2,
     .NextSyncPhase = Phase(ZeroRun), .NextLnkCnt = 66},
    {.Name = "ZeroRunOut", .Rests = SyncAnswer, .SyncPhase = ZeroRun, .LnkCnt = 66, .TxQueue = Acmd, .RxBuf = "#",
     .Chunk = Z, .Next = SyncAnswer, .Outcome = resNoServer, .Timer = Open, .TraceTo = 2},
    // IdentAck: one byte of any value.
    {.Name = "IdentAck", .Rests = IdentAck, .TxQueue = Acmd, .RxBuf = "#", .Chunk = "*", .Next = IdentByte,
     .Byte = 0x55, .Timer = Long, .TraceTo = 4},
    {.Name = "IdentAckSilent", .Rests = IdentAck, .TxQueue = Acmd, .RxBuf = "#", .Next = IdentAck,
     .Outcome = resNoServer, .Timer = Open, .TraceTo = 4},
    {.Name = "IdentAckTwo", .Rests = IdentAck, .TxQueue = Acmd, .RxBuf = "#", .Chunk = "**", .Next = IdentAck,
     .Outcome = resNoServer, .Timer = Open, .TraceTo = 4},
    // IdentByte: the identity, one byte each.
    {.Name = "IdentFirstByte", .Rests = IdentByte, .TxQueue = Acmd, .RxBuf = "#", .Chunk = "X", .Next = Ident5,
     .Byte = 0x55, .Timer = Long, .TraceTo = 5},
    {.Name = "IdentMiddleByte", .Rests = Ident12, .TxQueue = Acmd, .RxBuf = "#XEDOSERV", .Chunk = "0",
     .Next = Ident13, .Byte = 0x55, .Timer = Long, .TraceTo = 13},
    {.Name = "IdentByteSilent", .Rests = Ident12, .TxQueue = Acmd, .RxBuf = "#XEDOSERV", .Next = Ident12,
     .Outcome = resNoServer, .Timer = Open, .TraceTo = 13},
    {.Name = "IdentLastByte", .Rests = IdentLast, .StartRepeats = 9, .TxQueue = Acmd, .RxBuf = Ident, .Chunk = "x",
     .Next = StartZeroAnswer, .Byte = 0x00, .Timer = Long, .TraceTo = 20, .NextStartRepeats = 0},
    {.Name = "IdentWrong", .Rests = IdentLast, .TxQueue = Acmd, .RxBuf = "#XEDOSERW01.13a ", .Chunk = "x",
     .Next = IdentLast, .Outcome = resNoServer, .Timer = Open, .TraceTo = 20},
    // StartZeroAnswer: the first start 0x00 sent.
    {.Name = "StartZero", .Rests = StartZeroAnswer, .StartRepeats = 0, .TxQueue = Acmd, .Chunk = Z,
     .Next = SecondZeroAnswer, .Byte = 0x00, .Timer = Long, .TraceTo = 21},
    {.Name = "StartZeroFirstByte", .Rests = StartZeroAnswer, .StartRepeats = 0, .TxQueue = Acmd,
     .Chunk = Bytes({0x00, 0x41}), .Next = SecondZeroAnswer, .Byte = 0x00, .Timer = Long, .TraceTo = 21},
    {.Name = "StartZeroRepeat", .Rests = StartZeroAnswer, .StartRepeats = 7, .TxQueue = Acmd,
     .Next = StartZeroAnswer, .Byte = 0x00, .Timer = Long, .TraceTo = 20, .NextStartRepeats = 8},
    {.Name = "StartZeroGiveUp", .Rests = StartZeroAnswer, .StartRepeats = StartZeroRepeats, .TxQueue = Acmd,
     .Next = StartZeroAnswer, .Outcome = resTransferFail, .Timer = Open, .TraceTo = 21},
    {.Name = "StartZeroWrong", .Rests = StartZeroAnswer, .StartRepeats = 0, .TxQueue = Acmd, .Chunk = "\x01",
     .Next = StartZeroAnswer, .Outcome = resTransferFail, .Timer = Open, .TraceTo = 21},
    // SecondZeroAnswer: exactly 0x00.
    {.Name = "StartZero2", .Rests = SecondZeroAnswer, .TxQueue = Acmd, .Chunk = Z, .Next = AtAnswer, .Byte = 0x40,
     .Timer = Long, .TraceTo = 22},
    {.Name = "StartZero2Two", .Rests = SecondZeroAnswer, .TxQueue = Acmd, .Chunk = Bytes({0x00, 0x00}),
     .Next = SecondZeroAnswer, .Outcome = resTransferFail, .Timer = Open, .TraceTo = 22},
    {.Name = "StartZero2Silent", .Rests = SecondZeroAnswer, .TxQueue = Acmd, .Next = SecondZeroAnswer,
     .Outcome = resTransferFail, .Timer = Open, .TraceTo = 22},
    // AtAnswer: any bytes start the command exchange at the queue front.
    {.Name = "StartAtCommand", .Rests = AtAnswer, .TxQueue = Acmd, .Chunk = "@", .Next = CmdAck, .Byte = 0x41,
     .Timer = Long, .TraceTo = 25, .NextCmdSent = 1},
    {.Name = "StartAtAdvance", .Rests = AtAnswer, .TxQueue = Bytes({qmAdvance}) + Rec, .Chunk = "zz", .Next = CmdAck,
     .Byte = 0x0A, .Timer = Long, .TraceTo = 25, .NextCmdSent = 1},
    {.Name = "StartAtSilent", .Rests = AtAnswer, .TxQueue = Acmd, .Next = AtAnswer, .Outcome = resTransferFail,
     .Timer = Open, .TraceTo = 23},
    {.Name = "StartAtNoQueue", .Rests = AtAnswer, .Chunk = "@", .Next = AtAnswer, .Outcome = resTransferFail,
     .Timer = Open, .TraceTo = 24},
    {.Name = "StartAtOnlyFinish", .Rests = AtAnswer, .TxQueue = Bytes({qmFinish}), .Chunk = "@", .Next = AtAnswer,
     .Outcome = resDone, .Timer = Open, .TraceTo = 24},
    {.Name = "StartAtShortCommand", .Rests = AtAnswer, .TxQueue = Bytes({0x0A, 0x01}), .Chunk = "@",
     .Next = AtAnswer, .Outcome = resTransferFail, .Timer = Open, .TraceTo = 24},
    // CmdAck: a command byte or a middle byte sent.
    {.Name = "CmdFirstAck", .Step = stProgramming, .Rests = CmdAck, .CmdSent = 1, .TxQueue = Rec, .ChkSum = 0x0A,
     .Chunk = "\x01", .Next = CmdAck, .Byte = 0x01, .Timer = Long, .TraceTo = 25, .NextCmdSent = 2},
    {.Name = "CmdMiddleAck", .Step = stProgramming, .Rests = CmdAck, .CmdSent = 2, .TxQueue = Rec, .ChkSum = 0x15,
     .Chunk = "\x02", .Next = CmdAck, .Byte = 0x00, .Timer = Long, .TraceTo = 25, .NextCmdSent = 3},
    {.Name = "CmdNextToLast", .Step = stProgramming, .Rests = CmdAck, .CmdSent = 10, .TxQueue = Rec,
     .ChkSum = 0x15, .Chunk = "\x02", .Next = CmdLastAck, .Byte = 0x05, .Timer = Long, .TraceTo = 25,
     .NextCmdSent = 11},
    {.Name = "CmdAckWrong", .Step = stProgramming, .Rests = CmdAck, .CmdSent = 1, .TxQueue = Rec, .ChkSum = 0x0A,
     .Chunk = "\x02", .Next = CmdAck, .Outcome = resTransferFail, .Timer = Open, .TraceTo = 25},
    {.Name = "CmdAckSilent", .Step = stProgramming, .Rests = CmdAck, .CmdSent = 2, .TxQueue = Rec, .ChkSum = 0x0A,
     .Next = CmdAck, .Outcome = resTransferFail, .Timer = Open, .TraceTo = 25},
    {.Name = "CmdAckTwo", .Step = stProgramming, .Rests = CmdAck, .CmdSent = 1, .TxQueue = Rec, .ChkSum = 0x0A,
     .Chunk = Bytes({0x01, 0x02}), .Next = CmdAck, .Outcome = resTransferFail, .Timer = Open, .TraceTo = 25},
    // CmdLastAck: 0x03, then the command's checksum byte.
    {.Name = "CmdLastAck", .Step = stProgramming, .Rests = CmdLastAck, .CmdSent = 2, .TxQueue = Acmd,
     .ChkSum = 0x82, .Chunk = "\x03", .Next = Status, .Byte = 0x84, .Timer = Long, .TraceTo = 26},
    {.Name = "CmdLastWrong", .Step = stProgramming, .Rests = CmdLastAck, .CmdSent = 2, .TxQueue = Acmd,
     .ChkSum = 0x82, .Chunk = "\x02", .Next = CmdLastAck, .Outcome = resTransferFail, .Timer = Open,
     .TraceTo = 26},
    // Status: the checksum byte sent.
    {.Name = "StatusPlainNext", .Step = stProgramming, .Rests = Status, .CmdSent = 11, .TxQueue = Rec + Acmd,
     .Chunk = "\x07", .Next = CmdAck, .Byte = 0x41, .Timer = Long, .TraceTo = 25, .NextCmdSent = 1,
     .NextVerified = 0},
    {.Name = "StatusPlainLast", .Step = stProgramming, .Rests = Status, .CmdSent = 2,
     .TxQueue = Bytes({0x41, 0x00, qmFinish}), .Chunk = "\x06", .Next = Status, .Outcome = resDone, .Timer = Open,
     .TraceTo = 24},
    {.Name = "StatusBadCount", .Step = stProgramming, .Rests = Status, .CmdSent = 11, .TxQueue = Rec + Acmd,
     .Chunk = "\x08", .Next = Status, .Outcome = resTransferFail, .Timer = Open, .TraceTo = 24},
    {.Name = "StatusData", .Step = stProgramming, .Rests = Status, .CmdSent = 2, .TxQueue = Acmd, .Chunk = "\x41",
     .Next = ReplyByte, .Byte = 0xC2, .Timer = Long, .TraceTo = 28, .NextReqCode = 0xC2, .NextVerified = 0},
    {.Name = "StatusDataMost", .Step = stProgramming, .Rests = Status, .CmdSent = 2, .TxQueue = Acmd,
     .Chunk = "\x7E", .Next = ReplyByte, .Byte = 0xC2, .Timer = Long, .TraceTo = 28, .NextReqCode = 0xC2},
    {.Name = "StatusTooMuch", .Step = stProgramming, .Rests = Status, .CmdSent = 2, .TxQueue = Acmd,
     .Chunk = "\x7F", .Next = Status, .Outcome = resTransferFail, .Timer = Open, .TraceTo = 27},
    {.Name = "StatusBelow", .Step = stProgramming, .Rests = Status, .CmdSent = 2, .TxQueue = Acmd, .Chunk = "\x05",
     .Next = Status, .Outcome = resTransferFail, .Timer = Open, .TraceTo = 27},
    {.Name = "StatusAbove", .Step = stProgramming, .Rests = Status, .CmdSent = 2, .TxQueue = Acmd, .Chunk = "\x80",
     .Next = Status, .Outcome = resTransferFail, .Timer = Open, .TraceTo = 27},
    {.Name = "StatusSilent", .Step = stProgramming, .Rests = Status, .CmdSent = 2, .TxQueue = Acmd, .Next = Status,
     .Outcome = resTransferFail, .Timer = Open, .TraceTo = 27},
    // ReplyByte: a request code sent: a data byte or the reply's checksum.
    {.Name = "DataByte", .Step = stProgramming, .Rests = ReplyByte, .ReqCode = 0xC2, .TxQueue = Acmd,
     .RxBuf = "\x42", .ChkSum = 0x42, .Chunk = "\x12", .Next = ReplyByte, .Byte = 0xC3, .Timer = Long,
     .TraceTo = 28, .NextReqCode = 0xC3, .NextVerified = 0},
    {.Name = "DataLastByte", .Step = stProgramming, .Rests = ReplyByte, .ReqCode = 0xC2, .TxQueue = Acmd,
     .RxBuf = "\x41", .ChkSum = 0x41, .Chunk = "\x12", .Next = ReplyByte, .Byte = 0xC1, .Timer = Long,
     .TraceTo = 28, .NextReqCode = 0xC1},
    {.Name = "DataSum", .Step = stProgramming, .Rests = ReplyByte, .ReqCode = 0xC1, .TxQueue = Acmd,
     .RxBuf = "\x41\x12", .ChkSum = 0x94, .Chunk = "\x94", .Next = ReplyByte, .Outcome = resDone, .Timer = Open,
     .TraceTo = 24, .NextVerified = 1},
    {.Name = "DataSumWrong", .Step = stProgramming, .Rests = ReplyByte, .ReqCode = 0xC1, .TxQueue = Acmd,
     .RxBuf = "\x41\x12", .ChkSum = 0x94, .Chunk = "\x95", .Next = ReplyByte, .Outcome = resTransferFail,
     .Timer = Open, .TraceTo = 28, .NextVerified = 0},
    {.Name = "DataSilent", .Step = stProgramming, .Rests = ReplyByte, .ReqCode = 0xC2, .TxQueue = Acmd,
     .RxBuf = "\x41", .ChkSum = 0x41, .Next = ReplyByte, .Outcome = resTransferFail, .Timer = Open, .TraceTo = 28},
    {.Name = "DataTwo", .Step = stProgramming, .Rests = ReplyByte, .ReqCode = 0xC2, .TxQueue = Acmd,
     .RxBuf = "\x41", .ChkSum = 0x41, .Chunk = "\x12\x13", .Next = ReplyByte, .Outcome = resTransferFail,
     .Timer = Open, .TraceTo = 28},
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
  S.SyncPhase = C.SyncPhase;
  if (C.LnkCnt != None)
    S.LnkCnt = static_cast<std::uint8_t>(C.LnkCnt);
  if (C.StartRepeats != None)
    S.StartRepeats = static_cast<std::uint8_t>(C.StartRepeats);
  if (C.CmdSent != None)
    S.CmdSent = static_cast<std::uint8_t>(C.CmdSent);
  if (C.ReqCode != None)
    S.ReqCode = static_cast<std::uint8_t>(C.ReqCode);
  S.TxQueue.Append(C.TxQueue);
  S.RxBuf = TShortStr::From(C.RxBuf);
  S.ChkSum = C.ChkSum;
  if (C.Rests != Idle) {
    // An attempt under way: its port is open.
    R.Port.SetDeviceName("P0");
    R.Port.Open();
    S.PortOpened = true;
  } else if (C.Outcome == resPortFail) {
    R.Port.MissingDevices.insert("P0");
  }
  R.Port.Log.clear();
  // An answer comes inside the answer window, a timeout when the countdown
  // reaches its mark.
  SetTimerMark(S, C.Chunk.empty() ? tmTimeout : tmTimeout + 5);
  R.Link.LinkEvent(TShortStr::From(C.Chunk));

  EXPECT_EQ(S.LnkState, C.Next);
  EXPECT_EQ(Hex(R.Port.TakeWritten()), C.Byte == None ? "" : Hex(std::string(1, char(C.Byte))));
  EXPECT_EQ(Trace.Result, C.Outcome);
  EXPECT_EQ(TimerMark(S), C.Timer);
  EXPECT_EQ(Trace.From, static_cast<int>(C.Rests));
  EXPECT_EQ(Trace.To, C.TraceTo);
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
  if (C.NextSyncPhase != None) {
    EXPECT_EQ(S.SyncPhase, static_cast<TSyncPhase>(C.NextSyncPhase));
  }
  if (C.NextLnkCnt != None) {
    EXPECT_EQ(S.LnkCnt, C.NextLnkCnt);
  }
  if (C.NextStartRepeats != None) {
    EXPECT_EQ(S.StartRepeats, C.NextStartRepeats);
  }
  if (C.NextCmdSent != None) {
    EXPECT_EQ(S.CmdSent, C.NextCmdSent);
  }
  if (C.NextReqCode != None) {
    EXPECT_EQ(S.ReqCode, C.NextReqCode);
  }
  if (C.NextVerified != None) {
    EXPECT_EQ(S.ReplyVerified, C.NextVerified == 1);
  }
}

// A row shows as its name.
void PrintTo(const TRestCase &C, std::ostream *Out) { *Out << C.Name; }

INSTANTIATE_TEST_SUITE_P(EveryRestingState, LinkRests, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TRestCase> &I) { return std::string(I.param.Name); });

} // namespace
