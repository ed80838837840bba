// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Why an attempt failed, end to end: the link engine on the real serial
// layer, real pseudo-terminals, xedo-sim as a process of its own, and ports
// held or forbidden for real (another program holding the device; a child
// process without root's rights). The engine's verdict is read where the
// window gets it, from the engine's Finished signal.
#include "fwimage.h"
#include "live_record.h"
#include "livelink.h"
#include "portcheck.h"
#include "qt_wait.h"
#include "portnames.h"
#include "qtcomport.h"
#include "reasontexts.h"
#include "serial_pty.h"
#include "simprocess.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <grp.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int StartLimitMs = 10000;
constexpr int RunLimitMs = 300000;

// xedo-sim serving a new pseudo-terminal, quietly; killed with the object.
class TSim {
public:
  explicit TSim(std::vector<std::string> Args) {
    Args.push_back("--quiet");
    if (!Proc.Start(Args))
      ADD_FAILURE() << Proc.Error();
  }
  ~TSim() { Kill(); }
  const std::string &Path() const { return Proc.Path(); }
  void Kill() { Proc.Kill(); }

private:
  TSimProcess Proc;
};

// A live engine on the serial device port, scanning the ports given; what
// it showed is recorded as the window would draw it.
class E2eReasonTest : public ::testing::Test {
private:
  std::unique_ptr<TQtComPort> Owned = std::make_unique<TQtComPort>();

protected:
  TQtComPort &Port = *Owned;
  TLiveLink Live{FwImage, std::move(Owned)};
  const TMainState &State = Live.State();
  TLiveRecord View{Live};

  // Auto-scan over Ports until the link comes to rest on a page Next leaves,
  // or updates (the step is then stProgramming when StopAtProgramming).
  bool Scan(const std::vector<std::string> &Ports, bool StopAtProgramming = false) {
    Live.SetPortList(Ports);
    Live.Start();
    return RunUntil([&] {
      if (StopAtProgramming && State.Step == stProgramming)
        return true;
      return (State.Step == stNotFound || State.Step == stError || State.Step == stSuccess) && !Live.TickerRunning() &&
             !Port.IsOpen();
    });
  }

  static bool RunUntil(const std::function<bool()> &Done) { return ::RunUntil(Done, RunLimitMs); }
};

// Another program holds the only port: the scan finds no server because the
// port is busy, and says which program holds it.
TEST_F(E2eReasonTest, HeldPortIsBusyWithTheHoldersName) {
  TPty Pty;
  PortCheck::THolder Holder({QStringLiteral("hold"), QString::fromStdString(Pty.Path())}, false);
  ASSERT_TRUE(Holder.IsHolding());

  ASSERT_TRUE(Scan({Pty.Path()})) << "the scan did not end";
  EXPECT_EQ(State.Step, stNotFound);
  ASSERT_EQ(View.Failures.size(), 1u);
  const TFailure &F = View.Failures.back();
  EXPECT_EQ(F.Reason, TReason::PortBusy);
  EXPECT_EQ(F.Phase, TPhase::Opening);
  EXPECT_EQ(F.Fault, TPortFault::Busy);
  EXPECT_EQ(F.Port, Pty.Path());
  EXPECT_EQ(F.Detail, "xedo-portcheck");
  EXPECT_EQ(F.SysCode, EBUSY);
  EXPECT_EQ(F.PortsTried, std::vector<std::string>{Pty.Path()});
}

// A busy port before the server's: the scan goes on and the update starts;
// nothing is shown as a failure.
TEST_F(E2eReasonTest, HeldPortBeforeTheServersIsPassedOver) {
  TPty Pty;
  PortCheck::THolder Holder({QStringLiteral("hold"), QString::fromStdString(Pty.Path())}, false);
  ASSERT_TRUE(Holder.IsHolding());
  TSim Sim({});
  ASSERT_FALSE(Sim.Path().empty()) << "xedo-sim did not start";

  ASSERT_TRUE(Scan({Pty.Path(), Sim.Path()}, true));
  EXPECT_EQ(State.Step, stProgramming);
  EXPECT_TRUE(View.Failures.empty());
  EXPECT_EQ(Port.DeviceName(), Sim.Path());
  Live.Stop();
}

