// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The link engine. One event function (LinkEvent) dispatched on what the
// link waits for (LnkState, protocol.h):
//   entry        the event, its outcome undecided
//   state        the handler of the state the link rests in judges the chunk
//                and says what happens next: the state to go to and the
//                byte to send, or the outcome
//   queue front  between two commands: apply markers, start the next command
//   outcome tail an outcome was decided: end the attempt
//   send tail    otherwise: send the byte and arm the answer countdown
// DoTmr and DoRXD, the handlers of the 50 ms timer and of the port's
// notification, feed it.
//
// Port failures: opening the port ends the attempt only on the serial
// layer's own error, EComError (anything else is a fault of the program and
// reaches the application's error box); the line changes, the purge and the
// writes end it on any exception; a read that raises counts as an empty read.
#include "link.h"

#include "identity.h"
#include "updatequeue.h"

#include <algorithm>
#include <utility>

namespace {

// Characters a server may answer a "U" with while synchronising: digits and
// 0x41..0x5C.
bool IsSyncChar(std::uint8_t B) { return (B >= '0' && B <= '9') || (B >= 0x41 && B <= 0x5C); }

// Length of the command whose command byte is C.
std::size_t CommandLength(std::uint8_t C) { return (C & cmdLenMask) + 1u; }

// The line trace has always numbered the link's moves by the numbers of a
// step-by-step count; it prints them as trace codes, so that traces stay
// comparable whatever the engine calls its states. A state shows as its
// number. An event that goes on shows as the state it goes to, except that
// every command byte sent shows as 25 and every request code as 28; an
// outcome decided at the queue front shows as 24; any other outcome as the
// step it was judged as, one above the state it waited in (so 23 is "@"
// unanswered and 28 a data reply refused), except in the synchronisation,
// which stays 2.
constexpr std::uint8_t tcQueueFront = 24, tcCommandByte = 25, tcRequestCode = 28;

std::uint8_t TraceCode(TLinkState State) { return static_cast<std::uint8_t>(State); }
std::uint8_t TraceCode(TLinkState Rested, TLinkState Next, TLinkResult Outcome, bool QueueFront) {
  if (Outcome == resNone) {
    if (Next == TLinkState::CmdAck || Next == TLinkState::CmdLastAck)
      return tcCommandByte;
    if (Next == TLinkState::ReplyByte)
      return tcRequestCode;
    return TraceCode(Next);
  }
  if (QueueFront)
    return tcQueueFront;
  if (Rested == TLinkState::SyncAnswer)
    return TraceCode(Rested);
  return static_cast<std::uint8_t>(TraceCode(Rested) + 1);
}

} // namespace

TLink::TLink(TMainState &State, const TFwImage &Image, TComPort &Port, TTicker &Ticker, TLinkEvents &Events)
    : S(State), Image(Image), Port(Port), Ticker(Ticker), Events(Events) {}

void TLink::ShowStep() {
  Events.OnStep(S.Step);
  if (S.Step == stConnecting)
    BuildUpdateQueue();
}

void TLink::NextStep() {
  // A new step after Next starts a new scan (when it is stConnecting).
  Scan = TFailure{};
  ScanIdent.clear();
  S.Step = static_cast<std::uint8_t>(S.Step + 1);
  if (S.Step == StepCount)
    S.Step = stConnectPrompt;
  S.PortIdx = 0;
  S.ScanDone = false;
  ShowStep();
}

void TLink::ConnectFromPrompt() {
  S.Step = stConnectPrompt;
  NextStep();
}

// ---------------------------------------------------------------- the queue

void TLink::AppendQueue(std::string_view Bytes) { S.TxQueue.Append(Bytes); }

