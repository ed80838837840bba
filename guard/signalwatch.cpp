// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// TSignalWatch over a non-blocking pipe: the handler writes one byte, the
// signal's number, to the pipe of the watch that owns the signal; the event
// loop reads it.
#include "signalwatch.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// For every signal number, the write end of the pipe its handler writes to,
// plus one (zero: none). Read by the handler, so plain sig_atomic_t values.
volatile std::sig_atomic_t SignalPipe[NSIG];

extern "C" void OnWatchedSignal(int Signal) {
  const int Saved = errno;
  if (Signal > 0 && Signal < NSIG) {
    const int Fd = static_cast<int>(SignalPipe[Signal]) - 1;
    if (Fd >= 0) {
      const unsigned char Byte = static_cast<unsigned char>(Signal);
      // A full pipe drops the byte: a hundred thousand signals are pending.
      [[maybe_unused]] const ssize_t N = ::write(Fd, &Byte, 1);
    }
  }
  errno = Saved;
}

bool MakePipe(int Fds[2]) {
  if (::pipe(Fds) != 0)
    return false;
  for (int I = 0; I < 2; ++I) {
    const int Flags = ::fcntl(Fds[I], F_GETFL);
    if (Flags < 0 || ::fcntl(Fds[I], F_SETFL, Flags | O_NONBLOCK) != 0 || ::fcntl(Fds[I], F_SETFD, FD_CLOEXEC) != 0) {
      ::close(Fds[0]);
      ::close(Fds[1]);
      return false;
    }
  }
  return true;
}

} // namespace

TSignalWatch::TSignalWatch(const QList<int> &Signals, QObject *Parent) : QObject(Parent), Watched(Signals) {
  int Fds[2];
  if (!MakePipe(Fds))
    return;
  ReadFd = Fds[0];
  WriteFd = Fds[1];
  Notifier = new QSocketNotifier(ReadFd, QSocketNotifier::Read, this);
  connect(Notifier, &QSocketNotifier::activated, this, [this] { DoRead(); });

  for (const int Signal : Watched) {
    if (Signal <= 0 || Signal >= NSIG)
      continue;
    TPrevious Old{Signal, {}, static_cast<int>(SignalPipe[Signal])};
    SignalPipe[Signal] = WriteFd + 1;
    struct sigaction Action {};
    Action.sa_handler = OnWatchedSignal;
    sigemptyset(&Action.sa_mask);
    // Interrupted system calls go on where the handler found them.
    Action.sa_flags = SA_RESTART;
    if (::sigaction(Signal, &Action, &Old.Action) != 0) {
      SignalPipe[Signal] = Old.WriteFd;
      continue;
    }
    Previous.push_back(Old);
  }
  Watching = !Previous.empty() || Watched.isEmpty();
}

TSignalWatch::~TSignalWatch() {
  // The handling found is set back first; only then does the pipe go.
  for (auto It = Previous.rbegin(); It != Previous.rend(); ++It) {
    ::sigaction(It->Signal, &It->Action, nullptr);
    SignalPipe[It->Signal] = It->WriteFd;
  }
  delete Notifier;
  if (ReadFd >= 0)
    ::close(ReadFd);
  if (WriteFd >= 0)
    ::close(WriteFd);
}

void TSignalWatch::DoRead() {
  unsigned char Buf[64];
  for (;;) {
    const ssize_t N = ::read(ReadFd, Buf, sizeof Buf);
    if (N <= 0)
      break;
    for (ssize_t I = 0; I < N; ++I)
      emit received(Buf[I]);
  }
}
