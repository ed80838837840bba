// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// FROZEN: the link engine as it stood before it was rewritten around its
// resting states, with the state it ran on and the window interface it used,
// renamed into namespace XedoRef so that it links beside the engine. It is
// the reference of the differential link fuzzer (link_diff_fuzzer.cpp):
// whatever the engine does, this does the same. Never edit it.
#pragma once

#include "bytes.h"
#include "fwimage.h"
#include "ports.h"
#include "ref_protocol.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace XedoRef {

enum TStep : std::uint8_t {
  stError = 0,
  stConnectPrompt = 1,
  stConnecting = 2,
  stProgramming = 3,
  stSuccess = 4,
  stClosing = 5,
  stNotFound = 6,
};
constexpr std::uint8_t StepCount = 7;

struct TMainState {
  std::uint8_t Step = 0;      // current wizard step (TStep)
  std::uint8_t LnkState = 0;  // link engine state 0..28; 0 = idle, port closed
  std::uint8_t LnkCnt = 0;    // sync counter, byte index into the command, or request code
  std::uint8_t TmrCnt = 0;    // countdown in 50 ms ticks, and finish mode
  std::int32_t PortIdx = 0;   // entry of PortList tried by the auto-scan
  bool ScanDone = false;      // the scan has wrapped past the end of PortList once
  std::uint8_t ChkSum = 0;    // running checksum of the current command or reply
  TByteQueue TxQueue;         // the update queue still to be sent
  TShortStr RxBuf;            // reply accumulator, at most 255 bytes
  std::uint16_t PrcCnt = 0;   // progress counter (progress total while the queue is built)
  std::uint8_t LangIdx = 0;   // selected language
  std::vector<std::string> PortList; // serial port names offered and scanned
};

// Where the link looks for the server: every port of PortList in turn from
// its first (the auto-scan), or the one port named (tried as it is written).
struct TPortChoice {
  bool Scan = true;
  std::string Port; // the port tried when not scanning

  static TPortChoice AutoScan() { return {}; }
  static TPortChoice Fixed(std::string Name) { return {false, std::move(Name)}; }
};

// The window operations the transfer uses.
class TWizardView {
public:
  virtual ~TWizardView() = default;
  // Shows the current step: closes the window on stClosing, sets the step
  // text, the progress bar and the buttons.
  virtual void RenderStep() = 0;
  virtual void SetProgressMax(int Max) = 0;
  virtual void SetProgressPos(int Pos) = 0;
  // The user's choice of port, asked at the start of every attempt and
  // when an attempt ends.
  virtual TPortChoice PortChoice() const = 0;
  // Why the scan found nothing or the update failed: called just before
  // stNotFound or stError is shown.
  virtual void ShowFailure(const TFailure &Failure) { (void)Failure; }
};

class TLink {
public:
  TLink(TMainState &State, const TFwImage &Image, TComPort &Port, TTicker &Ticker, TWizardView &View);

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
  // useful reason of the scan so far with every port it tried. The view is
  // handed the one that fits just before stError or stNotFound is shown.
  const TFailure &AttemptFailure() const { return Attempt; }
  const TFailure &ScanFailure() const { return Scan; }

  // An opt-in record of the line (nullptr: none, the default).
  void SetTrace(TLinkTrace *NewTrace) { Trace = NewTrace; }

private:
  TLinkResult HandleState(const TShortStr &Chunk);
  TLinkResult IdentityByte(const TShortStr &Chunk);
  TLinkResult Synchronise(const TShortStr &Chunk);
  TLinkResult HandleCommandState(const TShortStr &Chunk);
  TLinkResult ProcessQueueFront(TLinkResult Result);
  void OutcomeTail(TLinkResult Result);
  void SendTail();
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
  TWizardView &View;
  TLinkTrace *Trace = nullptr;

  TFailure Attempt;      // the current or last attempt
  TFailure Scan;         // the most useful failure of the scan so far
  bool Heard = false;    // something arrived in the answer window of this attempt
  bool PortError = false; // a port operation of this event raised
  std::uint8_t CmdByte = 0; // command byte of the current command
  int CmdAddress = -1;   // its block address (-1: the command has none)
  bool CountFailed = false; // a qmCount marker of this event failed
};

} // namespace XedoRef