void TLink::BuildUpdateQueue() {
  // A previous attempt that ended with the port open.
  if (S.Finish == tmFinishOpen) {
    if (S.LnkState != TLinkState::Idle)
      Port.Close();
    S.LnkState = TLinkState::Idle;
  }
  const bool WasEmpty = S.TxQueue.Empty();

  const TUpdateQueue Queue = MakeUpdateQueue(Image);
  AppendQueue(Queue.Bytes);
  // The progress bar's total as the events have always told it, in 16 bits.
  const std::uint16_t Total = static_cast<std::uint16_t>(Queue.ProgressSteps);
  Events.OnProgressMax(Total);
  S.PrcCnt = 0;

  if (WasEmpty)
    LinkEvent(TShortStr{});
}

void TLink::Stop() {
  Ticker.Stop();
  Port.Close();
  S.LnkState = TLinkState::Idle;
  S.TmrCnt = 0;
  S.Finish = tmNoFinish;
  S.PortOpened = false;
  S.TxQueue.Clear();
}

// ------------------------------------------------------------- link events

bool TLink::IsGoodReply(std::size_t N) const { return S.ReplyVerified && S.RxBuf.Length() == N; }

void TLink::LinkEvent(const TShortStr &Chunk) {
  const TLinkState Rested = S.LnkState;
  PortError = false;
  CountFailed = false;
  if (!Chunk.Empty())
    Heard = true;
  const TNext Next = HandleState(Chunk);
  S.LnkState = Next.State;
  if (Trace)
    Trace->StateChanged(TraceCode(Rested), TraceCode(Rested, Next.State, Next.Outcome, Next.QueueFront));
  if (Next.Outcome != resNone) {
    // The answer (or the port operation) the link waited for in Rested failed.
    DecideReason(Next.Outcome, Chunk, Rested);
    OutcomeTail(Next.Outcome);
  } else {
    SendTail(Next.Byte);
  }
}

// One case for each state the link rests in: what the event means there
// and what happens next.
TLink::TNext TLink::HandleState(const TShortStr &Chunk) {
  // The sixteen identity bytes share one handler.
  const TLinkState Waits = IsIdentByte(S.LnkState) ? TLinkState::IdentByte : S.LnkState;
  switch (Waits) {
  case TLinkState::Idle:
    // The start of an attempt (the chunk is ignored): open the port.
    return OpenPort();

  case TLinkState::ResetDue:
    // The port has been open for one answer window (whatever arrived is
    // ignored): reset the server.
    return ResetServer();

  case TLinkState::SyncAnswer:
    // An answer (or silence) while synchronising.
    return Synchronise(Chunk);

  case TLinkState::IdentAck:
    // 0x80 sent: one byte of any value, not kept; "U" asks for the first
    // identity byte.
    if (Chunk.Length() != 1)
      return Refuse(resNoServer);
    return GoTo(TLinkState::IdentByte, pbSyncChar);

  case TLinkState::IdentByte:
    return IdentityByte(Chunk);

  case TLinkState::StartZeroAnswer:
    return StartZero(Chunk);

  case TLinkState::SecondZeroAnswer:
    // The second start 0x00 sent: exactly 0x00, then "@".
    if (!Chunk.Is(pbZero))
      return Refuse(resTransferFail);
    return GoTo(TLinkState::AtAnswer, pbStart);

  case TLinkState::AtAnswer:
    // "@" sent: any bytes; the command exchange starts now, in this same
    // event, at the queue front.
    if (Chunk.Empty())
      return Refuse(resTransferFail);
    return ProcessQueueFront();

  case TLinkState::CmdAck:
    // A command byte (0x01 answers it) or a middle byte (0x02) sent: the
    // next byte of the command follows.
    if (!Chunk.Is(S.CmdSent == 1 ? pbAckFirst : pbAckNext))
      return Refuse(resTransferFail);
    return SendCommandByte();

  case TLinkState::CmdLastAck:
    // The last byte of the command sent: 0x03, then its checksum byte.
    if (!Chunk.Is(pbAckLast))
      return Refuse(resTransferFail);
    return GoTo(TLinkState::Status, ChkByte(S.ChkSum));

  case TLinkState::Status:
    return StatusByte(Chunk);

  case TLinkState::ReplyByte:
    return ReplyByte(Chunk);
  }
  // A number that is no state (the link never rests there): nothing
  // happens, and the link stays where it is.
  return GoTo(S.LnkState);
}

