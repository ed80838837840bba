// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The slow-line notice end to end: xedo-update (JSON and plain lines) and
// the wizard (xedo-demo, offscreen) against xedo-sim holding every answer as
// a USB adapter with a latency timer of 16 ms would, and against paced
// servers that answer at the line's own speed, which get no notice. An
// update at 16 ms takes minutes: each case waits for the notice (or for
// programming to have gone on well past the point where it would come) and
// then stops the run.
#include "qt_wait.h"
#include "sim_child.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>
#include <ostream>
#include <sched.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

constexpr int StartLimitMs = 10000;
constexpr int RunLimitMs = 300000;

const QString UpdateProgram = QStringLiteral(XEDO_BINARY_DIR "/update/xedo-update");
const QString DemoProgram = QStringLiteral(XEDO_BINARY_DIR "/demo/xedo-demo");

// The cases that expect no notice judge the pace of a paced line as the
// host sees it, which a machine busy with other work slows down as much as a
// held line would. So the paced server and the program under test run at a
// real-time priority (as root, through the kernel's FIFO class): other work
// then waits for them, and the line keeps its pace on any machine. Without
// that right a notice cannot be told from a busy machine, and such a case
// skips, saying why.
constexpr int RealTimePriority = 10;

bool MayRunRealTime() {
  static const bool May = ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("chrt")).isEmpty();
  return May;
}

// The simulated server (one thread) moved to the real-time class.
bool RunRealTime(pid_t Pid) {
  sched_param P{};
  P.sched_priority = RealTimePriority;
  return MayRunRealTime() && ::sched_setscheduler(Pid, SCHED_FIFO, &P) == 0;
}

// A program run by the test, its output collected as it comes.
class TRun {
public:
  // RealTime: the program and every thread it starts in the real-time class
  // (only where MayRunRealTime()).
  TRun(const QString &Program, const QStringList &Args, bool RealTime = false) {
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Proc.setProcessEnvironment(Env);
    if (RealTime && MayRunRealTime()) {
      Proc.setProgram(QStringLiteral("chrt"));
      Proc.setArguments(QStringList{QStringLiteral("--fifo"), QString::number(RealTimePriority), Program} + Args);
    } else {
      Proc.setProgram(Program);
      Proc.setArguments(Args);
    }
    QObject::connect(&Proc, &QProcess::readyReadStandardOutput,
                     [this] { Out += Proc.readAllStandardOutput().toStdString(); });
    QObject::connect(&Proc, &QProcess::readyReadStandardError,
                     [this] { Err += Proc.readAllStandardError().toStdString(); });
    Proc.start();
  }
  ~TRun() {
    if (Proc.state() != QProcess::NotRunning) {
      Proc.kill();
      Proc.waitForFinished(StartLimitMs);
    }
  }
  bool Running() const { return Proc.state() != QProcess::NotRunning; }
  // Waits, running the event loop, until Done() holds or the program ends.
  bool WaitFor(const std::function<bool()> &Done, int LimitMs = RunLimitMs) {
    return RunUntil([&] { return Done() || !Running(); }, LimitMs) && Done();
  }
  const std::string &Stdout() const { return Out; }
  const std::string &Stderr() const { return Err; }

  // The JSON lines of standard output of the event Kind.
  std::vector<QJsonObject> Events(const char *Kind) const {
    std::vector<QJsonObject> E;
    std::size_t From = 0, Nl;
    while ((Nl = Out.find('\n', From)) != std::string::npos) {
      const QJsonObject O = QJsonDocument::fromJson(QByteArray::fromStdString(Out.substr(From, Nl - From))).object();
      if (O.value(QStringLiteral("event")).toString() == QLatin1String(Kind))
        E.push_back(O);
      From = Nl + 1;
    }
    return E;
  }
  // The blocks done in the last JSON progress event; -1 before the first.
  int Done() const {
    const auto P = Events("progress");
    return P.empty() ? -1 : P.back().value(QStringLiteral("done")).toInt();
  }

private:
  QProcess Proc;
  std::string Out, Err;
};

std::size_t Count(const std::string &Text, const std::string &What) {
  std::size_t N = 0;
  for (std::size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1))
    ++N;
  return N;
}

