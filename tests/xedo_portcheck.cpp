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
#include "link.h"
#include "mainstate.h"
#include "qtcomport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

const char *FaultName(TPortFault Fault) {
  switch (Fault) {
  case TPortFault::Other: return "other";
  case TPortFault::NoPermission: return "no-permission";
  case TPortFault::Busy: return "busy";
  case TPortFault::Missing: return "missing";
  case TPortFault::Gone: return "gone";
  case TPortFault::NameNotResolved: return "name-not-resolved";
  case TPortFault::Refused: return "refused";
  case TPortFault::NoNegotiation: return "no-negotiation";
  }
  return "?";
}

void PrintError(const EComError &E) {
  std::cout << "fault " << FaultName(E.Fault()) << "\ncode " << E.ErrorCode() << "\ndetail " << E.Detail()
            << "\nmessage " << E.what() << std::endl;
}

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

class TTimerTicker : public TTicker {
public:
  explicit TTimerTicker(std::function<void()> OnTick) {
    Tmr.setInterval(50);
    Tmr.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Tmr, &QTimer::timeout, std::move(OnTick));
  }
  void Start() override {
    if (!Tmr.isActive())
      Tmr.start();
  }
  void Stop() override { Tmr.stop(); }
  bool Running() const override { return Tmr.isActive(); }

private:
  QTimer Tmr;
};

class TRecordView : public TWizardView {
public:
  explicit TRecordView(const TMainState &State) : State(State) {}
  void RenderStep() override { Steps.push_back(State.Step); }
  void SetProgressMax(int) override {}
  void SetProgressPos(int) override {}
  int SelectedPortItem() const override { return 0; }
  std::string PortItemText(int) const override { return {}; }
  void ShowFailure(const TFailure &F) override {
    Failure = F;
    Shown = true;
  }

  std::vector<std::uint8_t> Steps;
  TFailure Failure;
  bool Shown = false;

private:
  const TMainState &State;
};

int Scan(const std::vector<std::string> &Ports) {
  TMainState State;
  TQtComPort Port;
  TRecordView View(State);
  TLink *LinkPtr = nullptr;
  TTimerTicker Ticker([&] { LinkPtr->DoTmr(); });
  TLink Link(State, FwImage, Port, Ticker, View);
  LinkPtr = &Link;
  Port.OnRxChar = [&] { Link.DoRXD(); };
  State.PortList = Ports;
  State.Step = stConnectPrompt;
  Link.NextStep();

  QElapsedTimer Clock;
  Clock.start();
  while ((State.Step == stConnecting || Ticker.Running()) && Clock.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  Port.Close();
  std::cout << "step " << int(State.Step) << "\nreason " << ReasonName(View.Failure.Reason) << "\nfault "
            << FaultName(View.Failure.Fault) << "\ndetail " << View.Failure.Detail << "\nport " << View.Failure.Port
            << "\nmessage " << View.Failure.SysText << std::endl;
  return View.Shown ? 0 : 1;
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