// Idle: the start of an attempt. The port of the user's choice, or the
// scan's, is opened with DTR inactive and RTS active; no byte is sent. The
// attempt has begun whether or not the port opens: the link goes on to
// ResetDue, and a failure ends the attempt there.
TLink::TNext TLink::OpenPort() {
  // No countdown and no finish mark until this event is decided: a
  // notification during the open takes nothing.
  S.TmrCnt = 0;
  S.Finish = tmNoFinish;
  S.PortOpened = false;
  std::string Name;
  if (!Choice.Scan) {
    Name = Choice.Port;
  } else {
    // A scan position outside the list names no device.
    if (S.PortIdx < 0 || static_cast<std::size_t>(S.PortIdx) >= S.PortList.size()) {
      BeginAttempt(std::string());
      return {TLinkState::ResetDue, NoByte, resPortFail, false};
    }
    Name = S.PortList[static_cast<std::size_t>(S.PortIdx)];
  }
  BeginAttempt(Name);
  // Only the serial layer's own error ends the attempt here; anything else
  // is a fault of the program and goes to the application's error box.
  try {
    Port.SetDeviceName(Name);
    Port.SetDTR(false);
    Port.SetRTS(true);
    Port.Open();
  } catch (const EComError &Error) {
    NotePortError(&Error);
    return {TLinkState::ResetDue, NoByte, resPortFail, false};
  }
  if (Trace)
    Trace->PortEvent("opened " + Name + " (DTR off, RTS on)");
  return GoTo(TLinkState::ResetDue);
}

// ResetDue: the reset, DTR active and RTS inactive. Nothing is sent until
// the next event, which purges whatever the reset stirred up. The link goes
// on to SyncAnswer even when the lines fail (the outcome then ends it).
TLink::TNext TLink::ResetServer() {
  TLinkResult Result = resNone;
  try {
    Port.SetDTR(true);
    Port.SetRTS(false);
    if (Trace)
      Trace->PortEvent("reset: DTR on, RTS off");
  } catch (const std::exception &Error) {
    NotePortError(&Error);
    Result = resPortFail;
  } catch (...) {
    NotePortError(nullptr);
    Result = resPortFail;
  }
  S.SyncPhase = TSyncPhase::Purge;
  // The identity bytes will follow the "#".
  S.RxBuf = TShortStr{pbIdentMark};
  S.ReplyVerified = false;
  return {TLinkState::SyncAnswer, NoByte, Result, false};
}

// SyncAnswer, by the synchronisation's phase. The link stays in SyncAnswer
// until the zero phase ends, then asks for the identity (0x80).
TLink::TNext TLink::Synchronise(const TShortStr &Chunk) {
  switch (S.SyncPhase) {
  case TSyncPhase::Purge:
    // Whatever arrived since the reset is noise: purge, then the first 0x00.
    try {
      Port.PurgeInput();
      if (Trace)
        Trace->PortEvent("input purged");
    } catch (const std::exception &Error) {
      NotePortError(&Error);
      return Refuse(resPortFail);
    } catch (...) {
      NotePortError(nullptr);
      return Refuse(resPortFail);
    }
    S.SyncPhase = TSyncPhase::FirstProbe;
    return GoTo(TLinkState::SyncAnswer, pbZero);

  case TSyncPhase::FirstProbe:
    // A server that answers the first 0x00 with "U" starts the run of
    // characters; anything else, silence too, starts the zero phase.
    S.LnkCnt = 0;
    if (Chunk.Is(pbSyncChar)) {
      S.SyncPhase = TSyncPhase::CharRun;
      return GoTo(TLinkState::SyncAnswer, pbSyncChar);
    }
    S.SyncPhase = TSyncPhase::ZeroRun;
    return GoTo(TLinkState::SyncAnswer, pbZero);

  case TSyncPhase::CharRun:
    // At most SyncCharsMax characters, each answered by "U"; silence ends
    // the run and starts the zero phase.
    if (Chunk.Empty()) {
      S.SyncPhase = TSyncPhase::ZeroRun;
      S.LnkCnt = 0;
      return GoTo(TLinkState::SyncAnswer, pbZero);
    }
    if (Chunk.Length() != 1 || !IsSyncChar(Chunk[0]) || S.LnkCnt >= SyncCharsMax)
      return Refuse(resNoServer);
    ++S.LnkCnt;
    return GoTo(TLinkState::SyncAnswer, pbSyncChar);

  case TSyncPhase::ZeroRun: {
    // 0x00 until exactly 0x00 comes back or, from the third answer on, the
    // server stays silent; other answers are passed over, ZeroRunAnswers of
    // them at most.
    if (S.LnkCnt >= ZeroRunAnswers)
      return Refuse(resNoServer);
    const bool Synchronised = Chunk.Is(pbZero) || (Chunk.Empty() && S.LnkCnt >= ZeroSilenceFrom);
    ++S.LnkCnt;
    if (Synchronised)
      return GoTo(TLinkState::IdentAck, pbIdentify);
    return GoTo(TLinkState::SyncAnswer, pbZero);
  }
  }
  return Refuse(resNoServer); // no other phase
}

