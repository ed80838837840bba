// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// One update session: everything between the transfer core (TLink) and a
// front end that shows the update. It owns the engine's state and the link,
// the port choice, the timed port with the answer pace, the start and the
// end of an update, its outcome (outcome.h) and the view a person is shown
// (view.h). The window (TMain), the web page (TWebFront), each port of
// xedo-update and each port of an update station run one each: they carry
// clicks and the port's and the ticker's events in, and paint the view.
//
// Plain C++, no Qt, no threads of its own: it runs on whichever thread its
// caller uses for all of its calls, with the port, the 50 ms ticker and the
// clock given to it. The ticker's ticks come in as Tick(), the port's
// receive notification is wired by the session itself.
//
// What the server sees is decided by the link alone: the session starts and
// stops it, but never sends a byte of its own. A presence check is an
// update's own beginning, ended as a stopped update ends once the server's
// identity has been read (its start 0x00, sent with the last identity
// byte's answer, is the last byte).
#pragma once

#include "clock.h"
#include "fwimage.h"
#include "link.h"
#include "mainstate.h"
#include "outcome.h"
#include "ports.h"
#include "slowline.h"
#include "timedport.h"
#include "view.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a session tells its front end, as it happens. Every call comes from
// inside one of the session's own calls (a tick, the port's notification,
// a click carried in); a receiver must not destroy the session there.
class TSessionEvents {
public:
  virtual ~TSessionEvents() = default;
  // The link shows Step: every time, repeats too (each attempt of a scan
  // shows stConnecting again). View() is up to date.
  virtual void StepShown(std::uint8_t Step) { (void)Step; }
  // The update queue is built: the progress bar's maximum.
  virtual void ProgressMaxSet(int Max) { (void)Max; }
  // One more progress step confirmed by the server.
  virtual void Progressed(int Pos, int Max) {
    (void)Pos;
    (void)Max;
  }
  // The update (or the presence check) has ended: just before the page it
  // ended on is shown, with the port closed and the ticker stopped.
  virtual void Ended(const TOutcome &Outcome) { (void)Outcome; }
  // Once an update, while programming: the server's answers take far longer
  // than the line needs (the notice is in View().Notice too).
  virtual void SlowLine(const TSlowLine &Notice) { (void)Notice; }
  // After a call of the session's, when the view differs from the one told
  // last.
  virtual void ViewChanged(const TSessionView &View) { (void)View; }
};

class TUpdateSession : private TLinkEvents {
public:
  // Image: the release the updates send (copied; SetRelease changes it).
  // Port, Ticker, Clock and Events must outlive the session. The session
  // rests on the language page with an empty port list and the auto-scan
  // chosen.
  TUpdateSession(const TFwImage &Image, TComPort &Port, TTicker &Ticker, const TClock &Clock,
                 TSessionEvents &Events);
  // Stops the ticker and closes the port.
  ~TUpdateSession() override;
  TUpdateSession(const TUpdateSession &) = delete;
  TUpdateSession &operator=(const TUpdateSession &) = delete;

  // ---- set-up, between updates
  // The language of the view's words (0 English, 1 Nederlands, 2 Deutsch).
  void SetLanguage(std::uint8_t LangIdx);
  std::uint8_t Language() const { return LangIdx; }
  // The ports the auto-scan goes through, and the choice (auto-scan or one
  // port): the attempts that start from now on use them.
  void SetPortList(std::vector<std::string> Ports);
  void SetPortChoice(TPortChoice Choice) { Lnk.SetPortChoice(std::move(Choice)); }
  const TPortChoice &PortChoice() const { return Lnk.PortChoice(); }
  // The port the link talks through from the next update on.
  void UsePort(TComPort &Port) { Timed.Use(Port); }
  // The release the next update sends.
  void SetRelease(const TFwImage &NewImage);
  const TFwImage &Release() const { return Image; }
  // What holds the server's answers on a port, for the slow-line notice
  // (the serial layer's LineHoldOf); without it the notice names no fix.
  void SetLineHold(std::function<TLineHold(const TComPort &)> HoldOf) { LineHold = std::move(HoldOf); }
  // A record of the line (nullptr: none).
  void SetTrace(TLinkTrace *Trace) { Lnk.SetTrace(Trace); }
  // The server on the port is the simulated one: the outcomes say so, and
  // nothing of them enters the history.
  void SetSimulated(bool On) { Simulated = On; }

