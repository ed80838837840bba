// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The run of xedo-update: jobs, output and stop signals.
#include "updaterun.h"

#include "firmware.h"
#include "reasonwords.h"
#include "record.h"
#include "stoprequests.h"

#include <QJsonArray>

// Runs one firmware update over a set of jobs and turns their signals into output, history
// records, sleep control and an exit code. The constructor builds and connects the jobs, but
// nothing moves until Start, which opens the output and then starts them all. Each job's end is
// reported and recorded before JobFinished looks whether any job still runs; the last one leads to
// Done. The image is kept by reference and must outlive the run.
TUpdateRun::TUpdateRun(const TFwImage &FwImage, std::string FwSource, const std::vector<std::string> &Ports,
                       std::vector<std::string> ScanList, TReporter::TStyle Style, bool Quiet, QObject *Parent)
    : QObject(Parent), Image(FwImage), Source(std::move(FwSource)),
      Reporter(TReporter::Make(Style, Quiet, FirmwareFigures(FwImage).Blocks)),
      Awake(QStringLiteral("xedo-update"), QStringLiteral("Reprogramming Korvanelle servers")) {
  if (Ports.empty())
    JobList.push_back(std::make_unique<TPortJob>(std::string(), std::move(ScanList), Image));
  for (const std::string &P : Ports)
    JobList.push_back(std::make_unique<TPortJob>(P, std::vector<std::string>{}, Image));
  for (auto &Job : JobList) {
    // The lambdas refer to the job itself, not to the loop's pointer. It stays at its address
    // because JobList owns it and is not changed after the constructor.
    TPortJob &J = *Job;
    connect(&J, &TPortJob::StepChanged, this, [this, &J] {
      Reporter->StepChanged(J);
      ProgrammingChanged();
    });
    connect(&J, &TPortJob::Progressed, this, [this, &J] { Reporter->Progressed(J); });
    connect(&J, &TPortJob::SlowLine, this, [this, &J](const TSlowLine &Notice) { Reporter->SlowLine(J, Notice); });
    connect(&J, &TPortJob::Finished, this, [this, &J] {
      Reporter->Finished(J);
      Record(J);
      ProgrammingChanged();
      JobFinished();
    });
  }
  Redraw.setInterval(100);
  connect(&Redraw, &QTimer::timeout, this, [this] { Reporter->Tick(); });
}

TUpdateRun::~TUpdateRun() = default;

void TUpdateRun::SetHistory(std::unique_ptr<THistory> NewHistory, THistoryRecord NewTemplate) {
  History = std::move(NewHistory);
  Template = std::move(NewTemplate);
  // Said before the first line is drawn, rather than in the middle of them.
  QString Error;
  // HistoryFailed drops the history, so Record then has nothing to write to.
  if (History && !History->CanWrite(Error))
    HistoryFailed(Error);
}

void TUpdateRun::HistoryFailed(const QString &Error) {
  std::fflush(stdout);
  std::fprintf(stderr, "xedo-update: the history cannot be written (%s); the update goes on without it\n",
               qPrintable(Error));
  std::fflush(stderr);
  // Record returns at once without a history, so this keeps the message to one per run.
  History.reset();
}

void TUpdateRun::Record(const TPortJob &Job) {
  if (!History || !Job.OutcomeNow())
    return;
  // A copy, because the template serves every job. The time is that of the job's end, when this is
  // called.
  THistoryRecord Made = Template;
  Made.Time = HistoryTimeText(QDateTime::currentMSecsSinceEpoch());
  const std::optional<THistoryRecord> R = HistoryRecordOf(*Job.OutcomeNow(), std::move(Made));
  QString Error;
  if (R && !History->Append(*R, Error))
    HistoryFailed(Error);
}

// The reporter shows its copy in the opening, so a check set after Start would come too late for
// it.
void TUpdateRun::SetFirmwareSignature(const TSignatureCheck &Check) {
  Signature = Check;
  Reporter->SetSignature(Check);
}

void TUpdateRun::Start() {
  std::vector<TPortJob *> Views;
  for (auto &J : JobList)
    Views.push_back(J.get());
  // The reporter must know its jobs before any of them can report a step.
  Reporter->Begin(Views, ImageTitle(Image), Source);
  Redraw.start();
  // Every engine starts now; each ticker takes its own phase from here.
  for (auto &J : JobList)
    J->Start();
}

// With nothing being programmed the first signal stops the run. Otherwise it warns: a second one 4
// s later stops, while one 6 s later only warns again and starts a new five seconds.
void TUpdateRun::OnStopSignal(int Signal) {
  if (Ending)
    return;
  QJsonArray Programming;
  std::string Names;
  for (auto &J : JobList)
    if (J->Programming()) {
      Programming.append(QString::fromStdString(J->PortLabel()));
      Names += (Names.empty() ? "" : ", ") + J->PortLabel();
    }
  QJsonObject Fields;
  Fields.insert(QStringLiteral("signal"), QString::fromLatin1(StopSignalName(Signal)));
  Fields.insert(QStringLiteral("programming"), Programming);

  const bool Second = Warned.isValid() && Warned.elapsed() <= SecondSignalMs;
  if (Programming.isEmpty() || Second) {
    Fields.insert(QStringLiteral("action"), QStringLiteral("stopped"));
    Reporter->Interrupt(std::string(StopSignalName(Signal)) + ": stopping now.", Fields);
    // Goes to all jobs, not just those programming. The run itself still ends through JobFinished.
    for (auto &J : JobList)
      J->Interrupt();
    return;
  }
  Warned.start();
  Fields.insert(QStringLiteral("action"), QStringLiteral("warned"));
  Reporter->Interrupt(std::string(StopSignalName(Signal)) + ": still programming " + Names +
                      ". Stopping now leaves " + (Programming.size() > 1 ? "those servers" : "that server") +
                      " unusable until it is updated again. The update goes on; to stop anyway, press Ctrl+C "
                      "again (or send the signal again) within five seconds.",
                  Fields);
}

// A failure outweighs a port not updated: one updated, one failed and one without an outcome give
// 1. A job with no outcome yet counts as not updated.
int TUpdateRun::ExitCode() const {
  bool Failed = false, NotUpdated = false;
  for (const auto &J : JobList) {
    const std::optional<TOutcome> &O = J->OutcomeNow();
    Failed = Failed || (O && O->Kind == TOutcomeKind::Failed);
    NotUpdated = NotUpdated || !O || O->Kind != TOutcomeKind::Updated;
  }
  return Failed ? 1 : NotUpdated ? 2 : 0;
}

// Asks all jobs again each time, so one port finishing does not let the computer sleep while
// another is programming. Acquire and Release are therefore not called in pairs.
void TUpdateRun::ProgrammingChanged() {
  bool Any = false;
  for (const auto &J : JobList)
    Any = Any || J->Programming();
  if (Any)
    Awake.Acquire();
  else
    Awake.Release();
}

void TUpdateRun::JobFinished() {
  for (const auto &J : JobList)
    if (J->Running())
      return;
  if (Ending)
    return;
  // Set before the timer fires, so that a stop signal arriving in between is ignored and the end
  // is not scheduled twice.
  Ending = true;
  // Out of the link's handler that ended the last job.
  QTimer::singleShot(0, this, [this] {
    // No tick may redraw lines once End has printed the close.
    Redraw.stop();
    const int Code = ExitCode();
    Reporter->End(Code);
    emit Done(Code);
  });
}
