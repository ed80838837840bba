// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The reason line of the error and "not found" pages: shown below the step
// text in the form's plain font, gone with the page, every reason's wording
// fitting the line in every language, and read by screen readers.
#include "wizard_fixture.h"

#include "fwimage.h"
#include "langtexts.h"
#include "reasontexts.h"

#include <QAccessible>
#include <QFontInfo>
#include <QFontMetrics>

namespace {

// The address of the Nth block (from 1) of the image that holds data, in
// the order an update sends them after its fixed record at 0x0100: from
// the top of program memory down.
int DataBlock(int N) {
  for (unsigned Base = (FwProgLast + 1 - 4) & ~3u; Base >= FwProgFirst; Base -= 4)
    for (unsigned A = Base; A < Base + 4; ++A)
      if (FwImage[A] != FwEmptyWord) {
        if (--N == 0)
          return static_cast<int>(Base);
        break;
      }
  return -1;
}

// Failures with the kind of names a real machine gives.
std::vector<TFailure> TypicalFailures() {
  std::vector<TFailure> All;
  auto Add = [&All](TReason Reason, const std::string &Detail = {}, TPortFault Fault = TPortFault::Other,
                    const std::string &SysText = {}) {
    TFailure F;
    F.Reason = Reason;
    F.Port = "/dev/ttyUSB0";
    F.PortsTried = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyACM0"};
    F.Detail = Detail;
    F.Fault = Fault;
    F.SysText = SysText;
    F.Address = Reason >= TReason::ServerSilent ? 0x1FFC : -1;
    All.push_back(F);
  };
  Add(TReason::NoPermission, "dialout");
  Add(TReason::NoPermission);
  Add(TReason::PortBusy, "minicom");
  Add(TReason::PortBusy);
  Add(TReason::NotDeviceServer);
  Add(TReason::WrongDevice);
  Add(TReason::NoAnswer);
  Add(TReason::PortFailed, {}, TPortFault::Gone, "Input/output error");
  Add(TReason::PortFailed, {}, TPortFault::Other, "Inappropriate ioctl for device");
  Add(TReason::PortFailed, {}, TPortFault::Missing, "No such file or directory");
  Add(TReason::PortFailed, {}, TPortFault::NotSerial, "not a serial port");
  Add(TReason::PortFailed, {}, TPortFault::Console, "the system's console, which is never opened as a port");
  All.back().PortsTried = {All.back().Port};
  for (TReason R : {TReason::ServerSilent, TReason::WrongAnswer, TReason::BlockRefused, TReason::VerifyFailed,
                    TReason::LineLost})
    Add(R);
  // The fallback port list, all twelve tried: nothing answered, or none
  // was there (the first the console).
  TFailure Scan;
  Scan.Reason = TReason::NoAnswer;
  for (int N = 1; N <= 12; ++N)
    Scan.PortsTried.push_back("COM" + std::to_string(N));
  All.push_back(Scan);
  Scan.Reason = TReason::PortFailed;
  Scan.Port = "COM1";
  Scan.Fault = TPortFault::Console;
  All.push_back(Scan);
  return All;
}

TEST_F(WizardTest, EveryReasonFitsItsLineInEveryLanguage) {
  Open();
  const QFontMetrics Metrics(ReasonTxt()->font());
  for (const TFailure &F : TypicalFailures())
    for (std::uint8_t L = 0; L < ReasonLangCount; ++L) {
      const QString Line = QString::fromStdString(ReasonText(F, L));
      ASSERT_FALSE(Line.isEmpty()) << ReasonName(F.Reason) << ", language " << int(L);
      EXPECT_LE(Metrics.horizontalAdvance(Line), ReasonTxt()->width())
          << ReasonName(F.Reason) << ", language " << int(L) << ": " << Line.toStdString();
    }
}

TEST_F(WizardTest, ReasonLineIsPlainSmallerAndBelowTheStepTextAboveTheRule) {
  Open();
  const QFontInfo Reason(ReasonTxt()->font()), Instr(InstrTxt()->font());
  EXPECT_FALSE(Reason.bold());
  EXPECT_LT(Reason.pixelSize(), Instr.pixelSize());
  EXPECT_EQ(Reason.pixelSize(), QFontInfo(Main->font()).pixelSize());
  LeaveLanguagePage();
  // The longest texts of the two pages, in every language.
  for (int L = 0; L < 3; ++L) {
    Choose(LangCombo(), L);
    for (std::uint8_t Step : {stError, stNotFound}) {
      ASSERT_NO_FATAL_FAILURE(NextTo(Step));
      EXPECT_LE(InstrTxt()->geometry().bottom(), ReasonTxt()->geometry().top()) << int(L) << " " << int(Step);
      QTest::mouseClick(NextBut(), Qt::LeftButton); // back to the prompt
    }
  }
  EXPECT_LT(ReasonTxt()->geometry().bottom(), Bevel1()->geometry().top());
  EXPECT_TRUE(QRect(QPoint(0, 0), Main->size()).contains(ReasonTxt()->geometry()));
}

class WizardReasonPageTest : public WizardTest, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(WizardReasonPageTest, ShownWithItsPageAndGoneWithIt) {
  Open();
  Choose(LangCombo(), 2); // the line comes in the chosen language
  LeaveLanguagePage();
  TFailure F;
  F.Reason = GetParam() == stError ? TReason::BlockRefused : TReason::PortBusy;
  F.Port = "/dev/xedo-test-b";
  F.Detail = "minicom";
  if (GetParam() == stError) {
    // The server refuses the third block of the image (the fourth record,
    // after the fixed one).
    Serve(F.Port);
    ASSERT_NO_FATAL_FAILURE(ServerFault("badchecksum@status,cmd=D,n=4"));
    F.Detail.clear();
    F.Address = DataBlock(3);
    QTest::mouseClick(NextBut(), Qt::LeftButton);
  } else {
    // The server's port is held by another program; the others are missing.
    Port->BusyDevices[F.Port] = F.Detail;
    ASSERT_NO_FATAL_FAILURE(NextTo(stNotFound));
  }
  ASSERT_TRUE(WaitForStep(GetParam()));
  const std::string Expected = ReasonText(F, 2);
  EXPECT_TRUE(Shown(ReasonTxt()));
  EXPECT_EQ(ReasonTxt()->text().toStdString(), Expected);

