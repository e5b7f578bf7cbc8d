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

#include "app/command_line.h"
#include "app/startup.h"
#include "base/document_password.h"
#include "base/quit.h"
#include "base/state.h"
#include "console/console_output.h"
#include "jobs/job_report.h"
#include "jobs/job_runner.h"
#include "platform/events/handler_table.h"
#include "platform/events/send_tool.h"
#include "platform/events/utf8.h"
#include "platform/main_loop.h"
#include "platform/system.h"

namespace {

constexpr char kName[] = "folioscope --batch";
// How often the run looks whether its output is still read, while nothing is written.
constexpr int kReaderLookMs = 200;

// The console on standard error, and the one progress line that is rewritten in place. A
// byte that is not UTF-8 (of a file's name, which is bytes) is shown as \xNN; a character
// cut between two pieces waits for the rest.
class BatchConsole : public ConsoleSink {
 public:
  void append(const char* text, std::size_t length) override {
    clear_progress();
    std::string lines = unfinished_ + std::string(text, length);
    unfinished_ = lines.substr(lines.size() - platform::unfinished_utf8_end(lines));
    lines.resize(lines.size() - unfinished_.size());
    for (char& c : lines)
      if (c == '\r') c = '\n';
    write(lines);
  }
  void flush() override {
    write(unfinished_);
    unfinished_.clear();
    std::fflush(stderr);
  }
  void clear() override {}

  void show(const WaitFigures& figures) {
    int columns = platform::terminal_columns(STDERR_FILENO);
    if (columns <= 0) return;
    if (!figures.running || figures.elapsed < 1.0) {
      clear_progress();
      return;
    }
    // Never over a line the console has begun.
    if (!at_line_start_ && !progress_shown_) return;
    std::string line =
        platform::escape_non_utf8(figures.description.substr(0, figures.description.find('\n')));
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, " — %.0f s", figures.elapsed);
    line += seconds;
    if (!figures.progress.empty()) line += " — " + platform::escape_non_utf8(figures.progress);
    fit(&line, static_cast<std::size_t>(columns - 1));
    if (progress_shown_ && line == shown_) return;
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    progress_shown_ = true;
    shown_ = line;
  }

  void clear_progress() {
    if (!progress_shown_) return;
    std::fputs("\r\033[K", stderr);
    progress_shown_ = false;
  }

 private:
  void write(const std::string& text) {
    if (text.empty()) return;
    std::string shown = platform::escape_non_utf8(text);
    std::fwrite(shown.data(), 1, shown.size(), stderr);
    at_line_start_ = shown.back() == '\n';
  }

  // Cuts the line to at most columns characters, between UTF-8 characters.
  static void fit(std::string* line, std::size_t columns) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < line->size(); ++i) {
      if ((static_cast<unsigned char>((*line)[i]) & 0xC0) == 0x80) continue;
      if (++characters > columns) {
        line->resize(i);
        return;
      }
    }
  }

  bool at_line_start_ = true;
  bool progress_shown_ = false;
  std::string shown_;
  std::string unfinished_;  // the start of a character whose other bytes are still to come
};

BatchConsole* console;
int ending_signal;
bool answering;
bool timed_out;

// Ends the run as the quit path does; the first reason is the one the run ends by.
void end_run(int signal) {
  if (!ending_signal) ending_signal = signal;
  QuitApplication();
}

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

void remove_private_folder() {
  if (!tmpPath[0]) return;
  std::error_code error;
  std::filesystem::remove_all(tmpPath, error);
  if (error)
    std::fprintf(stderr, "%s: the temporary folder %s could not be removed (%s).\n", kName, tmpPath,
                 error.message().c_str());
}

}  // namespace

int run_batch(int argc, char** argv) {
  std::vector<std::string> args(argv + 2, argv + argc);
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), std::free);
  platform::SendRequest request;
  std::string problem;
  if (!platform::parse_send_arguments(args, cwd ? cwd.get() : "", &request, &problem)) {
    std::fprintf(stderr, "%s: %s.\nTry \"folioscope --help\".\n", kName, problem.c_str());
    return 1;
  }
  platform::hide_password(request, argv + 2);
  std::string password;
  if (!platform::read_password(request, &password, &problem)) {
    std::fprintf(stderr, "%s: %s.\n", kName, problem.c_str());
    return 1;
  }
  set_document_password(std::move(password));
  if (request.help) {
    std::fputs(folioscope_usage(), stdout);
    return 0;
  }
  if (request.version) {
    std::fprintf(stdout, "Folioscope %s\n", FOLIOSCOPE_VERSION);
    return 0;
  }

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("Folioscope");
  BatchConsole sink;
  console = &sink;
  set_console_sink(&sink);
  // Figures only for a terminal: off one, the looks at the job's progress would be wasted.
  if (platform::terminal_columns(STDERR_FILENO) > 0)
    set_windowless_wait([](const WaitFigures& figures) { console->show(figures); });
  else
    set_windowless_wait(nullptr);
  add_quit_step(EndRunningJobAtQuit);
  platform::on_termination_signals(end_run, true);
  // A reader that has gone while nothing is written (a dropped ssh connection) ends the run
  // as a write into its pipe would.
  QTimer reader_watch;
  QObject::connect(&reader_watch, &QTimer::timeout, [] {
    if (platform::reader_has_gone(STDOUT_FILENO) || platform::reader_has_gone(STDERR_FILENO))
      end_run(SIGPIPE);
  });
  reader_watch.start(kReaderLookMs);
  initial_batch();
  install_completion_notice();
  change_env();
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
  // A signal that came after the last job still counts.
  QCoreApplication::processEvents();
  say_what_was_made(request.event.event_id == "exec" && result == 0);
  int status = platform::print_answer(result, reply, stdout, stderr);
  std::fflush(stdout);
  remove_private_folder();
  if (ending_signal) {
    std::fflush(stderr);
    signal(ending_signal, SIG_DFL);
    raise(ending_signal);
    return 128 + ending_signal;
  }
  if (timed_out) {
    std::fprintf(stderr, "%s: the request was cancelled after --timeout.\n", kName);
    return 2;
  }
  return status;
}
