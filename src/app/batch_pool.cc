/*
 * Runs one child process for each input file, a limited number at a time, and turns their outcomes
 * into a summary and an exit status. It all happens on the Qt event loop: start_runs spawns
 * children, drain gathers what a child writes to its pipe, and collect notes which have ended. The
 * end of the pipe and the end of the process may come in either order, and finish acts on a run
 * only once both are in. A termination signal goes through end to the children and stops further
 * starts; run_batch_pool raises it again after the summary.
 */
#include "app/batch_pool.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "app/batch_console.h"
#include "platform/main_loop.h"
#include "platform/processes.h"
#include "platform/system.h"

namespace {

// How often the pool looks whether its output is still read, while nothing is written.
constexpr int kReaderLookMs = 200;

// A run is over once ended is true and pipe is -1. The runs stay in a std::list, so the iterator
// that a notifier's handler holds remains valid while other runs are added and erased.
struct Run {
  std::string file;
  pid_t pid = -1;
  int pipe = -1;  // its standard error, until that ends
  std::unique_ptr<QSocketNotifier> watch;
  std::string console;
  bool ended = false;
  int status = 0;
};

class Pool {
 public:
  Pool(const BatchOptions& options, std::string program)
      : options_(options), program_(std::move(program)), console_(options.quiet) {
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 when it cannot tell, which leaves one run at a time. The count is then
    // cut to the number of files: 8 cores, 3 files and no -j give 3.
    std::size_t jobs = options.jobs > 0 ? static_cast<std::size_t>(options.jobs)
                       : cores > 0      ? static_cast<std::size_t>(cores)
                                        : 1;
    jobs_ = std::min(jobs, options.files.size());
  }

  // Starts runs while there is room and nothing has asked the pool to end.
  void start_runs() {
    while (runs_.size() < jobs_ && next_ < options_.files.size() && !ending_signal_) {
      const std::string& file = options_.files[next_++];
      std::vector<std::string> argv = {program_, "--batch"};
      for (std::string& a : batch_arguments_for(options_, file)) argv.push_back(std::move(a));
      Run& run = runs_.emplace_back();
      run.file = file;
      run.pid = platform::spawn_attached(argv, &run.pipe);
      if (run.pid < 0) {
        run.console = "folioscope --batch: " + file + " could not be started (" +
                      std::strerror(errno) + ").\n";
        run.ended = true;
        // The wait status of a child that exited with 1, so that finish counts this file as it
        // counts other failures.
        run.status = 1 << 8;
        // finish erases the run, so the reference run is dead after this call.
        finish(std::prev(runs_.end()));
        continue;
      }
      auto at = std::prev(runs_.end());
      run.watch = std::make_unique<QSocketNotifier>(run.pipe, QSocketNotifier::Read);
      QObject::connect(run.watch.get(), &QSocketNotifier::activated, [this, at] { drain(at); });
    }
    show_count();
    // Needed when no run was ever begun, as when a signal came before the first start: finish,
    // which otherwise quits, is then not called.
    if (runs_.empty()) QCoreApplication::quit();
  }

  // A child has ended: which one is seen by asking each.
  void collect() {
    for (auto at = runs_.begin(); at != runs_.end();) {
      // Step on before finish, which may erase the run that here points to.
      auto here = at++;
      if (!here->ended && platform::shell_has_ended(here->pid, &here->status)) {
        here->ended = true;
        finish(here);
      }
    }
    start_runs();
  }

  // The first signal is the one the pool ends by; every one goes on to the runs.
  void end(int signal) {
    // Nothing quits here: the loop goes on until finish has seen the last child out, so their
    // consoles are still shown.
    if (!ending_signal_) ending_signal_ = signal;
    int passed = signal == SIGPIPE ? SIGTERM : signal;
    for (Run& run : runs_)
      if (!run.ended) kill(run.pid, passed);
  }

  int ending_signal() const { return ending_signal_; }

