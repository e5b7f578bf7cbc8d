// main of every test binary without a QApplication: GoogleTest, each test under the guard.
#include <gtest/gtest.h>

#include "process_guard.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  test_support::guard_each_test();
  return RUN_ALL_TESTS();
}
