// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The stop requests on POSIX systems: SIGINT, SIGTERM and SIGHUP.
#include "stoprequests.h"

#include "signalwatch.h"

#include <csignal>

TStopRequests::TStopRequests(QObject *Parent) : QObject(Parent) {
  auto *Watch = new TSignalWatch({SIGINT, SIGTERM, SIGHUP}, this);
  connect(Watch, &TSignalWatch::received, this, &TStopRequests::received);
  Watching = Watch->Ok();
}

TStopRequests::~TStopRequests() = default;

const char *StopSignalName(int Signal) {
  switch (Signal) {
  case SIGINT: return "SIGINT";
  case SIGTERM: return "SIGTERM";
  case SIGHUP: return "SIGHUP";
  default: return "signal";
  }
}
