// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The system's requests that the program stop, turned into one Qt signal
// on the event loop of the thread that made the watch, for the code that
// ends an update cleanly. One source file per system:
//   stoprequests_posix.cpp  SIGINT, SIGTERM and SIGHUP (a TSignalWatch)
//   stoprequests_win.cpp    the console's events: Ctrl+C as SIGINT,
//                           Ctrl+Break as SIGBREAK, the console closed,
//                           logoff and shutdown as SIGTERM (a TConsoleWatch)
// While the watch exists these requests no longer end the program by
// themselves.
#pragma once

#include <QObject>

class TStopRequests : public QObject {
  Q_OBJECT

public:
  explicit TStopRequests(QObject *Parent = nullptr);
  ~TStopRequests() override;
  TStopRequests(const TStopRequests &) = delete;
  TStopRequests &operator=(const TStopRequests &) = delete;

  // False when the system's handling could not be set: the requests keep
  // ending the program at once.
  bool Ok() const { return Watching; }

signals:
  // Once per request, as the number of the signal it is, in the order they
  // came.
  void received(int Signal);

private:
  bool Watching = false;
};

// The name of a stop request's signal as the system knows it ("SIGINT",
// "SIGTERM", "SIGHUP"; on Windows "SIGBREAK" for Ctrl+Break in its place);
// "signal" for any other.
const char *StopSignalName(int Signal);
