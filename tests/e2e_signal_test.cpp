// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// SIGINT, SIGTERM and SIGHUP sent to the demo program (the wizard's window and
// serial layer as a process of its own, offscreen) at each kind of step: on
// the connect prompt, while connecting with the port open, and while the
// server is being reprogrammed. Outside reprogramming the program ends at
// once; while reprogramming it goes on to the end of the update, and a
// second signal ends it at once. Every way, it ends by itself with 128 plus
// the signal's number, having closed the port: the serial layer's lock file
// is gone (a program that dies leaves it behind).
#include "serial_pty.h"
#include "sim_child.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int StartLimitMs = 10000;
constexpr int UpdateLimitMs = 300000;

const QString DemoProgram = QStringLiteral(XEDO_BINARY_DIR "/demo/xedo-demo");

// Waits, running the event loop, until Done() holds or LimitMs have passed.
bool WaitFor(const std::function<bool()> &Done, int LimitMs) {
  QElapsedTimer Clock;
  Clock.start();
  while (!Done() && Clock.elapsed() < LimitMs)
    QTest::qWait(10);
  return Done();
}

// The lock file the serial layer keeps while it has a device open.
QString LockFileOf(const std::string &Device) {
  QString Name = QString::fromStdString(Device);
  if (Name.startsWith(QLatin1String("/dev/")))
    Name = Name.mid(5);
  Name.replace(QLatin1Char('/'), QLatin1Char('_'));
  return QStringLiteral("/run/lock/LCK..") + Name;
}

// Removes the lock file when the program it names (its first line, a
// process number) no longer runs.
void RemoveStaleLock(const QString &LockFile) {
  QFile F(LockFile);
  if (!F.open(QIODevice::ReadOnly))
    return;
  bool Ok = false;
  const qint64 Pid = F.readLine().trimmed().toLongLong(&Ok);
  F.close();
  if (Ok && Pid > 0 && ::kill(static_cast<pid_t>(Pid), 0) != 0 && errno == ESRCH)
    QFile::remove(LockFile);
}

// A pseudo-terminal nobody answers on; the test holds its master side.
class TSilentLine {
public:
  TSilentLine() {
    Master = OpenRawMaster(SlavePath);
    if (Master < 0)
      return;
  }
  ~TSilentLine() {
    if (Master >= 0)
      ::close(Master);
  }
  const std::string &Path() const { return SlavePath; }

private:
  int Master = -1;
  std::string SlavePath;
};

// A program run by the test, its output collected line by line.
class TRun {
public:
  TRun(const QString &Program, const QStringList &Args) {
    Proc.setProgram(Program);
    Proc.setArguments(Args);
    QObject::connect(&Proc, &QProcess::readyReadStandardOutput, [this] { Out += Proc.readAllStandardOutput(); });
    QObject::connect(&Proc, &QProcess::readyReadStandardError, [this] { Err += Proc.readAllStandardError(); });
    Proc.start();
    Proc.waitForStarted(StartLimitMs);
  }
  ~TRun() {
    if (Proc.state() != QProcess::NotRunning) {
      Proc.kill();
      Proc.waitForFinished(StartLimitMs);
    }
  }
  bool Running() const { return Proc.state() == QProcess::Running; }
  void Signal(int Sig) { ::kill(static_cast<pid_t>(Proc.processId()), Sig); }
  bool Says(const char *Text) const { return Out.contains(Text); }
  bool Complains(const char *Text) const { return Err.contains(Text); }
  int OutLines(const char *Text) const { return static_cast<int>(Out.count(Text)); }
  bool WaitToSay(const char *Text, int LimitMs) { return WaitFor([&] { return Says(Text) || !Running(); }, LimitMs) && Says(Text); }
  bool WaitForEnd(int LimitMs) { return WaitFor([&] { return !Running(); }, LimitMs); }
  bool EndedByItself() const { return Proc.exitStatus() == QProcess::NormalExit; }
  int ExitCode() const { return Proc.exitCode(); }
  const QByteArray &Output() const { return Out; }
  const QByteArray &Errors() const { return Err; }

private:
  QProcess Proc;
  QByteArray Out, Err;
};

enum class TWhere { ConnectPrompt, Connecting, Reprogramming, ReprogrammingTwice };

struct TSignalCase {
  int Signal;
  TWhere Where;
};

std::string CaseName(const TSignalCase &C) {
  const char *Sig = C.Signal == SIGINT ? "SIGINT" : C.Signal == SIGTERM ? "SIGTERM" : "SIGHUP";
  const char *Where = C.Where == TWhere::ConnectPrompt ? "AtTheConnectPrompt"
                      : C.Where == TWhere::Connecting  ? "WhileConnecting"
                      : C.Where == TWhere::Reprogramming ? "WhileReprogramming"
                                                          : "TwiceWhileReprogramming";
  return std::string(Sig) + Where;
}

