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

class TLiveLink : public QObject, private TWizardView {
  Q_OBJECT

public:
  // Port is the port the link talks through; without one, the port for
  // every kind of name (MakePort()). The engine rests on the connection
  // prompt with an empty port list and the auto-scan chosen.
  explicit TLiveLink(const TFwImage &Image, std::unique_ptr<TComPort> Port = nullptr, QObject *Parent = nullptr);
  ~TLiveLink() override;
  TLiveLink(const TLiveLink &) = delete;
  TLiveLink &operator=(const TLiveLink &) = delete;

  // The ports the auto-scan goes through, and the user's choice: asked by
  // the link at the start and the end of every attempt.
  void SetPortList(std::vector<std::string> Ports) { S.PortList = std::move(Ports); }
  void SetPortChoice(TPortChoice NewChoice) { Choice = std::move(NewChoice); }
  const TPortChoice &ChosenPort() const { return Choice; }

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

  TMainState &State() { return S; }
  const TMainState &State() const { return S; }
  TLink &Link() { return Lnk; }
  TComPort &Port() { return *SerIF; }
  const TComPort &Port() const { return *SerIF; }
  TQtTicker &Ticker() { return Tick; }
  const TQtTicker &Ticker() const { return Tick; }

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
  // What the link shows, turned into the signals.
  void RenderStep() override;
  void SetProgressMax(int NewMax) override;
  void SetProgressPos(int NewPos) override;
  TPortChoice PortChoice() const override { return Choice; }
  void ShowFailure(const TFailure &Failure) override { Shown = Failure; }

  TMainState S;
  std::unique_ptr<TTimedPort> SerIF; // the port, timed while programming
  TQtTicker Tick;
  TLink Lnk;
  std::unique_ptr<TQtLinkTrace> Trace;
  TPortChoice Choice;
  TFailure Shown; // the failure the link handed over for the page to come
  int Pos = 0;
  int Max = 0;
};

Q_DECLARE_METATYPE(TLiveOutcome)
Q_DECLARE_METATYPE(TFailure)
Q_DECLARE_METATYPE(TSlowLine)
