// main for tests that need a QApplication (windows, timers, nested event loops).
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  // Test listing at build time has no display either.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
