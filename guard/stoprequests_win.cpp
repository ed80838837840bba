// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The stop requests on Windows: the console's events.
#include "stoprequests.h"

#include "consolewatch.h"

#include <csignal>

TStopRequests::TStopRequests(QObject *Parent) : QObject(Parent) {
  auto *Watch = new TConsoleWatch(this);
  connect(Watch, &TConsoleWatch::received, this, &TStopRequests::received);
  Watching = Watch->Ok();
}

TStopRequests::~TStopRequests() = default;

const char *StopSignalName(int Signal) {
  switch (Signal) {
  case SIGINT: return "SIGINT";
  case SIGTERM: return "SIGTERM";
  case SIGBREAK: return "SIGBREAK"; // Ctrl+Break
  default: return "signal";
  }
}
