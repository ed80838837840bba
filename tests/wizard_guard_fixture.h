// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// The window with its update guard, for the tests of a close or an end
// request: the close question (wizard_close_test, on every system) and the
// POSIX signals (wizard_guard_test, on Unix). One fixture class for both, so
// that their cases may share the suite GuardWindowTest in one test program.
#pragma once

#include "wizard_fixture.h"

#include "updateguard.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>

#ifdef Q_OS_UNIX
#include "fake_logind.h"
#endif

class GuardWindowTest : public WizardTest {
protected:
#ifdef Q_OS_UNIX
  // The sleep guard there asks logind over the system bus: here it finds
  // none, so no test takes a lock of this machine's own. (On Windows it sets
  // the thread's execution state, which asks nobody.)
  TNoBus NoBus;
#endif

  TUpdateGuard *Guard() { return Main->findChild<TUpdateGuard *>(QStringLiteral("UpdateGuard")); }
  QMessageBox *Question() { return Main->findChild<QMessageBox *>(QStringLiteral("StopQuestion")); }
  QPushButton *Button(const char *Name) { return Main->findChild<QPushButton *>(QString::fromLatin1(Name)); }

  // The window on the page of Step, in language Lang, reached as a person
  // does (NextTo: on stProgramming the update stands until the line is
  // released or the test's ticks run out its answer time).
  void ShowStep(std::uint8_t Step, int Lang = 0) {
    Open();
    Choose(Main->findChild<QComboBox *>(QStringLiteral("LangCombo")), Lang);
    LeaveLanguagePage();
    ASSERT_NO_FATAL_FAILURE(NextTo(Step));
  }

  // The update standing on the programming page ends: the server's answer
  // never comes, and the test's ticks run out the time it has.
  void ServerFallsSilent() {
    for (int Tick = 0; Tick < 100 && !Shows(stError); ++Tick)
      TimerTick();
    ASSERT_TRUE(Shows(stError)) << "the update did not end on the error page";
  }

  // A close request as the close box makes it.
  void RequestClose() {
    QCloseEvent Event;
    QApplication::sendEvent(Main.get(), &Event);
  }
};