// IdentByte: the answers to the sixteen "U"s, one byte each, kept after the
// "#". The sixteenth completes the identity, which is checked; then the
// start exchange begins with 0x00.
TLink::TNext TLink::IdentityByte(const TShortStr &Chunk) {
  if (Chunk.Length() != 1)
    return Refuse(resNoServer);
  S.RxBuf.Append(Chunk[0]);
  const TLinkState Next = NextIdentState(S.LnkState);
  if (IsIdentByte(Next))
    return GoTo(Next, pbSyncChar);
  for (unsigned I = 0; I < ServerIdentityLen; ++I)
    if (S.RxBuf[1 + I] != static_cast<std::uint8_t>(ServerIdentity[I]))
      return Refuse(resNoServer);
  KeepIdentity();
  S.StartRepeats = 0;
  return GoTo(TLinkState::StartZeroAnswer, pbZero);
}

// The server is identified: the bytes after "XEDOSERV" (RxBuf holds "#",
// "XEDOSERV" and those eight) are kept as its identity for the attempt.
void TLink::KeepIdentity() {
  Identity.clear();
  for (unsigned I = 1 + ServerIdentityLen; I < S.RxBuf.Length() && I <= ServerIdentityLen + ServerIdentityExtraLen; ++I)
    Identity += static_cast<char>(S.RxBuf[I]);
}

// StartZeroAnswer: the first start 0x00 sent. The first byte of the answer
// must be 0x00; silence sends the 0x00 again, for about a minute: a server
// silent for longer is given up.
TLink::TNext TLink::StartZero(const TShortStr &Chunk) {
  if (Chunk.Empty()) {
    if (S.StartRepeats >= StartZeroRepeats)
      return Refuse(resTransferFail);
    ++S.StartRepeats;
    return GoTo(TLinkState::StartZeroAnswer, pbZero);
  }
  if (Chunk[0] != pbZero)
    return Refuse(resTransferFail);
  return GoTo(TLinkState::SecondZeroAnswer, pbZero);
}

// Status: the checksum byte sent. 0x06..0x40 completes the command, above
// 0x40 announces that many data bytes beyond 0x40, fetched one request code
// each. A status that announces more bytes than the request codes can fetch
// is refused; that limit (0x7E) also keeps the status inside its range's
// top, 0x7F.
TLink::TNext TLink::StatusByte(const TShortStr &Chunk) {
  if (Chunk.Length() != 1)
    return Refuse(resTransferFail);
  const std::uint8_t Status = Chunk[0];
  if (Status < pbStatusMin || Status - pbStatusPlain > MaxDataBytes)
    return Refuse(resTransferFail);
  S.RxBuf = TShortStr{Status};
  S.ReplyVerified = false;
  if (Status <= pbStatusPlain) {
    RemoveCommand();
    return ProcessQueueFront();
  }
  S.ReqCode = pbRequestFirst;
  S.ChkSum = Status;
  return GoTo(TLinkState::ReplyByte, S.ReqCode);
}

