// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The close question while the server is being reprogrammed, without a
// server: a close request asks first, in the chosen language, with "No" as
// default, and the update goes on while the question shows; the outcome takes
// the question away; at every other step a close closes at once. Whole
// updates with the question open are in e2e_guard_test.
#include "wizard_guard_fixture.h"

#include <QAbstractButton>

#include <string>

namespace {

struct TQuestionCase {
  int Lang;
  const char *Question, *Yes, *No;
};

class GuardQuestionTest : public GuardWindowTest, public ::testing::WithParamInterface<TQuestionCase> {};

// While the server is being reprogrammed a close request shows the question
// in the chosen language, with "No" as default; Escape answers "No" and the
// window stays; a second request asks again, and "Yes" closes the window as
// a close does.
TEST_P(GuardQuestionTest, AsksInTheChosenLanguageNoByDefault) {
  const TQuestionCase &C = GetParam();
  ASSERT_NO_FATAL_FAILURE(ShowStep(stProgramming, C.Lang));
  ASSERT_TRUE(Guard()->Reprogramming());
  RequestClose();
  QMessageBox *Box = Question();
  ASSERT_NE(Box, nullptr) << "no question";
  ASSERT_TRUE(QTest::qWaitFor([&] { return Box->isVisible(); }, 5000));
  EXPECT_TRUE(Main->isVisible());
  EXPECT_EQ(Box->windowModality(), Qt::WindowModal);
  EXPECT_EQ(Box->text().toStdString(), C.Question);
  EXPECT_EQ(Box->button(QMessageBox::Yes)->text().toStdString(), C.Yes);
  EXPECT_EQ(Box->button(QMessageBox::No)->text().toStdString(), C.No);
  EXPECT_EQ(Box->defaultButton(), Box->button(QMessageBox::No));
  EXPECT_EQ(Box->windowTitle(), Main->windowTitle());

  // Another request while it shows: still one question.
  RequestClose();
  EXPECT_EQ(Main->findChildren<QMessageBox *>().size(), 1);

  QTest::keyClick(Box, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Question() == nullptr; }, 5000));
  EXPECT_TRUE(Main->isVisible());
  EXPECT_EQ(S().Step, stProgramming);
  EXPECT_EQ(Port->Closes, 0);

  // Enter presses the default: "No" again.
  RequestClose();
  Box = Question();
  ASSERT_NE(Box, nullptr);
  QTest::keyClick(Box, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Question() == nullptr; }, 5000));
  EXPECT_TRUE(Main->isVisible());

  RequestClose();
  Box = Question();
  ASSERT_NE(Box, nullptr);
  QTest::mouseClick(Box->button(QMessageBox::Yes), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Main->isVisible(); }, 5000)) << "Yes did not end the program";
  EXPECT_TRUE(S().PortList.empty()) << "the window's close handler did not run";
  EXPECT_EQ(Question(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, GuardQuestionTest,
    ::testing::Values(
        TQuestionCase{0,
                      "The server is being reprogrammed.\n\nStop the update now? The server will then be unusable "
                      "until it has been reprogrammed.",
                      "&Yes", "&No"},
        TQuestionCase{1,
                      "De server wordt nu geprogrammeerd.\n\nDe update nu stoppen? De server is dan onbruikbaar "
                      "totdat hij opnieuw is geprogrammeerd.",
                      "&Ja", "&Nee"},
        TQuestionCase{2,
                      "Der Server wird gerade neu konfiguriert.\n\nDie Konfiguration jetzt abbrechen? Der Server ist "
                      "dann unbrauchbar, bis er erneut konfiguriert wurde.",
                      "&Ja", "&Nein"}),
    [](const auto &Info) { return std::string(Info.param.Lang == 0 ? "English" : Info.param.Lang == 1 ? "Nederlands" : "Deutsch"); });

// The attempt ends while the question shows: it goes by itself and the
// window shows the outcome.
TEST_F(GuardWindowTest, TheOutcomeTakesTheQuestionAway) {
  ASSERT_NO_FATAL_FAILURE(ShowStep(stProgramming));
  RequestClose();
  ASSERT_NE(Question(), nullptr);
  ASSERT_NO_FATAL_FAILURE(ServerFallsSilent());
  ASSERT_TRUE(QTest::qWaitFor([&] { return Question() == nullptr; }, 5000));
  EXPECT_TRUE(Main->isVisible());
  EXPECT_FALSE(Guard()->Reprogramming());
  // Now a close closes at once.
  RequestClose();
  EXPECT_EQ(Question(), nullptr);
  EXPECT_TRUE(S().PortList.empty());
}

// At every other step a close closes at once, with no question.
class GuardOtherStepTest : public GuardWindowTest, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(GuardOtherStepTest, CloseClosesAtOnce) {
  ASSERT_NO_FATAL_FAILURE(ShowStep(GetParam()));
  Main->close();
  EXPECT_FALSE(Main->isVisible());
  EXPECT_EQ(Question(), nullptr);
  EXPECT_TRUE(S().PortList.empty());
  EXPECT_FALSE(SerTmr()->isActive());
}

INSTANTIATE_TEST_SUITE_P(Steps, GuardOtherStepTest,
                         ::testing::Values(stError, stConnectPrompt, stSuccess, stNotFound),
                         [](const auto &Info) { return "Step" + std::to_string(Info.param); });

} // namespace
