// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// One port's update for xedo-update: the wizard's update session on a
// thread of its own, reporting to the run on the main thread.
#include "portjob.h"

// ------------------------------------------------------ the engine's side

TJobEngine::TJobEngine(std::string FixedPort, std::vector<std::string> Ports, const TFwImage &FwImage)
    : Fixed(std::move(FixedPort)), ScanList(std::move(Ports)), Image(FwImage) {}

TJobEngine::~TJobEngine() = default;

void TJobEngine::Start() {
  Live = std::make_unique<TLiveLink>(Image);
  if (Fixed.empty()) {
    Live->SetPortList(std::move(ScanList));
    Live->SetPortChoice(TPortChoice::AutoScan());
  } else {
    Live->SetPortList({Fixed});
    Live->SetPortChoice(TPortChoice::Fixed(Fixed));
  }
  // The port in every line of the trace: several links run at once.
  Live->SetTraceLabel(QString::fromStdString(Fixed.empty() ? "scan" : Fixed));
  connect(Live.get(), &TLiveLink::StepChanged, this, &TJobEngine::OnStep);
  connect(Live.get(), &TLiveLink::Progressed, this, [this] {
    Take();
    emit Progressed(Now);
  });
  connect(Live.get(), &TLiveLink::Finished, this, &TJobEngine::OnFinished);
  connect(Live.get(), &TLiveLink::SlowLine, this, &TJobEngine::SlowLine);
  Live->Start();
}

void TJobEngine::Shut() { Live.reset(); }

void TJobEngine::Take() {
  Now.View = Live->Session().View();
  Now.Port = Now.Outcome ? Now.Outcome->Port : Live->Session().PortNow();
}

void TJobEngine::Interrupt() {
  if (!Live || Now.Outcome)
    return;
  // The session ends the update and tells its outcome (OnFinished).
  Live->Session().Interrupt();
}

void TJobEngine::OnStep(int Step) {
  // The link shows a final step on the tick that closed the port: the job
  // has ended then (Finished came first).
  if (Now.Outcome || Step == stSuccess || Step == stError || Step == stNotFound)
    return;
  if (Step != ShownStep || Step == stConnecting) {
    ShownStep = static_cast<std::uint8_t>(Step);
    Take();
    emit StepChanged(Now);
  }
}

void TJobEngine::OnFinished(const TOutcome &Outcome) {
  if (Now.Outcome)
    return;
  Now.Outcome = Outcome;
  Take();
  emit Finished(Now);
}

// ------------------------------------------------------- the main side

TPortJob::TPortJob(std::string FixedPort, std::vector<std::string> ScanList, const TFwImage &Image)
    : Fixed(std::move(FixedPort)) {
  qRegisterMetaType<TJobState>();
  qRegisterMetaType<TSlowLine>();
  // Before the engine's first word: the port given, or the first the scan tries.
  Now.Port = !Fixed.empty() ? Fixed : ScanList.empty() ? std::string() : ScanList.front();
  Engine = new TJobEngine(Fixed, std::move(ScanList), Image);
  Thread.setObjectName(QStringLiteral("xedo-port"));
  Engine->moveToThread(&Thread);
  connect(
      Engine, &TJobEngine::StepChanged, this,
      [this](const TJobState &S) {
        if (Take(S))
          emit StepChanged();
      },
      Qt::QueuedConnection);
  connect(
      Engine, &TJobEngine::Progressed, this,
      [this](const TJobState &S) {
        if (Take(S))
          emit Progressed();
      },
      Qt::QueuedConnection);
  connect(
      Engine, &TJobEngine::Finished, this,
      [this](const TJobState &S) {
        if (Take(S))
          emit Finished();
      },
      Qt::QueuedConnection);
  connect(
      Engine, &TJobEngine::SlowLine, this,
      [this](const TSlowLine &Notice) {
        if (Running())
          emit SlowLine(Notice);
      },
      Qt::QueuedConnection);
}

TPortJob::~TPortJob() {
  if (Thread.isRunning()) {
    // The engine ends on its own thread (its timer, port and socket belong
    // there), then the thread; nothing of the job outlives it.
    QMetaObject::invokeMethod(Engine, &TJobEngine::Shut, Qt::BlockingQueuedConnection);
    Thread.quit();
    Thread.wait();
  }
  delete Engine;
}

void TPortJob::Start() {
  Thread.start();
  QMetaObject::invokeMethod(Engine, &TJobEngine::Start, Qt::QueuedConnection);
}

void TPortJob::Interrupt() { QMetaObject::invokeMethod(Engine, &TJobEngine::Interrupt, Qt::QueuedConnection); }

const TFailure &TPortJob::Failure() const {
  static const TFailure None;
  return Now.Outcome ? Now.Outcome->Failure : None;
}

bool TPortJob::Take(const TJobState &State) {
  // Once ended, a job stays as it ended.
  if (Now.Outcome)
    return false;
  Now = State;
  return true;
}
