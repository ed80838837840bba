// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// A pseudo-terminal for the serial layer's tests: the test holds the master
// side and plays the server; the port under test opens the slave path.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

// Opens a new pseudo-terminal's master side, non-blocking and raw (no echo,
// no line editing: bytes pass as they are), and gives its slave's path.
// -1 when none can be had.
inline int OpenRawMaster(std::string &SlavePath) {
  const int Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (Master < 0)
    return -1;
  if (::grantpt(Master) != 0 || ::unlockpt(Master) != 0) {
    ::close(Master);
    return -1;
  }
  SlavePath = ::ptsname(Master);
  termios T{};
  ::tcgetattr(Master, &T);
  ::cfmakeraw(&T);
  ::tcsetattr(Master, TCSANOW, &T);
  return Master;
}

class TPty {
public:
  TPty() {
    Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0)
      throw std::runtime_error("no pseudo-terminal");
    SlavePath = ::ptsname(Master);
  }
  ~TPty() { CloseMaster(); }
  TPty(const TPty &) = delete;
  TPty &operator=(const TPty &) = delete;

  const std::string &Path() const { return SlavePath; }

  void Write(const std::string &Bytes) {
    if (::write(Master, Bytes.data(), Bytes.size()) != static_cast<ssize_t>(Bytes.size()))
      throw std::runtime_error("write to the pty master failed");
  }

  // What the port under test has sent: reads until Count bytes have come,
  // running the event loop meanwhile (Qt sends from it), or until a generous
  // deadline has passed.
  std::string Read(std::size_t Count, int LimitMs = 5000) {
    std::string Got;
    QElapsedTimer Clock;
    Clock.start();
    while (Got.size() < Count && Clock.elapsed() < LimitMs) {
      QCoreApplication::processEvents();
      char Buf[256];
      const ssize_t N = ::read(Master, Buf, sizeof Buf);
      if (N > 0)
        Got.append(Buf, static_cast<std::size_t>(N));
      else
        QTest::qWait(1);
    }
    return Got;
  }

  // The settings of the slave side (a master reports its slave's).
  termios Settings() const {
    termios T{};
    ::tcgetattr(Master, &T);
    return T;
  }

  void CloseMaster() {
    if (Master >= 0)
      ::close(Master);
    Master = -1;
  }

private:
  int Master = -1;
  std::string SlavePath;
};

// Runs the event loop until Done() holds or a generous limit has passed;
// returns Done() so that the caller asserts on the outcome, not on time.
template <typename TDone> bool WaitUntil(TDone Done, int LimitMs = 5000) {
  QElapsedTimer Clock;
  Clock.start();
  while (!Done() && Clock.elapsed() < LimitMs)
    QTest::qWait(2);
  return Done();
}
