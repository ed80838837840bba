// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Whole updates through the product's own path, timed against a plain POSIX
// loop and against the wire:
//
//   ours    the real window (TMain, offscreen) with its real 50 ms ticker and
//           the real serial layer (TQtComPort) on the pseudo-terminal of an
//           unpaced xedo-sim; every byte written and every answer read is
//           timestamped
//   plain   a fresh unpaced xedo-sim driven by a write/poll/read loop that
//           replays the host bytes of "ours" in lockstep: one byte, wait for
//           its answer, the next
//   paced   "ours" again against xedo-sim answering at the speed of a
//           9600 baud 8N2 line, compared with the wire floor plus the waits
//           the protocol itself makes; the time beyond them is split into
//           the host's turnarounds and the lateness of the answers, and the
//           plain loop is run against the paced server too, as a control
//   memory  peak resident memory (VmHWM) of this process, which is the
//           wizard and its window, after the first update
//
// Timestamps of "ours", all on the GUI thread:
//   arrival   the pseudo-terminal's read notifier is activated (the event
//             loop's poll has seen the answer): the moment the plain loop's
//             poll returns
//   notify    the port's OnRxChar fires (the product's receive handler starts)
//   call      WriteByte is called with the next byte
//   issued    the byte's write to the system begins: the serial layer hands
//             the byte to the system inside WriteByte, so this is the moment
//             WriteByte is called (should a byte ever wait in Qt's buffer
//             for the write notifier instead, the start of that activation)
// In the plain loop, call and issued are both the moment write() is called.
// Moments after a write returns are not used: on this kind of machine the
// writer is often preempted on its way back from the write by the server it
// has just woken, which would bill the server's work to the host.
//
// Options: see Usage below. scripts/bench.sh builds and runs it.
#include "application.h"
#include "mainstate.h"
#include "prgXEDO.h"
#include "protocol.h"
#include "qtcomport.h"
#include "simprocess.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using TNs = std::int64_t;

TNs NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ------------------------------------------------------------ figures

struct TStats {
  std::size_t Count = 0;
  double MedianUs = 0, P99Us = 0, MeanUs = 0, MaxUs = 0;
};

TStats StatsOf(std::vector<TNs> V) {
  TStats S;
  S.Count = V.size();
  if (V.empty())
    return S;
  std::sort(V.begin(), V.end());
  auto At = [&](double Q) {
    const std::size_t I = std::min(V.size() - 1, static_cast<std::size_t>(Q * static_cast<double>(V.size())));
    return static_cast<double>(V[I]) / 1000.0;
  };
  S.MedianUs = At(0.5);
  S.P99Us = At(0.99);
  S.MaxUs = static_cast<double>(V.back()) / 1000.0;
  double Sum = 0;
  for (TNs X : V)
    Sum += static_cast<double>(X);
  S.MeanUs = Sum / static_cast<double>(V.size()) / 1000.0;
  return S;
}

void PrintStats(const char *Name, const TStats &S) {
  std::printf("  %-44s n=%-6zu median %8.1f us   p99 %8.1f us   mean %8.1f us   max %9.1f us\n", Name, S.Count,
              S.MedianUs, S.P99Us, S.MeanUs, S.MaxUs);
}

// Peak and current resident memory of this process, in kB.
struct TMemory {
  long HwmKb = -1, RssKb = -1;
};

TMemory ReadMemory() {
  TMemory M;
  std::ifstream In("/proc/self/status");
  std::string Line;
  while (std::getline(In, Line)) {
    if (Line.rfind("VmHWM:", 0) == 0)
      M.HwmKb = std::strtol(Line.c_str() + 6, nullptr, 10);
    else if (Line.rfind("VmRSS:", 0) == 0)
      M.RssKb = std::strtol(Line.c_str() + 6, nullptr, 10);
  }
  return M;
}

// ------------------------------------------------------------ xedo-sim

// The simulated server as a child process on a new pseudo-terminal; it ends
// by itself after the update, or is told to 2 s after the run.
// SlackNs: the timer slack the server runs with (0: the system's default,
// 50 us on Linux, by which every paced answer would come late).
class TSim {
public:
  TSim(const std::string &Program, const std::vector<std::string> &Args, long SlackNs) {
    TSimProcess::TOptions Opt;
    Opt.Program = Program;
    Opt.TimerSlackNs = SlackNs;
    if (!Proc.Start(Args, Opt))
      throw std::runtime_error(Proc.Error());
    Path = Proc.Path();
  }
  ~TSim() { Proc.Stop(2000); }