// ReplyByte: a request code sent. A data byte, appended behind the status,
// then the next request; or, after 0xC1, the reply's checksum, which must
// equal the running checksum from the status over the data.
TLink::TNext TLink::ReplyByte(const TShortStr &Chunk) {
  if (Chunk.Length() != 1)
    return Refuse(resTransferFail);
  const std::uint8_t B = Chunk[0];
  if (S.ReqCode > pbRequestSum) {
    S.RxBuf.Append(B);
    S.ChkSum = ChkStep(S.ChkSum, B);
    // After the last data byte the status announced, the checksum is due.
    if (S.ReqCode == static_cast<std::uint8_t>(S.RxBuf[0] + (pbRequestSum - pbStatusPlain)))
      S.ReqCode = pbRequestSum;
    else
      ++S.ReqCode;
    return GoTo(TLinkState::ReplyByte, S.ReqCode);
  }
  if (B != S.ChkSum)
    return Refuse(resTransferFail);
  S.ReplyVerified = true;
  RemoveCommand();
  return ProcessQueueFront();
}

// The next byte of the current command goes out, into its running checksum:
// the link waits for its acknowledgement, 0x03 after the last byte.
TLink::TNext TLink::SendCommandByte() {
  const std::uint8_t B = S.TxQueue.At(S.CmdSent);
  S.ChkSum = ChkStep(S.ChkSum, B);
  ++S.CmdSent;
  const bool Last = S.CmdSent >= CommandLength(S.TxQueue.Front());
  return GoTo(Last ? TLinkState::CmdLastAck : TLinkState::CmdAck, B);
}

void TLink::RemoveCommand() {
  if (!S.TxQueue.Empty())
    S.TxQueue.Remove(CommandLength(S.TxQueue.Front()));
}

// Between two commands: apply the markers at the front of the queue, then
// start the next command. Every consecutive marker is applied, even after a
// failure. An outcome leaves the link where it waited.
TLink::TNext TLink::ProcessQueueFront() {
  TLinkResult Result = resNone;
  bool Finished = false;
  while (!S.TxQueue.Empty() && S.TxQueue.Front() >= qmFirstMarker) {
    switch (S.TxQueue.Front()) {
    case qmFinish:
      Finished = true;
      if (Result == resNone)
        Result = resDone;
      break;
    case qmCount:
      // The command just completed must have had the plain status 7.
      if (!S.ReplyVerified && S.RxBuf.Is(pbStatusOk)) {
        ++S.PrcCnt;
        Events.OnProgress(S.PrcCnt);
      } else {
        Result = resTransferFail;
        CountFailed = true;
      }
      break;
    case qmAdvance:
      ++S.Step;
      ShowStep();
      break;
    case qmCheckReply:
      if (!IsGoodReply(2) && !IsGoodReply(3))
        Result = resTransferFail;
      break;
    default:
      break;
    }
    S.TxQueue.Remove(1);
  }
  // A queue that runs out without its finish marker has not been confirmed
  // by the server, so it is no success.
  if (Result == resNone && S.TxQueue.Empty())
    Result = Finished ? resDone : resTransferFail;
  if (Result == resNone && S.TxQueue.Size() < CommandLength(S.TxQueue.Front()))
    Result = resTransferFail;
  if (Result != resNone)
    return {S.LnkState, NoByte, Result, true};

  // Remembered for a failure report: which command, at which block.
  CmdByte = S.TxQueue.Front();
  if (CmdByte == cmdData && S.TxQueue.Size() >= 3)
    CmdAddress = S.TxQueue.At(1) << 8 | S.TxQueue.At(2);
  else if (CmdByte == cmdKRecord && S.TxQueue.Size() >= 4)
    CmdAddress = S.TxQueue.At(2) << 8 | S.TxQueue.At(3);
  else
    CmdAddress = -1;
  // Its first byte goes out.
  S.CmdSent = 0;
  S.ChkSum = 0;
  return SendCommandByte();
}

