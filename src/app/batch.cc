#include "app/batch.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include "app/batch_console.h"
#include "app/batch_options.h"
#include "app/batch_pool.h"
#include "app/batch_verbs.h"
#include "app/command_line.h"
#include "app/startup.h"
#include "base/document_password.h"
#include "base/quit.h"
#include "base/state.h"
#include "console/console_output.h"
#include "jobs/job_report.h"
#include "jobs/job_runner.h"
#include "platform/events/event.h"
#include "platform/events/handler_table.h"
#include "platform/events/send_tool.h"
#include "platform/main_loop.h"
#include "platform/system.h"

namespace {

constexpr char kName[] = "folioscope --batch";
// How often the run looks whether its output is still read, while nothing is written.
constexpr int kReaderLookMs = 200;

// Points to run_batch's local sink, and is set before the progress callback is registered.
BatchConsole* console;
// Zero until a termination signal arrives.
int ending_signal;
// True only while the request is being answered, so that a late timer can tell it has nothing to
// cancel.
bool answering;
bool timed_out;

// Ends the run as the quit path does; the first reason is the one the run ends by.
void end_run(int signal) {
  if (!ending_signal) ending_signal = signal;
  QuitApplication();
}

// Compares text only. With folder "/tmp/a", "/tmp/a/x" is inside, but "/tmp/ab/x" is not, because
// the character after the prefix must be a slash. An empty folder contains nothing.
bool inside(const std::string& path, const char* folder) {
  std::size_t n = std::strlen(folder);
  return n && path.compare(0, n, folder) == 0 && path.size() > n && path[n] == '/';
}

// The last console line: the files the request's jobs put in place that are still there
// (not the intermediate ones in the private folder).
void say_what_was_made(bool ran_a_command) {
  std::string made;
  for (const std::string& path : job_report_made()) {
    struct stat st;
    if (inside(path, tmpPath) || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    made += (made.empty() ? "" : ", ") + path;
  }
  if (!made.empty())
    text_printf("Made %s.\n", made.c_str());
  else if (ran_a_command)
    text_printf("The command ran; the files it writes are its own.\n");
  else
    text_printf("Nothing was made.\n");
  FlushOutput();
}

int usage_error(const std::string& problem) {
  std::fprintf(stderr, "%s: %s.\n%sTry \"folioscope --help\".\n", kName, problem.c_str(),
               batch_usage_lines());
  return 2;
}

std::string working_folder() {
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), std::free);
  return cwd ? cwd.get() : "";
}

// What every run has around its request, in the order it needs it: the console on standard
// error, the quit path for the signals and for a reader that has gone, and the start-up.
class Session {
 public:
  Session(int& argc, char** argv, bool quiet) : app_(argc, argv), sink_(quiet) {
    QCoreApplication::setApplicationName("Folioscope");
    console = &sink_;
    set_console_sink(&sink_);
    // Figures only for a terminal: off one, the looks at the job's progress would be wasted.
    if (platform::terminal_columns(STDERR_FILENO) > 0 && !quiet)
      set_windowless_wait([](const WaitFigures& figures) { console->show(figures); });
    else
      set_windowless_wait(nullptr);
    add_quit_step(EndRunningJobAtQuit);
    platform::on_termination_signals(end_run, true);
    // A reader that has gone while nothing is written (a dropped ssh connection) ends the run
    // as a write into its pipe would.
    QObject::connect(&reader_watch_, &QTimer::timeout, [] {
      if (platform::reader_has_gone(STDOUT_FILENO) || platform::reader_has_gone(STDERR_FILENO))
        end_run(SIGPIPE);
    });
    reader_watch_.start(kReaderLookMs);
    initial_batch();
    install_completion_notice();
    change_env();
  }

  BatchConsole& console_sink() { return sink_; }

 private:
  QCoreApplication app_;
  BatchConsole sink_;
  QTimer reader_watch_;
};

// The end of a run: the private folder goes, and a run ended by a signal ends by it.
int finish_run(int status) {
  std::fflush(stdout);
  if (tmpPath[0]) {
    std::error_code error;
    std::filesystem::remove_all(tmpPath, error);
    if (error)
      std::fprintf(stderr, "%s: the temporary folder %s could not be removed (%s).\n", kName,
                   tmpPath, error.message().c_str());
  }
  if (ending_signal) {
    std::fflush(stderr);
    signal(ending_signal, SIG_DFL);
    raise(ending_signal);
    return 128 + ending_signal;
  }
  return status;
}

int show_help_or_version(bool help) {
  if (help)
    std::fputs(folioscope_usage(), stdout);
  else
    std::fprintf(stdout, "Folioscope %s\n", FOLIOSCOPE_VERSION);
  return 0;
}

// A scripting verb: one request of folioscope-send, answered here by the suite's handlers.
int run_request(int& argc, char** argv, const std::vector<std::string>& args) {
  platform::SendRequest request;
  std::string problem;
  if (!platform::parse_send_arguments(args, working_folder(), &request, &problem))
    return usage_error(problem);
  platform::hide_password(request, argv + 2);
  std::string password;
  if (!platform::read_password(request, &password, &problem)) {
    std::fprintf(stderr, "%s: %s.\n", kName, problem.c_str());
    return 1;
  }
  set_document_password(std::move(password));
  if (request.help || request.version) return show_help_or_version(request.help);
  Session session(argc, argv, false);
  if (request.timeout_ms >= 0)
    QTimer::singleShot(request.timeout_ms, [] {
      if (!answering) return;
      timed_out = true;
      QuitApplication();
    });
  platform::Parameters reply;
  answering = true;
  int result = platform::answer_event_here(request.event, true, &reply);
  answering = false;
  QCoreApplication::processEvents();
  say_what_was_made(request.event.event_id == "exec" && result == 0);
  int status = platform::print_answer(result, reply, stdout, stderr);
  status = finish_run(status);
  if (timed_out) {
    std::fprintf(stderr, "%s: the request was cancelled after --timeout.\n", kName);
    return 2;
  }
  return status;
}

// A conversion verb: its files side by side in runs of their own, or its one job here.
int run_conversion_verb(int& argc, char** argv, const std::vector<std::string>& args) {
  BatchOptions options;
  std::string problem;
  if (!parse_batch_options(args, &options, &problem)) return usage_error(problem);
  if (options.help || options.version) return show_help_or_version(options.help);
  if (options.files.size() > 1 && options.verb != "merge")
    return run_batch_pool(argc, argv, options);
  use_batch_settings(options);
  Session session(argc, argv, options.quiet);
  std::string reply;
  bool to_standard_output = false;
  answering = true;
  int result = run_conversion(
      options, working_folder(),
      [] {
        QCoreApplication::processEvents();
        return !ending_signal;
      },
      &reply, &to_standard_output);
  answering = false;
  QCoreApplication::processEvents();
  if (result == 0 && to_standard_output)
    text_printf("Wrote the result to standard output.\n");
  else
    say_what_was_made(false);
  FlushOutput();
  if (result != 0) {
    const char* words = platform::result_words(result);
    session.console_sink().write_text(reply + (reply.empty() ? "" : "\n") + "error " +
                                      std::to_string(result) + " (" + words + ")\n");
  }
  return finish_run(result == 0 ? 0 : 1);
}

}  // namespace

int run_batch(int argc, char** argv) {
  std::vector<std::string> args(argv + 2, argv + argc);
  if (names_conversion_verb(args)) return run_conversion_verb(argc, argv, args);
  return run_request(argc, argv, args);
}
