// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The link engine. One event function (LinkEvent) dispatched on the state
// the link rests in (LnkState, protocol.h):
//   entry        the event, its outcome undecided
//   state        the case of the resting state judges the chunk and names
//                the state the link goes to
//   queue front  between two commands: apply markers, start the next command
//   outcome tail an outcome was decided: end the attempt
//   send tail    otherwise: send the byte of the state gone to and arm the
//                answer countdown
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
  S.Step = static_cast<std::uint8_t>(S.Step + 1);
  if (S.Step == StepCount)
    S.Step = stConnectPrompt;
  S.PortIdx = 0;
  S.ScanDone = false;
  ShowStep();
}

// ---------------------------------------------------------------- the queue

void TLink::AppendQueue(std::string_view Bytes) { S.TxQueue.Append(Bytes); }

void TLink::BuildUpdateQueue() {
  // A previous attempt that ended with the port open.
  if (S.Finish == tmFinishOpen) {
    if (S.LnkState > lsIdle)
      Port.Close();
    S.LnkState = lsIdle;
  }
  const bool WasEmpty = S.TxQueue.Empty();

  const TUpdateQueue Queue = MakeUpdateQueue(Image);
  AppendQueue(Queue.Bytes);
  S.PrcCnt = static_cast<std::uint16_t>(Queue.ProgressSteps);
  Events.OnProgressMax(S.PrcCnt);
  S.PrcCnt = 0;

  if (WasEmpty)
    LinkEvent(TShortStr{});
}

void TLink::Stop() {
  Ticker.Stop();
  Port.Close();
  S.LnkState = lsIdle;
  S.TmrCnt = 0;
  S.Finish = tmNoFinish;
  S.TxQueue.Clear();
}

// ------------------------------------------------------------- link events

bool TLink::IsGoodReply(std::size_t N) const { return S.RxBuf.Length() == N && S.RxBuf[0] == pbStatusOk; }

void TLink::LinkEvent(const TShortStr &Chunk) {
  const std::uint8_t Rested = S.LnkState;
  PortError = false;
  CountFailed = false;
  if (!Chunk.Empty())
    Heard = true;
  const TLinkResult Result = HandleState(Chunk);
  if (Trace)
    Trace->StateChanged(Rested, TracedState(Result));
  if (Result != resNone) {
    DecideReason(Result, Chunk);
    OutcomeTail(Result);
  } else {
    SendTail();
  }
}

// The state number the line trace shows for an event: where the link goes,
// except that the trace has always shown a command byte about to be sent as
// 25 and a request code about to be sent as 28.
std::uint8_t TLink::TracedState(TLinkResult Result) const {
  if (Result != resNone)
    return S.LnkState;
  if (S.LnkState == lsCmdNext || S.LnkState == lsCmdSend)
    return lsCmdSend;
  if (S.LnkState == lsStatus)
    return lsData;
  return S.LnkState;
}

// One case per state the link rests in: what the chunk means there and the
// state the link goes to. A wrong answer decides an outcome; the link then
// stays in the state the answer would have led to.
TLinkResult TLink::HandleState(const TShortStr &Chunk) {
  // The identity bytes (4..19) are a range.
  if (S.LnkState >= lsIdentFirst && S.LnkState < lsIdentLast)
    return IdentityByte(Chunk);

  switch (S.LnkState) {
  case lsIdle:
    // The start of an attempt (the chunk is ignored): open the port.
    return OpenPort();

  case lsOpened:
    // The port has been open for one reply window (whatever arrived is
    // ignored): reset the server, then synchronise.
    return ResetServer();

  case lsSync:
    // An answer (or silence) while synchronising: stay, or go on to the
    // identification once the rules say the server is ready.
    return Synchronise(Chunk);

  case lsIdentRequested:
    // 0x80 sent: one byte of any value, not kept. Goes to the first "U".
    S.LnkState = lsIdentFirst;
    return Chunk.Length() == 1 ? resNone : resNoServer;

  case lsIdentLast:
    // The first start 0x00 sent: the first byte of the answer must be 0x00;
    // silence sends the 0x00 again, for about a minute: a server silent for
    // longer is given up.
    if (Chunk.Empty() && S.StartRepeats < StartZeroRepeats) {
      ++S.StartRepeats;
      return resNone; // stays in lsIdentLast
    }
    S.LnkState = lsStartZero;
    if (Chunk.Empty())
      return resTransferFail;
    return Chunk[0] == pbZero ? resNone : resTransferFail;

  case lsStartZero:
    // The second start 0x00 sent: exactly 0x00. Goes on to "@".
    S.LnkState = lsStartZero2;
    return Chunk.Is(pbZero) ? resNone : resTransferFail;

  case lsStartZero2:
    // "@" sent: any bytes; the command exchange starts now, in this same
    // event, at the queue front.
    if (Chunk.Empty()) {
      S.LnkState = lsStartAt;
      return resTransferFail;
    }
    return ProcessQueueFront();

  case lsCmdNext:
  case lsCmdSend:
  case lsCmdLast:
  case lsStatus:
    return HandleCommandState(Chunk);

  default:
    // The link rests in no other state: nothing happens.
    return resNone;
  }
}

