// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// A child program of the history tests: appends records to one history file
// as fast as it can, as many programs writing at once would.
//   xedo-histwriter FILE MAX-RECORDS COUNT TAG
// Each record's port is "TAG-N" (N = 0..COUNT-1). Exit 0 when every append
// succeeded, 1 otherwise (the error on standard error).
#include "history.h"

#include <QCoreApplication>

#include <cstdio>

int main(int Argc, char **Argv) {
  QCoreApplication App(Argc, Argv);
  const QStringList A = App.arguments();
  if (A.size() != 5) {
    std::fputs("usage: xedo-histwriter FILE MAX-RECORDS COUNT TAG\n", stderr);
    return 2;
  }
  THistory History(A[1], A[2].toInt());
  const int Count = A[3].toInt();
  THistoryRecord R = NewHistoryRecord(QStringLiteral("xedo-histwriter"));
  R.Firmware = QString::fromStdString(ImageTitle(FwImage));
  R.Source = QStringLiteral("built-in");
  R.ImageSha256 = ImageSha256(FwImage);
  R.Outcome = QStringLiteral("updated");
  R.Reason = QStringLiteral("none");
  for (int I = 0; I < Count; ++I) {
    R.Time = QDateTime::currentDateTimeUtc();
    R.Port = A[4] + QLatin1Char('-') + QString::number(I);
    QString Error;
    if (!History.Append(R, Error)) {
      std::fprintf(stderr, "xedo-histwriter: %s\n", qPrintable(Error));
      return 1;
    }
  }
  return 0;
}
