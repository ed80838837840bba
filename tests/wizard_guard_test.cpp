// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Guarding an update in progress, without a server: the signal watch, the
// sleep guard against a bus and a logind of the test's own (and without
// them), the texts of the question, and what a signal does while
// reprogramming and at the steps where nothing needs guarding. The question
// a close asks is in wizard_close_test (on Windows too); whole updates with
// the question open are in e2e_guard_test.
#include "fake_logind.h"
#include "wizard_guard_fixture.h"

#include "langtexts.h"
#include "signalwatch.h"
#include "sleepguard.h"
#include "stoprequests.h"
#include "updateguard.h"

#include <QMessageBox>
#include <QSignalSpy>

#include <csignal>
#include <string>
#include <vector>

namespace {

// Collects every message Qt prints meanwhile: the sleep guard must print none.
class TQtMessages {
public:
  TQtMessages() {
    Current = this;
    Previous = qInstallMessageHandler(&Record);
  }
  ~TQtMessages() {
    qInstallMessageHandler(Previous);
    Current = nullptr;
  }
  QStringList Lines;

private:
  static void Record(QtMsgType, const QMessageLogContext &, const QString &Text) {
    if (Current)
      Current->Lines << Text;
  }
  static inline TQtMessages *Current = nullptr;
  QtMessageHandler Previous;
};

std::string SignalName(int Signal) {
  switch (Signal) {
  case SIGINT: return "SIGINT";
  case SIGTERM: return "SIGTERM";
  case SIGHUP: return "SIGHUP";
  default: return "signal" + std::to_string(Signal);
  }
}

const int EndSignals[] = {SIGINT, SIGTERM, SIGHUP};

// ------------------------------------------------------------ the signal watch

class SignalWatchTest : public ::testing::TestWithParam<int> {};

// The signal arrives as received() on the event loop, once per signal, and
// the process lives on; afterwards the signal has its old handling back.
TEST_P(SignalWatchTest, DeliversTheSignalAndGivesItsHandlingBack) {
  const int Signal = GetParam();
  struct sigaction Ignore {}, Before {};
  Ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(Signal, &Ignore, &Before), 0);
  {
    TSignalWatch Watch({SIGINT, SIGTERM, SIGHUP});
    ASSERT_TRUE(Watch.Ok());
    QSignalSpy Spy(&Watch, &TSignalWatch::received);
    ASSERT_EQ(::raise(Signal), 0);
    ASSERT_EQ(::raise(Signal), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Spy.count() >= 2; }, 5000));
    QTest::qWait(20);
    ASSERT_EQ(Spy.count(), 2);
    EXPECT_EQ(Spy.at(0).at(0).toInt(), Signal);
    EXPECT_EQ(Spy.at(1).at(0).toInt(), Signal);
  }
  struct sigaction After {};
  ASSERT_EQ(::sigaction(Signal, nullptr, &After), 0);
  EXPECT_EQ(After.sa_handler, SIG_IGN) << "the watch did not give the signal its handling back";
  ::sigaction(Signal, &Before, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Each, SignalWatchTest, ::testing::ValuesIn(EndSignals),
                         [](const auto &Info) { return SignalName(Info.param); });

// A newer watch of the same signal takes it over; once it goes, the older one
// gets it again. A signal that no watch names is not reported.
TEST(SignalWatchNestingTest, TheNewestWatchGetsTheSignal) {
  TSignalWatch Outer({SIGHUP, SIGUSR1});
  QSignalSpy OuterSpy(&Outer, &TSignalWatch::received);
  {
    TSignalWatch Inner({SIGHUP});
    QSignalSpy InnerSpy(&Inner, &TSignalWatch::received);
    ::raise(SIGHUP);
    ASSERT_TRUE(QTest::qWaitFor([&] { return InnerSpy.count() == 1; }, 5000));
    ::raise(SIGUSR1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return OuterSpy.count() == 1; }, 5000));
    EXPECT_EQ(OuterSpy.at(0).at(0).toInt(), SIGUSR1);
    EXPECT_EQ(InnerSpy.count(), 1);
  }
  ::raise(SIGHUP);
  ASSERT_TRUE(QTest::qWaitFor([&] { return OuterSpy.count() == 2; }, 5000));
  EXPECT_EQ(OuterSpy.at(1).at(0).toInt(), SIGHUP);
}

// ------------------------------------------------------------ the sleep guard

const QString Who = QStringLiteral("xedo-test");
const QString Why = QStringLiteral("Reprogramming the server");

// Where there is no bus, or a bus without logind, the guard takes no lock,
// says nothing and fails in nothing; it only remembers that it wanted one.
enum class TNoLock { NoBus, BusWithoutLogind };