  std::string Path;

private:
  TSimProcess Proc;
};

// ------------------------------------------------------------ ours

// One byte the host wrote, with what came back before the next one.
struct TTrip {
  std::uint8_t Byte = 0;
  TNs Call = 0;          // WriteByte called
  TNs Sent = -1;         // its write to the system issued
  TNs Arrival = -1;      // the answer before this byte: read notifier activated
  TNs Notify = -1;       // the answer before this byte: OnRxChar fired
  std::string Answer;    // bytes read after this byte, before the next one
};

// The real port with timestamps around it; the window talks through it
// exactly as it talks through the bare port.
class TTimedPort : public TComPort {
public:
  explicit TTimedPort(bool FlushEach) : Inner(std::make_unique<TQtComPort>()), FlushEach(FlushEach) {
    Inner->SetOnRxChar([this] {
      if (Notify < 0)
        Notify = NowNs();
      RaiseRxChar();
    });
    Trips.reserve(30000);
  }

  void SetDeviceName(const std::string &Name) override { Inner->SetDeviceName(Name); }
  void SetDTR(bool Active) override { Inner->SetDTR(Active); }
  void SetRTS(bool Active) override { Inner->SetRTS(Active); }
  void Open() override {
    Inner->Open();
    OpenAt = NowNs();
  }
  void Close() override {
    if (Inner->IsOpen())
      CloseAt = NowNs();
    Inner->Close();
  }
  bool IsOpen() const override { return Inner->IsOpen(); }
  void PurgeInput() override { Inner->PurgeInput(); }
  std::string ReadAll() override {
    std::string Data = Inner->ReadAll();
    if (!Data.empty()) {
      Answered = true;
      if (!Trips.empty())
        Trips.back().Answer += Data;
    }
    return Data;
  }
  void WriteByte(std::uint8_t B) override {
    TTrip T;
    T.Byte = B;
    T.Call = NowNs();
    if (Answered) {
      T.Arrival = Arrival;
      T.Notify = Notify;
    }
    Trips.push_back(std::move(T));
    Answered = false;
    Arrival = Notify = -1;
    Inner->WriteByte(B);
    // The serial layer hands the byte to the system inside WriteByte; only a
    // byte left in Qt's buffer waits for the write notifier.
    if (QSerialPort *P = Inner->Device(); P && P->bytesToWrite() == 0)
      Trips.back().Sent = Trips.back().Call;
    if (FlushEach) {
      Trips.back().Sent = NowNs();
      if (QSerialPort *P = Inner->Device())
        P->flush();
    }
  }

  // From the event loop: the read or the write notifier of the port is
  // about to run.
  void ReadActivated(TNs At) {
    if (Arrival < 0)
      Arrival = At;
  }
  void WriteActivated(TNs At) {
    if (!Trips.empty() && Trips.back().Sent < 0)
      Trips.back().Sent = At;
  }

  std::vector<TTrip> Trips;
  TNs OpenAt = -1, CloseAt = -1;

private:
  std::unique_ptr<TQtComPort> Inner;
  bool FlushEach;
  bool Answered = false;
  TNs Arrival = -1, Notify = -1;
};

// The application object; it sees every socket-notifier activation, which
// is where the serial port's reads and buffered writes happen.
class TBenchApp : public QApplication {
public:
  using QApplication::QApplication;
  TTimedPort *Port = nullptr;

  bool notify(QObject *Receiver, QEvent *Event) override {
    if (Event->type() != QEvent::SockAct || !Port)
      return QApplication::notify(Receiver, Event);
    if (auto *N = qobject_cast<QSocketNotifier *>(Receiver)) {
      if (N->type() == QSocketNotifier::Read)
        Port->ReadActivated(NowNs());
      else if (N->type() == QSocketNotifier::Write)
        Port->WriteActivated(NowNs());
    }
    return QApplication::notify(Receiver, Event);
  }
};