void TLink::OutcomeTail(TLinkResult Result) {
  // While connecting the timer moves on to the next port; once programming
  // the wizard shows the result.
  if (S.Step == stProgramming)
    S.Step = IsFailure(Result) ? stError : stSuccess;
  // The finish tick closes the port if the attempt had it open; a port whose
  // opening failed is not closed.
  S.Finish = S.PortOpened ? tmFinishOpen : tmFinishClosed;
  S.TmrCnt = 0;
  Ticker.Start();
  S.TxQueue.Clear();
  if (Trace)
    Trace->Outcome(Result, Attempt, Identity);
}

// The event went on: its byte, if it has one, is sent and the countdown
// armed for the answer.
void TLink::SendTail(int Byte) {
  // From the first event that goes on (the open, normally) the attempt
  // counts as one with its port open, which the finish closes. (A start of
  // the step again before the finish tick of a failed open carries on with
  // the reset on the closed port; closing that port at the finish does
  // nothing.)
  S.PortOpened = true;
  S.Finish = tmNoFinish;
  S.TmrCnt = S.LnkState <= TLinkState::SyncAnswer ? tmAnswerShort : tmAnswerLong;
  if (Byte != NoByte) {
    // A byte that cannot be written ends the attempt like any failure: an
    // update in progress shows stError, a scan moves on to the next port.
    try {
      Port.WriteByte(static_cast<std::uint8_t>(Byte));
      if (Trace)
        Trace->Sent(static_cast<std::uint8_t>(Byte));
    } catch (const std::exception &Error) {
      NotePortError(&Error);
    } catch (...) {
      NotePortError(nullptr);
    }
    if (PortError) {
      // The byte belongs to the state gone to: the one that waits for its answer.
      DecideReason(resPortFail, TShortStr{}, S.LnkState);
      OutcomeTail(resPortFail);
      return;
    }
  }
  Ticker.Start();
}

// ------------------------------------------------------- timer and receive

void TLink::DoTmr() {
  if (S.Finish != tmNoFinish) {
    // The attempt has ended: close the port if it was opened, then show the
    // result or, while still connecting, move on to the next port. The
    // finish mark stays until the next attempt starts.
    Ticker.Stop();
    if (S.Finish == tmFinishOpen) {
      Port.Close();
      if (Trace)
        Trace->PortEvent("closed");
    }
    S.LnkState = TLinkState::Idle;
    if (S.Step == stConnecting) {
      // The attempt failed before programming began: it counts for the
      // scan's reason, and the ports tried stay listed.
      if (MoreUseful(Attempt.Reason, Scan.Reason)) {
        std::vector<std::string> Tried = std::move(Scan.PortsTried);
        Scan = Attempt;
        Scan.PortsTried = std::move(Tried);
        ScanIdent = Identity;
      }
      ++S.PortIdx;
      if (S.PortIdx < 0 || static_cast<std::size_t>(S.PortIdx) >= S.PortList.size() || !Choice.Scan) {
        S.PortIdx = 0;
        if (S.ScanDone)
          S.Step = stNotFound;
        S.ScanDone = true;
      }
    }
    if (S.Step == stNotFound)
      Events.OnFailure(Scan);
    else if (S.Step == stError)
      Events.OnFailure(Attempt);
    ShowStep();
  } else if (S.TmrCnt >= tmCounting) {
    // Counting down; reaching the timeout mark is a timeout event.
    if (--S.TmrCnt == tmTimeout)
      LinkEvent(TShortStr{});
  } else {
    // Nothing to count: the timer stops.
    Ticker.Stop();
  }
}

void TLink::DoRXD() {
  // Read until nothing is left; answers count only inside the reply window.
  for (;;) {
    std::string Data;
    try {
      Data = Port.ReadAll();
    } catch (...) {
      Data.clear();
    }
    if (Data.empty())
      break;
    const TShortStr Chunk = TShortStr::From(Data);
    if (Trace)
      Trace->Received(Data, S.TmrCnt > tmTimeout);
    if (S.TmrCnt > tmTimeout)
      LinkEvent(Chunk);
  }
}