class SleepGuardWithoutLogindTest : public ::testing::TestWithParam<TNoLock> {};

TEST_P(SleepGuardWithoutLogindTest, NothingHeldNothingShown) {
  std::unique_ptr<TNoBus> NoBus;
  std::unique_ptr<TPrivateBus> Bus;
  std::unique_ptr<TFakeLogind> Watcher; // a second client that sees the call fail
  if (GetParam() == TNoLock::NoBus) {
    NoBus = std::make_unique<TNoBus>();
  } else {
    Bus = std::make_unique<TPrivateBus>();
    ASSERT_FALSE(Bus->Address().isEmpty()) << "dbus-daemon did not start";
  }
  TQtMessages Messages;
  {
    TSleepGuard Guard(Who, Why);
    Guard.Acquire();
    EXPECT_TRUE(Guard.Wanted());
    // Long enough for an answer from a bus that is there (an error).
    QTest::qWait(300);
    EXPECT_FALSE(Guard.Held());
    Guard.Release();
    EXPECT_FALSE(Guard.Wanted());
    Guard.Acquire();
    QTest::qWait(100);
  }
  EXPECT_TRUE(Messages.Lines.isEmpty()) << Messages.Lines.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Where, SleepGuardWithoutLogindTest,
                         ::testing::Values(TNoLock::NoBus, TNoLock::BusWithoutLogind),
                         [](const auto &Info) { return std::string(Info.param == TNoLock::NoBus ? "NoBus" : "BusWithoutLogind"); });

class SleepGuardTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(Bus.Address().isEmpty()) << "dbus-daemon did not start";
    Logind = std::make_unique<TFakeLogind>(Bus.Address());
    ASSERT_TRUE(Logind->Ready()) << "the fake logind could not take its name";
  }
  bool WaitFor(const std::function<bool()> &Done) { return QTest::qWaitFor(Done, 10000); }

  TPrivateBus Bus;
  std::unique_ptr<TFakeLogind> Logind;
};

// One Inhibit call with logind's arguments; the descriptor it returns is held
// until Release and closed by it.
TEST_F(SleepGuardTest, InhibitsSleepAndIdleUntilReleased) {
  TQtMessages Messages;
  TSleepGuard Guard(Who, Why);
  Guard.Acquire();
  Guard.Acquire(); // already wanted: no second call
  ASSERT_TRUE(WaitFor([&] { return Guard.Held(); }));
  EXPECT_EQ(Logind->CallCount(), 1);
  EXPECT_EQ(Logind->Args(0), (QStringList{QStringLiteral("sleep:idle"), Who, Why, QStringLiteral("block")}));
  QTest::qWait(100);
  EXPECT_FALSE(Logind->Released(0)) << "the lock was let go while it was wanted";
  Guard.Release();
  EXPECT_FALSE(Guard.Held());
  EXPECT_TRUE(WaitFor([&] { return Logind->Released(0); })) << "the lock's descriptor is still open";
  EXPECT_EQ(Logind->CallCount(), 1);
  EXPECT_TRUE(Messages.Lines.isEmpty()) << Messages.Lines.join(QLatin1Char('\n')).toStdString();
}

// Each Acquire after a Release is a new lock; the guard's end releases.
TEST_F(SleepGuardTest, EveryAttemptTakesItsOwnLockAndTheEndReleasesIt) {
  {
    TSleepGuard Guard(Who, Why);
    Guard.Acquire();
    ASSERT_TRUE(WaitFor([&] { return Guard.Held(); }));
    Guard.Release();
    Guard.Acquire();
    ASSERT_TRUE(WaitFor([&] { return Logind->CallCount() == 2 && Guard.Held(); }));
    EXPECT_TRUE(WaitFor([&] { return Logind->Released(0); }));
    EXPECT_FALSE(Logind->Released(1));
  }
  EXPECT_TRUE(WaitFor([&] { return Logind->Released(1); })) << "destroying the guard did not release";
}

// Acquire does not wait for logind: with the answer held back the event loop
// runs on; released before the answer comes, the late lock is closed at once.
TEST_F(SleepGuardTest, AnAnswerAfterReleaseIsClosedAtOnce) {
  Logind->HoldReplies(true);
  TSleepGuard Guard(Who, Why);
  Guard.Acquire();
  ASSERT_TRUE(WaitFor([&] { return Logind->CallCount() == 1; }));
  EXPECT_FALSE(Guard.Held());
  Guard.Release();
  Logind->ReplyNow();
  EXPECT_TRUE(WaitFor([&] { return Logind->Released(0); })) << "a late lock was kept";
  QTest::qWait(50);
  EXPECT_FALSE(Guard.Held());
}

