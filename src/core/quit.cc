#include "core/quit.h"

#include <vector>

#include <QCoreApplication>

#include "core/job_runner.h"
#include "core/state.h"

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
  quit_requested = true;
  for (auto step : steps()) step();
  // The running job's tools would write a log nobody reads.
  if (inRun) CancelRunningJob();
  QCoreApplication::exit(0);
}

bool quitting() { return quit_requested; }