  // A screen reader reads the whole line.
  QAccessibleInterface *Acc = QAccessible::queryAccessibleInterface(ReasonTxt());
  ASSERT_NE(Acc, nullptr);
  EXPECT_EQ(Acc->text(QAccessible::Name).toStdString(), Expected);

  // Next leaves the page, and the reason with it.
  QTest::mouseClick(NextBut(), Qt::LeftButton);
  EXPECT_EQ(S().Step, stConnectPrompt);
  EXPECT_FALSE(Shown(ReasonTxt()));
}

INSTANTIATE_TEST_SUITE_P(Pages, WizardReasonPageTest, ::testing::Values(stError, stNotFound),
                         [](const auto &Info) { return std::string(Info.param == stError ? "Error" : "NotFound"); });

TEST_F(WizardTest, ScanThatFindsNothingSaysWhy) {
  Open();
  LeaveLanguagePage();
  QTest::mouseClick(NextBut(), Qt::LeftButton);
  for (int Tick = 0; Tick < 100 && S().Step == stConnecting; ++Tick)
    TimerTick();
  ASSERT_EQ(S().Step, stNotFound);
  // The test's port never opens: the line names a port of the scan.
  EXPECT_TRUE(Shown(ReasonTxt()));
  EXPECT_TRUE(ReasonTxt()->text().contains("/dev/xedo-test-")) << ReasonTxt()->text().toStdString();
}

TEST_F(WizardTest, ALineTooLongIsCutInTheMiddleAndKeptWhole) {
  TFailure F;
  F.Reason = TReason::PortBusy;
  F.Port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  F.Detail = "a-program-with-a-very-long-name";
  Ports = {F.Port};
  Open();
  LeaveLanguagePage();
  Port->BusyDevices[F.Port] = F.Detail;
  ASSERT_NO_FATAL_FAILURE(NextTo(stNotFound));
  const QString Whole = QString::fromStdString(ReasonText(F));
  EXPECT_LE(ReasonTxt()->fontMetrics().horizontalAdvance(ReasonTxt()->text()), ReasonTxt()->width());
  EXPECT_NE(ReasonTxt()->text(), Whole);
  EXPECT_EQ(ReasonTxt()->toolTip(), Whole);
  EXPECT_EQ(ReasonTxt()->accessibleName(), Whole);
}

} // namespace