// ------------------------------------------------------------ the texts

// Every item in every language, and each language in words of its own.
TEST(GuardTextTest, EveryItemInEveryLanguageTranslated) {
  for (std::uint8_t Lang = 0; Lang < 3; ++Lang)
    for (std::uint8_t Item = 0; Item < GuardItemCount; ++Item) {
      const std::string Text = GuardText(Lang, static_cast<TGuardItem>(Item));
      EXPECT_FALSE(Text.empty()) << int(Lang) << "/" << int(Item);
      if (Lang > 0 && Item != giYes) {
        EXPECT_NE(Text, GuardText(0, static_cast<TGuardItem>(Item))) << "untranslated: " << int(Lang) << "/" << int(Item);
      }
    }
  EXPECT_EQ(GuardText(3, giYes), "");
  EXPECT_EQ(GuardText(0, GuardItemCount), "");
  // The table itself is as it was.
  EXPECT_EQ(LangTexts.size(), 1681u);
}

// ------------------------------------------------------------ signals

// Where nothing is being reprogrammed, a signal ends the program at once:
// on the language page, and while connecting with the port open and the
// timer running. The window closes, the timer stops and the port closes.
struct TSignalStepCase {
  int Signal;
  bool Connecting;
};

class GuardSignalTest : public GuardWindowTest, public ::testing::WithParamInterface<TSignalStepCase> {};

TEST_P(GuardSignalTest, EndsAtOnceOutsideReprogramming) {
  const TSignalStepCase &C = GetParam();
  Open();
  // As the programs have it: the system's stop requests end the window.
  TStopRequests Watch;
  ASSERT_TRUE(Watch.Ok());
  QObject::connect(&Watch, &TStopRequests::received, Guard(), &TUpdateGuard::EndRequested);
  if (C.Connecting) {
    Port->FailOpen = TFakeFail::None;
    LeaveLanguagePage();
    QTest::mouseClick(Main->findChild<QPushButton *>(QStringLiteral("NextBut")), Qt::LeftButton);
    ASSERT_EQ(S().Step, stConnecting);
    ASSERT_TRUE(Port->IsOpen());
    ASSERT_TRUE(SerTmr()->isActive());
  }
  ASSERT_EQ(::raise(C.Signal), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Main->isVisible(); }, 5000)) << "the signal did not end the program";
  EXPECT_EQ(Guard()->EndSignal(), C.Signal);
  EXPECT_FALSE(SerTmr()->isActive());
  EXPECT_FALSE(Port->IsOpen());
  EXPECT_EQ(Port->Closes, C.Connecting ? 1 : 0);
}

std::vector<TSignalStepCase> SignalStepCases() {
  std::vector<TSignalStepCase> Cases;
  for (int Signal : EndSignals)
    for (bool Connecting : {false, true})
      Cases.push_back({Signal, Connecting});
  return Cases;
}

INSTANTIATE_TEST_SUITE_P(Steps, GuardSignalTest, ::testing::ValuesIn(SignalStepCases()),
                         [](const auto &Info) {
                           return SignalName(Info.param.Signal) + (Info.param.Connecting ? "Connecting" : "ConnectPrompt");
                         });

// While reprogramming a signal waits for the outcome; a second one ends the
// program at once. Both the wait and the second signal close the question.
TEST_F(GuardWindowTest, SignalWhileReprogrammingWaitsAndASecondEndsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(ShowStep(stProgramming));
  TUpdateGuard *G = Guard();
  G->EndRequested(SIGTERM);
  QTest::qWait(100);
  EXPECT_TRUE(Main->isVisible());
  EXPECT_TRUE(G->EndPending());
  RequestClose();
  ASSERT_NE(Question(), nullptr);
  G->EndRequested(SIGINT);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Main->isVisible(); }, 5000));
  EXPECT_EQ(G->EndSignal(), SIGINT);
  EXPECT_TRUE(S().PortList.empty());
}

TEST_F(GuardWindowTest, SignalWhileReprogrammingEndsWithTheOutcome) {
  ASSERT_NO_FATAL_FAILURE(ShowStep(stProgramming));
  Guard()->EndRequested(SIGHUP);
  QTest::qWait(100);
  ASSERT_TRUE(Main->isVisible());
  // The line runs again: the update ends on success.
  ReleaseLine();
  ASSERT_TRUE(RunUntil([&] { return !Main->isVisible(); }, UpdateLimitMs));
  EXPECT_EQ(Guard()->EndSignal(), SIGHUP);
  EXPECT_TRUE(S().PortList.empty());
}

} // namespace
