// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The slow-line notice in the window: on the reason line below the step text
// of the programming page, whole (every kind of port, every language), gone
// with the page, and only ever on the programming page.
#include "wizard_fixture.h"

#include "slowtexts.h"

#include <QFontMetrics>
#include <QSignalSpy>

namespace {

// A notice as an update at 16 ms would give it, for each kind of port with
// the kind of names a real machine gives.
std::vector<TSlowLine> TypicalNotices() {
  std::vector<TSlowLine> All;
  auto Add = [&All](THoldFix Fix, const std::string &Port, int TimerMs, const std::string &SysFile = {},
                    int FifoBytes = -1) {
    TSlowLine N;
    N.AnswerUs = 15'920;
    N.WireUs = 2292;
    N.UpdateMs = 27'900LL * 15'920 / 1000;
    N.WireUpdateMs = 27'900LL * 2292 / 1000;
    N.Hold = {Fix, Port, TimerMs, SysFile, FifoBytes};
    All.push_back(N);
  };
  Add(THoldFix::LatencyTimer, "COM12", 16);
  Add(THoldFix::LatencyTimer, "COM12", -1);
  Add(THoldFix::LowLatencyOff, "/dev/ttyUSB10", 16, "/sys/class/tty/ttyUSB10/device/latency_timer");
  Add(THoldFix::LowLatencyOn, "/dev/ttyUSB10", 16, "/sys/class/tty/ttyUSB10/device/latency_timer");
  Add(THoldFix::LowLatencyOn, "/dev/ttyUSB10", -1);
  Add(THoldFix::LowLatencyOff, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZP3Q-if00-port0", 16,
      "/sys/class/tty/ttyUSB10/device/latency_timer");
  Add(THoldFix::FifoTrigger, "/dev/ttyS11", -1, "/sys/class/tty/ttyS11/rx_trig_bytes", 14);
  Add(THoldFix::FifoBuffer, "COM12", -1, "", 14);
  Add(THoldFix::Network, "rfc2217://servicebench-07.example.net:4001", -1);
  Add(THoldFix::Unknown, "/dev/ttyACM0", -1);
  return All;
}

class WizardSlowLineTest : public WizardTest {};

// The layout of every kind of notice, in every language: the window on the
// programming page of that language, its update standing, and the notice's
// words painted as the session would give them for each kind of port (the
// figures and the port's kind come from the line itself, so they are given
// here; which page shows a notice is the session's, core_session_test).
TEST_F(WizardSlowLineTest, ShowsTheWholeNoticeBelowTheStepTextAboveTheBar) {
  for (int L = 0; L < 3; ++L) {
    Main.reset();
    Open();
    Choose(LangCombo(), L);
    LeaveLanguagePage();
    ASSERT_NO_FATAL_FAILURE(NextTo(stProgramming));
    for (const TSlowLine &N : TypicalNotices()) {
      const QString Text = QString::fromStdString(SlowLineText(N, static_cast<std::uint8_t>(L)));
      Main->SetNoticeLines(Text);
      const std::string Where = "language " + std::to_string(L) + ": " + Text.toStdString();
      ASSERT_TRUE(ReasonTxt()->isVisible()) << Where;
      EXPECT_EQ(ReasonTxt()->text(), Text) << "shown whole, never cut";
      EXPECT_EQ(ReasonTxt()->accessibleName(), Text);
      // Below the step text, above the progress bar, and the wrapped text
      // fits the label.
      const QRect R = ReasonTxt()->geometry();
      EXPECT_LT(InstrTxt()->geometry().bottom(), R.top()) << Where;
      EXPECT_LT(R.bottom(), PrcBar()->geometry().top()) << Where;
      const QRect Needed = QFontMetrics(ReasonTxt()->font()).boundingRect(QRect(0, 0, R.width(), 1000),
                                                                          Qt::TextWordWrap, Text);
      EXPECT_LE(Needed.height(), R.height()) << Where;
      EXPECT_LE(Needed.width(), R.width()) << Where;
      EXPECT_TRUE(PrcBar()->isVisible());
    }
  }
}

// A server that answers slowly: the engine gives the notice while
// programming, never before; it stays while the page does; the error page
// shows its own reason on one line, and the next update starts without it.
TEST_F(WizardSlowLineTest, StaysWithTheProgrammingPageOnly) {
  Open();
  LeaveLanguagePage();
  Serve();
  Port->DelayMs = 10; // far slower than the line needs
  bool ShownEarly = false;
  QObject::connect(Main.get(), &TMain::StepShown, Main.get(), [&](int Step) {
    if (Step != stProgramming && ReasonTxt()->isVisible() && Step != stError)
      ShownEarly = true;
  });
  QSignalSpy Slow(Main.get(), &TMain::SlowLineShown);
  QTest::mouseClick(NextBut(), Qt::LeftButton);
  ASSERT_TRUE(Slow.count() > 0 || Slow.wait(UpdateLimitMs)) << "no notice";
  // Not while connecting: programming had not begun.
  EXPECT_FALSE(ShownEarly);
  ASSERT_TRUE(Shows(stProgramming));
  ASSERT_TRUE(ReasonTxt()->isVisible());
  const QString Shown = ReasonTxt()->text();
  EXPECT_EQ(Shown, Slow.at(0).at(0).toString());
  // The page goes on and keeps it.
  QSignalSpy Progress(Main.get(), &TMain::ProgressChanged);
  ASSERT_TRUE(Progress.wait(UpdateLimitMs));
  EXPECT_TRUE(ReasonTxt()->isVisible());
  EXPECT_EQ(ReasonTxt()->text(), Shown);

  // The update ends in an error: the error page shows its own reason on the
  // one line where the bar stood.
  Port->DelayMs = 0;
  ASSERT_NO_FATAL_FAILURE(ServerFault("statusrange@status"));
  ASSERT_TRUE(WaitForStep(stError));
  ASSERT_TRUE(ReasonTxt()->isVisible());
  EXPECT_NE(ReasonTxt()->text(), Shown);
  EXPECT_EQ(ReasonTxt()->geometry(), QRect(8, 160, 347, 17));
  EXPECT_FALSE(ReasonTxt()->wordWrap());

  // A new update starts without the old notice, and the success page has
  // no reason line.
  Server.ClearFaults();
  bool NoticeOnNewPage = false;
  QObject::connect(Main.get(), &TMain::StepShown, Main.get(), [&](int Step) {
    if (Step == stProgramming && ReasonTxt()->isVisible())
      NoticeOnNewPage = true;
  });
  QTest::mouseClick(NextBut(), Qt::LeftButton);
  ASSERT_TRUE(Shows(stConnectPrompt));
  QTest::mouseClick(NextBut(), Qt::LeftButton);
  ASSERT_TRUE(WaitForStep(stSuccess));
  EXPECT_FALSE(NoticeOnNewPage) << "a new update starts without the old notice";
  EXPECT_FALSE(ReasonTxt()->isVisible());
}

} // namespace