struct TRun {
  std::vector<TTrip> Trips;
  std::uint8_t Step = 0;
  TNs Start = 0;       // Next pressed on the connection prompt
  TNs OpenAt = 0;      // port opened
  TNs CloseAt = 0;     // port closed by the finish tick
  TNs ShownAt = 0;     // the loop saw the result
  TMemory Before, After;
};

const char *StepName(std::uint8_t Step) {
  switch (Step) {
  case stError: return "error";
  case stConnectPrompt: return "connect prompt";
  case stConnecting: return "connecting";
  case stProgramming: return "programming";
  case stSuccess: return "success";
  case stClosing: return "closing";
  case stNotFound: return "not found";
  default: return "?";
  }
}

// One whole update in the real window against the server at Device.
TRun RunOurs(TBenchApp &App, const std::string &Device, bool FlushEach, int LimitS) {
  auto Owned = std::make_unique<TTimedPort>(FlushEach);
  TTimedPort &Port = *Owned;
  TMain Main(std::move(Owned), PortNamesOnly([Device] { return std::vector<std::string>{Device}; }));
  Main.setObjectName(QStringLiteral("Main"));
  App.Port = &Port;
  Main.show();
  Main.activateWindow();

  // Start-up fills the language page on the first passes of the loop.
  bool StartedUp = false;
  QObject::connect(&Main, &TMain::LanguagePageShown, [&StartedUp] { StartedUp = true; });
  for (int I = 0; I < 500 && !StartedUp; ++I)
    App.processEvents(QEventLoop::AllEvents, 10);
  if (!StartedUp)
    throw std::runtime_error("the window did not start up");
  auto *NextBut = Main.findChild<QPushButton *>(QStringLiteral("NextBut"));
  if (!NextBut)
    throw std::runtime_error("the window has no NextBut");

  TRun R;
  R.Before = ReadMemory();
  NextBut->click(); // language page -> connection prompt
  App.processEvents();

  // The outcome is shown once the port is closed and the timer stopped.
  QEventLoop Loop;
  QObject::connect(&Main, &TMain::OutcomeShown, &Loop, [&Loop] { Loop.quit(); });
  QTimer::singleShot(LimitS * 1000, &Loop, [&] { Loop.quit(); });

  R.Start = NowNs();
  NextBut->click(); // connection prompt -> connecting: the update starts
  Loop.exec();
  R.ShownAt = NowNs();
  R.After = ReadMemory();

  R.Step = Main.State().Step;
  R.Trips = std::move(Port.Trips);
  R.OpenAt = Port.OpenAt;
  R.CloseAt = Port.CloseAt;
  App.Port = nullptr;
  return R;
}

// ------------------------------------------------------------ plain

struct TPlainRun {
  std::vector<TNs> TurnCall, RoundTrip; // per byte that followed an answer
  std::vector<TNs> ServerSide;          // write called -> its answer arrived
  TNs Total = 0;
  TNs FirstToLast = 0; // first write called -> last answer arrived
  std::size_t Mismatches = 0;
  std::string Error;
};

