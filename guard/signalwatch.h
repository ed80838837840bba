// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// POSIX signals (SIGINT, SIGTERM, SIGHUP, ...) turned into a Qt signal that
// arrives on the event loop of the thread that made the watch, where any
// code may run. The signal handler itself only writes the signal's number
// into a pipe, which is all a handler may safely do; a socket notifier on
// the pipe's other end reads it back and emits received().
//
// While a watch exists the signals it names no longer end the program by
// themselves. Several watches may exist; a signal goes to the newest watch
// that names it. Destroy watches in the reverse order of their making: each
// gives its signals back to the handling it found.
#pragma once

#include <QList>
#include <QObject>

#include <csignal>
#include <vector>

class QSocketNotifier;

class TSignalWatch : public QObject {
  Q_OBJECT

public:
  explicit TSignalWatch(const QList<int> &Signals, QObject *Parent = nullptr);
  ~TSignalWatch() override;
  TSignalWatch(const TSignalWatch &) = delete;
  TSignalWatch &operator=(const TSignalWatch &) = delete;

  // False when the pipe could not be made or a handler could not be set:
  // then the signals keep the handling they had.
  bool Ok() const { return Watching; }
  const QList<int> &Signals() const { return Watched; }

signals:
  // Once per signal delivered, in the order they came.
  void received(int Signal);

private:
  void DoRead();

  struct TPrevious {
    int Signal;
    struct sigaction Action;
    int WriteFd; // what the handler wrote to for this signal before
  };

  QList<int> Watched;
  std::vector<TPrevious> Previous;
  int ReadFd = -1;
  int WriteFd = -1;
  QSocketNotifier *Notifier = nullptr;
  bool Watching = false;
};
