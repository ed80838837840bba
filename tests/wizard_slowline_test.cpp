// The slow-line notice in the window: on the reason line below the step text
// of the programming page, whole (every kind of port, every language), gone
// with the page, and only ever on the programming page.
#include "wizard_fixture.h"

#include "slowtexts.h"

#include <QFontMetrics>

namespace {

// A notice as an update at 16 ms would give it, for each kind of port with
// the kind of names a real machine gives.
std::vector<TSlowLine> TypicalNotices() {
  std::vector<TSlowLine> All;
  auto Add = [&All](THoldFix Fix, const std::string &Port, int TimerMs) {
    TSlowLine N;
    N.AnswerUs = 15'920;
    N.WireUs = 2292;
    N.UpdateMs = 27'900LL * 15'920 / 1000;
    N.WireUpdateMs = 27'900LL * 2292 / 1000;
    N.Hold = {Fix, Port, TimerMs};
    All.push_back(N);
  };
  Add(THoldFix::LatencyTimer, "COM12", 16);
  Add(THoldFix::LatencyTimer, "COM12", -1);
  Add(THoldFix::LowLatencyOff, "/dev/ttyUSB10", 16);
  Add(THoldFix::LowLatencyOn, "/dev/ttyUSB10", 16);
  Add(THoldFix::LowLatencyOn, "/dev/ttyUSB10", -1);
  Add(THoldFix::Network, "rfc2217://servicebench-07.example.net:4001", -1);
  Add(THoldFix::Unknown, "/dev/ttyACM0", -1);
  return All;
}

class WizardSlowLineTest : public WizardTest {
protected:
  void ToProgramming() {
    S().Step = stProgramming;
    Main->RenderStep();
  }
};

TEST_F(WizardSlowLineTest, ShowsTheWholeNoticeBelowTheStepTextAboveTheBar) {
  Open();
  LeaveLanguagePage();
  for (int L = 0; L < 3; ++L) {
    Choose(LangCombo(), L);
    for (const TSlowLine &N : TypicalNotices()) {
      ToProgramming();
      Main->ShowSlowLine(N);
      const QString Text = QString::fromStdString(SlowLineText(N, static_cast<std::uint8_t>(L)));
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

TEST_F(WizardSlowLineTest, StaysWithTheProgrammingPageOnly) {
  Open();
  LeaveLanguagePage();
  const TSlowLine N = TypicalNotices().front();
  // Not while connecting: programming has not begun.
  S().Step = stConnecting;
  Main->RenderStep();
  Main->ShowSlowLine(N);
  EXPECT_FALSE(ReasonTxt()->isVisible());

  ToProgramming();
  Main->ShowSlowLine(N);
  ASSERT_TRUE(ReasonTxt()->isVisible());
  const QString Shown = ReasonTxt()->text();
  // The page shown again keeps it.
  Main->RenderStep();
  EXPECT_TRUE(ReasonTxt()->isVisible());
  EXPECT_EQ(ReasonTxt()->text(), Shown);

  // The update ends: the success page has no reason line, and the error
  // page shows its own reason on the one line where the bar stood.
  S().Step = stSuccess;
  Main->RenderStep();
  EXPECT_FALSE(ReasonTxt()->isVisible());
  ToProgramming();
  EXPECT_FALSE(ReasonTxt()->isVisible()) << "a new update starts without the old notice";
  Main->ShowSlowLine(N);
  TFailure F;
  F.Reason = TReason::ServerSilent;
  F.Port = "COM12";
  Main->ShowFailure(F);
  S().Step = stError;
  Main->RenderStep();
  ASSERT_TRUE(ReasonTxt()->isVisible());
  EXPECT_NE(ReasonTxt()->text(), Shown);
  EXPECT_EQ(ReasonTxt()->geometry(), QRect(8, 160, 347, 17));
  EXPECT_FALSE(ReasonTxt()->wordWrap());
}

} // namespace
