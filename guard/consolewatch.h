// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Windows' console events (Ctrl+C, Ctrl+Break, the console window being
// closed, the user logging off, the system shutting down) turned into a Qt
// signal that arrives on the event loop of the thread that made the watch,
// the Windows counterpart of TSignalWatch. The system calls its handler on a
// thread of its own; the handler only posts the event to the watch.
//
// Each event comes as the number of the signal a POSIX program would get for
// it, so that the code that handles stop requests is the same on both:
// SIGINT for Ctrl+C, SIGBREAK for Ctrl+Break, SIGTERM for the console closed,
// logoff and shutdown. For those three the system ends the program as soon
// as the handler returns, so the handler waits until the program ends by
// itself (the system's own limit, a few seconds, still applies).
//
// While a watch exists the events no longer end the program by themselves.
// Several watches may exist; an event goes to the newest one.
#pragma once

#include <QObject>

class TConsoleWatch : public QObject {
  Q_OBJECT

public:
  explicit TConsoleWatch(QObject *Parent = nullptr);
  ~TConsoleWatch() override;
  TConsoleWatch(const TConsoleWatch &) = delete;
  TConsoleWatch &operator=(const TConsoleWatch &) = delete;

  // False when the handler could not be set: the events keep ending the
  // program at once.
  bool Ok() const { return Watching; }

  // The signal number an event is delivered as; 0 for an event not watched.
  static int SignalOf(unsigned long ConsoleEvent);

signals:
  // Once per event, in the order they came.
  void received(int Signal);

private:
  bool Watching = false;
};