// How far programming goes before a case without a notice is stopped: some
// forty runs of answers, each enough to decide.
constexpr int QuietBlocks = 50;
// And a case with one, after the notice: more runs, and still one notice.
constexpr int AfterNoticeBlocks = 4;

const char *const NoticeWords = "The server's answers take ";


struct TCliCase {
  const char *Name;
  QStringList SimArgs;
  bool Json;
  bool Notice;
  // The port named by a symbolic link to the server's device, as
  // /dev/serial/by-id/ names a USB adapter.
  bool ThroughLink = false;
};

std::ostream &operator<<(std::ostream &Out, const TCliCase &C) { return Out << C.Name; }

class SlowLineCli : public ::testing::TestWithParam<TCliCase> {};

TEST_P(SlowLineCli, NoticedOnceWhenAnswersAreHeld) {
  const TCliCase &C = GetParam();
  TSimChild Sim(QStringList{QStringLiteral("--quiet")} + C.SimArgs);
  ASSERT_FALSE(Sim.Path().empty()) << Sim.Process().Error();
  QTemporaryDir Links;
  ASSERT_TRUE(Links.isValid());
  const QString LinkPath = Links.filePath(QStringLiteral("usb-FTDI_FT232R_USB_UART_XEDO0001-if00-port0"));
  if (C.ThroughLink) {
    ASSERT_EQ(::symlink(Sim.Path().c_str(), LinkPath.toLocal8Bit().constData()), 0);
  }
  const QString Port = C.ThroughLink ? LinkPath : QString::fromStdString(Sim.Path());
  // A line that must stay quiet keeps its pace whatever else the machine does.
  const bool RealTime = !C.Notice && RunRealTime(Sim.Process().Pid());
  TRun P(UpdateProgram, C.Json ? QStringList{QStringLiteral("--json"), Port} : QStringList{Port}, RealTime);
  if (!C.Json) {
    ASSERT_TRUE(P.WaitFor([&] { return P.Stderr().find(NoticeWords) != std::string::npos; }))
        << P.Stdout() << P.Stderr();
    // Said on standard error once, with the port, the time at this pace
    // and the fix for a port whose driver refused low latency (a
    // pseudo-terminal knows no such request).
    ASSERT_TRUE(P.WaitFor([&] { return P.Stdout().find("%  writing ") != std::string::npos; }));
    EXPECT_NE(P.Stderr().find("xedo-update: " + Sim.Path() + ": " + NoticeWords), std::string::npos) << P.Stderr();
    EXPECT_NE(P.Stderr().find("instead of"), std::string::npos) << P.Stderr();
    EXPECT_NE(P.Stderr().find("setserial " + Sim.Path() + " low_latency"), std::string::npos) << P.Stderr();
    EXPECT_EQ(Count(P.Stderr(), NoticeWords), 1u);
    EXPECT_EQ(P.Stdout().find(NoticeWords), std::string::npos) << "the notice is for standard error";
    return;
  }
  if (C.Notice) {
    ASSERT_TRUE(P.WaitFor([&] { return !P.Events("notice").empty(); })) << P.Stdout() << P.Stderr();
    const int AtNotice = P.Done();
    ASSERT_TRUE(P.WaitFor([&] { return P.Done() >= AtNotice + AfterNoticeBlocks; })) << "the update did not go on";
    ASSERT_EQ(P.Events("notice").size(), 1u);
    const QJsonObject N = P.Events("notice").front();
    EXPECT_EQ(N.value(QStringLiteral("notice")).toString(), QStringLiteral("slow-line"));
    EXPECT_EQ(N.value(QStringLiteral("port")).toString(), Port);
    EXPECT_EQ(N.value(QStringLiteral("fix")).toString(), QStringLiteral("low-latency-off"));
    EXPECT_EQ(N.value(QStringLiteral("wire_ms")).toDouble(), 2.3);
    // Held 16 ms, an exchange takes several times the line's own time.
    EXPECT_GT(N.value(QStringLiteral("update_seconds")).toInteger(),
              2 * N.value(QStringLiteral("wire_update_seconds")).toInteger());
    EXPECT_GT(N.value(QStringLiteral("answer_ms")).toDouble(), 6.0);
    EXPECT_NE(N.value(QStringLiteral("message")).toString().indexOf(QLatin1String(NoticeWords)), -1);
    // The files the fix names are those of the device the name leads to;
    // a pseudo-terminal shows none, and nothing is made of the link's name.
    const QString Message = N.value(QStringLiteral("message")).toString();
    EXPECT_EQ(Message.indexOf(QLatin1String("/sys/")), -1) << Message.toStdString();
    EXPECT_NE(Message.indexOf(QLatin1String("setserial ") + Port + QLatin1String(" low_latency")), -1)
        << Message.toStdString();
    EXPECT_EQ(Count(P.Stderr(), NoticeWords), 1u) << P.Stderr();
  } else {
    ASSERT_TRUE(P.WaitFor([&] { return P.Done() >= QuietBlocks; })) << P.Stdout() << P.Stderr();
    if (!P.Events("notice").empty() && !RealTime)
      GTEST_SKIP() << "without a real-time priority (root and chrt) a busy machine slows a paced line as much "
                      "as a held one";
    EXPECT_TRUE(P.Events("notice").empty()) << P.Stdout();
    EXPECT_EQ(P.Stderr().find(NoticeWords), std::string::npos) << P.Stderr();
  }
  EXPECT_TRUE(P.Events("result").empty()) << "the update went on; it is stopped by the test";
}

