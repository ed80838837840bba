// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// A small program for the serial layer's tests, run as a child process (often
// as an ordinary user, since the tests run as root and root may open any
// device). It opens or holds a device through the serial layer, or runs the
// link's scan over a list of ports, and prints what happened, one
// "key value" line each, for the test to read:
//
//   xedo-portcheck open PATH            open through TQtComPort, then close
//       -> "opened" | "fault F", "code N", "detail D", "message M"
//   xedo-portcheck hold PATH            open through TQtComPort and keep the
//       port until standard input ends   -> "held" | the fault lines
//   xedo-portcheck hold-excl PATH PROGRAM [ARG...]
//       open the device plainly, make it exclusive (TIOCEXCL) and become
//       PROGRAM with the device still open -> "held" | "failed"
//   xedo-portcheck scan PATH...         scan the ports as the wizard does
//       -> "step S", "reason R", "fault F", "detail D", "port P", "message M"
#include "fwimage.h"
#include "livelink.h"
#include "portcheck_print.h"
#include "qtcomport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

using PortCheck::FaultName;
using PortCheck::PrintError;

int Open(const std::string &Path, bool Hold) {
  TQtComPort Port;
  Port.SetDeviceName(Path);
  try {
    Port.Open();
  } catch (const EComError &E) {
    PrintError(E);
    return 1;
  }
  std::cout << (Hold ? "held" : "opened") << std::endl;
  if (Hold) {
    char C;
    while (::read(STDIN_FILENO, &C, 1) > 0) {
    }
  }
  Port.Close();
  return 0;
}

int HoldExclusive(const std::string &Path, char **Program) {
  const int Fd = ::open(Path.c_str(), O_RDWR | O_NOCTTY); // inherited by PROGRAM
  if (Fd < 0 || ::ioctl(Fd, TIOCEXCL) != 0) {
    std::cout << "failed " << errno << std::endl;
    return 1;
  }
  std::cout << "held" << std::endl;
  ::execvp(Program[0], Program);
  std::cout << "failed " << errno << std::endl;
  return 1;
}

int Scan(const std::vector<std::string> &Ports) {
  auto Owned = std::make_unique<TQtComPort>();
  TQtComPort &Port = *Owned;
  TLiveLink Live(FwImage, std::move(Owned));
  std::vector<TFailure> Shown;
  QObject::connect(&Live, &TLiveLink::Finished, &Live, [&Shown](const TOutcome &Outcome) {
    if (Outcome.Kind != TOutcomeKind::Updated)
      Shown.push_back(Outcome.Failure);
  });
  Live.SetPortList(Ports);
  Live.Start();

  QElapsedTimer Clock;
  Clock.start();
  while ((Live.State().Step == stConnecting || Live.TickerRunning()) && Clock.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  Port.Close();
  const TFailure Failure = Shown.empty() ? TFailure{} : Shown.back();
  std::cout << "step " << int(Live.State().Step) << "\nreason " << ReasonName(Failure.Reason) << "\nfault "
            << FaultName(Failure.Fault) << "\ndetail " << Failure.Detail << "\nport " << Failure.Port
            << "\nmessage " << Failure.SysText << std::endl;
  return Shown.empty() ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication App(argc, argv);
  const std::string Mode = argc > 1 ? argv[1] : "";
  if (argc == 3 && (Mode == "open" || Mode == "hold"))
    return Open(argv[2], Mode == "hold");
  if (argc >= 4 && Mode == "hold-excl")
    return HoldExclusive(argv[2], argv + 3);
  if (argc >= 3 && Mode == "scan")
    return Scan(std::vector<std::string>(argv + 2, argv + argc));
  std::cerr << "usage: xedo-portcheck open|hold PATH | hold-excl PATH PROGRAM [ARG...] | scan PATH...\n";
  return 2;
}
