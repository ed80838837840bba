// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// One run of xedo-update over its ports: a job per given port (or one scan
// job), all started at once, each with its own link engine and timing on a
// thread of its own; the reporter, the sleep guard and the rules for Ctrl+C
// and termination signals on the main thread, which hears from the engines
// through queued signals. Ends with Done(exit code) once every job has
// ended; every job's thread has ended when the run is destroyed.
#pragma once

#include "fwimage.h"
#include "history.h"
#include "portjob.h"
#include "reporter.h"
#include "sleepguard.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

class TUpdateRun : public QObject {
  Q_OBJECT

public:
  // A second stop signal within this time of the warning stops at once.
  static constexpr qint64 SecondSignalMs = 5000;

  // Ports empty: one job scans ScanList (the wizard's port list).
  TUpdateRun(const TFwImage &Image, std::string Source, const std::vector<std::string> &Ports,
             std::vector<std::string> ScanList, TReporter::TStyle Style, bool Quiet, QObject *Parent = nullptr);
  ~TUpdateRun() override;

  // Every port's end goes to History as a record made from Template (the
  // firmware's title, source, SHA-256 and signature; the rest is filled in
  // per port). Without it (the default) nothing is written. A history that
  // cannot be written is said once on standard error; the update goes on.
  void SetHistory(std::unique_ptr<THistory> NewHistory, THistoryRecord Template);
  // The signature check of the firmware file sent (not called for the
  // built-in firmware); before Start().
  void SetFirmwareSignature(const TSignatureCheck &Check);
  // What that check found: State None with no SigPath for the built-in
  // firmware or a file without signature.
  const TSignatureCheck &FirmwareSignature() const { return Signature; }

  void Start();
  // Ctrl+C, SIGTERM or SIGHUP arrived.
  void OnStopSignal(int Signal);

  // 0 every server updated, 1 a failure while programming, 2 otherwise a
  // port not updated.
  int ExitCode() const;
  const std::vector<std::unique_ptr<TPortJob>> &Jobs() const { return JobList; }

signals:
  void Done(int ExitCode);

private:
  void JobFinished();
  // The job's record appended to the history.
  void Record(const TPortJob &Job);
  void HistoryFailed(const QString &Error);
  // Keeps the computer awake while any job is programming.
  void ProgrammingChanged();

  const TFwImage &Image;
  std::string Source;
  TSignatureCheck Signature;
  std::unique_ptr<TReporter> Reporter; // chosen once, by the style
  std::vector<std::unique_ptr<TPortJob>> JobList;
  QTimer Redraw;
  TSleepGuard Awake;
  QElapsedTimer Warned; // when the last warning about programming ports went out
  bool Ending = false;
  std::unique_ptr<THistory> History;
  THistoryRecord Template;
};
