// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// One update of xedo-update: one update session over Qt (TLiveLink) with
// everything of its own, as the wizard has it (its 50 ms ticker with its own
// phase, its port, its clock), on a thread of its own with its own event loop. A
// port whose open blocks (a device server that does not answer, a slow
// name lookup) holds back only its own thread. A job either updates the
// server on one given port (two attempts, as the wizard with a fixed port)
// or scans a port list like the wizard's auto-scan.
//
// TPortJob lives on the main thread: it starts and ends the thread, and
// keeps the latest view and outcome its session sent (TJobState, by queued
// signals) for the run and the reporter, which paint them. TJobEngine lives
// on the job's thread and runs the session.
#pragma once

#include "fwimage.h"
#include "livelink.h"
#include "outcome.h"
#include "reasons.h"
#include "view.h"

#include <QMetaType>
#include <QObject>
#include <QThread>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a job's session has shown so far: a copy, sent from the job's thread.
struct TJobState {
  std::string Port;                // the port given, or the port the scan tries now
  TSessionView View;               // the session's view (view.h)
  std::optional<TOutcome> Outcome; // none while the job runs
};
Q_DECLARE_METATYPE(TJobState)

// The engine side of a job, on the job's thread.
class TJobEngine : public QObject {
  Q_OBJECT

public:
  TJobEngine(std::string Fixed, std::vector<std::string> ScanList, const TFwImage &Image);
  ~TJobEngine() override;

  // Makes the engine (on the calling thread, which becomes its own) and
  // starts connecting, as Next on the connection prompt does.
  void Start();
  // Stops at once: the session's Interrupt() (timer stopped, port closed,
  // the outcome with the reason "interrupted"). Does nothing once the job
  // has ended.
  void Interrupt();
  // Ends the engine: port closed, timer stopped, everything of it deleted.
  void Shut();

signals:
  void StepChanged(const TJobState &State);
  void Progressed(const TJobState &State);
  void Finished(const TJobState &State);
  void SlowLine(const TSlowLine &Notice);

private:
  void OnStep(int Step);
  void OnFinished(const TOutcome &Outcome);
  // The view and the port as they stand.
  void Take();

  std::string Fixed;
  std::vector<std::string> ScanList;
  const TFwImage &Image;
  std::unique_ptr<TLiveLink> Live;
  TJobState Now;
  std::uint8_t ShownStep = 0xFF;
};

class TPortJob : public QObject {
  Q_OBJECT

public:
  // Fixed is the port to update; empty, the job scans ScanList. Image must
  // outlive the job; the job's thread only reads it.
  TPortJob(std::string Fixed, std::vector<std::string> ScanList, const TFwImage &Image);
  // Ends the engine on its thread, then the thread.
  ~TPortJob() override;
  TPortJob(const TPortJob &) = delete;
  TPortJob &operator=(const TPortJob &) = delete;

  // Starts the thread and the engine on it.
  void Start();
  // Asks the engine to stop at once (see TJobEngine::Interrupt); the end
  // arrives as Finished.
  void Interrupt();

  // The port named on the command line, or for a scan the port of the
  // current attempt (empty once the scan has found nothing).
  const std::string &PortLabel() const { return Now.Port; }
  bool IsScan() const { return Fixed.empty(); }
  // The session's view: the step, the progress with its stage and time
  // left, the server found, whether the update is protected.
  const TSessionView &View() const { return Now.View; }
  std::uint8_t Step() const { return Now.View.Step; }
  bool Running() const { return !Now.Outcome; }
  bool Programming() const { return Running() && Now.View.Protect; }
  // How the job ended; none while it runs.
  const std::optional<TOutcome> &OutcomeNow() const { return Now.Outcome; }
  // Why the job failed (once it ended without an update).
  const TFailure &Failure() const;
  bool Interrupted() const { return Now.Outcome && Now.Outcome->Interrupted; }
  // The job was programming when it ended (its server needs a new update
  // unless it was updated).
  bool EndedProgramming() const { return Now.Outcome && Now.Outcome->Programming; }
  // The identity bytes of the server reached (raw, identity.h); empty until
  // one has identified itself.
  const std::string &Identity() const { return Now.Outcome ? Now.Outcome->Identity : Now.View.Identity; }
  // Milliseconds from the start of connecting to the end; -1 until ended.
  long long DurationMs() const { return Now.Outcome ? Now.Outcome->DurationMs : -1; }

protected:
  // Shows State as the engine's latest word, without an engine: for tests
  // of what is printed about a job.
  void Show(const TJobState &State) { Now = State; }

signals:
  // What the job tells the run, on the main thread, with the job's state
  // already brought up to date: a new step, more progress, its end.
  void StepChanged();
  void Progressed();
  void Finished();
  // The server's answers are far slower than the line needs (once an update).
  void SlowLine(const TSlowLine &Notice);

private:
  // Takes the engine's latest state; false once the job has ended.
  bool Take(const TJobState &State);

  std::string Fixed;
  TJobState Now;
  QThread Thread;
  TJobEngine *Engine; // lives on Thread; deleted once the thread has ended
};