// At rest in lsIdle, the start of an attempt: the port of the user's choice,
// or the scan's, opened with DTR inactive and RTS active; no byte is sent.
TLinkResult TLink::OpenPort() {
  S.LnkState = lsOpened;
  // Until the send tail arms the countdown the attempt counts as one whose
  // port was never opened.
  S.TmrCnt = 0;
  S.Finish = tmFinishClosed;
  std::string Name;
  if (!Choice.Scan) {
    Name = Choice.Port;
  } else {
    // A scan position outside the list names no device.
    if (S.PortIdx < 0 || static_cast<std::size_t>(S.PortIdx) >= S.PortList.size()) {
      BeginAttempt(std::string());
      return resPortFail;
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
    return resPortFail;
  }
  if (Trace)
    Trace->PortEvent("opened " + Name + " (DTR off, RTS on)");
  return resNone;
}

// At rest in lsOpened: the reset, DTR active and RTS inactive. Nothing is
// sent until the next event. Goes to lsSync with the input not yet purged.
TLinkResult TLink::ResetServer() {
  S.LnkState = lsSync;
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
  S.LnkCnt = scNotPurged;
  S.RxBuf = TShortStr{pbIdentMark};
  return Result;
}

// At rest in 4..19: the answers to the sixteen "U"s, one byte each, kept
// after the "#". Goes to the next state; the last byte (going to
// lsIdentLast) completes the identity, which is checked.
TLinkResult TLink::IdentityByte(const TShortStr &Chunk) {
  ++S.LnkState;
  if (Chunk.Length() != 1)
    return resNoServer;
  S.RxBuf.Append(Chunk[0]);
  if (S.LnkState == lsIdentLast) {
    for (unsigned I = 0; I < ServerIdentityLen; ++I)
      if (S.RxBuf[1 + I] != static_cast<std::uint8_t>(ServerIdentity[I]))
        return resNoServer;
    KeepIdentity();
    S.StartRepeats = 0;
  }
  return resNone;
}

// The server is identified: the bytes after "XEDOSERV" (RxBuf holds "#",
// "XEDOSERV" and those eight) are kept as its identity for the attempt.
void TLink::KeepIdentity() {
  Attempt.Identity.clear();
  for (unsigned I = 1 + ServerIdentityLen; I < S.RxBuf.Length() && I <= ServerIdentityLen + ServerIdentityExtraLen; ++I)
    Attempt.Identity += static_cast<char>(S.RxBuf[I]);
}

// At rest in lsSync, by the synchronisation counter LnkCnt. The link stays
// in lsSync until the zero-byte phase ends, then goes to lsIdentRequested.
TLinkResult TLink::Synchronise(const TShortStr &Chunk) {
  std::uint8_t &Cnt = S.LnkCnt;
  if (Cnt == scNotPurged) {
    // Whatever arrived since the reset is noise: purge, then the first 0x00.
    try {
      Port.PurgeInput();
      if (Trace)
        Trace->PortEvent("input purged");
    } catch (const std::exception &Error) {
      NotePortError(&Error);
      return resPortFail;
    } catch (...) {
      NotePortError(nullptr);
      return resPortFail;
    }
    Cnt = scFirstProbe;
  } else if (Cnt == scFirstProbe) {
    // A server that answers the first 0x00 with "U" starts the "U" exchange.
    Cnt = Chunk.Is(pbSyncChar) ? scFirstChar : scZeroPhase;
  } else if (Cnt <= scLastChar) {
    // The "U" exchange: at most 16 valid characters, ended by silence.
    if (Chunk.Empty())
      Cnt = scZeroPhase;
    else if (Chunk.Length() == 1 && IsSyncChar(Chunk[0]) && Cnt != scLastChar)
      ++Cnt;
    else
      return resNoServer;
  } else {
    // The zero-byte phase: 0x00 sent until 0x00 comes back or, from the
    // third event on, the server stays silent.
    if (Cnt > scZeroLimit)
      return resNoServer;
    if (Chunk.Is(pbZero) || (Chunk.Empty() && Cnt > scSilenceOk))
      S.LnkState = lsIdentRequested;
    ++Cnt;
  }
  return resNone;
}

// The command exchange, at rest in 24..27. CmdSent counts the bytes of the
// current command sent; ReqCode is the request code of a data reply.
TLinkResult TLink::HandleCommandState(const TShortStr &Chunk) {
  switch (S.LnkState) {
  case lsCmdNext:
    // A command byte (0x01 answers it) or a middle byte (0x02) sent: the
    // next byte of the command follows.
    if (!Chunk.Is(S.CmdSent == 1 ? pbAckFirst : pbAckNext)) {
      S.LnkState = lsCmdSend;
      return resTransferFail;
    }
    NextCommandByte();
    return resNone;

  case lsCmdSend:
    // The last byte of the command sent: 0x03, then its checksum byte.
    S.LnkState = lsCmdLast;
    return Chunk.Is(pbAckLast) ? resNone : resTransferFail;

  case lsCmdLast: {
    // The checksum byte sent: the status. 0x06..0x40 completes the command,
    // above 0x40 announces that many data bytes beyond 0x40, fetched one
    // request code each. A status that announces more bytes than the
    // request codes can fetch is refused; that limit (0x7E) also keeps the
    // status inside its range's top, 0x7F.
    S.LnkState = lsStatus;
    if (Chunk.Length() != 1)
      return resTransferFail;
    const std::uint8_t Status = Chunk[0];
    if (Status < pbStatusMin || Status - pbStatusPlain > MaxDataBytes)
      return resTransferFail;
    S.RxBuf = TShortStr{Status};
    if (Status <= pbStatusPlain) {
      RemoveCommand();
      return ProcessQueueFront();
    }
    S.ReqCode = pbRequestFirst;
    S.ChkSum = Status;
    return resNone; // goes to lsStatus: the first request
  }

  case lsStatus: {
    // A request code sent: a data byte, or the reply's checksum once every
    // data byte is in.
    S.LnkState = lsData;
    if (Chunk.Length() != 1)
      return resTransferFail;
    const std::uint8_t B = Chunk[0];
    if (S.ReqCode > pbRequestSum) {
      S.RxBuf.Append(B);
      S.ChkSum = ChkStep(S.ChkSum, B);
      if (S.ReqCode == static_cast<std::uint8_t>(S.RxBuf[0] + (pbRequestSum - pbStatusPlain)))
        S.ReqCode = pbRequestSum;
      else
        ++S.ReqCode;
      S.LnkState = lsStatus; // the next request
      return resNone;
    }
    if (B != S.ChkSum)
      return resTransferFail;
    S.RxBuf[0] = pbStatusOk;
    RemoveCommand();
    return ProcessQueueFront();
  }

  default:
    return resNone;
  }
}

// The next byte of the current command is due: the link goes to lsCmdNext
// when more bytes follow it, to lsCmdSend when it is the last.
void TLink::NextCommandByte() {
  S.LnkState = S.CmdSent + 1u < CommandLength(S.TxQueue.Front()) ? lsCmdNext : lsCmdSend;
}

void TLink::RemoveCommand() {
  if (!S.TxQueue.Empty())
    S.TxQueue.Remove(CommandLength(S.TxQueue.Front()));
}

// Between two commands (the design's state 24): apply the markers at the
// front of the queue, then start the next command. Every consecutive marker
// is applied, even after a failure. An outcome leaves the link at 24.
TLinkResult TLink::ProcessQueueFront() {
  S.LnkState = lsCmdNext;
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
      if (S.RxBuf.Is(pbStatusOk)) {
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
  if (Result != resNone)
    return Result;

  // A queue that runs out without its finish marker has not been confirmed
  // by the server, so it is no success.
  if (S.TxQueue.Empty())
    return Finished ? resDone : resTransferFail;
  if (S.TxQueue.Size() < CommandLength(S.TxQueue.Front()))
    return resTransferFail;
  // The first byte of the next command is due.
  S.CmdSent = 0;
  S.ChkSum = 0;
  NextCommandByte();
  // Remembered for a failure report: which command, at which block.
  CmdByte = S.TxQueue.Front();
  if (CmdByte == cmdData && S.TxQueue.Size() >= 3)
    CmdAddress = S.TxQueue.At(1) << 8 | S.TxQueue.At(2);
  else if (CmdByte == cmdKRecord && S.TxQueue.Size() >= 4)
    CmdAddress = S.TxQueue.At(2) << 8 | S.TxQueue.At(3);
  else
    CmdAddress = -1;
  return resNone;
}

void TLink::OutcomeTail(TLinkResult Result) {
  // While connecting the timer moves on to the next port; once programming
  // the wizard shows the result.
  if (S.Step == stProgramming)
    S.Step = IsFailure(Result) ? stError : stSuccess;
  // A countdown that ran means the port was opened: the finish closes it. A
  // port whose opening failed keeps tmFinishClosed and is not closed.
  if (S.Finish == tmNoFinish && S.TmrCnt > tmFinishOpen) {
    S.Finish = tmFinishOpen;
    S.TmrCnt = 0;
  }
  Ticker.Start();
  S.TxQueue.Clear();
  if (Trace)
    Trace->Outcome(Result, Attempt);
}

// The byte of the state the link has gone to, sent; then the countdown is
// armed.
void TLink::SendTail() {
  int Byte = -1; // none
  if (S.LnkState >= lsIdentFirst && S.LnkState < lsIdentLast) {
    // 4..19: "U" asks for the next identity byte.
    Byte = pbSyncChar;
  } else {
    switch (S.LnkState) {
    case lsSync:
      // Synchronising: 0x00 first, "U" while the run lasts, then 0x00s; none
      // right after the reset or once the zero phase has run out.
      if (S.LnkCnt == scFirstProbe)
        Byte = pbZero;
      else if (S.LnkCnt <= scLastChar)
        Byte = pbSyncChar;
      else if (S.LnkCnt <= scZeroLastSend)
        Byte = pbZero;
      break;
    case lsIdentRequested:
      // Synchronised: ask for the identity.
      Byte = pbIdentify;
      break;
    case lsIdentLast:
    case lsStartZero:
      // The start exchange: two 0x00s (the first repeated on silence).
      Byte = pbZero;
      break;
    case lsStartZero2:
      Byte = pbStart;
      break;
    case lsCmdNext:
    case lsCmdSend: {
      // The next byte of the command, into its running checksum.
      const std::uint8_t B = S.TxQueue.At(S.CmdSent);
      S.ChkSum = ChkStep(S.ChkSum, B);
      ++S.CmdSent;
      Byte = B;
      break;
    }
    case lsCmdLast:
      // Every byte of the command acknowledged: its checksum byte.
      Byte = ChkByte(S.ChkSum);
      break;
    case lsStatus:
      // A data reply: the request code for the next byte or the checksum.
      Byte = S.ReqCode;
      break;
    default:
      break;
    }
  }

  S.Finish = tmNoFinish;
  S.TmrCnt = S.LnkState <= lsSync ? tmAnswerShort : tmAnswerLong;
  if (Byte >= 0) {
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
      DecideReason(resPortFail, TShortStr{});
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
    S.LnkState = lsIdle;
    if (S.Step == stConnecting) {
      // The attempt failed before programming began: it counts for the
      // scan's reason, and the ports tried stay listed.
      if (MoreUseful(Attempt.Reason, Scan.Reason)) {
        std::vector<std::string> Tried = std::move(Scan.PortsTried);
        Scan = Attempt;
        Scan.PortsTried = std::move(Tried);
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

TPhase TLink::PhaseNow() const {
  const std::uint8_t State = S.LnkState;
  if (State <= lsOpened)
    return TPhase::Opening;
  if (State == lsSync)
    return TPhase::Reset;
  if (State == lsIdentRequested)
    return TPhase::Sync;
  if (State <= lsIdentLast)
    return TPhase::Identify;
  if (State <= lsStartAt || CmdByte == 0)
    return TPhase::Start;
  if (CmdByte == cmdKRecord)
    return TPhase::Verifying;
  if (CmdByte == cmdA)
    return TPhase::Finishing;
  return TPhase::Programming;
}

// Called with the outcome, before the outcome tail changes the step: for a
// failure, what went wrong, in the terms the user is told.
void TLink::DecideReason(TLinkResult Result, const TShortStr &Chunk) {
  Attempt.Phase = PhaseNow();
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