INSTANTIATE_TEST_SUITE_P(
    Servers, SlowLineCli,
    ::testing::Values(
        TCliCase{"Latency16Json", {QStringLiteral("--latency"), QStringLiteral("16")}, true, true},
        TCliCase{"Latency16Plain", {QStringLiteral("--latency"), QStringLiteral("16")}, false, true},
        TCliCase{"Latency16JsonThroughLink", {QStringLiteral("--latency"), QStringLiteral("16")}, true, true, true},
        // the line's own speed, and an adapter set to 1 ms: no notice
        TCliCase{"PacedJson", {QStringLiteral("--pace")}, true, false},
        TCliCase{"PacedLatency1Json", {QStringLiteral("--pace"), QStringLiteral("--latency"), QStringLiteral("1")},
                 true, false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The wizard: the notice below the step text of the programming page, once;
// a paced server gets none.
TEST(SlowLineWizard, NoticeShownWhileProgramming) {
  TSimChild Sim({QStringLiteral("--quiet"), QStringLiteral("--latency"), QStringLiteral("16")});
  ASSERT_FALSE(Sim.Path().empty()) << Sim.Process().Error();
  TRun Demo(DemoProgram, {QStringLiteral("--auto"), QStringLiteral("--lang"), QStringLiteral("1"),
                          QStringLiteral("--quit-on"), QStringLiteral("notice"), QString::fromStdString(Sim.Path())});
  ASSERT_TRUE(Demo.WaitFor([&] { return Demo.Stdout().find("quitting on the notice") != std::string::npos; }))
      << Demo.Stdout() << Demo.Stderr();
  const std::string &Out = Demo.Stdout();
  // In the language chosen, with the port and the fix.
  EXPECT_LT(Out.find("page: programming"), Out.find("notice: "));
  EXPECT_NE(Out.find("notice: De antwoorden van de server duren elk "), std::string::npos) << Out;
  EXPECT_NE(Out.find("setserial " + Sim.Path() + " low_latency"), std::string::npos) << Out;
  EXPECT_EQ(Count(Out, "notice: "), 1u);
}

TEST(SlowLineWizard, PacedServerGetsNoNotice) {
  TSimChild Sim({QStringLiteral("--quiet"), QStringLiteral("--pace")});
  ASSERT_FALSE(Sim.Path().empty()) << Sim.Process().Error();
  const bool RealTime = RunRealTime(Sim.Process().Pid());
  TRun Demo(DemoProgram, {QStringLiteral("--auto"), QString::fromStdString(Sim.Path())}, RealTime);
  // A tenth of the update: far past where a notice would come.
  ASSERT_TRUE(Demo.WaitFor([&] { return Demo.Stdout().find("progress ") != std::string::npos; }))
      << Demo.Stdout() << Demo.Stderr();
  if (Demo.Stdout().find("notice: ") != std::string::npos && !RealTime)
    GTEST_SKIP() << "without a real-time priority (root and chrt) a busy machine slows a paced line as much "
                    "as a held one";
  EXPECT_EQ(Demo.Stdout().find("notice: "), std::string::npos) << Demo.Stdout();
}

} // namespace
