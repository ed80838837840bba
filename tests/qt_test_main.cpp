// Test entry for everything that needs a Qt application: the offscreen
// platform is forced before the application exists, since there is no display
// (and the test list is read at build time, outside ctest's environment).
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