// The server goes away in the middle of the update: the line is lost, not
// the server silent, and the block being written is named.
TEST_F(E2eReasonTest, ServerVanishingMidUpdateIsALostLine) {
  TSim Sim({"--vanish-after", "4000"});
  ASSERT_FALSE(Sim.Path().empty()) << "xedo-sim did not start";
  ASSERT_TRUE(Scan({Sim.Path()})) << "the update did not end";
  EXPECT_EQ(State.Step, stError);
  ASSERT_EQ(View.Failures.size(), 1u);
  const TFailure &F = View.Failures.back();
  EXPECT_EQ(F.Reason, TReason::LineLost);
  EXPECT_EQ(F.Phase, TPhase::Programming);
  EXPECT_GE(F.Address, 0);
  EXPECT_EQ(F.Port, Sim.Path());
}

// Ports that cannot be opened, through the real serial layer, and the
// reason line the window shows for them. The system's console is skipped
// on purpose, never called missing: named alone it is the console; first of
// a scan whose other port is not there (COM1 and the rest of the fallback
// names on a machine with no serial port), no port was found at all. A file
// is not a serial port.
struct TUnopenedCase {
  const char *Name;
  std::vector<std::string> Ports; // "console", "missing", "file" or a path
  TPortFault Fault;
  const char *Line;
};

class E2eUnopenedTest : public E2eReasonTest, public ::testing::WithParamInterface<TUnopenedCase> {};