  // The summary, and the exit status.
  int summarize() {
    std::size_t total = options_.files.size();
    // finished_ includes the failed and the cancelled: with 64 files, 12 finished and 3 of them
    // failed, 9 were made and 52 not started.
    std::size_t made = finished_ - failures_.size() - cancels_.size();
    std::string line;
    if (made == total) {
      line = "Converted " + std::to_string(total) + " files.\n";
    } else {
      line = "Converted " + std::to_string(made) + " of " + std::to_string(total) + " files" +
             listed(failures_, "failed") + listed(cancels_, "cancelled");
      if (finished_ < total) line += "; " + std::to_string(total - finished_) + " not started";
      line += ".\n";
    }
    console_.clear_status();
    if (!options_.quiet || made != total) console_.write_text(line);
    return made == total ? 0 : 1;
  }

 private:
  void drain(std::list<Run>::iterator at) {
    char piece[65536];
    for (;;) {
      ssize_t n = read(at->pipe, piece, sizeof piece);
      if (n > 0) {
        at->console.append(piece, static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // Nothing more for now; the notifier calls again when there is. Any other error is treated
      // as the end of the pipe.
      if (n < 0 && errno == EAGAIN) return;
      break;
    }
    // The notifier goes before the descriptor is closed, so that it does not watch a number that
    // is no longer this pipe.
    at->watch.reset();
    close(at->pipe);
    at->pipe = -1;
    finish(at);
  }

  // Once a run has ended and said all it had to say: its console, and the count.
  void finish(std::list<Run>::iterator at) {
    if (!at->ended || at->pipe >= 0) return;
    // Once the pool is ending, a run that did not make its output was cancelled by it.
    if (!WIFEXITED(at->status) || WEXITSTATUS(at->status) != 0)
      (ending_signal_ ? cancels_ : failures_).push_back(at->file);
    ++finished_;
    console_.write_text(at->console);
    runs_.erase(at);
    show_count();
    if (runs_.empty() && (next_ == options_.files.size() || ending_signal_))
      QCoreApplication::quit();
  }

  // "; 3 failed: a.ps, b.ps, c.ps", or "" for none.
  static std::string listed(const std::vector<std::string>& files, const char* what) {
    if (files.empty()) return "";
    std::string text = "; " + std::to_string(files.size()) + " " + what + ":";
    for (std::size_t i = 0; i < files.size(); ++i) text += (i ? ", " : " ") + files[i];
    return text;
  }

  void show_count() {
    std::string line =
        std::to_string(finished_) + " of " + std::to_string(options_.files.size()) + " files";
    if (!failures_.empty()) line += ", " + std::to_string(failures_.size()) + " failed";
    if (!cancels_.empty()) line += ", " + std::to_string(cancels_.size()) + " cancelled";
    console_.show_status(line);
  }

  const BatchOptions& options_;
  std::string program_;
  BatchConsole console_;
  std::size_t jobs_ = 1;
  std::size_t next_ = 0;
  std::list<Run> runs_;
  std::size_t finished_ = 0;
  std::vector<std::string> failures_;
  std::vector<std::string> cancels_;
  int ending_signal_ = 0;
};

}  // namespace

int run_batch_pool(int& argc, char** argv, const BatchOptions& options) {
  std::string program = platform::executable_path();
  if (program.empty()) {
    std::fprintf(stderr, "folioscope --batch: the program's own path is unknown.\n");
    return 1;
  }
  QCoreApplication app(argc, argv);
  Pool pool(options, program);
  platform::on_termination_signals([&pool](int signal) { pool.end(signal); }, true);
  platform::on_child_ended([&pool] { pool.collect(); });
  QTimer reader_watch;
  QObject::connect(&reader_watch, &QTimer::timeout, [&pool] {
    if (platform::reader_has_gone(STDOUT_FILENO) || platform::reader_has_gone(STDERR_FILENO))
      pool.end(SIGPIPE);
  });
  reader_watch.start(kReaderLookMs);
  // Started from inside the loop, because start_runs may call quit, which does nothing before exec
  // runs. By then the handlers for signals and ended children are in place.
  QTimer::singleShot(0, [&pool] { pool.start_runs(); });
  QCoreApplication::exec();
  int status = pool.summarize();
  if (int signal = pool.ending_signal()) {
    // Death by a signal does not flush stdio, so it is done by hand.
    std::fflush(stderr);
    ::signal(signal, SIG_DFL);
    raise(signal);
    // Reached only if the signal did not end the process; the value is the shell's form of it, 130
    // for SIGINT (2).
    return 128 + signal;
  }
  return status;
}
