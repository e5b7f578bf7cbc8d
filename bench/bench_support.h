// Shared by the benchmarks that run jobs: the process-wide state in a folder of the caller's,
// the bundle's gs.script first on PATH, the completion notice installed, and a console that
// drops everything, so that printing costs nothing.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"

// tmpPath is the folder and the tools' log is kept in it; the bundle is the build's.
inline void use_bench_state(const std::string& folder) {
  static struct NullSink : ConsoleSink {
    void append(const char*, std::size_t) override {}
    void flush() override {}
    void clear() override {}
  } sink;
  text_copy(tmpPath, folder);
  text_format(worksheet, sizeof worksheet, "%s/worksheet", tmpPath);
  appPID = getpid();
  std::string path =
      std::string(FOLIOSCOPE_BUNDLE_CONTENTS) + "/Resources/bin:" + std::getenv("PATH");
  setenv("PATH", path.c_str(), 1);
  set_console_sink(&sink);
  install_completion_notice();
}
