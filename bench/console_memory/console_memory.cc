// What the console costs in memory: the resident size of the process once the real console
// window holds the text of 20,000 jobs (each appended and shown as a job does), and how the
// resident size grows per job when the console is cleared between jobs (flat when nothing
// leaks). Run: bench_console_memory
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <QApplication>

#include "console/console_output.h"
#include "console_bench.h"

namespace {
constexpr int kJobs = 20000;

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// What a conversion prints: its announcement, Ghostscript's banner from the log, the
// completion and elapsed-time lines.
void print_one_job(int n) {
  text_printf(
      "Converting /home/someone/papers/draft-%05d.ps to /home/someone/papers/draft-%05d.pdf.\n", n,
      n);
  text_printf(
      "\nGPL Ghostscript 10.0.0 (2022-09-21)\n"
      "Copyright (C) 2022 Artifex Software, Inc.  All rights reserved.\n"
      "This software is supplied under the GNU AGPLv3 and comes with NO WARRANTY:\n"
      "see the file COPYING for details.\n");
  text_printf("\nProcessing complete.\n");
  text_printf("Elapsed time = %.1f sec.\n\n", (n % 50) / 10.0);
  FlushOutput();
  QApplication::processEvents();
}

void BM_TwentyThousandJobsInTheConsole(benchmark::State& state) {
  for (auto _ : state) {
    ClearTextWindow();
    QApplication::processEvents();
    double before = resident_mb();
    for (int i = 0; i < kJobs; ++i) print_one_job(i);
    state.counters["resident_MB"] = resident_mb();
    state.counters["growth_MB"] = resident_mb() - before;
  }
}
BENCHMARK(BM_TwentyThousandJobsInTheConsole)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The growth per job from the 2,000th job on (the allocator has settled by then).
void BM_ClearedBetweenJobs(benchmark::State& state) {
  for (auto _ : state) {
    double settled = 0;
    for (int i = 0; i < kJobs; ++i) {
      if (i == 2000) settled = resident_mb();
      ClearTextWindow();
      print_one_job(i);
    }
    state.counters["resident_MB"] = resident_mb();
    state.counters["growth_bytes_per_job"] = (resident_mb() - settled) * (1 << 20) / (kJobs - 2000);
  }
}
BENCHMARK(BM_ClearedBetweenJobs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}  // namespace

int main(int argc, char** argv) { return run_console_benchmarks(argc, argv); }