class E2eSignalTest : public ::testing::TestWithParam<TSignalCase> {};

TEST_P(E2eSignalTest, EndsCleanlyWithTheSignalsExitCode) {
  const TSignalCase &C = GetParam();
  ASSERT_TRUE(QFileInfo(DemoProgram).isExecutable()) << "build the target xedo-demo";
  if (!QFileInfo(QStringLiteral("/run/lock")).isDir())
    GTEST_SKIP() << "no /run/lock: the serial layer's lock files tell a closed port here";
  TSilentLine Silent;
  std::unique_ptr<TSimChild> Sim;
  std::string Device = Silent.Path();
  QStringList Args;
  if (C.Where == TWhere::Reprogramming || C.Where == TWhere::ReprogrammingTwice) {
    // Every answer at least 0.1 ms late: reprogramming lasts seconds longer
    // than unpaced (and longer still on a loaded machine, where the server's
    // waits stretch), far more than the test takes to see the page and send
    // its signals.
    Sim = std::make_unique<TSimChild>(
        QStringList{QStringLiteral("--quiet"), QStringLiteral("--turnaround-us"), QStringLiteral("100")});
    Device = Sim->Path();
    ASSERT_FALSE(Device.empty()) << Sim->Process().Error();
  }
  ASSERT_FALSE(Device.empty());
  if (C.Where != TWhere::ConnectPrompt)
    Args << QStringLiteral("--auto");
  Args << QString::fromStdString(Device);
  const QString LockFile = LockFileOf(Device);
  // A lock of a program that has ended (a pseudo-terminal of the same number
  // it held when it was killed) is stale: the serial layer takes such a lock
  // over, and so does the test. One of a running program is not.
  RemoveStaleLock(LockFile);
  ASSERT_FALSE(QFileInfo::exists(LockFile)) << LockFile.toStdString() << " is held by a running program";

  TRun Demo(DemoProgram, Args);
  switch (C.Where) {
  case TWhere::ConnectPrompt:
    // The first page; the step is the connect prompt, and nothing is open.
    ASSERT_TRUE(Demo.WaitToSay("page: language", StartLimitMs));
    Demo.Signal(C.Signal);
    break;
  case TWhere::Connecting:
    ASSERT_TRUE(Demo.WaitToSay("page: connecting", StartLimitMs));
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(LockFile) || !Demo.Running(); }, StartLimitMs))
        << "the port was never opened";
    Demo.Signal(C.Signal);
    break;
  case TWhere::Reprogramming:
  case TWhere::ReprogrammingTwice: {
    ASSERT_TRUE(Demo.WaitToSay("page: programming", UpdateLimitMs));
    ASSERT_TRUE(QFileInfo::exists(LockFile));
    Demo.Signal(C.Signal);
    // The program says it waits, and the update goes on.
    ASSERT_TRUE(WaitFor([&] { return Demo.Complains("the program will end as soon as the update has ended") || !Demo.Running(); },
                        StartLimitMs))
        << Demo.Errors().toStdString();
    const int Before = Demo.OutLines("progress ");
    if (C.Where == TWhere::ReprogrammingTwice) {
      Demo.Signal(C.Signal);
      break;
    }
    EXPECT_TRUE(WaitFor([&] { return Demo.OutLines("progress ") > Before || !Demo.Running(); }, UpdateLimitMs));
    EXPECT_GT(Demo.OutLines("progress "), Before) << "the update did not go on after the signal";
    break;
  }
  }

  ASSERT_TRUE(Demo.WaitForEnd(C.Where == TWhere::Reprogramming ? UpdateLimitMs : StartLimitMs)) << "the demo did not end";
  EXPECT_TRUE(Demo.EndedByItself()) << "the signal killed the demo instead of ending it";
  EXPECT_EQ(Demo.ExitCode(), 128 + C.Signal);
  EXPECT_FALSE(QFileInfo::exists(LockFile)) << "the port was not closed";
  if (C.Where == TWhere::Reprogramming)
    EXPECT_TRUE(Demo.Says("the update succeeded")) << Demo.Output().toStdString();
  else
    EXPECT_TRUE(Demo.Says("the update did not succeed")) << Demo.Output().toStdString();
}

std::vector<TSignalCase> SignalCases() {
  std::vector<TSignalCase> Cases;
  for (TWhere Where : {TWhere::ConnectPrompt, TWhere::Connecting, TWhere::Reprogramming, TWhere::ReprogrammingTwice})
    for (int Signal : {SIGINT, SIGTERM, SIGHUP})
      Cases.push_back({Signal, Where});
  return Cases;
}

INSTANTIATE_TEST_SUITE_P(Demo, E2eSignalTest, ::testing::ValuesIn(SignalCases()),
                         [](const ::testing::TestParamInfo<TSignalCase> &Info) { return CaseName(Info.param); });

} // namespace
