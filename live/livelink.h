// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The update session (session.h) over Qt: one session with its 50 ms ticker
// (a Qt timer with its own phase), its port (which opens whatever kind of
// name the link sets), the system's steady clock, the line hold of the
// serial layer for the slow-line notice, and the line trace when that is
// turned on. The window, each of xedo-update's ports and the test rigs each
// hold one; all of it lives on the thread that created it.
//
// What the session tells comes out as signals, emitted from inside its
// handlers (a receiver must not delete the engine there):
//   StepChanged     every time the link shows a step (TStep), repeats too;
//   ProgressMaxSet  the update queue is built: the progress bar's maximum;
//   Progressed      one more command confirmed;
//   Finished        the update has ended (the outcome), emitted just before
//                   the StepChanged of that page, with the port closed and
//                   the ticker stopped;
//   SlowLine        once an update, while programming: the server's answers
//                   take far longer than the line needs;
//   ViewChanged     the view a person is shown has changed.
#pragma once

#include "fwimage.h"
#include "linktrace.h"
#include "outcome.h"
#include "ports.h"
#include "qtticker.h"
#include "session.h"
#include "slowline.h"
#include "view.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class TLiveLink : public QObject {
  Q_OBJECT

public:
  // Port is the port the link talks through; without one, the port for
  // every kind of name (MakePort()). The session rests on its language
  // page with an empty port list and the auto-scan chosen (Start() goes
  // from there to connecting).
  explicit TLiveLink(const TFwImage &Image, std::unique_ptr<TComPort> Port = nullptr, QObject *Parent = nullptr);
  ~TLiveLink() override;
  TLiveLink(const TLiveLink &) = delete;
  TLiveLink &operator=(const TLiveLink &) = delete;

  // The session, to carry events in and read the view and the outcome.
  TUpdateSession &Session() { return Sess; }
  const TUpdateSession &Session() const { return Sess; }

  // The ports the auto-scan goes through, and the user's choice.
  void SetPortList(std::vector<std::string> Ports) { Sess.SetPortList(std::move(Ports)); }
  void SetPortChoice(TPortChoice NewChoice) { Sess.SetPortChoice(std::move(NewChoice)); }
  const TPortChoice &ChosenPort() const { return Sess.PortChoice(); }

  // A record of the line of one's own, in place of the logging category's
  // (nullptr: none).
  void SetTrace(TLinkTrace *NewTrace) { Sess.SetTrace(NewTrace); }
  // Names the engine in every line of the trace (several engines may run
  // at once); the trace itself is on only when its logging category is.
  void SetTraceLabel(const QString &Label);

  // Connecting starts (Session().Start()).
  void Start() { Sess.Start(); }
  // Stops at once where it stands: no Finished follows.
  void Stop() { Sess.Stop(); }
  // One tick of the 50 ms timer, now: what the ticker does by itself, for a
  // driver that runs the engine faster than the clock.
  void Tick() { Sess.Tick(); }

  // What the engine keeps, to read.
  const TMainState &State() const { return Sess.State(); }
  std::uint8_t Step() const { return Sess.State().Step; }
  const TFailure &AttemptFailure() const { return Sess.AttemptFailure(); }
  const TFailure &ScanFailure() const { return Sess.ScanFailure(); }
  bool PortOpen() const { return Sess.PortOpen(); }
  bool TickerRunning() const { return Ticker.Running(); }
  // The ticker's timer, to parent and name it (the window's SerTmr).
  QTimer &Timer() { return Ticker.Timer(); }

  // On a page the update ends on (success, error, "not found").
  bool Ended() const { return Sess.View().Ended; }
  // Ended, with the port closed and the ticker stopped.
  bool Idle() const { return Ended() && Sess.Idle(); }
  // The progress bar: positions reached of the maximum.
  int ProgressPos() const { return Sess.View().Progress.Pos; }
  int ProgressMax() const { return Sess.View().Progress.Max; }

signals:
  void StepChanged(int Step);
  void ProgressMaxSet(int Max);
  void Progressed(int Pos, int Max);
  void Finished(const TOutcome &Outcome);
  void SlowLine(const TSlowLine &Notice);
  void ViewChanged(const TSessionView &View);

private:
  // What the session tells, turned into the signals.
  class TSignals : public TSessionEvents {
  public:
    explicit TSignals(TLiveLink &Live) : Live(Live) {}
    void StepShown(std::uint8_t Step) override { emit Live.StepChanged(Step); }
    void ProgressMaxSet(int Max) override { emit Live.ProgressMaxSet(Max); }
    void Progressed(int Pos, int Max) override { emit Live.Progressed(Pos, Max); }
    void Ended(const TOutcome &Outcome) override { emit Live.Finished(Outcome); }
    void SlowLine(const TSlowLine &Notice) override { emit Live.SlowLine(Notice); }
    void ViewChanged(const TSessionView &View) override { emit Live.ViewChanged(View); }

  private:
    TLiveLink &Live;
  };

  TSignals Events{*this};
  std::unique_ptr<TComPort> SerIF; // the port
  TSteadyClock Clock;
  TQtTicker Ticker;
  TUpdateSession Sess;
  std::unique_ptr<TQtLinkTrace> Trace;
};

Q_DECLARE_METATYPE(TOutcome)
Q_DECLARE_METATYPE(TFailure)
Q_DECLARE_METATYPE(TSlowLine)
Q_DECLARE_METATYPE(TSessionView)
