// SPDX-FileCopyrightText: 2026 Korvanelle
// SPDX-License-Identifier: LicenseRef-Korvanelle

// Test entry for everything that needs a Qt application: the offscreen
// platform is forced before the application exists, since there is no display
// (and the test list is read at build time, outside ctest's environment).
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef XEDO_REALTIME_RIG
#include <sched.h>
#endif

int main(int argc, char **argv) {
#ifdef Q_OS_WIN
  // Windows' own platform: every session there has a desktop, and the
  // offscreen one has none of the system's fonts, which the window's layout
  // is measured with. (Under wine it needs an X display: scripts/windows.sh
  // starts Xvfb.)
  qputenv("QT_QPA_PLATFORM", "windows");
#else
  qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  // The history of updates that the window and the programs the tests start
  // write goes to a folder of the run's own, not to the user's.
  QTemporaryDir State;
  if (State.isValid())
    qputenv("XDG_STATE_HOME", QFile::encodeName(State.path()));
#ifdef XEDO_REALTIME_RIG
  // The end-to-end tests run whole updates against simulated servers, with
  // the line's real windows: an answer later than 350 ms ends an attempt, and
  // a simulated server starts over after 225 ms of silence. On a machine busy
  // with other work an ordinary process can wait longer than that for a core,
  // and a test would fail for the machine's sake. So, where the system allows
  // it (as root), the rig and every program it starts, which inherit it,
  // run in the lowest real-time class, round robin among themselves: other
  // work waits for them, and the verdict is the program's, on any machine.
  // Elsewhere they run as they are, and such a test can fail on a machine
  // kept busy by something else.
  {
    sched_param Lowest{};
    Lowest.sched_priority = sched_get_priority_min(SCHED_RR);
    (void)sched_setscheduler(0, SCHED_RR, &Lowest);
  }
#endif
  QApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
