// A 100,000-line log appended to the real console window and shown (laid out and painted).
// Run: bench_console_append
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include "base/state.h"
#include "console/console_output.h"
#include "console_bench.h"

namespace {
// Both timings clear the console window first, then print and flush. Here the clearing and the
// event processing that lets the window paint are timed too, while the second timing covers only a
// late line and its flush.
void BM_ShowHundredThousandLines(benchmark::State& state) {
  for (auto _ : state) {
    ClearTextWindow();
    for (int i = 0; i < 100000; ++i)
      text_printf("GPL Ghostscript: processing page %d of the document, line %d\n", i / 60, i);
    FlushOutput();
    QApplication::processEvents();
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ShowHundredThousandLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_AppendOneLineToALongLog(benchmark::State& state) {
  // Filling the log stays outside the timed loop. The first timed line is number 100,001, and the
  // log grows by one each iteration.
  ClearTextWindow();
  for (int i = 0; i < 100000; ++i) text_printf("line %d of a long log\n", i);
  FlushOutput();
  for (auto _ : state) {
    text_printf("one more line\n");
    FlushOutput();
  }
}
BENCHMARK(BM_AppendOneLineToALongLog)->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv) { return run_console_benchmarks(argc, argv); }
