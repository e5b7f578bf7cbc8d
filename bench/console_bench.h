// Shared by the benchmarks of the console: the real console window (offscreen unless a
// platform is named), then the registered benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

#include "ui/console_window.h"

inline int run_console_benchmarks(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SetUpTextWindow("Folioscope");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
