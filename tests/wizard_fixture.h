// A main window for tests: shown offscreen, with a port that can never be
// opened and a port list of the test's own (never the system's enumeration).
#pragma once

#include "core_fakes.h"
#include "prgXEDO.h"
#include "window_controls.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class WizardTest : public ::testing::Test, protected TControlAccess {
protected:
  const QObject *Window() const override { return Main.get(); }

  // The port list a window created by Open() reports at start-up.
  std::vector<std::string> Ports{"/dev/xedo-test-a", "/dev/xedo-test-b", "/dev/xedo-test-c"};
  // What the system says about each of Ports (missing or empty: nothing).
  std::vector<std::string> Descriptions;
  int Enumerations = 0;
  TFakePort *Port = nullptr; // owned by the window
  std::unique_ptr<TMain> Main;

  void TearDown() override { Main.reset(); }

  // Creates the window without showing it.
  void Create() {
    auto P = std::make_unique<TFakePort>();
    P->FailOpen = TFakeFail::ComError;
    Port = P.get();
    Main = std::make_unique<TMain>(std::move(P), [this] {
      ++Enumerations;
      std::vector<TPortEntry> Entries;
      for (std::size_t I = 0; I < Ports.size(); ++I)
        Entries.push_back({Ports[I], I < Descriptions.size() ? Descriptions[I] : std::string()});
      return Entries;
    });
    Main->setObjectName(QStringLiteral("Main"));
  }

  // Creates and shows the window, as the program does, and lets start-up run.
  void Open() {
    Create();
    Show();
  }

  // Shows the window made by Create() and lets start-up run.
  void Show() {
    Main->show();
    Main->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([this] { return LangCombo()->count() > 0; }, 5000)) << "start-up did not run";
    QApplication::processEvents();
  }

  TMainState &S() { return Main->State(); }

  // One tick of the window's timer SerTmr, delivered now rather than after
  // its 50 ms, so that a scan runs without waiting for the clock.
  void TimerTick() { ASSERT_TRUE(QMetaObject::invokeMethod(SerTmr(), "timeout")); }

  // Leaves the language page, as the first Next does.
  void LeaveLanguagePage() {
    ASSERT_FALSE(LangGrp()->isHidden());
    QTest::mouseClick(NextBut(), Qt::LeftButton);
    ASSERT_TRUE(LangGrp()->isHidden());
  }

  // Chooses an item of a list the way a user does, with the keyboard.
  static void Choose(QComboBox *Combo, int Item) {
    QTest::keyClick(Combo, Qt::Key_Home);
    for (int I = 0; I < Item; ++I)
      QTest::keyClick(Combo, Qt::Key_Down);
    ASSERT_EQ(Combo->currentIndex(), Item);
  }

  static std::vector<std::string> Items(const QComboBox *Combo) {
    std::vector<std::string> Result;
    for (int I = 0; I < Combo->count(); ++I)
      Result.push_back(Combo->itemText(I).toStdString());
    return Result;
  }

  // Shown as part of the window (the window itself may be hidden).
  bool Shown(const QWidget *W) const { return W->isVisibleTo(Main.get()); }
};