namespace {

QString AccName(QWidget *W) {
  QAccessibleInterface *Acc = QAccessible::queryAccessibleInterface(W);
  return Acc ? Acc->text(QAccessible::Name) : QString();
}

// Every control a person can reach has a name a screen reader can say, in
// the chosen language, and the progress bar tells its value.
TEST_F(WizardTest, EveryControlHasAnAccessibleName) {
  Open();
  Choose(LangCombo(), 1);
  QTest::mouseClick(AdvChk(), Qt::LeftButton);
  const std::pair<QWidget *, const char *> Named[] = {
      {NextBut(), "Verder"}, {EndBut(), "Einde"}, {AdvChk(), "Geavanceerd"}, {PrcBar(), "Voortgang"},
  };
  for (const auto &[W, Name] : Named)
    EXPECT_EQ(AccName(W).toStdString(), Name) << W->objectName().toStdString();
  // A list is read by its current item, and described by what it is for.
  // On Windows Qt hands screen readers a list's name and its value apart:
  // the name is what it is for, the value the current item.
  const std::pair<QComboBox *, const char *> Lists[] = {{LangCombo(), "Language"}, {PortCombo(), "Poort"}};
  for (const auto &[W, Label] : Lists) {
    QAccessibleInterface *Acc = QAccessible::queryAccessibleInterface(W);
    ASSERT_NE(Acc, nullptr);
#ifdef Q_OS_WIN
    EXPECT_EQ(Acc->text(QAccessible::Name).toStdString(), Label) << W->objectName().toStdString();
    EXPECT_EQ(Acc->text(QAccessible::Value), W->currentText());
#else
    EXPECT_EQ(Acc->text(QAccessible::Name), W->currentText());
#endif
    EXPECT_EQ(Acc->text(QAccessible::Description).toStdString(), Label) << W->objectName().toStdString();
  }

  LeaveLanguagePage();
  // An update that stands with the bar at 17.
  Serve();
  QObject::connect(Main.get(), &TMain::ProgressChanged, Main.get(), [this](int Pos) {
    if (Pos == 17)
      HoldLine();
  });
  QTest::mouseClick(NextBut(), Qt::LeftButton);
  ASSERT_TRUE(RunUntil([this] { return PrcBar()->value() == 17; }, UpdateLimitMs));
  ASSERT_TRUE(Shows(stProgramming));
  EXPECT_TRUE(AccName(InstrTxt()).startsWith("De server wordt nu geprogrammeerd")) << AccName(InstrTxt()).toStdString();
  QAccessibleInterface *Bar = QAccessible::queryAccessibleInterface(PrcBar());
  ASSERT_NE(Bar, nullptr);
  ASSERT_NE(Bar->valueInterface(), nullptr);
  EXPECT_EQ(Bar->valueInterface()->currentValue().toInt(), 17);
  EXPECT_EQ(Bar->valueInterface()->maximumValue().toInt(), PrcBar()->maximum());
  EXPECT_GT(PrcBar()->maximum(), 17);
}

// The buttons are read by their captions without the arrow or the
// accelerator's "&", in every language, also after switching back and forth.
TEST_F(WizardTest, ButtonsAreReadWithoutTheArrow) {
  Open();
  const struct {
    int Lang;
    const char *Next, *Exit;
  } Cases[] = {{1, "Verder", "Einde"}, {2, "Weiter", "Schliessen"}, {0, "Next", "Exit"}, {1, "Verder", "Einde"}};
  for (const auto &C : Cases) {
    Choose(LangCombo(), C.Lang);
    SCOPED_TRACE("language " + std::to_string(C.Lang));
    // The caption still shows the arrow; only the spoken name leaves it out.
    EXPECT_TRUE(NextBut()->text().contains(QStringLiteral("=>"))) << NextBut()->text().toStdString();
    EXPECT_EQ(AccName(NextBut()).toStdString(), C.Next);
    EXPECT_EQ(AccName(EndBut()).toStdString(), C.Exit);
  }
}

} // namespace

namespace {

// Every scan asks for the ports again: a device that appeared is scanned,
// one that vanished is not; the list items carry the system's description.
TEST_F(WizardTest, EachScanAsksForThePortsAgain) {
  Descriptions = {"/dev/xedo-test-a: FT232R USB UART (FTDI), USB 0403:6001, serial A50285BI"};
  Open();
  EXPECT_EQ(PortCombo()->itemText(1), "/dev/xedo-test-a");
  EXPECT_EQ(PortCombo()->itemData(1, Qt::ToolTipRole).toString().toStdString(), Descriptions[0]);
  EXPECT_EQ(PortCombo()->itemData(1, Qt::AccessibleDescriptionRole).toString().toStdString(), Descriptions[0]);
  EXPECT_FALSE(PortCombo()->itemData(2, Qt::ToolTipRole).isValid());
  LeaveLanguagePage();

  Ports = {"/dev/xedo-test-b", "/dev/xedo-test-new"};
  QTest::mouseClick(NextBut(), Qt::LeftButton);
  EXPECT_EQ(Enumerations, 2);
  EXPECT_EQ(S().PortList, Ports);
  EXPECT_EQ(Items(PortCombo()), (std::vector<std::string>{"Auto-scan", "/dev/xedo-test-b", "/dev/xedo-test-new"}));
  for (int Tick = 0; Tick < 100 && S().Step == stConnecting; ++Tick)
    TimerTick();
  EXPECT_EQ(Port->OpenAttempts,
            (std::vector<std::string>{"/dev/xedo-test-b", "/dev/xedo-test-new", "/dev/xedo-test-b", "/dev/xedo-test-new"}));

  // No device at all: the COM1..COM12 fallback.
  Ports.clear();
  QTest::mouseClick(NextBut(), Qt::LeftButton); // back to the prompt
  QTest::mouseClick(NextBut(), Qt::LeftButton); // a new scan
  EXPECT_EQ(S().PortList.size(), 12u);
  EXPECT_EQ(S().PortList.front(), "COM1");
}

TEST_F(WizardTest, APortChosenByHandIsKeptForTheScan) {
  Open();
  QTest::mouseClick(AdvChk(), Qt::LeftButton);
  Choose(PortCombo(), 2);
  LeaveLanguagePage();
  Ports = {"/dev/xedo-test-other"};
  QTest::mouseClick(NextBut(), Qt::LeftButton);
  EXPECT_EQ(Enumerations, 1);
  EXPECT_EQ(PortCombo()->currentText(), "/dev/xedo-test-b");
  EXPECT_EQ(Port->OpenAttempts, std::vector<std::string>{"/dev/xedo-test-b"});
}

} // namespace
