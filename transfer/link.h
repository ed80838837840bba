// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The link engine: builds the update queue from the firmware image and talks
// to the server one event at a time. Every call is one event: a chunk the
// server sent, or an empty chunk for a timeout (or the start of an attempt).
// It never waits; the 50 ms ticker and the receive notification drive it.
#pragma once

#include "bytes.h"
#include "fwimage.h"
#include "mainstate.h"
#include "ports.h"
#include "protocol.h"

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TLink {
public:
  TLink(TMainState &State, const TFwImage &Image, TComPort &Port, TTicker &Ticker, TLinkEvents &Events);

  // Where the next attempts look for the server: the auto-scan over
  // PortList (the default) or one port.
  void SetPortChoice(TPortChoice NewChoice) { Choice = std::move(NewChoice); }
  const TPortChoice &PortChoice() const { return Choice; }

  // Renders the current step. On entering stConnecting it also builds the
  // queue and raises the first link event, which opens the next port: this
  // is where every attempt of a scan starts (the timer's finish tick calls it
  // again while the step is still stConnecting).
  void ShowStep();

  // What Next does once the language page is gone: the next step (after
  // stNotFound back to stConnectPrompt), the scan from its first port, and
  // the step shown. From stConnectPrompt this starts connecting. The window,
  // the command line and the test rigs all move the steps through here.
  void NextStep();
  // Next on the connection prompt, from whichever page the link rests on:
  // Step := stConnectPrompt, then NextStep (connecting starts, the scan
  // from its first port).
  void ConnectFromPrompt();
  // The ports the auto-scan goes through (PortList).
  void SetPortList(std::vector<std::string> Ports) { S.PortList = std::move(Ports); }

  // Stops the engine where it stands: the timer stopped, the port closed,
  // the link idle with no countdown and an empty queue. The step and the
  // failure reasons stay as they are.
  void Stop();

  // The update queue (laid out by MakeUpdateQueue, updatequeue.h).
  void AppendQueue(std::string_view Bytes);
  void BuildUpdateQueue();

  // One link event.
  void LinkEvent(const TShortStr &Chunk);
  // Tick of the 50 ms timer.
  void DoTmr();
  // The port reports that bytes have arrived.
  void DoRXD();

  // RxBuf holds a verified data reply of N - 1 bytes.
  bool IsGoodReply(std::size_t N) const;

  // Why the last attempt failed (port, phase, block address), and the most
  // useful reason of the scan so far with every port it tried. The one that
  // fits is handed over just before stError or stNotFound is shown.
  const TFailure &AttemptFailure() const { return Attempt; }
  const TFailure &ScanFailure() const { return Scan; }
  // The server the current (or last) attempt reached: the eight bytes it
  // sent after "XEDOSERV", raw (identity.h), from the moment it identified
  // itself; empty until then. ScanIdentity: the same of the attempt the
  // scan's reason comes from.
  const std::string &AttemptIdentity() const { return Identity; }
  const std::string &ScanIdentity() const { return ScanIdent; }
  // Something arrived in an answer window of the current (or last) attempt.
  bool AttemptHeard() const { return Heard; }

  // An opt-in record of the line (nullptr: none, the default).
  void SetTrace(TLinkTrace *NewTrace) { Trace = NewTrace; }

private:
  // What an event leads to: the state the link rests in next, the byte to
  // send (the one whose answer that state waits for; NoByte: none) or the
  // outcome decided. QueueFront: the outcome was decided at the queue front.
  static constexpr int NoByte = -1;
  struct TNext {
    TLinkState State;
    int Byte = NoByte;
    TLinkResult Outcome = resNone;
    bool QueueFront = false;
  };
  // The event is accepted: go to State, sending Byte.
  static TNext GoTo(TLinkState State, int Byte = NoByte) { return {State, Byte, resNone, false}; }
  // The event decides Outcome; the link stays where it waited.
  TNext Refuse(TLinkResult Outcome) const { return {S.LnkState, NoByte, Outcome, false}; }

  // The handlers, one for each state the link rests in (HandleState
  // dispatches on it): each judges the event and says what happens next.
  TNext HandleState(const TShortStr &Chunk);
  TNext OpenPort();
  TNext ResetServer();
  TNext Synchronise(const TShortStr &Chunk);
  TNext IdentityByte(const TShortStr &Chunk);
  TNext StartZero(const TShortStr &Chunk);
  TNext StatusByte(const TShortStr &Chunk);
  TNext ReplyByte(const TShortStr &Chunk);
  // Keeps the identity bytes of RxBuf in the attempt's record.
  void KeepIdentity();
  // The next byte of the current command, sent.
  TNext SendCommandByte();
  // Between two commands: markers applied, the next command started.
  TNext ProcessQueueFront();
  void OutcomeTail(TLinkResult Result);
  // The event went on: Byte (if any) sent, the countdown armed.
  void SendTail(int Byte);
  // Takes the current command off the front of the queue.
  void RemoveCommand();

  // Failure reasons: a new attempt on a port, a port error caught, and the
  // reason decided when an outcome is a failure, with the state whose
  // answer or port operation failed.
  void BeginAttempt(const std::string &Name);
  void NotePortError(const std::exception *Error);
  void DecideReason(TLinkResult Result, const TShortStr &Chunk, TLinkState FailedIn);
  TPhase PhaseOf(TLinkState State) const;

  TMainState &S;
  const TFwImage &Image;
  TComPort &Port;
  TTicker &Ticker;
  TLinkEvents &Events;
  TLinkTrace *Trace = nullptr;
  TPortChoice Choice;

  TFailure Attempt;      // the current or last attempt
  TFailure Scan;         // the most useful failure of the scan so far
  std::string Identity;  // the identity the current attempt's server sent
  std::string ScanIdent; // the identity of the attempt Scan comes from
  bool Heard = false;    // something arrived in the answer window of this attempt
  bool PortError = false; // a port operation of this event raised
  std::uint8_t CmdByte = 0; // command byte of the current command
  int CmdAddress = -1;   // its block address (-1: the command has none)
  bool CountFailed = false; // a qmCount marker of this event failed
};
