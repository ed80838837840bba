// One update of xedo-update: one link engine with everything of its own, as
// the wizard has it (its TMainState, its 50 ms ticker with its own phase,
// its port and its view), on the one main thread. A job either updates the
// server on one given port (two attempts, as the wizard with a fixed port)
// or scans a port list like the wizard's auto-scan.
#pragma once

#include "link.h"
#include "mainstate.h"
#include "ports.h"
#include "qtticker.h"

#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class TJobOutcome { Running, Updated, Error, NotFound };

class TPortJob : public TWizardView {
public:
  // What the job tells the run: a new step or progress, or its end. Called
  // from inside the link's handlers: the run must not delete the job there.
  struct TListener {
    std::function<void(TPortJob &)> StepChanged;
    std::function<void(TPortJob &)> Progressed;
    std::function<void(TPortJob &)> Finished;
  };

  // Fixed is the port to update; empty, the job scans ScanList.
  TPortJob(std::string Fixed, std::vector<std::string> ScanList, const TFwImage &Image, TListener Listener);
  ~TPortJob() override;
  TPortJob(const TPortJob &) = delete;
  TPortJob &operator=(const TPortJob &) = delete;

  // Starts connecting, as Next on the connection prompt does.
  void Start();
  // Stops at once: timer stopped, port closed, the outcome set with the
  // reason "interrupted". Does nothing once the job has ended.
  void Interrupt();

  // The port named on the command line, or for a scan the port of the
  // current attempt (empty once the scan has found nothing).
  std::string PortLabel() const;
  bool IsScan() const { return Fixed.empty(); }
  std::uint8_t Step() const { return State.Step; }
  bool Programming() const { return Outcome == TJobOutcome::Running && State.Step == stProgramming; }
  TJobOutcome OutcomeNow() const { return Outcome; }
  // Why the job failed (valid once it ended with Error or NotFound).
  const TFailure &Failure() const { return Fail; }
  bool Interrupted() const { return WasInterrupted; }
  // The job was programming when it ended (its server needs a new update
  // unless it was updated).
  bool EndedProgramming() const { return EndedInProgramming; }

  // Progress: positions reached of the maximum the link set.
  int ProgressPos() const { return Pos; }
  int ProgressMax() const { return Max; }
  // Milliseconds since programming began; -1 before.
  qint64 ProgrammingMs() const { return ProgClock.isValid() ? ProgClock.elapsed() : -1; }

  // The view the link drives.
  void RenderStep() override;
  void SetProgressMax(int NewMax) override { Max = NewMax; }
  void SetProgressPos(int NewPos) override;
  int SelectedPortItem() const override { return Fixed.empty() ? 0 : 1; }
  std::string PortItemText(int Item) const override { return Item == 0 ? std::string("Auto-scan") : Fixed; }
  void ShowFailure(const TFailure &Failure) override { Fail = Failure; }

private:
  void End(TJobOutcome NewOutcome);

  std::string Fixed;
  TListener Listener;
  TMainState State;
  TQtTicker Ticker;
  std::unique_ptr<TComPort> Port;
  TLink Link;
  std::unique_ptr<TLinkTrace> Trace; // the line trace, when it is turned on

  TJobOutcome Outcome = TJobOutcome::Running;
  TFailure Fail;
  bool WasInterrupted = false;
  bool EndedInProgramming = false;
  std::uint8_t ShownStep = 0xFF;
  int Pos = 0;
  int Max = 0;
  QElapsedTimer ProgClock;
};
