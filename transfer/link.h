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
  // AttemptFailure().Identity is the identity of the server the current
  // attempt reached, from the moment it was identified (also on success).
  const TFailure &AttemptFailure() const { return Attempt; }
  const TFailure &ScanFailure() const { return Scan; }

  // An opt-in record of the line (nullptr: none, the default).
  void SetTrace(TLinkTrace *NewTrace) { Trace = NewTrace; }

private:
  // State handling, by the state the link rests in; each names the state
  // the link goes to.
  TLinkResult HandleState(const TShortStr &Chunk);
  TLinkResult OpenPort();
  TLinkResult ResetServer();
  TLinkResult Synchronise(const TShortStr &Chunk);
  TLinkResult IdentityByte(const TShortStr &Chunk);
  // Keeps the identity bytes of RxBuf in the attempt's record.
  void KeepIdentity();
  TLinkResult HandleCommandState(const TShortStr &Chunk);
  void NextCommandByte();
  // Between two commands: markers applied, the next command started.
  TLinkResult ProcessQueueFront();
  void OutcomeTail(TLinkResult Result);
  void SendTail();
  std::uint8_t TracedState(TLinkResult Result) const;
  // Takes the current command off the front of the queue.
  void RemoveCommand();

  // Failure reasons: a new attempt on a port, a port error caught, and the
  // reason decided when an outcome is a failure.
  void BeginAttempt(const std::string &Name);
  void NotePortError(const std::exception *Error);
  void DecideReason(TLinkResult Result, const TShortStr &Chunk);
  TPhase PhaseNow() const;

  TMainState &S;
  const TFwImage &Image;
  TComPort &Port;
  TTicker &Ticker;
  TLinkEvents &Events;
  TLinkTrace *Trace = nullptr;
  TPortChoice Choice;

  TFailure Attempt;      // the current or last attempt
  TFailure Scan;         // the most useful failure of the scan so far
  bool Heard = false;    // something arrived in the answer window of this attempt
  bool PortError = false; // a port operation of this event raised
  std::uint8_t CmdByte = 0; // command byte of the current command
  int CmdAddress = -1;   // its block address (-1: the command has none)
  bool CountFailed = false; // a qmCount marker of this event failed
};
