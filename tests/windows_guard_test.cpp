// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What only Windows has: the sleep guard's execution state of the thread,
// and the console events (Ctrl+C, Ctrl+Break) reaching the program as stop
// requests on its event loop while it goes on running.
#include "consolewatch.h"
#include "qt_wait.h"
#include "sleepguard.h"
#include "stoprequests.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <csignal>

#include <windows.h>

namespace {

// The thread's continuous execution state now. A call without ES_CONTINUOUS
// leaves a continuous state as it is and returns it.
EXECUTION_STATE StateNow() { return SetThreadExecutionState(0) & ~ES_USER_PRESENT; }

struct TStateCase {
  const char *Name;
  EXECUTION_STATE Before; // what the thread had before the update
};

class SleepGuardState : public ::testing::TestWithParam<TStateCase> {
protected:
  void SetUp() override { SetThreadExecutionState(GetParam().Before); }
  void TearDown() override { SetThreadExecutionState(ES_CONTINUOUS); }
};

TEST_P(SleepGuardState, RequiresTheSystemWhileWantedAndGivesBackWhatWasThere) {
  const EXECUTION_STATE Before = GetParam().Before;
  ASSERT_EQ(StateNow(), Before);
  {
    TSleepGuard Guard(QStringLiteral("progXEDO"), QStringLiteral("test"));
    Guard.Acquire();
    EXPECT_TRUE(Guard.Wanted());
    EXPECT_TRUE(Guard.Held());
    EXPECT_EQ(StateNow(), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    Guard.Acquire(); // a second request changes nothing
    EXPECT_EQ(StateNow(), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    Guard.Release();
    EXPECT_FALSE(Guard.Wanted());
    EXPECT_FALSE(Guard.Held());
    EXPECT_EQ(StateNow(), Before);

    // Held again, then let go of by the guard's end.
    Guard.Acquire();
    EXPECT_EQ(StateNow(), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  }
  EXPECT_EQ(StateNow(), Before);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, SleepGuardState,
    ::testing::Values(TStateCase{"NothingHeld", ES_CONTINUOUS},
                      TStateCase{"DisplayKeptOnByOthers", ES_CONTINUOUS | ES_DISPLAY_REQUIRED}),
    [](const ::testing::TestParamInfo<TStateCase> &Info) { return std::string(Info.param.Name); });

TEST(SleepGuard, ReleaseWithoutAcquireLeavesTheStateAlone) {
  SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
  {
    TSleepGuard Guard(QStringLiteral("progXEDO"), QStringLiteral("test"));
    Guard.Release();
  }
  EXPECT_EQ(StateNow(), ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
  SetThreadExecutionState(ES_CONTINUOUS);
}

TEST(ConsoleWatch, EventsComeAsTheSignalsOfAPosixProgram) {
  struct TCase {
    DWORD Event;
    int Signal;
  };
  for (const TCase &C : {TCase{CTRL_C_EVENT, SIGINT}, TCase{CTRL_BREAK_EVENT, SIGBREAK}, TCase{CTRL_CLOSE_EVENT, SIGTERM},
                         TCase{CTRL_LOGOFF_EVENT, SIGTERM}, TCase{CTRL_SHUTDOWN_EVENT, SIGTERM}, TCase{99, 0}})
    EXPECT_EQ(TConsoleWatch::SignalOf(C.Event), C.Signal) << "event " << C.Event;
}

// The events are sent by the system to every program on the console: this
// test program gets a console of its own (ctest gives it none) and sends
// them to itself. wine (8.0) refuses to send them (GenerateConsoleCtrlEvent
// fails, with or without a terminal behind the console): there the test is
// skipped, and only Windows shows it.
class ConsoleEvents : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (GetConsoleWindow() == nullptr)
      AllocConsole();
  }
  static bool Send(DWORD Event) { return GenerateConsoleCtrlEvent(Event, 0) != 0; }
};

TEST_F(ConsoleEvents, ReachTheNewestWatchOnTheEventLoopAndTheProgramGoesOn) {
  {
    TConsoleWatch Probe;
    ASSERT_TRUE(Probe.Ok());
    if (!Send(CTRL_C_EVENT))
      GTEST_SKIP() << "this system does not send console events (wine): shown only on Windows";
    QSignalSpy Got(&Probe, &TConsoleWatch::received);
    ASSERT_TRUE(RunUntil([&] { return Got.size() == 1; }, 5000));
  }
  TConsoleWatch Older;
  ASSERT_TRUE(Older.Ok());
  QSignalSpy OlderGot(&Older, &TConsoleWatch::received);
  {
    TConsoleWatch Newer;
    ASSERT_TRUE(Newer.Ok());
    QSignalSpy NewerGot(&Newer, &TConsoleWatch::received);
    ASSERT_TRUE(Send(CTRL_C_EVENT));
    ASSERT_TRUE(RunUntil([&] { return NewerGot.size() == 1; }, 5000));
    ASSERT_TRUE(Send(CTRL_BREAK_EVENT));
    ASSERT_TRUE(RunUntil([&] { return NewerGot.size() == 2; }, 5000));
    EXPECT_EQ(NewerGot.at(0).at(0).toInt(), SIGINT);
    EXPECT_EQ(NewerGot.at(1).at(0).toInt(), SIGBREAK);
    EXPECT_EQ(OlderGot.size(), 0);
  }
  // Its successor gone, the older watch gets them again.
  ASSERT_TRUE(Send(CTRL_C_EVENT));
  ASSERT_TRUE(RunUntil([&] { return OlderGot.size() == 1; }, 5000));
  EXPECT_EQ(OlderGot.at(0).at(0).toInt(), SIGINT);
}

// The programs' stop requests are the console's events here: Ctrl+Break
// arrives as SIGBREAK.
TEST_F(ConsoleEvents, AreTheProgramsStopRequests) {
  TStopRequests Requests;
  ASSERT_TRUE(Requests.Ok());
  QSignalSpy Got(&Requests, &TStopRequests::received);
  if (!Send(CTRL_BREAK_EVENT))
    GTEST_SKIP() << "this system does not send console events (wine): shown only on Windows";
  ASSERT_TRUE(RunUntil([&] { return Got.size() == 1; }, 5000));
  EXPECT_EQ(Got.at(0).at(0).toInt(), SIGBREAK);
}

} // namespace
