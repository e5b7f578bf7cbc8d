// do_ps2eps on one PostScript file, side by side with the Ghostscript run it waits for (the
// bbox device alone) and with Debian's ps2eps, which does the same job. Each runs its
// command through the shell, as the job does. After the runs, prints how far the process's
// peak memory grew beyond a first conversion of a tiny file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>

#include "base/state.h"
#include "bench_support.h"
#include "console/tool_commands.h"
#include "convert/ps2eps.h"
#include "jobs/job_report.h"

namespace {
std::string input, peer_input;

long peak_kb() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void run_shell(benchmark::State& state, const std::string& command) {
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError(command.c_str());
}

void BM_GhostscriptBbox(benchmark::State& state) {
  // On a page of paper: the device's own page is 150977 points square, where a drawing sized
  // from its page takes minutes.
  run_shell(state, "gs -dSAFER -dBATCH -dNOPAUSE -q -sDEVICE=bbox -sPAPERSIZE=letter \"" +
                       shell_quote(input.c_str()) + "\" 2>/dev/null");
}
BENCHMARK(BM_GhostscriptBbox)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_do_ps2eps(benchmark::State& state) {
  for (auto _ : state) {
    begin_job_report();
    do_ps2eps(input.c_str());
    if (job_report_result() != JobResult::Completed) state.SkipWithError(job_report_text().c_str());
  }
}
BENCHMARK(BM_do_ps2eps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ps2eps_peer(benchmark::State& state) {
  run_shell(state, "ps2eps -f -q \"" + shell_quote(peer_input.c_str()) + "\"");
}
BENCHMARK(BM_ps2eps_peer)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_ps2eps PS [benchmark flags]\n");
    return 2;
  }
  input = std::filesystem::absolute(argv[1]).string();
  std::string folder = std::filesystem::path(input).parent_path().string();
  // ps2eps writes its EPS beside its input under the same name as ours.
  std::filesystem::create_directory(folder + "/peer");
  peer_input = folder + "/peer/" + std::filesystem::path(input).filename().string();
  std::filesystem::copy_file(input, peer_input, std::filesystem::copy_options::overwrite_existing);

  use_bench_state(folder);
  inBackground = true;

  std::string tiny = folder + "/tiny.ps";
  if (FILE* f = std::fopen(tiny.c_str(), "wb")) {
    std::fputs("%!PS\n0 0 moveto 10 10 lineto stroke showpage\n", f);
    std::fclose(f);
  }
  do_ps2eps(tiny.c_str());
  long before = peak_kb();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fprintf(stderr, "peak memory growth after the first job: %ld kB (input %ld kB)\n",
               peak_kb() - before, static_cast<long>(std::filesystem::file_size(input) / 1024));
  return 0;
}
