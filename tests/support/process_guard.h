// Every test leaves the process as it found it, however its binary is run (by ctest one test
// at a time, or whole, shuffled and repeated): each test, and each suite with its
// SetUpTestSuite and TearDownTestSuite, starts in an empty working folder of its own, removed
// when it ends, and its changes to the environment, the working folder, the signal
// dispositions and mask, the umask, the resource limits and whatever was handed to
// also_restore are undone. Both mains of the tests (test_main.cc, qt_main.cc) install it.
#pragma once

#include <functional>

namespace test_support {

// Called before the first test runs.
void guard_each_test();

// Takes a snapshot of more process-wide state as each test starts; what it returns puts that
// state back as the test ends. Call it before the first test runs (from a static initializer
// of the library that owns the state).
using Restorer = std::function<void()>;
void also_restore(Restorer (*snapshot)());

}  // namespace test_support
