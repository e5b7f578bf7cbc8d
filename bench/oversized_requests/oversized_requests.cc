// Requests far past what an event may hold (20 MiB of text each, refused with -1702), sent
// one after another to a running Folioscope on a private session bus, as a runaway script
// sends them; then an oapp. Counters: the first and the hundredth refusal and the oapp's
// answer, in ms. Targets: the hundredth refused as fast as the first (the time of the bytes
// on the bus), and the oapp answered within 1 s. Run: bench_oversized_requests
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/events/event_client.h"

extern char** environ;

namespace {

constexpr int kRequests = 100;

struct Answer {
  bool answered = false;
  int result = 0;
  double ms = 0;
};

Answer send_timed(const platform::WireEvent& event) {
  auto start = std::chrono::steady_clock::now();
  platform::SendOutcome outcome = platform::send_event(event, true, 60000);
  return {
      outcome.status == platform::SendOutcome::Status::Answered, outcome.result,
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()};
}

const platform::WireEvent kOapp{"aevt", "oapp", {}};

void BM_HundredOversizedRequestsThenOapp(benchmark::State& state) {
  platform::WireValue text;
  text.kind = platform::WireValue::Kind::Text;
  text.text.assign(20 << 20, 'x');
  const platform::WireEvent oversized{"TRVN", "exec", {{"----", {"TEXT", text}}}};
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      Answer refusal = send_timed(oversized);
      if (!refusal.answered || refusal.result != platform::kCorruptData)
        state.SkipWithError("an oversized request was not refused");
      if (i == 0) state.counters["first_ms"] = refusal.ms;
      if (i == kRequests - 1) state.counters["hundredth_ms"] = refusal.ms;
    }
    Answer oapp = send_timed(kOapp);
    if (!oapp.answered || oapp.result != 0) state.SkipWithError("the oapp was not answered");
    state.counters["oapp_ms"] = oapp.ms;
  }
}
BENCHMARK(BM_HundredOversizedRequestsThenOapp)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// A private bus and the application on it, in a folder of its own; gone with this object.
class Application {
 public:
  Application() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/oversized-XXXXXX";
    if (!mkdtemp(pattern.data())) return;
    folder_ = pattern;
    FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    char address[512] = "", pid[32] = "";
    if (!daemon || !std::fgets(address, sizeof address, daemon) ||
        !std::fgets(pid, sizeof pid, daemon)) {
      if (daemon) pclose(daemon);
      return;
    }
    pclose(daemon);
    bus_ = std::atoi(pid);
    address[std::strcspn(address, "\n")] = '\0';
    setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
      setenv(name, folder_.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string program = std::string(FOLIOSCOPE_BUNDLE_CONTENTS) + "/bin/folioscope";
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&app_, program.c_str(), &quiet, nullptr, argv, environ) != 0) app_ = -1;
    posix_spawn_file_actions_destroy(&quiet);
    for (int i = 0; i < 100 && app_ > 0 && !ready_; ++i) {
      Answer oapp = send_timed(kOapp);
      ready_ = oapp.answered && oapp.result == 0;
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~Application() {
    if (app_ > 0) {
      kill(app_, SIGTERM);
      waitpid(app_, nullptr, 0);
    }
    if (bus_ > 0) kill(bus_, SIGTERM);
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  bool ready() const { return ready_; }

 private:
  std::string folder_;
  pid_t bus_ = -1, app_ = -1;
  bool ready_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Application application;
  if (!application.ready()) {
    std::fprintf(stderr, "bench_oversized_requests: Folioscope did not answer on its bus\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
