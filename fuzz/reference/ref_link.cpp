// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// FROZEN: the link engine as it stood before it was rewritten around its
// resting states; the reference of the differential link fuzzer. Never edit.
//
// One event function (LinkEvent) with a numeric state
// (LnkState) and a counter (LnkCnt):
//   entry        LnkState + 1, outcome undecided
//   state        check the chunk against what the new state expects
//   queue front  in state 24: apply markers, pick the next command
//   outcome tail an outcome was decided: end the attempt
//   send tail    otherwise: send the state's byte and re-arm the countdown
// DoTmr and DoRXD, the handlers of the 50 ms timer and of the port's
// notification, feed it.
//
// Port failures: opening the port ends the attempt only on the serial
// layer's own error, EComError (anything else is a fault of the program and
// reaches the application's error box); the line changes, the purge and the
// writes end it on any exception; a read that raises counts as an empty read.
#include "ref_link.h"

#include "updatequeue.h"

#include <algorithm>
#include <utility>

namespace XedoRef {

namespace {

// Characters a server may answer a "U" with while synchronising: digits and
// 0x41..0x5C.
bool IsSyncChar(std::uint8_t B) { return (B >= '0' && B <= '9') || (B >= 0x41 && B <= 0x5C); }

// Length of the command whose command byte is C.
std::size_t CommandLength(std::uint8_t C) { return (C & cmdLenMask) + 1u; }

} // namespace

TLink::TLink(TMainState &State, const TFwImage &Image, TComPort &Port, TTicker &Ticker, TWizardView &View)
    : S(State), Image(Image), Port(Port), Ticker(Ticker), View(View) {}

void TLink::ShowStep() {
  View.RenderStep();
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
  if (S.TmrCnt == tmFinishOpen) {
    if (S.LnkState > lsIdle)
      Port.Close();
    S.LnkState = lsIdle;
  }
  const bool WasEmpty = S.TxQueue.Empty();

  const TUpdateQueue Queue = MakeUpdateQueue(Image);
  AppendQueue(Queue.Bytes);
  S.PrcCnt = static_cast<std::uint16_t>(Queue.ProgressSteps);
  View.SetProgressMax(S.PrcCnt);
  S.PrcCnt = 0;

  if (WasEmpty)
    LinkEvent(TShortStr{});
}

void TLink::Stop() {
  Ticker.Stop();
  Port.Close();
  S.LnkState = lsIdle;
  S.TmrCnt = 0;
  S.TxQueue.Clear();
}

// ------------------------------------------------------------- link events

bool TLink::IsGoodReply(std::size_t N) const { return S.RxBuf.Length() == N && S.RxBuf[0] == pbStatusOk; }

void TLink::LinkEvent(const TShortStr &Chunk) {
  const std::uint8_t Before = S.LnkState;
  ++S.LnkState;
  PortError = false;
  CountFailed = false;
  if (!Chunk.Empty())
    Heard = true;
  TLinkResult Result = HandleState(Chunk);
  if (S.LnkState == lsCmdNext)
    Result = ProcessQueueFront(Result);
  if (Trace)
    Trace->StateChanged(Before, S.LnkState);
  if (Result != resNone) {
    DecideReason(Result, Chunk);
    OutcomeTail(Result);
  } else {
    SendTail();
  }
}

// One case per state reached by the increment: the link rested one below it
// (the table in protocol.h). Each case says what the chunk means there.
TLinkResult TLink::HandleState(const TShortStr &Chunk) {
  // The identity bytes (5..20) and the command exchange (25..28) are ranges.
  if (S.LnkState >= lsIdentBytes && S.LnkState <= lsIdentLast)
    return IdentityByte(Chunk);
  if (S.LnkState >= lsCmdSend && S.LnkState <= lsData)
    return HandleCommandState(Chunk);

  switch (S.LnkState) {
  case lsOpened: {
    // Start of an attempt (the chunk is ignored): open the port with DTR
    // inactive and RTS active; no byte is sent. TmrCnt holds the finish mode
    // of a port never opened until the send tail arms the countdown.
    S.TmrCnt = tmFinishClosed;
    const TPortChoice Choice = View.PortChoice();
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

  case lsSync: {
    // The port has been open for one reply window (whatever arrived is
    // ignored): the reset, DTR active and RTS inactive. Nothing is sent until
    // the next event. From here LnkCnt is the synchronisation counter.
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

  case lsIdentRequested:
    // An answer (or silence) while synchronising: the state falls back to 2
    // unless the rules say the server is ready.
    S.LnkState = lsSync;
    return Synchronise(Chunk);

  case lsIdentFirst:
    // The answer to 0x80: one byte of any value, not kept.
    return Chunk.Length() == 1 ? resNone : resNoServer;

  case lsStartZero:
    // The answer to the first start 0x00: its first byte must be 0x00;
    // silence repeats the 0x00, for about a minute: a server silent for
    // longer is given up.
    if (Chunk.Empty()) {
      if (S.LnkCnt >= StartZeroRepeats)
        return resTransferFail;
      ++S.LnkCnt;
      S.LnkState = lsIdentLast;
      return resNone;
    }
    return Chunk[0] == pbZero ? resNone : resTransferFail;

  case lsStartZero2:
    // The answer to the second start 0x00: exactly 0x00.
    return Chunk.Is(pbZero) ? resNone : resTransferFail;

  case lsStartAt:
    // The answer to "@": any bytes; the command exchange starts now, in
    // this same event, at the queue front.
    if (Chunk.Empty())
      return resTransferFail;
    S.LnkState = lsCmdNext;
    return resNone;

  default:
    // Idle, and 24, which no resting state leads to (the link never rests
    // in 23): nothing to do.
    return resNone;
  }
}

// States 5..20: the answers to the sixteen "U"s, one byte each, kept after
// the "#"; the last one completes the identity, which is checked.
TLinkResult TLink::IdentityByte(const TShortStr &Chunk) {
  if (Chunk.Length() != 1)
    return resNoServer;
  S.RxBuf.Append(Chunk[0]);
  if (S.LnkState == lsIdentLast) {
    for (unsigned I = 0; I < ServerIdentityLen; ++I)
      if (S.RxBuf[1 + I] != static_cast<std::uint8_t>(ServerIdentity[I]))
        return resNoServer;
    // From here LnkCnt counts the repeats of the first start 0x00.
    S.LnkCnt = 0;
  }
  return resNone;
}

// Synchronisation, state 3 falling back to 2; LnkCnt is the sync counter.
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

// States 25..28: the command exchange. LnkCnt is the 1-based index of the
// next command byte to send, or, while a data reply is read, the request code.
TLinkResult TLink::HandleCommandState(const TShortStr &Chunk) {
  switch (S.LnkState) {
  case lsCmdSend:
    // The answer to a command byte (0x01) or to a middle byte (0x02).
    return Chunk.Is(S.LnkCnt == 2 ? pbAckFirst : pbAckNext) ? resNone : resTransferFail;

  case lsCmdLast:
    // The answer to the last byte of the command.
    return Chunk.Is(pbAckLast) ? resNone : resTransferFail;

  case lsStatus: {
    // The status after the checksum byte: 0x06..0x40 completes the command,
    // above 0x40 announces that many data bytes beyond 0x40. A status that
    // announces more bytes than the request codes can fetch is refused; that
    // limit (0x7E) also keeps the status inside its range's top, 0x7F.
    if (Chunk.Length() != 1)
      return resTransferFail;
    const std::uint8_t Status = Chunk[0];
    if (Status < pbStatusMin || Status - pbStatusPlain > MaxDataBytes)
      return resTransferFail;
    S.RxBuf = TShortStr{Status};
    if (Status <= pbStatusPlain) {
      RemoveCommand();
      S.LnkState = lsCmdNext;
    } else {
      // From here LnkCnt is the request code of the data reply.
      S.LnkCnt = pbRequestFirst;
      S.ChkSum = Status;
      S.LnkState = lsData;
    }
    return resNone;
  }

  case lsData: {
    // A data byte, or the reply's checksum once every data byte is in.
    if (Chunk.Length() != 1)
      return resTransferFail;
    const std::uint8_t B = Chunk[0];
    if (S.LnkCnt > pbRequestSum) {
      S.RxBuf.Append(B);
      S.ChkSum = ChkStep(S.ChkSum, B);
      if (S.LnkCnt == static_cast<std::uint8_t>(S.RxBuf[0] + (pbRequestSum - pbStatusPlain)))
        S.LnkCnt = pbRequestSum;
      else
        ++S.LnkCnt;
      return resNone;
    }
    if (B != S.ChkSum)
      return resTransferFail;
    S.LnkState = lsCmdNext;
    S.RxBuf[0] = pbStatusOk;
    RemoveCommand();
    return resNone;
  }

  default:
    return resNone;
  }
}

void TLink::RemoveCommand() {
  if (!S.TxQueue.Empty())
    S.TxQueue.Remove(CommandLength(S.TxQueue.Front()));
}

// In state 24: apply the markers at the front of the queue, then start the
// next command. Every consecutive marker is applied, even after a failure.
TLinkResult TLink::ProcessQueueFront(TLinkResult Result) {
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
        View.SetProgressPos(S.PrcCnt);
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
  // From here LnkCnt is the 1-based index of the next command byte.
  S.LnkState = lsCmdSend;
  S.LnkCnt = 1;
  S.ChkSum = 0;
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
  if (S.TmrCnt > tmFinishOpen)
    S.TmrCnt = tmFinishOpen;
  Ticker.Start();
  S.TxQueue.Clear();
  if (Trace)
    Trace->Outcome(Result, Attempt);
}

// The byte the state now reached prescribes, sent; then the countdown is
// armed. TmrCnt is a countdown from here until the next outcome.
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
    case lsCmdSend: {
      // The next byte of the command; after the last one the state stays 25.
      const std::uint8_t B = S.TxQueue.At(S.LnkCnt - 1u);
      S.ChkSum = ChkStep(S.ChkSum, B);
      if ((S.TxQueue.Front() & cmdLenMask) >= S.LnkCnt) {
        S.LnkState = lsCmdNext;
        ++S.LnkCnt;
      }
      Byte = B;
      break;
    }
    case lsCmdLast:
      // Every byte of the command acknowledged: its checksum byte.
      Byte = ChkByte(S.ChkSum);
      break;
    case lsData:
      // A data reply: the request code for the next byte or the checksum.
      Byte = S.LnkCnt;
      S.LnkState = lsStatus;
      break;
    default:
      break;
    }
  }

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
  switch (S.TmrCnt) {
  case tmFinishClosed:
  case tmFinishOpen:
    // The attempt has ended: close the port if it was opened, then show the
    // result or, while still connecting, move on to the next port.
    Ticker.Stop();
    if (S.TmrCnt == tmFinishOpen) {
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
      if (S.PortIdx < 0 || static_cast<std::size_t>(S.PortIdx) >= S.PortList.size() || !View.PortChoice().Scan) {
        S.PortIdx = 0;
        if (S.ScanDone)
          S.Step = stNotFound;
        S.ScanDone = true;
      }
    }
    if (S.Step == stNotFound)
      View.ShowFailure(Scan);
    else if (S.Step == stError)
      View.ShowFailure(Attempt);
    ShowStep();
    break;
  default:
    if (S.TmrCnt >= tmCounting) {
      // Counting down; reaching the timeout mark is a timeout event.
      if (--S.TmrCnt == tmTimeout)
        LinkEvent(TShortStr{});
    } else {
      Ticker.Stop();
    }
    break;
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

} // namespace XedoRef
