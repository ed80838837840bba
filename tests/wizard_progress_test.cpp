// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// What the window shows under the progress bar, as the web page does: the
// server found, and the percentage with the time left, in the language
// chosen, between the bar and the rule, without moving a control of the
// form. Which words and when is the session's (core_session_test); this is
// the window's painting of them.
#include "wizard_fixture.h"

#include "escape.h"

#include <QFontMetrics>

namespace {

class WizardUnderTheBar : public WizardTest {};

TEST_F(WizardUnderTheBar, ServerFoundPercentAndTimeLeftInEachLanguage) {
  const char *Found[] = {"Server found: XEDOSERV SIM-0001", "Server gevonden: XEDOSERV SIM-0001",
                         "Server gefunden: XEDOSERV SIM-0001"};
  const char *Left[] = {"About ", "Nog ongeveer ", "Noch etwa "};
  for (int L = 0; L < 3; ++L) {
    SCOPED_TRACE(L);
    Main.reset();
    Open();
    Choose(LangCombo(), L);
    // Not on the first page.
    EXPECT_FALSE(Shown(ServerTxt()));
    EXPECT_FALSE(Shown(LeftTxt()));
    LeaveLanguagePage();
    ASSERT_NO_FATAL_FAILURE(NextTo(stProgramming));
    // A few blocks confirmed with the clock running: the time left is known.
    ReleaseLine();
    ASSERT_TRUE(RunUntil([&] { return View().Progress.Pos >= 4 && !View().Progress.TimeLeft.empty(); }, UpdateLimitMs));
    HoldLine();
    QApplication::processEvents();
    ASSERT_TRUE(Shown(ServerTxt()));
    ASSERT_TRUE(Shown(LeftTxt()));
    EXPECT_EQ(ServerTxt()->text().toStdString(), Found[L]);
    const std::string Line = LeftTxt()->text().toStdString();
    EXPECT_EQ(Line, View().Progress.Line);
    EXPECT_EQ(Line.rfind(std::to_string(View().Progress.Percent), 0), 0u) << Line;
    EXPECT_NE(Line.find(Left[L]), std::string::npos) << Line;
    // Between the bar and the rule, side by side, each text whole.
    for (QLabel *T : {ServerTxt(), LeftTxt()}) {
      const QRect R = T->geometry();
      EXPECT_GT(R.top(), PrcBar()->geometry().bottom()) << T->objectName().toStdString();
      EXPECT_LT(R.bottom(), Bevel1()->geometry().top()) << T->objectName().toStdString();
      EXPECT_LE(QFontMetrics(T->font()).horizontalAdvance(T->text()), R.width()) << T->text().toStdString();
    }
    EXPECT_LE(ServerTxt()->geometry().right(), LeftTxt()->geometry().left());
    // The form's controls stay where the form puts them.
    EXPECT_EQ(PrcBar()->geometry(), QRect(8, 160, 347, 17));
    EXPECT_EQ(Bevel1()->geometry(), QRect(8, 194, 347, 2));
  }
}

// The server found stays on the page the update ends on; the percentage
// goes with the bar.
TEST_F(WizardUnderTheBar, TheServerStaysOnTheSuccessPage) {
  Open();
  LeaveLanguagePage();
  ASSERT_NO_FATAL_FAILURE(NextTo(stSuccess));
  EXPECT_TRUE(Shown(ServerTxt()));
  EXPECT_EQ(ServerTxt()->text(), QStringLiteral("Server found: XEDOSERV SIM-0001"));
  EXPECT_FALSE(Shown(LeftTxt()));
  EXPECT_FALSE(Shown(PrcBar()));
}

} // namespace