// ------------------------------------------------------- failure reasons

void TLink::BeginAttempt(const std::string &Name) {
  Attempt = TFailure{};
  Attempt.Port = Name;
  Identity.clear();
  Heard = false;
  CmdByte = 0;
  CmdAddress = -1;
  if (!Name.empty() && std::find(Scan.PortsTried.begin(), Scan.PortsTried.end(), Name) == Scan.PortsTried.end())
    Scan.PortsTried.push_back(Name);
}

void TLink::NotePortError(const std::exception *Error) {
  PortError = true;
  Attempt.Fault = TPortFault::Other;
  Attempt.SysCode = 0;
  Attempt.Detail.clear();
  Attempt.SysText = Error ? Error->what() : "unknown error";
  if (const auto *Com = dynamic_cast<const EComError *>(Error)) {
    Attempt.Fault = Com->Fault();
    Attempt.SysCode = Com->ErrorCode();
    Attempt.Detail = Com->Detail();
  }
  if (Trace)
    Trace->PortEvent("port error: " + Attempt.SysText);
}

// The phase of the exchange the link is in while it rests in State.
TPhase TLink::PhaseOf(TLinkState State) const {
  const TLinkState Waits = IsIdentByte(State) ? TLinkState::IdentByte : State;
  switch (Waits) {
  case TLinkState::Idle:
    return TPhase::Opening;
  case TLinkState::ResetDue:
    return TPhase::Reset;
  case TLinkState::SyncAnswer:
    return TPhase::Sync;
  case TLinkState::IdentAck:
  case TLinkState::IdentByte:
    return TPhase::Identify;
  case TLinkState::StartZeroAnswer:
  case TLinkState::SecondZeroAnswer:
  case TLinkState::AtAnswer:
    return TPhase::Start;
  case TLinkState::CmdAck:
  case TLinkState::CmdLastAck:
  case TLinkState::Status:
  case TLinkState::ReplyByte:
    break;
  }
  // The command exchange, by the command under way.
  if (CmdByte == 0)
    return TPhase::Start;
  if (CmdByte == cmdKRecord)
    return TPhase::Verifying;
  if (CmdByte == cmdA)
    return TPhase::Finishing;
  return TPhase::Programming;
}

// Called with the outcome, before the outcome tail changes the step: for a
// failure, what went wrong, in the terms the user is told, and where: in the
// phase of FailedIn, the state whose answer or port operation failed.
void TLink::DecideReason(TLinkResult Result, const TShortStr &Chunk, TLinkState FailedIn) {
  Attempt.Phase = PhaseOf(FailedIn);
  if (!IsFailure(Result)) {
    Attempt.Reason = TReason::None;
    return;
  }
  if (S.Step == stProgramming) {
    Attempt.Address = CmdAddress;
    if (PortError)
      Attempt.Reason = TReason::LineLost;
    else if (Chunk.Empty())
      Attempt.Reason = Port.Broken() ? TReason::LineLost : TReason::ServerSilent;
    else if (CountFailed)
      Attempt.Reason = CmdByte == cmdKRecord ? TReason::VerifyFailed : TReason::BlockRefused;
    else
      Attempt.Reason = TReason::WrongAnswer;
    return;
  }
  if (PortError) {
    switch (Attempt.Fault) {
    case TPortFault::NoPermission:
      Attempt.Reason = TReason::NoPermission;
      break;
    case TPortFault::Busy:
      Attempt.Reason = TReason::PortBusy;
      break;
    case TPortFault::NotDeviceServer:
      Attempt.Reason = TReason::NotDeviceServer;
      break;
    default:
      Attempt.Reason = TReason::PortFailed;
      break;
    }
  } else if (Result == resPortFail) {
    Attempt.Reason = TReason::PortFailed;
  } else {
    Attempt.Reason = Heard ? TReason::WrongDevice : TReason::NoAnswer;
  }
}
