// What the job skeleton adds to a trivial gs.script job: the same command run directly with
// the shell (system), against the whole skeleton (start, wait sheet, notice, log copy,
// report). Run: bench_job_overhead [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>

#include "base/state.h"
#include "bench_support.h"
#include "console/tool_commands.h"
#include "jobs/job_runner.h"

namespace {
std::string folder;

void compose_trivial_job() {
  // gs.script exec: runs the given words, logs them and sends its notice.
  compose_command(command_line, sizeof command_line, "gs.script exec %d \"%s\" true", appPID,
                  shell_quote(worksheet).c_str());
}

void BM_CommandRunDirectly(benchmark::State& state) {
  compose_trivial_job();
  for (auto _ : state) {
    if (std::system(command_line) != 0) state.SkipWithError("gs.script failed");
    std::remove(worksheet);
  }
}
BENCHMARK(BM_CommandRunDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CommandThroughTheJobSkeleton(benchmark::State& state) {
  for (auto _ : state) {
    compose_trivial_job();
    run_script_job(ScriptJob{.announce = "Running a trivial job.\n", .tool = "true"});
  }
}
BENCHMARK(BM_CommandThroughTheJobSkeleton)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  char templ[] = "/tmp/folioscope-bench-XXXXXX";
  folder = mkdtemp(templ);
  use_bench_state(folder);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return 0;
}
