// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// An update station at work (see stationrun.h).
#include "stationrun.h"

#include "record.h"
#include "shiftfile.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

// Each connection names the run as its context object, so the handlers run on the run's thread
// even when a job emits from another one, and the plain members they change need no lock.
TStationRun::TStationRun(const TStationSetup &Setup, const TFwImage &Image, THistoryRecord NewTemplate,
                         std::uint8_t LangIdx, TPortTimes Times, QObject *Parent)
    : QObject(Parent), Station(Setup), Template(std::move(NewTemplate)) {
  Template.Station = Station.Name;
  for (const TStationPosition &P : Station.Positions)
    Jobs.push_back(std::make_unique<TStationJob>(Image, P, Times, LangIdx));
  for (std::size_t I = 0; I < Jobs.size(); ++I) {
    // Captured by value as the port's number in every signal. It stays valid because Jobs is
    // filled before this loop and not changed again until the destructor.
    const int Index = static_cast<int>(I);
    TStationJob &J = *Jobs[I];
    connect(&J, &TStationJob::TileChanged, this, [this, Index] { Changed(Index); });
    connect(&J, &TStationJob::UnitEnded, this, [this, Index](const TOutcome &O) { Record(Index, O); });
    connect(&J, &TStationJob::ProgrammingBegan, this,
            [this, Index](const std::string &Id) { emit ProgrammingBegan(Index, Id); });
    connect(&J, &TStationJob::TakenAway, this, [this, Index](const std::string &Id) { emit TakenAway(Index, Id); });
  }
}

// Members are destroyed in reverse order of declaration, so without the explicit clear History,
// Tally and Units would go before the jobs.
TStationRun::~TStationRun() {
  // The ports end on their threads before anything they told about goes.
  Jobs.clear();
}

// Takes ownership of the history and drops it again when it cannot be written. The result and
// Error are separate answers: a station that need not record every unit gets true with no history
// kept, and Error still says why, so a caller that wants to warn must look at both.
bool TStationRun::SetHistory(std::unique_ptr<THistory> NewHistory, QString &Error) {
  History = std::move(NewHistory);
  if (History && !History->CanWrite(Error)) {
    History.reset();
    return !Station.RecordEveryUnit;
  }
  if (!History && Station.RecordEveryUnit) {
    Error = QStringLiteral("the history is turned off");
    return false;
  }
  return true;
}

void TStationRun::Start() {
  Started = QDateTime::currentMSecsSinceEpoch();
  for (auto &J : Jobs)
    J->Start();
}

std::vector<std::string> TStationRun::ProgrammingPositions() const {
  std::vector<std::string> Names;
  for (const auto &J : Jobs)
    if (J->Programming())
      Names.push_back(J->Position().Name);
  return Names;
}

bool TStationRun::AnyProgramming() const {
  for (const auto &J : Jobs)
    if (J->Programming())
      return true;
  return false;
}

bool TStationRun::AllStopped() const {
  for (const auto &J : Jobs)
    if (!J->Stopped())
      return false;
  return true;
}

TStationRun::TStopAnswer TStationRun::StopRequested() {
  // A second request cuts units only within SecondRequestMs and while one is being reprogrammed.
  // With requests at 0 s and 3 s the second stops at once; with requests at 0 s and 8 s the second
  // counts as a new first one and restarts the timer, so another at 10 s would cut.
  if (StopAsked && FirstRequest.isValid() && FirstRequest.elapsed() <= SecondRequestMs && AnyProgramming()) {
    StopNow();
    return TStopAnswer::Now;
  }
  StopAsked = true;
  FirstRequest.start();
  // Read before the ports are told to stop, so the answer describes them as they were when the
  // request came.
  const bool Reprogramming = AnyProgramming();
  for (auto &J : Jobs)
    J->Stop();
  TellIfStopped();
  return Reprogramming ? TStopAnswer::Waiting : TStopAnswer::Stopping;
}

void TStationRun::StopNow() {
  StopAsked = true;
  for (auto &J : Jobs)
    J->StopNow();
  TellIfStopped();
}

void TStationRun::TellIfStopped() {
  // Out of the caller's handler; ports that stopped before (a record not
  // written) tell nothing new.
  QTimer::singleShot(0, this, [this] {
    // Judged when the timer fires, not when it was set. Several calls may be queued, and
    // StoppedTold lets one of them emit. A halt after a failed record does not set StopAsked, so
    // it is a later stop request that brings the signal.
    if (StopAsked && !StoppedTold && AllStopped()) {
      StoppedTold = true;
      emit AllPortsStopped();
    }
  });
}

void TStationRun::SetLanguage(std::uint8_t LangIdx) {
  for (auto &J : Jobs)
    J->SetLanguage(LangIdx);
}

void TStationRun::Changed(int Index) {
  emit TileChanged(Index);
  // Busy holds what was told last, so a second port starting while the first still programs emits
  // nothing; the next signal comes when the last of them is done.
  if (AnyProgramming() != Busy) {
    Busy = !Busy;
    emit ProgrammingChanged(Busy);
  }
  if (StopAsked)
    TellIfStopped();
}

void TStationRun::Record(int Index, const TOutcome &Outcome) {
  THistoryRecord Made = Template;
  Made.Time = HistoryTimeText(QDateTime::currentMSecsSinceEpoch());
  Made.Position = Jobs[static_cast<std::size_t>(Index)]->Position().Name;
  // Empty when the outcome calls for no record: such a unit is neither counted nor written, but
  // UnitEnded is still emitted.
  const std::optional<THistoryRecord> R = HistoryRecordOf(Outcome, std::move(Made));
  if (R) {
    Units.push_back(*R);
    Tally.Add(Outcome.Kind == TOutcomeKind::Updated, R->Reason, Outcome.DurationMs);
  }
  // Emitted after Units and Tally are updated, so a receiver that reads Counts() or Shift() finds
  // this unit in them.
  emit UnitEnded(Index, Outcome);
  if (!R || !History)
    return;
  QString Error;
  if (History->Append(*R, Error))
    return;
  if (Station.RecordEveryUnit) {
    // No unit may go unrecorded: none is started any more.
    if (Halt.empty()) {
      Halt = Error.toStdString();
      for (auto &J : Jobs)
        J->Stop(Halt);
    }
    emit HistoryFailed(Error, true);
  } else if (!HistoryWarned) {
    HistoryWarned = true;
    emit HistoryFailed(Error, false);
  }
}

bool TStationRun::SaveShift(const QString &Path, QString &Error) const {
  const std::string Text = ShiftText(Units, ShiftFormatOf(Path.toStdString()));
  // QSaveFile writes to a temporary file and replaces Path only in commit(), so a failed or short
  // write leaves an earlier file of that name as it was.
  QSaveFile F(Path);
  if (!F.open(QIODevice::WriteOnly) || F.write(Text.data(), static_cast<qint64>(Text.size())) !=
                                            static_cast<qint64>(Text.size()) || !F.commit()) {
    Error = F.errorString();
    return false;
  }
  return true;
}
