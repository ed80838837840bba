// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// One running link engine: its TMainState, its 50 ms ticker with its own
// phase, its port (which opens whatever kind of name the link sets), the
// link with the port's receive notification and the ticks wired to it, and
// the line trace when that is turned on. The window, xedo-update's ports and
// the test rigs each hold one; all of it lives on the thread that created it.
//
// What the engine shows comes out as signals, emitted from inside the link's
// handlers (a receiver must not delete the engine there):
//   StepChanged     every time the link shows a step (TStep), repeats too;
//   ProgressMaxSet  the update queue is built: the progress bar's maximum;
//   Progressed      one more command confirmed;
//   Finished        the update has ended (success, error or "not found"),
//                   emitted just before the StepChanged of that page, with
//                   the port closed and the ticker stopped;
//   SlowLine        once an update, while programming: the server's answers
//                   take far longer than the line needs (TAnswerPace).
#pragma once

#include "fwimage.h"
#include "link.h"
#include "linktrace.h"
#include "mainstate.h"
#include "ports.h"
#include "qtticker.h"
#include "timedport.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

// How an update ended.
enum class TLiveOutcome { Updated, Error, NotFound };

class TLiveLink : public QObject, private TLinkEvents {
  Q_OBJECT

public:
  // Port is the port the link talks through; without one, the port for
  // every kind of name (MakePort()). The engine rests on the connection
  // prompt with an empty port list and the auto-scan chosen.
  explicit TLiveLink(const TFwImage &Image, std::unique_ptr<TComPort> Port = nullptr, QObject *Parent = nullptr);
  ~TLiveLink() override;
  TLiveLink(const TLiveLink &) = delete;
  TLiveLink &operator=(const TLiveLink &) = delete;

  // The ports the auto-scan goes through, and the user's choice: the
  // attempts that start from now on use them.
  void SetPortList(std::vector<std::string> Ports) { S.PortList = std::move(Ports); }
  void SetPortChoice(TPortChoice NewChoice) { Lnk.SetPortChoice(std::move(NewChoice)); }
  const TPortChoice &ChosenPort() const { return Lnk.PortChoice(); }

  // A record of the line of one's own, in place of the logging category's
  // (nullptr: none).
  void SetTrace(TLinkTrace *NewTrace) { Lnk.SetTrace(NewTrace); }
  // Names the engine in every line of the trace (several engines may run
  // at once); the trace itself is on only when its logging category is.
  void SetTraceLabel(const QString &Label);

  // From the connection prompt to connecting: the scan (or the one port)
  // starts with a fresh ticker phase.
  void Start();
  // Next: the next step and the scan from its first port (the link's NextStep).
  void NextStep() { Lnk.NextStep(); }
  // Shows the current step again (the link's ShowStep).
  void ShowStep() { Lnk.ShowStep(); }
  // Stops at once where it stands (the link's Stop): no Finished follows.
  void Stop() { Lnk.Stop(); }
  // On the connection prompt with the link idle and the queue empty (the
  // window's start, before anything runs).
  void Rest();
  // One tick of the 50 ms timer, now: what the ticker does by itself, for a
  // driver that runs the engine faster than the clock.
  void Tick() { Lnk.DoTmr(); }

  // What the engine keeps, to read: the step, the link's state, the reply
  // buffer (the server's identity after an identification), the scan.
  const TMainState &State() const { return S; }
  std::uint8_t Step() const { return S.Step; }
  // Why the last attempt failed, and the most useful reason of the scan.
  const TFailure &AttemptFailure() const { return Lnk.AttemptFailure(); }
  const TFailure &ScanFailure() const { return Lnk.ScanFailure(); }
  bool PortOpen() const { return SerIF->IsOpen(); }
  bool TickerRunning() const { return Ticker.Running(); }
  // The ticker's timer, to parent and name it (the window's SerTmr).
  QTimer &Timer() { return Ticker.Timer(); }

  // On a page the update ends on (success, error, "not found").
  bool Ended() const;
  // Ended, with the port closed and the ticker stopped.
  bool Idle() const;
  // The progress bar: positions reached of the maximum.
  int ProgressPos() const { return Pos; }
  int ProgressMax() const { return Max; }

signals:
  void StepChanged(int Step);
  void ProgressMaxSet(int Max);
  void Progressed(int Pos, int Max);
  void Finished(TLiveOutcome Outcome, const TFailure &Failure);
  void SlowLine(const TSlowLine &Notice);

private:
  // What the link tells, turned into the signals.
  void OnStep(std::uint8_t Step) override;
  void OnProgressMax(int NewMax) override;
  void OnProgress(int NewPos) override;
  void OnFailure(const TFailure &Failure) override { Shown = Failure; }

  TMainState S;
  std::unique_ptr<TTimedPort> SerIF; // the port, timed while programming
  TQtTicker Ticker;
  TLink Lnk;
  std::unique_ptr<TQtLinkTrace> Trace;
  TFailure Shown; // the failure the link handed over for the page to come
  int Pos = 0;
  int Max = 0;
};

Q_DECLARE_METATYPE(TLiveOutcome)
Q_DECLARE_METATYPE(TFailure)
Q_DECLARE_METATYPE(TSlowLine)
