// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// One update of xedo-update: one live engine (TLiveLink) with everything of
// its own, as the wizard has it (its TMainState, its 50 ms ticker with its
// own phase, its port), on a thread of its own with its own event loop. A
// port whose open blocks (a device server that does not answer, a slow
// name lookup) holds back only its own thread. A job either updates the
// server on one given port (two attempts, as the wizard with a fixed port)
// or scans a port list like the wizard's auto-scan.
//
// TPortJob lives on the main thread: it starts and ends the thread, and
// keeps the latest state its engine sent (TJobState, by queued signals) for
// the run and the reporter. TJobEngine lives on the job's thread and runs
// the engine.
#pragma once

#include "fwimage.h"
#include "livelink.h"
#include "reasons.h"

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QThread>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a job's engine has shown so far: a copy, sent from the job's thread.
struct TJobState {
  std::string Port;            // the port given, or the port the scan tries now
  std::uint8_t Step = stConnectPrompt;
  std::optional<TLiveOutcome> Outcome; // none while the job runs
  TFailure Failure;            // valid once ended with Error or NotFound
  bool Interrupted = false;
  bool EndedProgramming = false;
  int Pos = 0;
  int Max = 0;
  QElapsedTimer ProgClock;     // started when programming began
  std::string Identity;        // the server's identity bytes, once it has identified itself
  QElapsedTimer RunClock;      // started when the job began connecting
  qint64 DurationMs = -1;      // from the start of connecting to the end, once ended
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
  // Stops at once: timer stopped, port closed, the outcome set with the
  // reason "interrupted". Does nothing once the job has ended.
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
  void OnFinished(TLiveOutcome Outcome, const TFailure &Failure);
  void End(TLiveOutcome NewOutcome);
  std::string PortLabel() const;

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
  std::uint8_t Step() const { return Now.Step; }
  bool Running() const { return !Now.Outcome; }
  bool Programming() const { return Running() && Now.Step == stProgramming; }
  // How the job ended; none while it runs.
  std::optional<TLiveOutcome> OutcomeNow() const { return Now.Outcome; }
  // Why the job failed (valid once it ended with Error or NotFound).
  const TFailure &Failure() const { return Now.Failure; }
  bool Interrupted() const { return Now.Interrupted; }
  // The job was programming when it ended (its server needs a new update
  // unless it was updated).
  bool EndedProgramming() const { return Now.EndedProgramming; }

  // Progress: positions reached of the maximum the link set.
  int ProgressPos() const { return Now.Pos; }
  int ProgressMax() const { return Now.Max; }
  // The identity bytes of the server reached (raw, identity.h); empty until
  // one has identified itself.
  const std::string &Identity() const { return Now.Identity; }
  // Milliseconds from the start of connecting to the end; -1 until ended.
  qint64 DurationMs() const { return Now.DurationMs; }
  // Milliseconds since programming began; -1 before.
  qint64 ProgrammingMs() const { return Now.ProgClock.isValid() ? Now.ProgClock.elapsed() : -1; }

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
