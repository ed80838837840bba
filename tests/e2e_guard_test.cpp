// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// An update in progress guarded, end to end: the real window (offscreen),
// the real serial layer, xedo-sim as a process on a pseudo-terminal, and a
// system bus of the test's own with a stand-in for logind. Each case runs
// one update and does one thing to it while the server is being
// reprogrammed: nothing, a close answered "No", a close whose question is
// left open until the update has ended, a close answered "Yes", a signal, two
// signals, a server that fails or goes away. Every case checks the sleep
// lock: taken once when reprogramming starts, released when the attempt
// ends, whatever way it ends.
#include "fake_logind.h"

#include "mainstate.h"
#include "prgXEDO.h"
#include "qtcomport.h"
#include "qt_wait.h"
#include "sim_child.h"
#include "window_controls.h"
#include "stoprequests.h"
#include "updateguard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr int StartLimitMs = 10000;
constexpr int UpdateLimitMs = 300000;

// The shared wait; then whatever the window deleted later is gone too.
bool RunUntilGone(const std::function<bool()> &Done, int LimitMs = UpdateLimitMs) {
  RunUntil(Done, LimitMs);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return Done();
}

using TSim = TSimChild;

// What the case does once the server is being reprogrammed.
enum class TAct {
  Nothing,
  AnswerNo,      // close, see the update go on under the question, answer No
  LeaveQuestion, // close, leave the question open until the update has ended
  AnswerYes,     // close, answer Yes
  Signal,        // SIGTERM: the program waits for the outcome
  SignalTwice,   // SIGINT twice: the program ends at once
  KillServer,    // the server's process dies: the line is lost
};

struct TGuardCase {
  const char *Name;
  QStringList SimArgs;
  TAct Act;
  std::uint8_t EndStep; // the step the window ends on
  bool WindowCloses;    // the case ends the program
};

void PrintTo(const TGuardCase &C, std::ostream *Os) { *Os << C.Name; }

class E2eGuardTest : public ::testing::TestWithParam<TGuardCase>, protected TControlAccess {
protected:
  const QObject *Window() const override { return Main.get(); }
  TPrivateBus Bus;
  std::unique_ptr<TFakeLogind> Logind;
  std::unique_ptr<TMain> Main;
  TQtComPort *Port = nullptr;

  void TearDown() override {
    Main.reset();
    Logind.reset();
  }

  std::uint8_t Step() const { return Main->State().Step; }
  int Progress() const { return Main->findChild<QProgressBar *>(QStringLiteral("PrcBar"))->value(); }
  TUpdateGuard *Guard() const { return Main->findChild<TUpdateGuard *>(QStringLiteral("UpdateGuard")); }
  QMessageBox *Question() const { return Main->findChild<QMessageBox *>(QStringLiteral("StopQuestion")); }
  bool Updating() const { return Step() == stConnecting || Step() == stProgramming; }

  void Next() {
    auto *NextBut = Main->findChild<QPushButton *>(QStringLiteral("NextBut"));
    ASSERT_TRUE(NextBut->isEnabled());
    QTest::mouseClick(NextBut, Qt::LeftButton);
  }

  // The progress bar moves on by some steps while Still() holds.
  bool MovesOn(const std::function<bool()> &Still) {
    const int From = Progress();
    return RunUntilGone([&] { return Progress() >= From + 20 || !Still(); }) && Progress() >= From + 20 && Still();
  }

  void StartAndReachReprogramming(const std::string &Device) {
    ASSERT_FALSE(Device.empty()) << "xedo-sim did not start";
    auto P = std::make_unique<TQtComPort>();
    Port = P.get();
    Main = std::make_unique<TMain>(std::move(P), PortNamesOnly([Device] { return std::vector<std::string>{Device}; }));
    Main->setObjectName(QStringLiteral("Main"));
    Main->show();
    Main->activateWindow();
    ASSERT_TRUE(RunUntilGone([this] { return Main->findChild<QComboBox *>(QStringLiteral("LangCombo"))->count() > 0; },
                         StartLimitMs));
    ASSERT_NO_FATAL_FAILURE(Next());
    ASSERT_NO_FATAL_FAILURE(Next());
    ASSERT_EQ(Step(), stConnecting);
    EXPECT_EQ(Logind->CallCount(), 0) << "the lock was taken before reprogramming";
    ASSERT_TRUE(RunUntilGone([this] { return (Step() == stProgramming && Progress() >= 10) || !Updating(); }));
    ASSERT_EQ(Step(), stProgramming);
  }
};