// Replays the host bytes of Trips in lockstep on Device: each byte, then
// (when it had one) its answer, read whole, then the next.
TPlainRun RunPlain(const std::string &Device, const std::vector<TTrip> &Trips, std::size_t From) {
  TPlainRun R;
  const int Fd = ::open(Device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (Fd < 0) {
    R.Error = "cannot open " + Device + ": " + std::strerror(errno);
    return R;
  }
  termios Tio{};
  ::tcgetattr(Fd, &Tio);
  ::cfmakeraw(&Tio);
  ::cfsetspeed(&Tio, B9600);
  Tio.c_cflag |= CSTOPB | CLOCAL | CREAD;
  ::tcsetattr(Fd, TCSANOW, &Tio);
  ::tcflush(Fd, TCIFLUSH);

  const TNs Begin = NowNs();
  TNs Arrival = -1, PrevCall = -1, FirstCall = -1, LastArrival = -1;
  for (std::size_t I = 0; I < Trips.size(); ++I) {
    const std::uint8_t B = Trips[I].Byte;
    const TNs Call = NowNs();
    if (I >= From && Arrival >= 0) {
      R.TurnCall.push_back(Call - Arrival);
      R.RoundTrip.push_back(Call - PrevCall);
    }
    PrevCall = Call;
    if (FirstCall < 0)
      FirstCall = Call;
    if (::write(Fd, &B, 1) != 1) {
      R.Error = std::string("write failed: ") + std::strerror(errno);
      break;
    }
    Arrival = -1;
    // The answer, as long as it was in the recorded run; silence is not
    // waited for.
    const std::string &Want = Trips[I].Answer;
    std::string Got;
    while (Got.size() < Want.size()) {
      pollfd P{Fd, POLLIN, 0};
      const int N = ::poll(&P, 1, 2000);
      const TNs Seen = NowNs();
      if (N <= 0) {
        R.Error = "no answer to byte " + std::to_string(I);
        break;
      }
      char Buf[256];
      const ssize_t Got1 = ::read(Fd, Buf, sizeof Buf);
      if (Got1 > 0) {
        Got.append(Buf, static_cast<std::size_t>(Got1));
        Arrival = Seen;
      }
    }
    if (!R.Error.empty())
      break;
    if (Got != Want)
      ++R.Mismatches;
    if (Arrival >= 0) {
      LastArrival = Arrival;
      if (I >= From)
        R.ServerSide.push_back(Arrival - Call);
    }
  }
  R.Total = NowNs() - Begin;
  R.FirstToLast = LastArrival - FirstCall;
  ::close(Fd);
  return R;
}

// ------------------------------------------------------------ report

struct TOursFigures {
  std::size_t Bytes = 0, Answered = 0, First = 0, CommandTrips = 0, Handshake = 0;
  std::vector<TNs> TurnCall, TurnSent, NotifyToCall, RoundTrip; // command exchange
  // Turnaround to the byte sent, split: the first byte of each command (the
  // engine has just applied the queue markers and moved the progress bar)
  // and every other byte.
  std::vector<TNs> TurnSentBetween, TurnSentWithin;
  // From a byte's write issued to its answer's arrival: the line, the
  // server and the pseudo-terminal.
  std::vector<TNs> ServerSide;
  double TotalS = 0, FirstToLastS = 0;
  std::vector<TNs> Silences; // the waits: from a byte left unanswered to the next byte
};

TOursFigures Figures(const TRun &R) {
  TOursFigures F;
  F.Bytes = R.Trips.size();
  // The command exchange starts with the byte after "@".
  std::size_t At = 0;
  while (At < R.Trips.size() && R.Trips[At].Byte != pbStart)
    ++At;
  F.First = At + 1;
  // Which bytes start a command: walk the commands, their checksum bytes and
  // the requests of their data replies.
  std::vector<bool> Starts(R.Trips.size(), false);
  for (std::size_t Pos = F.First; Pos < R.Trips.size();) {
    Starts[Pos] = true;
    const std::size_t Sum = Pos + (R.Trips[Pos].Byte & cmdLenMask) + 1;
    if (Sum >= R.Trips.size() || R.Trips[Sum].Answer.empty())
      break;
    const std::uint8_t Status = static_cast<std::uint8_t>(R.Trips[Sum].Answer[0]);
    Pos = Sum + 1 + (Status > pbStatusPlain ? Status - pbStatusPlain + 1u : 0u);
  }
  for (std::size_t I = 0; I < R.Trips.size(); ++I) {
    const TTrip &T = R.Trips[I];
    if (!T.Answer.empty())
      ++F.Answered;
    if (I >= F.First && !T.Answer.empty())
      ++F.CommandTrips;
    if (I > 0 && R.Trips[I - 1].Answer.empty())
      F.Silences.push_back(T.Call - R.Trips[I - 1].Call);
    if (I >= F.First && T.Arrival >= 0) {
      F.TurnCall.push_back(T.Call - T.Arrival);
      if (T.Sent >= 0) {
        F.TurnSent.push_back(T.Sent - T.Arrival);
        (Starts[I] ? F.TurnSentBetween : F.TurnSentWithin).push_back(T.Sent - T.Arrival);
      }
      if (T.Notify >= 0)
        F.NotifyToCall.push_back(T.Call - T.Notify);
      if (T.Sent >= 0 && R.Trips[I - 1].Sent >= 0)
        F.RoundTrip.push_back(T.Sent - R.Trips[I - 1].Sent);
      if (R.Trips[I - 1].Sent >= 0 && I - 1 >= F.First)
        F.ServerSide.push_back(T.Arrival - R.Trips[I - 1].Sent);
    }
  }
  F.Handshake = F.Answered - F.CommandTrips;
  F.TotalS = static_cast<double>(R.CloseAt - R.Start) / 1e9;
  if (!R.Trips.empty())
    F.FirstToLastS = static_cast<double>(R.Trips.back().Call - R.Trips.front().Call) / 1e9;
  return F;
}

void PrintRun(const char *Title, const TRun &R, const TOursFigures &F) {
  std::printf("%s\n", Title);
  std::printf("  result: %s; %zu bytes written, %zu answered (%zu in the command exchange, %zu before it)\n",
              StepName(R.Step), F.Bytes, F.Answered, F.CommandTrips, F.Handshake);
  std::printf("  total %.3f s (Next pressed to port closed by the finish tick); first byte to last byte %.3f s\n",
              F.TotalS, F.FirstToLastS);
  if (!R.Trips.empty())
    std::printf("  Next -> port open %.1f ms; port open -> first byte %.1f ms; last byte -> port closed %.1f ms\n",
                static_cast<double>(R.OpenAt - R.Start) / 1e6, static_cast<double>(R.Trips.front().Call - R.OpenAt) / 1e6,
                static_cast<double>(R.CloseAt - R.Trips.back().Call) / 1e6);
}

const char *Verdict(bool Met) { return Met ? "met" : "MISSED"; }

const char Usage[] =
    "usage: xedo_bench_link [--sim PROGRAM] [--runs N] [--no-paced] [--flush] [--turnaround-us N] [--sim-slack-ns N]\n"
    "  --runs N           unpaced runs, each beside a plain run (default 3); the median counts\n"
    "  --no-paced         leave out the paced update (about a minute)\n"
    "  --flush            flush the Qt port after every byte written (what that would change)\n"
    "  --turnaround-us N  the paced server waits N us before each answer\n"
    "  --sim-slack-ns N   timer slack of the server process (default 1; 0: the system's)\n";

struct TOptions {
  std::string Sim = TSimProcess::BuiltProgram();
  bool Paced = true;
  bool Flush = false;
  int TurnaroundUs = -1;
  long SimSlackNs = 1;
  int Repeat = 3;
};

int Main(int Argc, char **Argv) {
  TOptions Opt;
  for (int I = 1; I < Argc; ++I) {
    const std::string A = Argv[I];
    if (A == "--sim" && I + 1 < Argc)
      Opt.Sim = Argv[++I];
    else if (A == "--no-paced")
      Opt.Paced = false;
    else if (A == "--flush")
      Opt.Flush = true;
    else if (A == "--turnaround-us" && I + 1 < Argc)
      Opt.TurnaroundUs = std::atoi(Argv[++I]);
    else if (A == "--sim-slack-ns" && I + 1 < Argc)
      Opt.SimSlackNs = std::atol(Argv[++I]);
    else if (A == "--runs" && I + 1 < Argc)
      Opt.Repeat = std::max(1, std::atoi(Argv[++I]));
    else {
      std::fprintf(stderr, "%s", Usage);
      return 2;
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  ChooseEventLoop(); // as the wizard's programs do
  TBenchApp App(Argc, Argv);

  std::vector<std::string> SimArgs{"--exit-after-update", "--quiet"};
  std::vector<std::string> PacedArgs{"--pace", "--exit-after-update", "--quiet"};
  if (Opt.TurnaroundUs >= 0) {
    PacedArgs.push_back("--turnaround-us");
    PacedArgs.push_back(std::to_string(Opt.TurnaroundUs));
  }

  std::printf("== Whole update through the window and the serial layer (xedo-sim unpaced, pseudo-terminal)%s\n"
              "   %d runs, each beside a plain run; xedo-sim runs with a timer slack of %ld ns\n",
              Opt.Flush ? " [--flush]" : "", Opt.Repeat, Opt.SimSlackNs);
  struct TPair {
    TRun Ours;
    TOursFigures F;
    TPlainRun Plain;
    double RatioCall = 0, RatioCall99 = 0, RatioSent = 0, RatioSent99 = 0, RatioRound = 0;
  };
  std::vector<TPair> Pairs;
  TMemory Mem;
  for (int Run = 0; Run < Opt.Repeat; ++Run) {
    TPair P;
    {
      TSim Sim(Opt.Sim, SimArgs, Opt.SimSlackNs);
      P.Ours = RunOurs(App, Sim.Path, Opt.Flush, 300);
    }
    P.F = Figures(P.Ours);
    if (P.Ours.Step != stSuccess) {
      PrintRun("ours", P.Ours, P.F);
      std::printf("the update did not succeed: no further figures\n");
      return 1;
    }
    // Memory after the first update, before anything else runs in this process.
    if (Run == 0)
      Mem = P.Ours.After;
    {
      TSim Sim(Opt.Sim, SimArgs, Opt.SimSlackNs);
      P.Plain = RunPlain(Sim.Path, P.Ours.Trips, P.F.First);
    }
    if (!P.Plain.Error.empty()) {
      std::printf("plain run failed: %s\n", P.Plain.Error.c_str());
      return 1;
    }
    const TStats OCall = StatsOf(P.F.TurnCall), OSent = StatsOf(P.F.TurnSent), ORound = StatsOf(P.F.RoundTrip);
    const TStats PCall = StatsOf(P.Plain.TurnCall), PRound = StatsOf(P.Plain.RoundTrip);
    P.RatioCall = OCall.MedianUs / PCall.MedianUs;
    P.RatioCall99 = OCall.P99Us / PCall.P99Us;
    P.RatioSent = OSent.MedianUs / PCall.MedianUs;
    P.RatioSent99 = OSent.P99Us / PCall.P99Us;
    P.RatioRound = ORound.MedianUs / PRound.MedianUs;
    std::printf("  run %d: ours %.3f s, plain %.3f s (first byte to last); turnaround, median (p99) in us:"
                " ours to WriteByte %.1f (%.1f), to the write %.1f (%.1f); plain %.1f (%.1f)\n",
                Run + 1, P.F.FirstToLastS, static_cast<double>(P.Plain.Total) / 1e9, OCall.MedianUs, OCall.P99Us,
                OSent.MedianUs, OSent.P99Us, PCall.MedianUs, PCall.P99Us);
    P.Ours.Trips.clear();
    P.Ours.Trips.shrink_to_fit();
    Pairs.push_back(std::move(P));
  }
  // The run whose ratio is the median of all runs stands for them.
  std::vector<std::size_t> Order(Pairs.size());
  for (std::size_t I = 0; I < Order.size(); ++I)
    Order[I] = I;
  std::sort(Order.begin(), Order.end(), [&](std::size_t A, std::size_t B) { return Pairs[A].RatioSent < Pairs[B].RatioSent; });
  const TPair &Mid = Pairs[Order[Order.size() / 2]];
  auto MedianOf = [&](double TPair::*Field) {
    std::vector<double> V;
    for (const TPair &P : Pairs)
      V.push_back(P.*Field);
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
  };
  const double RatioCall = MedianOf(&TPair::RatioCall), RatioCall99 = MedianOf(&TPair::RatioCall99),
               RatioSent = MedianOf(&TPair::RatioSent), RatioSent99 = MedianOf(&TPair::RatioSent99),
               RatioRound = MedianOf(&TPair::RatioRound);

  std::printf("the median run %zu in full:\n", Order[Order.size() / 2] + 1);
  const TOursFigures &F = Mid.F;
  PrintRun("ours: TMain offscreen, TQtTicker, TQtComPort", Mid.Ours, F);
  PrintStats("turnaround, answer arrived -> WriteByte", StatsOf(F.TurnCall));
  PrintStats("turnaround, answer arrived -> write issued", StatsOf(F.TurnSent));
  PrintStats("  of it: first byte of a command", StatsOf(F.TurnSentBetween));
  PrintStats("  of it: every other byte", StatsOf(F.TurnSentWithin));
  PrintStats("OnRxChar fired -> WriteByte", StatsOf(F.NotifyToCall));
  PrintStats("round trip, write issued -> next write issued", StatsOf(F.RoundTrip));
  std::printf("plain: write/poll/read loop replaying the same %zu bytes in lockstep\n", F.Bytes);
  std::printf("  total %.3f s; %zu answers differed from the recorded run\n",
              static_cast<double>(Mid.Plain.Total) / 1e9, Mid.Plain.Mismatches);
  PrintStats("turnaround, poll returned -> write called", StatsOf(Mid.Plain.TurnCall));
  PrintStats("round trip, write called -> next write called", StatsOf(Mid.Plain.RoundTrip));
  std::printf("ours/plain, median of %zu runs (%zu round trips of the command exchange each):\n", Pairs.size(),
              F.TurnCall.size());
  std::printf("  turnaround to WriteByte called:   median %.2f  p99 %.2f\n", RatioCall, RatioCall99);
  std::printf("  turnaround to the write issued:   median %.2f  p99 %.2f\n", RatioSent, RatioSent99);
  std::printf("  whole round trip:                 median %.2f\n", RatioRound);

  std::printf("\n== Peak memory of the wizard during an update (this process: QApplication offscreen, TMain)\n");
  std::printf("  VmHWM %.1f MB after the update (VmRSS %.1f MB; VmHWM %.1f MB just before it started)\n",
              static_cast<double>(Mem.HwmKb) / 1024.0, static_cast<double>(Mem.RssKb) / 1024.0,
              static_cast<double>(Pairs.front().Ours.Before.HwmKb) / 1024.0);

  bool PacedMet = true;
  double PacedRatio = 0, OnTimeRatio = 0;
  if (Opt.Paced) {
    std::printf("\n== The same update with xedo-sim paced at 9600 baud 8N2\n");
    TRun Paced;
    {
      std::vector<std::string> A = PacedArgs;
      TSim Sim(Opt.Sim, A, Opt.SimSlackNs);
      Paced = RunOurs(App, Sim.Path, Opt.Flush, 400);
    }
    const TOursFigures P = Figures(Paced);
    PrintRun("ours, paced", Paced, P);
    PrintStats("turnaround, answer arrived -> WriteByte", StatsOf(P.TurnCall));
    PrintStats("turnaround, answer arrived -> write issued", StatsOf(P.TurnSent));
    PrintStats("round trip, write issued -> next write issued", StatsOf(P.RoundTrip));

    // The wire: every command round trip is two characters of 11 bits.
    constexpr double CharS = 11.0 / 9600.0;
    constexpr std::size_t CommandPairs = 27892;
    const double Floor = CommandPairs * 2 * CharS;
    const double HandshakeWire = static_cast<double>(P.Handshake) * 2 * CharS;
    // The waits the protocol makes by itself (50 ms ticks):
    //   after the open, the event that resets the server: 3 ticks of a
    //     freshly started timer, exactly 150 ms;
    //   after the reset, the event that purges and sends the first 0x00:
    //     3 ticks, exactly 150 ms (that event runs on a tick);
    //   the silence that ends the synchronisation characters: 2 to 3 ticks
    //     after the last answer, 100..150 ms;
    //   after the final answer, the finish tick that closes the port and
    //     shows the result: 0..50 ms.
    const double WaitMin = 0.150 + 0.150 + 0.100 + 0.000;
    const double WaitMax = 0.150 + 0.150 + 0.150 + 0.050;
    std::printf("  wire floor: %zu command pairs x 2 chars x 11 bits / 9600 baud = %.3f s\n", CommandPairs, Floor);
    std::printf("  fixed waits: 150 ms after open + 150 ms reset + 100..150 ms sync silence + 0..50 ms finish tick"
                " = %.3f..%.3f s\n",
                WaitMin, WaitMax);
    std::printf("  (not counted above: %zu handshake pairs before the command exchange, %.3f s of wire time)\n",
                P.Handshake, HandshakeWire);
    std::printf("  measured silences (byte left unanswered -> next byte):");
    for (TNs S : P.Silences)
      std::printf(" %.1f ms", static_cast<double>(S) / 1e6);
    std::printf("\n");
    const double Budget = Floor + WaitMax;
    PacedRatio = P.TotalS / Budget;
    std::printf("  total %.3f s / (floor + waits %.3f s) = %.4f   [with the handshake wire time: %.4f]\n", P.TotalS,
                Budget, PacedRatio, P.TotalS / (Budget + HandshakeWire));
    // Where the time beyond the wire and the waits went: the host's
    // turnarounds, and the lateness of the answers (the server, the
    // pseudo-terminal and the machine's timers), each summed over the
    // command exchange.
    auto SumUs = [](const std::vector<TNs> &V, double Less) {
      double Sum = 0;
      for (TNs X : V)
        Sum += static_cast<double>(X) / 1000.0 - Less;
      return Sum / 1e6;
    };
    const double HostS = SumUs(P.TurnSent, 0);
    const double LateS = SumUs(P.ServerSide, 2 * CharS * 1e6);
    const TStats Late = [&] {
      std::vector<TNs> V;
      for (TNs X : P.ServerSide)
        V.push_back(X - static_cast<TNs>(2 * CharS * 1e9));
      return StatsOf(V);
    }();
    std::printf("  beyond the wire and the waits: %.3f s, of which\n", P.TotalS - Budget - HandshakeWire);
    std::printf("    host turnaround (answer arrived -> write issued), summed:          %.3f s\n", HostS);
    std::printf("    answers later than the wire (write issued -> answer, less 2.292 ms): %.3f s"
                " (per answer median %.1f us, p99 %.1f us, mean %.1f us)\n",
                LateS, Late.MedianUs, Late.P99Us, Late.MeanUs);
    OnTimeRatio = (P.TotalS - LateS) / Budget;
    std::printf("  with answers on time (lateness taken out): %.3f s / %.3f s = %.4f\n", P.TotalS - LateS, Budget,
                OnTimeRatio);

    // The control: the same server and bytes with the plain loop, which makes
    // none of the protocol's waits.
    TPlainRun PlainPaced;
    {
      std::vector<std::string> A = PacedArgs;
      TSim Sim(Opt.Sim, A, Opt.SimSlackNs);
      PlainPaced = RunPlain(Sim.Path, Paced.Trips, P.First);
    }
    std::printf("plain, paced: the same bytes in lockstep\n");
    if (!PlainPaced.Error.empty()) {
      std::printf("  failed: %s\n", PlainPaced.Error.c_str());
    } else {
      const double PlainS = static_cast<double>(PlainPaced.FirstToLast) / 1e9;
      std::printf("  first byte to last answer %.3f s / (floor + handshake wire %.3f s) = %.4f\n", PlainS,
                  Floor + HandshakeWire, PlainS / (Floor + HandshakeWire));
      PrintStats("turnaround, poll returned -> write called", StatsOf(PlainPaced.TurnCall));
      std::vector<TNs> V;
      for (TNs X : PlainPaced.ServerSide)
        V.push_back(X - static_cast<TNs>(2 * CharS * 1e9));
      PrintStats("answer later than the wire", StatsOf(V));
    }
    PacedMet = Paced.Step == stSuccess && PacedRatio <= 1.02;
  }

  std::printf("\n== Targets\n");
  std::printf("  ours/plain turnaround (median, to WriteByte) %.2f <= 1.5: %s\n", RatioCall, Verdict(RatioCall <= 1.5));
  std::printf("  ours/plain turnaround (median, to the write issued) %.2f <= 1.5: %s\n", RatioSent,
              Verdict(RatioSent <= 1.5));
  if (Opt.Paced) {
    std::printf("  paced update / (floor + waits) %.4f <= 1.02: %s\n", PacedRatio, Verdict(PacedMet));
    std::printf("    the same with the server's lateness taken out (the wizard's own share) %.4f <= 1.02: %s\n",
                OnTimeRatio, Verdict(OnTimeRatio <= 1.02));
  }
  std::printf("  peak memory %.1f MB < 60 MB: %s\n", static_cast<double>(Mem.HwmKb) / 1024.0,
              Verdict(Mem.HwmKb >= 0 && Mem.HwmKb < 60 * 1024));
  return 0;
}

} // namespace

int main(int Argc, char **Argv) {
  try {
    return Main(Argc, Argv);
  } catch (const std::exception &E) {
    std::fprintf(stderr, "xedo_bench_link: %s\n", E.what());
    return 1;
  }
}
