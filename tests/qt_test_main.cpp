// Test entry for everything that needs a Qt application: the offscreen
// platform is forced before the application exists, since there is no display
// (and the test list is read at build time, outside ctest's environment).
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
  QApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