TEST_P(E2eGuardTest, LockHeldWhileReprogrammingAndReleasedOnEveryPath) {
  const TGuardCase &C = GetParam();
  ASSERT_FALSE(Bus.Address().isEmpty()) << "dbus-daemon did not start";
  Logind = std::make_unique<TFakeLogind>(Bus.Address());
  ASSERT_TRUE(Logind->Ready());
  TSim Sim(C.SimArgs);
  TStopRequests Signals;
  ASSERT_NO_FATAL_FAILURE(StartAndReachReprogramming(Sim.Path()));
  QObject::connect(&Signals, &TStopRequests::received, Guard(), &TUpdateGuard::EndRequested);

  // Taken once, with logind's arguments, and held.
  ASSERT_TRUE(RunUntilGone([this] { return Guard()->SleepLock().Held() || !Updating(); }));
  EXPECT_EQ(Logind->CallCount(), 1);
  EXPECT_EQ(Logind->Args(0).join(QLatin1Char('|')).toStdString(),
            "sleep:idle|" + QCoreApplication::applicationName().toStdString() + "|Reprogramming the server|block");
  EXPECT_FALSE(Logind->Released(0));

  switch (C.Act) {
  case TAct::Nothing:
    break;
  case TAct::AnswerNo:
  case TAct::LeaveQuestion:
  case TAct::AnswerYes: {
    Main->close();
    QMessageBox *Box = Question();
    ASSERT_NE(Box, nullptr) << "a close while reprogramming did not ask";
    EXPECT_TRUE(Main->isVisible());
    // The update goes on under the question: the bar moves, the timer runs,
    // the port stays open.
    EXPECT_TRUE(MovesOn([&] { return Question() != nullptr && Step() == stProgramming; }));
    EXPECT_TRUE(SerTmr()->isActive());
    EXPECT_TRUE(Port->IsOpen());
    EXPECT_FALSE(Logind->Released(0));
    if (C.Act == TAct::AnswerNo) {
      QTest::mouseClick(Box->button(QMessageBox::No), Qt::LeftButton);
      ASSERT_TRUE(RunUntilGone([this] { return Question() == nullptr; }, StartLimitMs));
      // The update goes on to its end (checked below) with the window open.
      EXPECT_TRUE(Main->isVisible());
    } else if (C.Act == TAct::AnswerYes) {
      QTest::mouseClick(Box->button(QMessageBox::Yes), Qt::LeftButton);
    } else {
      // The question stays until the update has ended.
      ASSERT_TRUE(RunUntilGone([this] { return !Updating() || Question() == nullptr; }));
      EXPECT_FALSE(Updating()) << "the question went before the update ended";
    }
    break;
  }
  case TAct::Signal:
    ASSERT_EQ(::raise(SIGTERM), 0);
    // The program waits for the outcome, the update going on meanwhile.
    EXPECT_TRUE(MovesOn([&] { return Main->isVisible() && Step() == stProgramming; }));
    EXPECT_TRUE(Guard()->EndPending());
    break;
  case TAct::SignalTwice:
    ASSERT_EQ(::raise(SIGINT), 0);
    ASSERT_TRUE(RunUntilGone([this] { return Guard()->EndPending(); }, StartLimitMs));
    EXPECT_TRUE(Main->isVisible());
    ASSERT_EQ(::raise(SIGINT), 0);
    break;
  case TAct::KillServer:
    Sim.Kill();
    break;
  }

  if (C.WindowCloses) {
    ASSERT_TRUE(RunUntilGone([this] { return !Main->isVisible(); })) << "the program did not end";
  } else {
    ASSERT_TRUE(RunUntilGone([this] { return !Updating(); })) << "the update did not end";
    // The outcome shows, and the question has gone by itself.
    EXPECT_TRUE(Main->isVisible());
    EXPECT_TRUE(RunUntilGone([this] { return Question() == nullptr; }, StartLimitMs));
  }
  EXPECT_EQ(Step(), C.EndStep);
  // The attempt is over: port closed, timer stopped, lock released.
  EXPECT_TRUE(RunUntilGone([this] { return !Port->IsOpen() && !SerTmr()->isActive(); }, StartLimitMs));
  EXPECT_FALSE(Guard()->SleepLock().Wanted());
  EXPECT_TRUE(RunUntilGone([this] { return Logind->Released(0); }, StartLimitMs)) << "the sleep lock was not released";
  EXPECT_EQ(Logind->CallCount(), 1);
  const int EndSignal = C.Act == TAct::Signal ? SIGTERM : C.Act == TAct::SignalTwice ? SIGINT : 0;
  EXPECT_EQ(Guard()->EndSignal(), EndSignal);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, E2eGuardTest,
    ::testing::Values(
        TGuardCase{"Success", {}, TAct::Nothing, stSuccess, false},
        TGuardCase{"CloseAnsweredNo", {}, TAct::AnswerNo, stSuccess, false},
        TGuardCase{"UpdateEndsUnderTheQuestion", {}, TAct::LeaveQuestion, stSuccess, false},
        TGuardCase{"CloseAnsweredYes", {}, TAct::AnswerYes, stProgramming, true},
        TGuardCase{"SignalWaitsForTheOutcome", {}, TAct::Signal, stSuccess, true},
        TGuardCase{"SecondSignalEndsAtOnce", {}, TAct::SignalTwice, stProgramming, true},
        TGuardCase{"ServerError", {QStringLiteral("--fault"), QStringLiteral("silence@command,n=3000")}, TAct::Nothing,
                   stError, false},
        TGuardCase{"LostLine", {}, TAct::KillServer, stError, false}),
    [](const ::testing::TestParamInfo<TGuardCase> &Info) { return std::string(Info.param.Name); });

} // namespace
