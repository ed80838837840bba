// The wizard steps: what each step shows, where Next leads, the end of the
// program, and a port scan through the window with a port that never opens.
#include "wizard_fixture.h"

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

class WizardStepTest : public WizardTest, public ::testing::WithParamInterface<TStepCase> {};

TEST_P(WizardStepTest, RendersTextButtonsAndProgressBar) {
  const TStepCase &C = GetParam();
  Open();
  LeaveLanguagePage();
  // Everything the rendering sets starts out the other way round.
  Main->EndBut->setFocus();
  Main->NextBut->setEnabled(!C.NextEnabled);
  Main->EndBut->setEnabled(!C.ExitEnabled);
  Main->PrcBar->setVisible(!C.ProgressShown);
  Main->PrcBar->setValue(40);
  Main->InstrTxt->setText("x");

  S().Step = C.Step;
  Main->RenderStep();

  EXPECT_EQ(Main->InstrTxt->text().toStdString(), C.Text);
  EXPECT_EQ(Main->NextBut->isEnabled(), C.NextEnabled);
  EXPECT_EQ(Main->focusWidget() == Main->NextBut, C.NextFocused);
  EXPECT_EQ(Main->EndBut->isEnabled(), C.ExitEnabled);
  EXPECT_EQ(Shown(Main->PrcBar), C.ProgressShown);
  EXPECT_EQ(Main->PrcBar->value(), 0);
  // Only stClosing closes the window.
  EXPECT_EQ(Main->isVisible(), C.Step != stClosing);
  // The label has grown or shrunk to its text.
  EXPECT_GE(Main->InstrTxt->width(), Main->InstrTxt->sizeHint().width());
  EXPECT_GE(Main->InstrTxt->height(), Main->InstrTxt->sizeHint().height());
  EXPECT_EQ(Main->InstrTxt->pos(), QPoint(8, 8));
}

std::string StepName(const ::testing::TestParamInfo<TStepCase> &Info) {
  static const char *const Names[] = {"Error", "ConnectPrompt", "Connecting", "Programming",
                                      "Success", "Closing", "NotFound"};
  return Names[Info.param.Step];
}

INSTANTIATE_TEST_SUITE_P(Steps, WizardStepTest, ::testing::ValuesIn(StepCases), StepName);

// ------------------------------------------------------------ Next

TEST_F(WizardTest, FirstNextOnlyLeavesTheLanguagePage) {
  Open();
  QTest::mouseClick(Main->AdvChk, Qt::LeftButton); // port choice shown too
  QTest::mouseClick(Main->NextBut, Qt::LeftButton);
  for (QWidget *W : {static_cast<QWidget *>(Main->LangGrp), static_cast<QWidget *>(Main->LangCombo),
                     static_cast<QWidget *>(Main->AdvChk), static_cast<QWidget *>(Main->PortTxt),
                     static_cast<QWidget *>(Main->PortCombo)})
    EXPECT_TRUE(W->isHidden()) << W->objectName().toStdString();
  EXPECT_TRUE(Shown(Main->InstrTxt));
  EXPECT_TRUE(Main->InstrTxt->text().startsWith("Connect the server to the serial port\n"));
  EXPECT_EQ(S().Step, stConnectPrompt);
  EXPECT_TRUE(Main->NextBut->isEnabled());
  EXPECT_TRUE(Port->OpenAttempts.empty());
  EXPECT_FALSE(Main->SerTmr.Running());

  // The second Next starts connecting.
  QTest::mouseClick(Main->NextBut, Qt::LeftButton);
  EXPECT_EQ(S().Step, stConnecting);
  EXPECT_FALSE(Main->NextBut->isEnabled());
  EXPECT_TRUE(Main->EndBut->isEnabled());
  EXPECT_EQ(Port->OpenAttempts, std::vector<std::string>{"/dev/xedo-test-a"});
  EXPECT_TRUE(Main->SerTmr.Running());
}

