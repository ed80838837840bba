// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Modem-control lines for a pseudo-terminal, loaded with LD_PRELOAD into a
// serial device server (ser2net) by the network tests, and into QEMU by the
// virtual machine's tests, where the guest's serial ports are joined to
// pseudo-terminals.
//
// A pseudo-terminal has no DTR or RTS: the kernel refuses TIOCMGET, TIOCMSET,
// TIOCMBIS and TIOCMBIC on it, so the server never confirms a line change
// and cannot report one. This library answers those requests for
// pseudo-terminals from a kept state (one per descriptor), as a real port
// would, and writes every change of DTR or RTS to the file named by
// XEDO_LINES_LOG, one line each:
//
//     <CLOCK_MONOTONIC nanoseconds> <DTR|RTS> <0|1>
//
// and every flush of a pseudo-terminal's buffers (which is how the server
// carries out a purge) as "<nanoseconds> FLUSH <queue>" (0 input, 1 output,
// 2 both), so that a test can read the reset sequence the host drives. Requests on
// anything but a pseudo-terminal go to the system unchanged.
//
// With XEDO_LINES_SOCKETS naming a folder, every change of the lines of
// pseudo-terminal N (/dev/pts/N) is also sent, as one datagram, to the Unix
// socket pts<N> in that folder, where the server on the other side of that
// pseudo-terminal (xedo-sim --modem-lines) learns of it:
//
//     <CLOCK_MONOTONIC nanoseconds> DTR=<0|1> RTS=<0|1>
//
// with both lines as they are after the change. Nothing waits for it: with
// nobody at the socket the report is lost.
#include <dlfcn.h>

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

using TIoctl = int (*)(int, unsigned long, ...);
using TClose = int (*)(int);

TClose RealClose() {
  static TClose Fn = reinterpret_cast<TClose>(dlsym(RTLD_NEXT, "close"));
  return Fn;
}

constexpr int MaxFds = 1024;
int Lines[MaxFds];  // TIOCM_* bits per descriptor
bool Known[MaxFds]; // true once a descriptor has a kept state
pthread_mutex_t Lock = PTHREAD_MUTEX_INITIALIZER;

bool IsPty(int Fd) {
  struct stat St;
  if (fstat(Fd, &St) != 0 || !S_ISCHR(St.st_mode))
    return false;
  return major(St.st_rdev) >= 136 && major(St.st_rdev) <= 143;
}

long long NowNs() {
  struct timespec T;
  clock_gettime(CLOCK_MONOTONIC, &T);
  return static_cast<long long>(T.tv_sec) * 1000000000LL + T.tv_nsec;
}

void Record(const char *Line, int On) {
  const char *Path = getenv("XEDO_LINES_LOG");
  if (!Path || !*Path)
    return;
  char Buf[96];
  const int N = snprintf(Buf, sizeof Buf, "%lld %s %d\n", NowNs(), Line, On);
  const int Fd = open(Path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (Fd < 0)
    return;
  if (write(Fd, Buf, static_cast<size_t>(N)) != N) {
    // a lost line shows in the test
  }
  RealClose()(Fd);
}

// Sends the lines of the pseudo-terminal Fd to its server's socket.
void Report(int Fd, int Bits) {
  const char *Dir = getenv("XEDO_LINES_SOCKETS");
  struct stat St;
  if (!Dir || !*Dir || fstat(Fd, &St) != 0)
    return;
  sockaddr_un Addr{};
  Addr.sun_family = AF_UNIX;
  const unsigned Number = (major(St.st_rdev) - 136) * 256 + minor(St.st_rdev);
  const int Len = snprintf(Addr.sun_path, sizeof Addr.sun_path, "%s/pts%u", Dir, Number);
  if (Len < 0 || static_cast<size_t>(Len) >= sizeof Addr.sun_path)
    return;
  static int Sock = -1; // under Lock
  if (Sock < 0)
    Sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (Sock < 0)
    return;
  char Buf[64];
  const int N = snprintf(Buf, sizeof Buf, "%lld DTR=%d RTS=%d", NowNs(), (Bits & TIOCM_DTR) ? 1 : 0,
                         (Bits & TIOCM_RTS) ? 1 : 0);
  // A server that is not there, or does not keep up, loses the report.
  if (sendto(Sock, Buf, static_cast<size_t>(N), MSG_DONTWAIT | MSG_NOSIGNAL,
             reinterpret_cast<const sockaddr *>(&Addr), sizeof Addr) < 0 &&
      (errno == EBADF || errno == ENOTSOCK))
    Sock = -1; // the program closed it: a new one next time
}

// Sets the kept lines of Fd to New and records what changed.
void Change(int Fd, int New) {
  const int Old = Lines[Fd];
  Lines[Fd] = New;
  if ((Old ^ New) & TIOCM_DTR)
    Record("DTR", (New & TIOCM_DTR) ? 1 : 0);
  if ((Old ^ New) & TIOCM_RTS)
    Record("RTS", (New & TIOCM_RTS) ? 1 : 0);
  if ((Old ^ New) & (TIOCM_DTR | TIOCM_RTS))
    Report(Fd, New);
}

} // namespace

extern "C" int ioctl(int Fd, unsigned long Request, ...) noexcept {
  static const TIoctl Real = reinterpret_cast<TIoctl>(dlsym(RTLD_NEXT, "ioctl"));
  va_list Args;
  va_start(Args, Request);
  void *Arg = va_arg(Args, void *);
  va_end(Args);

  if (Request == TCFLSH && Fd >= 0 && IsPty(Fd))
    Record("FLUSH", static_cast<int>(reinterpret_cast<long>(Arg)));
  const int Modem = Request == TIOCMGET || Request == TIOCMSET || Request == TIOCMBIS || Request == TIOCMBIC;
  if (!Modem || Fd < 0 || Fd >= MaxFds || !IsPty(Fd))
    return Real(Fd, Request, Arg);
  if (!Arg) {
    errno = EFAULT;
    return -1;
  }
  pthread_mutex_lock(&Lock);
  if (!Known[Fd]) {
    // A freshly opened port: no line driven. Carrier, DSR and CTS are on,
    // as from a server that is switched on.
    Known[Fd] = true;
    Lines[Fd] = TIOCM_CAR | TIOCM_DSR | TIOCM_CTS;
  }
  int *Bits = static_cast<int *>(Arg);
  const int Driven = TIOCM_DTR | TIOCM_RTS;
  if (Request == TIOCMGET)
    *Bits = Lines[Fd];
  else if (Request == TIOCMSET)
    Change(Fd, (Lines[Fd] & ~Driven) | (*Bits & Driven));
  else if (Request == TIOCMBIS)
    Change(Fd, Lines[Fd] | (*Bits & Driven));
  else
    Change(Fd, Lines[Fd] & ~(*Bits & Driven));
  pthread_mutex_unlock(&Lock);
  return 0;
}

extern "C" int tcflush(int Fd, int Queue) noexcept {
  using TFlush = int (*)(int, int);
  static const TFlush Real = reinterpret_cast<TFlush>(dlsym(RTLD_NEXT, "tcflush"));
  if (Fd >= 0 && IsPty(Fd))
    Record("FLUSH", Queue);
  return Real(Fd, Queue);
}

// A descriptor number used again is a new port.
extern "C" int close(int Fd) {
  if (Fd >= 0 && Fd < MaxFds) {
    pthread_mutex_lock(&Lock);
    Known[Fd] = false;
    pthread_mutex_unlock(&Lock);
  }
  return RealClose()(Fd);
}
