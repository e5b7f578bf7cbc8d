// One look at a running job's progress, as the runner takes four times a second: the read
// position of a tool's open input among the job's processes, and the pages in a log that
// grows by one page line between looks. With the time per look, the share of one processor
// that the progress takes is that time four times a second.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "jobs/job_progress.h"
#include "platform/processes.h"

namespace {

std::string scratch(const char* name) {
  static std::string folder = [] {
    char form[] = "/tmp/folioscope-bench-XXXXXX";
    return std::string(mkdtemp(form));
  }();
  return folder + "/" + name;
}

void BM_LookAtTheToolsReadPosition(benchmark::State& state) {
  std::string input = scratch("in.ps");
  std::ofstream(input) << std::string(1 << 20, 'x');
  std::string command =
      "exec 3<'" + input + "'; dd bs=400000 count=1 <&3 of=/dev/null 2>/dev/null; exec sleep 60";
  pid_t job = platform::spawn_shell(command.c_str());
  usleep(300000);
  JobProgress progress;
  progress.start(input.c_str(), input.c_str(), "");
  for (auto _ : state) benchmark::DoNotOptimize(progress.look(job, job));
  state.SetLabel(progress.look(job, job));
  kill(-job, SIGKILL);
  waitpid(job, nullptr, 0);
}
BENCHMARK(BM_LookAtTheToolsReadPosition)->Unit(benchmark::kMicrosecond);

void BM_LookAtThePagesInTheLog(benchmark::State& state) {
  std::string log = scratch("worksheet");
  std::ofstream(log) << "Processing pages 1 through 1000000.\n";
  JobProgress progress;
  progress.start("/x/doc.pdf", "/x/doc.pdf", log.c_str());
  int page = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(log, std::ios::app) << "Page " << ++page << "\n";
    state.ResumeTiming();
    benchmark::DoNotOptimize(progress.look(-1, -1));
  }
  state.SetLabel(progress.look(-1, -1));
}
BENCHMARK(BM_LookAtThePagesInTheLog)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
