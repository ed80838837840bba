// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// A child program of the history tests: appends records to one history file
// as fast as it can, as many programs writing at once would.
//   xedo-histwriter FILE MAX-RECORDS COUNT TAG
// Each record's port is "TAG-N" (N = 0..COUNT-1). Exit 0 when every append
// succeeded, 1 otherwise (the error on standard error).
#include "fwimage.h"
#include "history.h"
#include "imagehash.h"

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
  THistoryRecord R = NewHistoryRecord("xedo-histwriter");
  R.Firmware = ImageTitle(FwImage);
  R.Source = "built-in";
  R.ImageSha256 = ImageSha256(FwImage);
  R.Outcome = "updated";
  R.Reason = "none";
  for (int I = 0; I < Count; ++I) {
    R.Time = HistoryTimeText(QDateTime::currentMSecsSinceEpoch());
    R.Port = (A[4] + QLatin1Char('-') + QString::number(I)).toStdString();
    QString Error;
    if (!History.Append(R, Error)) {
      std::fprintf(stderr, "xedo-histwriter: %s\n", qPrintable(Error));
      return 1;
    }
  }
  return 0;
}
