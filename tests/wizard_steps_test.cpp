// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The wizard steps: what each step shows, where Next leads, the end of the
// program, and a port scan through the window with a port that never opens.
#include "wizard_fixture.h"

#include <QSignalSpy>
#include <QTimer>

namespace {

// ------------------------------------------------------------ the steps

struct TStepCase {
  std::uint8_t Step;
  const char *Text; // English, as shown
  bool NextEnabled;
  bool NextFocused;
  bool ExitEnabled;
  bool ProgressShown;
};

const TStepCase StepCases[] = {
  {stError, "An error has occurred while\nreprogramming the server.\n\nClick Next to retry.", true, false, true, false},
  {stConnectPrompt,
   "Connect the server to the serial port\nof your computer and ensure it is\n"
   "connected to a mains power source.\n\nClick Next.",
   true, false, true, false},
  {stConnecting, "Now connecting to server,\nplease wait...", false, false, true, false},
  {stProgramming, "Now reprogramming server,\nplease wait...", false, false, false, true},
  {stSuccess, "The server has been successfully\nreprogrammed!\nThis program will exit now.\n\nClick Next.", true, true,
   true, false},
  {stClosing, "", true, true, true, false},
  {stNotFound, "Server could not be found.\nMake sure it is properly connected.\n\nPress Next to retry.", true, true, true,
   false},
};

// The page before Step, from which Next or the engine's own events lead to it.
std::uint8_t PageBefore(std::uint8_t Step) {
  return Step == stClosing ? stSuccess : Step == stConnectPrompt ? stNotFound : stConnectPrompt;
}

class WizardStepPages : public WizardTest {
protected:
  // From the page before Step to Step: Next, and whatever the engine does.
  void ToStep(std::uint8_t Step) {
    if (PageBefore(Step) == stConnectPrompt) {
      NextTo(Step);
      return;
    }
    QTest::mouseClick(NextBut(), Qt::LeftButton);
    ASSERT_TRUE(WaitForStep(Step));
  }
};

class WizardStepTest : public WizardStepPages, public ::testing::WithParamInterface<TStepCase> {};

TEST_P(WizardStepTest, RendersTextButtonsAndProgressBar) {
  const TStepCase &C = GetParam();
  Open();
  LeaveLanguagePage();
  ASSERT_NO_FATAL_FAILURE(NextTo(PageBefore(C.Step)));
  // Everything the rendering sets starts out the other way round (but a
  // disabled Next, which would not lead on).
  EndBut()->setFocus();
  if (!C.NextEnabled)
    NextBut()->setEnabled(true);
  EndBut()->setEnabled(!C.ExitEnabled);
  PrcBar()->setVisible(!C.ProgressShown);
  PrcBar()->setValue(40);
  InstrTxt()->setText("x");

  ASSERT_NO_FATAL_FAILURE(ToStep(C.Step));

  EXPECT_EQ(InstrTxt()->text().toStdString(), C.Text);
  EXPECT_EQ(NextBut()->isEnabled(), C.NextEnabled);
  EXPECT_EQ(Main->focusWidget() == NextBut(), C.NextFocused);
  EXPECT_EQ(EndBut()->isEnabled(), C.ExitEnabled);
  EXPECT_EQ(Shown(PrcBar()), C.ProgressShown);
  EXPECT_EQ(PrcBar()->value(), 0);
  // Only stClosing closes the window.
  EXPECT_EQ(Main->isVisible(), C.Step != stClosing);
  // The label has grown or shrunk to its text.
  EXPECT_GE(InstrTxt()->width(), InstrTxt()->sizeHint().width());
  EXPECT_GE(InstrTxt()->height(), InstrTxt()->sizeHint().height());
  EXPECT_EQ(InstrTxt()->pos(), QPoint(8, 8));
}

const char *const StepNames[] = {"Error", "ConnectPrompt", "Connecting", "Programming",
                                 "Success", "Closing", "NotFound"};

std::string StepName(const ::testing::TestParamInfo<TStepCase> &Info) { return StepNames[Info.param.Step]; }

INSTANTIATE_TEST_SUITE_P(Steps, WizardStepTest, ::testing::ValuesIn(StepCases), StepName);

// ------------------------------------------------------------ signals

std::vector<int> StepsOf(const QSignalSpy &Spy) {
  std::vector<int> Steps;
  for (const QList<QVariant> &Args : Spy)
    Steps.push_back(Args.at(0).toInt());
  return Steps;
}

TEST_F(WizardTest, SignalsTellTheLanguagePageTheStepsAndTheOutcome) {
  Create();
  QSignalSpy Language(Main.get(), &TMain::LanguagePageShown);
  QSignalSpy Shown(Main.get(), &TMain::StepShown);
  QSignalSpy Outcome(Main.get(), &TMain::OutcomeShown);
  Show();
  // Start-up renders stConnectPrompt behind the language page: not shown.
  EXPECT_EQ(Language.count(), 1);
  EXPECT_EQ(Shown.count(), 0);
  LeaveLanguagePage();
  EXPECT_EQ(StepsOf(Shown), std::vector<int>{stConnectPrompt});
  // The step text is in place when the signal comes.
  QObject::connect(Main.get(), &TMain::StepShown, Main.get(), [this](int Step) {
    EXPECT_EQ(S().Step, Step);
    EXPECT_EQ(InstrTxt()->text().isEmpty(), Step == stClosing);
  });
  QTest::mouseClick(NextBut(), Qt::LeftButton);
  for (int Tick = 0; Tick < 100 && S().Step == stConnecting; ++Tick)
    TimerTick();
  ASSERT_EQ(S().Step, stNotFound);
  // Every attempt of the scan shows stConnecting again; then "not found".
  const std::vector<int> Expected{stConnectPrompt, stConnecting, stConnecting, stConnecting, stConnecting,
                                  stConnecting,    stConnecting, stNotFound};
  EXPECT_EQ(StepsOf(Shown), Expected);
  ASSERT_EQ(Outcome.count(), 1);
  EXPECT_EQ(Outcome.at(0).at(0).value<TOutcome>().Kind, TOutcomeKind::NotFound);
  // Once the outcome is shown the link is at rest.
  EXPECT_FALSE(SerTmr()->isActive());
  EXPECT_EQ(Language.count(), 1);
}

struct TOutcomeCase {
  std::uint8_t Step;
  int Outcome; // TOutcomeKind, or -1 for none
};

class WizardOutcomeTest : public WizardStepPages, public ::testing::WithParamInterface<TOutcomeCase> {};

TEST_P(WizardOutcomeTest, OnlyTheEndPagesReportAnOutcome) {
  Open();
  LeaveLanguagePage();
  ASSERT_NO_FATAL_FAILURE(NextTo(PageBefore(GetParam().Step)));
  QSignalSpy Outcome(Main.get(), &TMain::OutcomeShown);
  ASSERT_NO_FATAL_FAILURE(ToStep(GetParam().Step));
  if (GetParam().Outcome < 0) {
    EXPECT_EQ(Outcome.count(), 0);
  } else {
    ASSERT_EQ(Outcome.count(), 1);
    EXPECT_EQ(static_cast<int>(Outcome.at(0).at(0).value<TOutcome>().Kind), GetParam().Outcome);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WizardOutcomeTest,
    ::testing::Values(TOutcomeCase{stError, static_cast<int>(TOutcomeKind::Failed)},
                      TOutcomeCase{stConnectPrompt, -1}, TOutcomeCase{stConnecting, -1},
                      TOutcomeCase{stProgramming, -1},
                      TOutcomeCase{stSuccess, static_cast<int>(TOutcomeKind::Updated)},
                      TOutcomeCase{stClosing, -1},
                      TOutcomeCase{stNotFound, static_cast<int>(TOutcomeKind::NotFound)}),
    [](const auto &Info) { return StepNames[Info.param.Step]; });

TEST_F(WizardTest, ProgressSignalCarriesPositionAndMaximum) {
  Open();
  LeaveLanguagePage();
  QSignalSpy Progress(Main.get(), &TMain::ProgressChanged);
  QSignalSpy Shown(Main.get(), &TMain::StepShown);
  ASSERT_NO_FATAL_FAILURE(NextTo(stSuccess));
  // The maximum comes first, with the bar at 0; then each position once, as
  // it changes (no change: no signal), all of the same maximum.
  const int Max = PrcBar()->maximum();
  ASSERT_GT(Max, 0);
  ASSERT_GE(Progress.count(), 3);
  EXPECT_EQ(Progress.at(0).at(0).toInt(), 0);
  EXPECT_EQ(Progress.at(0).at(1).toInt(), Max);
  for (int I = 1; I + 1 < Progress.count(); ++I) {
    EXPECT_GT(Progress.at(I).at(0).toInt(), Progress.at(I - 1).at(0).toInt()) << I;
    EXPECT_EQ(Progress.at(I).at(1).toInt(), Max) << I;
  }
  // A new step puts the bar back to 0, and says so.
  EXPECT_EQ(Progress.last().at(0).toInt(), 0);
  EXPECT_EQ(Progress.last().at(1).toInt(), Max);
  EXPECT_EQ(PrcBar()->value(), 0);
}

// ------------------------------------------------------------ Next

TEST_F(WizardTest, FirstNextOnlyLeavesTheLanguagePage) {
  Open();
  QTest::mouseClick(AdvChk(), Qt::LeftButton); // port choice shown too
  QTest::mouseClick(NextBut(), Qt::LeftButton);
  for (QWidget *W : {static_cast<QWidget *>(LangGrp()), static_cast<QWidget *>(LangCombo()),
                     static_cast<QWidget *>(AdvChk()), static_cast<QWidget *>(PortTxt()),
                     static_cast<QWidget *>(PortCombo())})
    EXPECT_TRUE(W->isHidden()) << W->objectName().toStdString();
  EXPECT_TRUE(Shown(InstrTxt()));
  EXPECT_TRUE(InstrTxt()->text().startsWith("Connect the server to the serial port\n"));
  EXPECT_EQ(S().Step, stConnectPrompt);
  EXPECT_TRUE(NextBut()->isEnabled());
  EXPECT_TRUE(Port->OpenAttempts.empty());
  EXPECT_FALSE(SerTmr()->isActive());

  // The second Next starts connecting.
  QTest::mouseClick(NextBut(), Qt::LeftButton);
  EXPECT_EQ(S().Step, stConnecting);
  EXPECT_FALSE(NextBut()->isEnabled());
  EXPECT_TRUE(EndBut()->isEnabled());
  EXPECT_EQ(Port->OpenAttempts, std::vector<std::string>{"/dev/xedo-test-a"});
  EXPECT_TRUE(SerTmr()->isActive());
}

class WizardRetryTest : public WizardTest, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(WizardRetryTest, NextReturnsToTheConnectPromptWithAFreshScan) {
  Open();
  LeaveLanguagePage();
  ASSERT_NO_FATAL_FAILURE(NextTo(GetParam()));
  // The scan has gone through its ports.
  ASSERT_TRUE(S().ScanDone || GetParam() == stError);
  Port->OpenAttempts.clear();
  QTest::mouseClick(NextBut(), Qt::LeftButton);
  EXPECT_EQ(S().Step, stConnectPrompt);
  EXPECT_EQ(S().PortIdx, 0);
  EXPECT_FALSE(S().ScanDone);
  EXPECT_TRUE(InstrTxt()->text().startsWith("Connect the server"));
  EXPECT_TRUE(NextBut()->isEnabled());
  EXPECT_TRUE(Port->OpenAttempts.empty());
}

INSTANTIATE_TEST_SUITE_P(From, WizardRetryTest, ::testing::Values(stNotFound, stError),
                         [](const auto &Info) { return std::string(Info.param == stError ? "Error" : "NotFound"); });

TEST_F(WizardTest, NextOnSuccessEndsTheProgram) {
  Open();
  LeaveLanguagePage();
  ASSERT_NO_FATAL_FAILURE(NextTo(stSuccess));
  ASSERT_FALSE(Port->IsOpen());
  Port->OpenAttempts.clear();
  ASSERT_EQ(Main->focusWidget(), NextBut());
  // Next pressed inside the running message loop: closing the last window
  // ends the loop (the guard would end it with 99 instead).
  QTimer::singleShot(0, Main.get(), [this] { QTest::mouseClick(NextBut(), Qt::LeftButton); });
  QTimer Guard;
  Guard.setSingleShot(true);
  QObject::connect(&Guard, &QTimer::timeout, [] { QApplication::exit(99); });
  Guard.start(10000);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_EQ(S().Step, stClosing);
  EXPECT_FALSE(Main->isVisible());
  // DoClos ran: the port list is gone.
  EXPECT_TRUE(S().PortList.empty());
  // The rest of the rendering still ran after the close.
  EXPECT_EQ(InstrTxt()->text(), "");
  EXPECT_TRUE(Port->OpenAttempts.empty());
}

TEST_F(WizardTest, ExitClosesTheWindowOnEveryPage) {
  Open();
  QTest::mouseClick(EndBut(), Qt::LeftButton);
  EXPECT_FALSE(Main->isVisible());
  EXPECT_TRUE(S().PortList.empty());
}

// ------------------------------------------------------------ port scan

struct TScanCase {
  const char *Name;
  int PortItem; // 0 = auto-scan
  std::vector<std::string> Attempts;
};

class WizardScanTest : public WizardTest, public ::testing::WithParamInterface<TScanCase> {
protected:
  // Leaves the language page (with the port of the case) and presses Next.
  void StartConnecting() {
    Open();
    if (GetParam().PortItem != 0) {
      QTest::mouseClick(AdvChk(), Qt::LeftButton);
      Choose(PortCombo(), GetParam().PortItem);
    }
    LeaveLanguagePage();
    QTest::mouseClick(NextBut(), Qt::LeftButton);
    ASSERT_EQ(S().Step, stConnecting);
  }
  void ExpectNotFound() {
    EXPECT_EQ(Port->OpenAttempts, GetParam().Attempts);
    EXPECT_EQ(S().Step, stNotFound);
    EXPECT_EQ(S().LnkState, TLinkState::Idle);
    EXPECT_FALSE(SerTmr()->isActive());
    EXPECT_TRUE(InstrTxt()->text().startsWith("Server could not be found."));
    EXPECT_TRUE(NextBut()->isEnabled());
    EXPECT_EQ(Main->focusWidget(), NextBut());
    EXPECT_TRUE(EndBut()->isEnabled());
    EXPECT_EQ(Port->Opens, 0);
    EXPECT_EQ(Port->Closes, 0);
  }
};

TEST_P(WizardScanTest, TicksRunTheScanTwiceThroughTheList) {
  StartConnecting();
  for (int Tick = 0; Tick < 100 && S().Step == stConnecting; ++Tick) {
    EXPECT_TRUE(SerTmr()->isActive());
    TimerTick();
  }
  ExpectNotFound();

  // Next, Next: the same scan again from the first port.
  QTest::mouseClick(NextBut(), Qt::LeftButton);
  EXPECT_EQ(S().Step, stConnectPrompt);
  Port->OpenAttempts.clear();
  QTest::mouseClick(NextBut(), Qt::LeftButton);
  for (int Tick = 0; Tick < 100 && S().Step == stConnecting; ++Tick)
    TimerTick();
  ExpectNotFound();
}

TEST_P(WizardScanTest, TheWindowsTimerDrivesTheScan) {
  StartConnecting();
  ASSERT_TRUE(QTest::qWaitFor([this] { return S().Step != stConnecting; }, 10000));
  ExpectNotFound();
}

INSTANTIATE_TEST_SUITE_P(Ports, WizardScanTest,
                         ::testing::Values(TScanCase{"AutoScan", 0,
                                                     {"/dev/xedo-test-a", "/dev/xedo-test-b", "/dev/xedo-test-c",
                                                      "/dev/xedo-test-a", "/dev/xedo-test-b", "/dev/xedo-test-c"}},
                                           TScanCase{"FixedPort", 2, {"/dev/xedo-test-b", "/dev/xedo-test-b"}}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Exit in the middle of an attempt, on a port that cannot be opened and on
// one that opens (and then hears nothing).
class WizardCloseTest : public WizardTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WizardCloseTest, ClosingInMidScanStopsTheTimerAndClosesThePort) {
  const bool PortOpens = GetParam();
  Open();
  if (PortOpens)
    Port->FailOpen = TFakeFail::None;
  LeaveLanguagePage();
  QTest::mouseClick(NextBut(), Qt::LeftButton);
  ASSERT_EQ(S().Step, stConnecting);
  ASSERT_TRUE(SerTmr()->isActive());
  ASSERT_EQ(Port->IsOpen(), PortOpens);
  QTest::mouseClick(EndBut(), Qt::LeftButton);
  EXPECT_FALSE(Main->isVisible());
  EXPECT_FALSE(SerTmr()->isActive());
  EXPECT_TRUE(S().PortList.empty());
  EXPECT_FALSE(Port->IsOpen());
  EXPECT_EQ(Port->Closes, PortOpens ? 1 : 0);
  const std::size_t Calls = Port->Log.size();
  QTest::qWait(300); // six ticks' worth: nothing more happens on the port
  EXPECT_EQ(Port->Log.size(), Calls);
}

INSTANTIATE_TEST_SUITE_P(Port, WizardCloseTest, ::testing::Bool(),
                         [](const auto &Info) { return std::string(Info.param ? "Opens" : "NeverOpens"); });

} // namespace
