// The self-pipe behind TStopSignals.
#include "stopsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler gets no object to work on, so the pipe is shared at file scope; both ends are -1
// while none is open.
int PipeFds[2] = {-1, -1};
constexpr int Watched[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction Previous[3];

void OnSignal(int Signal) {
  // write() may change errno under the code that the signal interrupted, so it is put back at the
  // end.
  const int Saved = errno;
  const unsigned char B = static_cast<unsigned char>(Signal);
  // A full pipe already holds a signal to act on; nothing more is needed.
  [[maybe_unused]] const ssize_t N = ::write(PipeFds[1], &B, 1);
  errno = Saved;
}

} // namespace

TStopSignals::TStopSignals(QObject *Parent) : QObject(Parent) {
  if (::pipe2(PipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  Notifier = new QSocketNotifier(PipeFds[0], QSocketNotifier::Read, this);
  connect(Notifier, &QSocketNotifier::activated, this, [this] { Drain(); });
  struct sigaction Sa {};
  Sa.sa_handler = OnSignal;
  sigemptyset(&Sa.sa_mask);
  Sa.sa_flags = SA_RESTART;
  for (int I = 0; I < 3; ++I)
    ::sigaction(Watched[I], &Sa, &Previous[I]);
}

TStopSignals::~TStopSignals() {
  if (!Notifier)
    return;
  // The old handlers return before the pipe closes, so that OnSignal cannot write to a closed
  // descriptor.
  for (int I = 0; I < 3; ++I)
    ::sigaction(Watched[I], &Previous[I], nullptr);
  delete Notifier;
  Notifier = nullptr;
  ::close(PipeFds[0]);
  ::close(PipeFds[1]);
  PipeFds[0] = PipeFds[1] = -1;
}

void TStopSignals::Drain() {
  unsigned char Buf[16];
  ssize_t N;
  // The read end is non-blocking, so the loop ends once the pipe is empty.
  while ((N = ::read(PipeFds[0], Buf, sizeof Buf)) > 0)
    for (ssize_t I = 0; I < N; ++I)
      emit Arrived(Buf[I]);
}