TEST_P(E2eUnopenedTest, SaysWhatThePortIs) {
  TPty Console;
  SetConsoleSource([&] { return std::vector<std::string>{Console.Path()}; });
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const std::string File = Dir.filePath("notes.txt").toStdString();
  { std::ofstream(File) << "not a port\n"; }
  std::vector<std::string> Ports;
  for (const std::string &P : GetParam().Ports)
    Ports.push_back(P == "console" ? Console.Path() : P == "missing" ? Dir.filePath("ttyUSB9").toStdString() : File);

  const bool Ended = Scan(Ports);
  SetConsoleSource({});
  ASSERT_TRUE(Ended) << "the scan did not end";
  EXPECT_EQ(State.Step, stNotFound);
  ASSERT_EQ(View.Failures.size(), 1u);
  const TFailure &F = View.Failures.back();
  EXPECT_EQ(F.Reason, TReason::PortFailed);
  EXPECT_EQ(F.Fault, GetParam().Fault);
  EXPECT_EQ(F.Port, Ports.front());
  std::string Want = GetParam().Line;
  if (const std::size_t At = Want.find("PORT"); At != std::string::npos)
    Want.replace(At, 4, Ports.front());
  EXPECT_EQ(ReasonText(F), Want);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, E2eUnopenedTest,
    ::testing::Values(
        TUnopenedCase{"Console", {"console"}, TPortFault::Console, "PORT is this computer's console, not the server's port"},
        TUnopenedCase{"ConsoleThenMissing", {"console", "missing"}, TPortFault::Console,
                      "No serial port was found on this computer"},
        TUnopenedCase{"Missing", {"missing"}, TPortFault::Missing, "PORT is not there: check that the adapter is plugged in"},
        TUnopenedCase{"File", {"file"}, TPortFault::NotSerial, "PORT is not a serial port"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The serial layer on its own: a server that goes away while the port is
// open (its process killed, or closing its side of the line after some
// bytes) leaves the port broken, and every use fails as gone.
struct TGoneCase {
  const char *Name;
  std::vector<std::string> SimArgs;
  bool Kill; // kill the process; otherwise send bytes until it closes the line
};

void PrintTo(const TGoneCase &C, std::ostream *Os) { *Os << C.Name; }

class E2eGoneTest : public ::testing::TestWithParam<TGoneCase> {};

TEST_P(E2eGoneTest, LeavesThePortBrokenAndEveryUseGone) {
  TSim Sim(GetParam().SimArgs);
  ASSERT_FALSE(Sim.Path().empty()) << "xedo-sim did not start";
  TQtComPort Port;
  Port.SetDeviceName(Sim.Path());
  ASSERT_NO_THROW(Port.Open());
  EXPECT_FALSE(Port.Broken());
  if (GetParam().Kill) {
    Sim.Kill();
  } else {
    for (int I = 0; I < 8 && !Port.Broken(); ++I) {
      try {
        Port.WriteByte(0x55);
      } catch (const EComError &) {
      }
      QTest::qWait(20);
    }
  }
  ASSERT_TRUE(WaitUntil([&] { return Port.Broken(); })) << "the port did not notice";
  try {
    Port.WriteByte(0x55);
    ADD_FAILURE() << "wrote to a vanished device";
  } catch (const EComError &E) {
    EXPECT_EQ(E.Fault(), TPortFault::Gone) << E.what();
    EXPECT_EQ(std::string(E.what()), std::system_category().message(E.ErrorCode()));
  }
  Port.Close();
  EXPECT_FALSE(Port.Broken());
}

INSTANTIATE_TEST_SUITE_P(Server, E2eGoneTest,
                         ::testing::Values(TGoneCase{"IsKilled", {}, true},
                                           TGoneCase{"ClosesTheLine", {"--vanish-after", "4"}, false}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The scan as an ordinary user, in a child process: which reason the engine
// gives when ports are forbidden or held.
struct TUserScan {
  const char *Name;
  bool Forbidden; // a port of root and the dialout group, 0660
  bool Held;      // a port open to everyone, held exclusively by "sleep" of the same user
  const char *Reason;
  const char *Detail;
};

class E2eUserScanTest : public ::testing::TestWithParam<TUserScan> {};

TEST_P(E2eUserScanTest, ReasonAndDetailOfTheScan) {
  if (const std::string Why = PortCheck::NoOrdinaryUser(); !Why.empty())
    GTEST_SKIP() << Why;
  const group *Dialout = ::getgrnam("dialout");
  if (!Dialout)
    GTEST_SKIP() << "no dialout group here";
  const TUserScan &C = GetParam();
  TPty ForbiddenPty, HeldPty;
  ASSERT_EQ(::chown(ForbiddenPty.Path().c_str(), 0, Dialout->gr_gid), 0);
  ASSERT_EQ(::chmod(ForbiddenPty.Path().c_str(), 0660), 0);
  ASSERT_EQ(::chmod(HeldPty.Path().c_str(), 0666), 0);
  PortCheck::THolder Holder({QStringLiteral("hold-excl"), QString::fromStdString(HeldPty.Path()),
                             QStringLiteral("sleep"), QStringLiteral("600")},
                            true);
  ASSERT_TRUE(Holder.IsHolding());

  QStringList Args{QStringLiteral("scan")};
  if (C.Held)
    Args << QString::fromStdString(HeldPty.Path());
  if (C.Forbidden)
    Args << QString::fromStdString(ForbiddenPty.Path());
  auto Out = PortCheck::Run(Args, true);
  ASSERT_EQ(Out.count("run"), 0u) << "the scan did not end";
  EXPECT_EQ(Out["exit"], "0") << "no failure was shown";
  EXPECT_EQ(Out["step"], std::to_string(stNotFound));
  EXPECT_EQ(Out["reason"], C.Reason);
  EXPECT_EQ(Out["detail"], C.Detail);
  EXPECT_EQ(Out["port"], std::string(C.Forbidden ? ForbiddenPty.Path() : HeldPty.Path()));
}

INSTANTIATE_TEST_SUITE_P(
    Ports, E2eUserScanTest,
    ::testing::Values(TUserScan{"Forbidden", true, false, "no-permission", "dialout"},
                      TUserScan{"Held", false, true, "port-busy", "sleep"},
                      // no permission is the more useful thing to say
                      TUserScan{"HeldThenForbidden", true, true, "no-permission", "dialout"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
