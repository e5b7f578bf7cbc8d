// main for tests that need a QApplication (windows, timers, nested event loops); each test
// runs under the guard, as in test_main.cc.
#include <gtest/gtest.h>

#include <QApplication>

#include "process_guard.h"

int main(int argc, char** argv) {
  // Test listing at build time has no display either.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  testing::InitGoogleTest(&argc, argv);
  test_support::guard_each_test();
  return RUN_ALL_TESTS();
}