  // ---- what a person and the world do
  // Next: from the language page to the connection prompt; from the prompt
  // connecting starts; from "not found" and an error back to the prompt;
  // from success to closing (View().Closing). Nothing while connecting or
  // programming.
  void Next();
  // Connecting starts now, from whichever page the session rests on, with
  // a fresh ticker phase: an update of the first server found (the
  // auto-scan) or of the server on the one port chosen.
  void Start();
  // A presence check: one attempt on each port of the choice (one pass),
  // ended as soon as a server has identified itself. Its outcome is Present
  // with the identity, or NotFound (Heard: whether anything answered).
  // Nothing beyond the identity is sent; nothing is meant for the history.
  void CheckPresence();
  // Stops the update at once (ticker stopped, port closed, link idle) with
  // an outcome that says so (Interrupted); the session then rests on the
  // connection prompt. Nothing when no update runs.
  void Interrupt();
  // The front end goes away (the window or the page closes): an update
  // being programmed ends as Interrupt() ends it; anything else stops
  // without an outcome.
  void Close();
  // Stops where it stands, without an outcome.
  void Stop();
  // Rests on the connection prompt, or on the language page, idle.
  void Rest(bool LanguagePage = false);
  // Next on the prompt did not connect (the front end found no port, or a
  // release refused): Reason shows on the prompt until the next Next.
  void RefusePrompt(std::string Reason);
  // A tick of the 50 ms ticker.
  void Tick();
  // Bytes arrived on a port that does not notify by itself.
  void Arrived();

  // ---- to read
  const TSessionView &View() const { return Shown; }
  // Connecting or programming (a presence check too).
  bool Running() const { return Active; }
  // The outcome of the last update that ended; none before the first.
  const std::optional<TOutcome> &LastOutcome() const { return Last; }
  // Ended (or never started), with the port closed and the ticker stopped.
  bool Idle() const { return !Active && !Timed.IsOpen() && !Ticker.Running(); }
  bool PortOpen() const { return Timed.IsOpen(); }
  bool TickerRunning() const { return Ticker.Running(); }
  // The port the update talks to now: the one chosen, or the one the scan
  // tries; empty before an attempt and for a scan that found nothing.
  std::string PortNow() const;
  // The engine's state and the link's reasons, for tests and the trace.
  const TMainState &State() const { return S; }
  const TFailure &AttemptFailure() const { return Lnk.AttemptFailure(); }
  const TFailure &ScanFailure() const { return Lnk.ScanFailure(); }

private:
  class TCall;

  // TLinkEvents
  void OnStep(std::uint8_t Step) override;
  void OnProgressMax(int Max) override;
  void OnProgress(int Pos) override;
  void OnFailure(const TFailure &Failure) override { Handed = Failure; }

  // The port's notification.
  void Received();
  // After every call: a presence check ended, a slow-line notice given, the
  // view made anew and told when it changed.
  void Settle();
  // Connecting from wherever the session rests (false: an update runs already).
  bool Connect(bool Presence);
  // The update's start: its clock, the progress and the notice reset.
  void Begin(bool Presence);
  // The outcome made and told.
  void Finish(TOutcome Outcome);
  TOutcome MakeOutcome(TOutcomeKind Kind, const TFailure &Failure) const;
  void MakeView();
  long long SinceMs(std::int64_t FromUs) const;

  TFwImage Image;
  const TClock &Clock;
  TTicker &Ticker;
  TSessionEvents &Events;
  TMainState S;
  TTimedPort Timed;
  TLink Lnk;
  std::function<TLineHold(const TComPort &)> LineHold;
  TLineHold Hold; // what holds the answers, as the port said when programming began

  std::uint8_t LangIdx = 0;
  bool LanguagePage = true;
  bool Active = false;      // an update or a presence check runs
  bool Presence = false;    // it is a presence check
  bool Programmed = false;  // programming has begun in this update
  bool HeardAny = false;    // something answered in an attempt of this update
  bool Simulated = false;   // the port leads to the simulated server
  std::uint8_t ShownStep = stConnectPrompt; // the step the link showed last
  std::int64_t StartedUs = 0;     // connecting began
  std::int64_t ProgrammingUs = 0; // programming began
  int Blocks = 0;                 // blocks of the release
  long long Exchanges = 0;        // bytes of the update, each awaiting its answer
  TFailure Handed;          // the failure handed over for the page to come
  std::optional<TOutcome> Last;
  std::string PromptReason; // the connection prompt's reason
  std::optional<TFailure> Reason;  // the error or "not found" page's reason
  std::optional<TSlowLine> Slow;   // the programming page's slow-line notice
  int Pos = 0;
  int Max = 0;
  long long MsLeft = -1;
  TSessionView Shown;
  TSessionView Told;        // the view told last by ViewChanged (or read at the start)
  int Depth = 0;            // calls of the session's under way (Settle at the outermost)
};
