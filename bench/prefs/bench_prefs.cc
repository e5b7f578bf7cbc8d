// One read and one write of the store holding every key, side by side with the same file
// read, and rewritten durably (temporary file, fsync, rename, folder fsync), by plain stdio.
// The ratios of interest: get_str_resource / stdio_read and set_str_resource / stdio_rewrite.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "base/state.h"
#include "platform/resource_file.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"

namespace {

// Times the preference store's calls against stdio on the store's own file. make_store has to run
// before the benchmarks: it fills folder, from which store_path is built, and points prefsPath
// there. The stdio rewrite puts back the bytes it read, so the store keeps its contents, and main
// deletes the folder at the end.
std::string folder;
std::string store_path() { return folder + "/Folioscope5Prefs"; }

// A store as a long-used installation has it: every key, paths and option strings.
void make_store() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/folioscope-bench-XXXXXX";
  // mkdtemp replaces the X's in pattern's own buffer, so folder can take the name only afterwards.
  if (!mkdtemp(pattern.data())) std::abort();
  folder = pattern;
  text_copy(prefsPath, folder);
  std::vector<uint8_t> bytes;
  // An empty resource file is written first, so that check_config finds a store in place; without
  // havePrefs there would be nothing to time.
  platform::ResourceFile().serialize(bytes);
  std::FILE* f = std::fopen(store_path().c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  check_config();
  if (!havePrefs) std::abort();
  for (const PrefKey& k : kPrefKeys)
    set_str_resource(k, (std::string("/home/user/Documents/") + k.name).c_str());
  // Slots are numbered from 1, and the number is appended to the key's name.
  for (int slot = 1; slot <= kRecentFileSlots; ++slot)
    set_str_resource(
        (RECENTFILE.name + std::to_string(slot)).c_str(),
        ("/home/user/Documents/papers/draft-" + std::to_string(slot) + ".pdf").c_str());
}

void BM_get_str_resource(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(get_str_resource(GSWINDOW));
}

void BM_stdio_read(benchmark::State& state) {
  // One fread fills at most 65,536 bytes, so the store has to fit in that.
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    std::FILE* f = std::fopen(store_path().c_str(), "rb");
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(n);
  }
}

void BM_set_str_resource(benchmark::State& state) {
  int i = 0;
  // The value alternates, "10" on the first pass and "12" on the second, so successive writes
  // differ.
  for (auto _ : state)
    benchmark::DoNotOptimize(set_str_resource(FONTSIZE, (++i & 1) ? "10" : "12"));
}

void BM_stdio_rewrite(benchmark::State& state) {
  std::vector<char> buffer(1 << 16);
  const std::string temp = folder + "/stdio.tmp";
  for (auto _ : state) {
    std::FILE* in = std::fopen(store_path().c_str(), "rb");
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    std::fclose(in);
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    std::fwrite(buffer.data(), 1, n, out);
    // fsync sees only what the kernel holds, so stdio's buffer must be flushed to it first.
    std::fflush(out);
    fsync(fileno(out));
    std::fclose(out);
    std::rename(temp.c_str(), store_path().c_str());
    // The rename is a change to the folder, so the folder needs its own fsync for the new name to
    // survive a crash.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    fsync(dir);
    close(dir);
  }
}

}  // namespace

BENCHMARK(BM_get_str_resource);
BENCHMARK(BM_stdio_read);
BENCHMARK(BM_set_str_resource);
BENCHMARK(BM_stdio_rewrite);

int main(int argc, char** argv) {
  make_store();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return 0;
}
