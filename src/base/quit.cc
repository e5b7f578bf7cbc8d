/*
 * Collects the quit steps and runs them once before ending the event loop.
 */
#include "base/quit.h"

#include <vector>

#include <QCoreApplication>

namespace {
std::vector<void (*)()>& steps() {
  static std::vector<void (*)()> list;
  return list;
}
bool quit_requested;
}  // namespace

void add_quit_step(void (*step)()) { steps().push_back(step); }

void QuitApplication() {
  if (quit_requested) return;
  // Set before the steps run, so that a step which quits again returns at once.
  quit_requested = true;
  for (auto step : steps()) step();
  QCoreApplication::exit(0);
}

bool quitting() { return quit_requested; }