class WizardRetryTest : public WizardTest, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(WizardRetryTest, NextReturnsToTheConnectPromptWithAFreshScan) {
  Open();
  LeaveLanguagePage();
  S().Step = GetParam();
  S().PortIdx = 2;
  S().ScanDone = true;
  Main->RenderStep();
  QTest::mouseClick(Main->NextBut, Qt::LeftButton);
  EXPECT_EQ(S().Step, stConnectPrompt);
  EXPECT_EQ(S().PortIdx, 0);
  EXPECT_FALSE(S().ScanDone);
  EXPECT_TRUE(Main->InstrTxt->text().startsWith("Connect the server"));
  EXPECT_TRUE(Main->NextBut->isEnabled());
  EXPECT_TRUE(Port->OpenAttempts.empty());
}

INSTANTIATE_TEST_SUITE_P(From, WizardRetryTest, ::testing::Values(stNotFound, stError),
                         [](const auto &Info) { return std::string(Info.param == stError ? "Error" : "NotFound"); });

TEST_F(WizardTest, NextOnSuccessEndsTheProgram) {
  Open();
  LeaveLanguagePage();
  S().Step = stSuccess;
  Main->RenderStep();
  ASSERT_EQ(Main->focusWidget(), Main->NextBut);
  // Next pressed inside the running message loop: closing the last window
  // ends the loop (the guard would end it with 99 instead).
  QTimer::singleShot(0, Main.get(), [this] { QTest::mouseClick(Main->NextBut, Qt::LeftButton); });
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
  EXPECT_EQ(Main->InstrTxt->text(), "");
  EXPECT_TRUE(Port->OpenAttempts.empty());
}

TEST_F(WizardTest, ExitClosesTheWindowOnEveryPage) {
  Open();
  QTest::mouseClick(Main->EndBut, Qt::LeftButton);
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
      QTest::mouseClick(Main->AdvChk, Qt::LeftButton);
      Choose(Main->PortCombo, GetParam().PortItem);
    }
    LeaveLanguagePage();
    QTest::mouseClick(Main->NextBut, Qt::LeftButton);
    ASSERT_EQ(S().Step, stConnecting);
  }
  void ExpectNotFound() {
    EXPECT_EQ(Port->OpenAttempts, GetParam().Attempts);
    EXPECT_EQ(S().Step, stNotFound);
    EXPECT_EQ(S().LnkState, 0);
    EXPECT_FALSE(Main->SerTmr.Running());
    EXPECT_TRUE(Main->InstrTxt->text().startsWith("Server could not be found."));
    EXPECT_TRUE(Main->NextBut->isEnabled());
    EXPECT_EQ(Main->focusWidget(), Main->NextBut);
    EXPECT_TRUE(Main->EndBut->isEnabled());
    EXPECT_EQ(Port->Opens, 0);
    EXPECT_EQ(Port->Closes, 0);
  }
};

TEST_P(WizardScanTest, TicksRunTheScanTwiceThroughTheList) {
  StartConnecting();
  for (int Tick = 0; Tick < 100 && S().Step == stConnecting; ++Tick) {
    EXPECT_TRUE(Main->SerTmr.Running());
    Main->DoTmr();
  }
  ExpectNotFound();

  // Next, Next: the same scan again from the first port.
  QTest::mouseClick(Main->NextBut, Qt::LeftButton);
  EXPECT_EQ(S().Step, stConnectPrompt);
  Port->OpenAttempts.clear();
  QTest::mouseClick(Main->NextBut, Qt::LeftButton);
  for (int Tick = 0; Tick < 100 && S().Step == stConnecting; ++Tick)
    Main->DoTmr();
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
  QTest::mouseClick(Main->NextBut, Qt::LeftButton);
  ASSERT_EQ(S().Step, stConnecting);
  ASSERT_TRUE(Main->SerTmr.Running());
  ASSERT_EQ(Port->IsOpen(), PortOpens);
  QTest::mouseClick(Main->EndBut, Qt::LeftButton);
  EXPECT_FALSE(Main->isVisible());
  EXPECT_FALSE(Main->SerTmr.Running());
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
