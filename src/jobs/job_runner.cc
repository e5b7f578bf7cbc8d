#include "jobs/job_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include "base/document_password.h"
#include "base/fixed_text.h"
#include "base/quit.h"
#include "base/state.h"
#include "console/console_output.h"
#include "console/tool_commands.h"
#include "jobs/job_progress.h"
#include "jobs/job_report.h"
#include "jobs/worksheet.h"
#include "platform/document_file.h"
#include "platform/durable_file.h"
#include "platform/processes.h"
#include "platform/system.h"

namespace {
constexpr int kSheetDelayMs = 150;
// How long a cancelled script gets for its own clean-up (work folders, partial outputs).
constexpr int kCleanUpGraceMs = 2000;
constexpr uint32_t kCleanUpGraceTicks = kCleanUpGraceMs * 60 / 1000;
// How often the runner looks while the job's last processes are going.
constexpr int kEndingPollMs = 20;

// The running job's script, from its start until it and every process it started are gone.
struct Script {
  pid_t shell = -1;           // until reaped
  pid_t group = -1;           // its process group, kept after the shell is reaped
  int status = 0;             // the shell's exit status once reaped
  bool ended = false;         // the shell has been reaped
  bool ending = false;        // SIGTERM was sent to what is left
  bool start_failed = false;  // the shell could not start the command
  uint32_t kill_at = 0;
  bool over = true;  // nothing of the job is left
};
Script script;
int end_descriptor = -1;
QSocketNotifier* end_watch;

WaitView* view;       // the sheet, or null for a wait without windows
QTimer* theTimer;     // the 0.25 s look at the script
QTimer* sheetTimer;   // brings the sheet up once a job has run for a moment
QTimer* endingTimer;  // the quick looks while the job's processes end
bool sheet_shown;
uint32_t sheet_shown_at;
uint32_t wait_started;
std::string wait_description;  // what the sheet says is running: the job's announcement
JobProgress progress;
std::string progress_shown;    // what the sheet or the console's title says of it
std::string progress_subject;  // "Converting a.ps", for the console's title
std::string title_shown;
// The wait without windows: its figures go to windowless_show, and it runs in wait_loop.
std::function<void(const WaitFigures&)> windowless_show;
QEventLoop* wait_loop;

// Ends the wait's loop, whichever kind it is.
void end_wait() {
  if (view) view->end();
  if (wait_loop) wait_loop->quit();
}

std::string sheet_description() {
  if (!wait_description.empty()) return wait_description;
  return unixTool[0] ? std::string("Running ") + unixTool + "…" : std::string("Running…");
}

// What gs.script found wrong with its input, from the file fault in the job's work folder:
// the words that follow the input's name ("ends early: ..."); "" when it wrote none (or a
// line longer than any it writes).
std::string script_fault(const std::string& work) {
  std::string problem;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(
      platform::fopen_regular_file((work + "/fault").c_str(), "rb", &problem), std::fclose);
  char line[256];
  if (!in || !std::fgets(line, sizeof line, in.get())) return "";
  std::string fault = line;
  if (fault.size() < 2 || fault.back() != '\n') return "";
  fault.pop_back();
  return fault;
}

void report_shell_failure() {
  text_printf("An error occurred when running gs.script.\n");
  text_printf(
      "The shell's message went to Folioscope's standard error: the terminal it was started "
      "from, or the desktop session's log.\n");
  inScript = 0;
}

// 126 and 127 are the shell's own "cannot execute" and "not found".
bool shell_could_not_start(int status) {
  return WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127);
}

void make_timers() {
  if (theTimer) return;
  theTimer = new QTimer;
  theTimer->setInterval(250);
  QObject::connect(theTimer, &QTimer::timeout, [] { CheckScriptWait(); });
  sheetTimer = new QTimer;
  sheetTimer->setSingleShot(true);
  sheetTimer->setInterval(kSheetDelayMs);
  QObject::connect(sheetTimer, &QTimer::timeout, [] { CheckScriptWait(); });
  endingTimer = new QTimer;
  endingTimer->setInterval(kEndingPollMs);
  QObject::connect(endingTimer, &QTimer::timeout, [] { CheckScriptWait(); });
}

void stop_end_watch() {
  if (end_watch) {
    end_watch->setEnabled(false);
    end_watch->deleteLater();
    end_watch = nullptr;
  }
  if (end_descriptor >= 0) close(end_descriptor);
  end_descriptor = -1;
}

// The shell's end wakes the main loop at once, where the system can tell; the 0.25 s timer
// is the fallback.
void watch_script_end(pid_t shell) {
  stop_end_watch();
  end_descriptor = platform::open_process_end_descriptor(shell);
  if (end_descriptor < 0) return;
  end_watch = new QSocketNotifier(end_descriptor, QSocketNotifier::Read);
  QObject::connect(end_watch, &QSocketNotifier::activated, [] { CheckScriptWait(); });
}

void hide_wait_sheet() {
  if (view && sheet_shown) view->hide();
  sheet_shown = false;
}

bool sheet_in_sight() { return sheet_shown && !inBackground && view->in_sight(); }

// Where the sheet is not in sight (the application behind a preview, a job begun in the
// background) the console's title tells how far the job has come; in_title false ends that.
void show_progress(const std::string& text, ProgressFigures figures, const std::string& elapsed,
                   bool in_title) {
  if (text != progress_shown) {
    progress_shown = text;
    view->set_progress(text, figures);
  }
  std::string title = ptitle;
  if (in_title)
    title += " — " + progress_subject + ": " + (text.empty() ? elapsed : text + ", " + elapsed);
  if (title != title_shown) {
    title_shown = title;
    view->set_console_title(title);
  }
}

void update_wait_sheet() {
  if (script.over) return;
  // Nothing is shown of a job younger than that, so its progress is not looked at either
  // (the look may walk the process list).
  bool due = static_cast<uint32_t>(TickCount() - wait_started) * 1000 >= kSheetDelayMs * 60u;
  if (!view) {
    if (windowless_show && due)
      windowless_show({sheet_description(), elapsed_seconds(wait_started, TickCount()),
                       progress.look(script.shell, script.group), true});
    return;
  }
  char elapsed[64];
  text_format(elapsed, sizeof elapsed, "%.0f s", elapsed_seconds(wait_started, TickCount()));
  view->set_elapsed(elapsed);
  // In the background a job shows no sheet; one that is still waiting when the application
  // comes to the front gets its sheet then. A sheet shown just as the application came to
  // the front may never be mapped: once it has had its moment, it is shown again.
  auto settled = [] {
    return static_cast<uint32_t>(TickCount() - sheet_shown_at) * 1000 >= kSheetDelayMs * 60u;
  };
  if (!inBackground && !userCancel && due && !(sheet_shown && (view->in_sight() || !settled()))) {
    view->show();
    sheet_shown = true;
    sheet_shown_at = TickCount();
  }
  // In front, the moments before the sheet is due and while it comes up are no time to
  // change the title either.
  ProgressFigures figures;
  std::string text = due ? progress.look(script.shell, script.group, &figures) : "";
  show_progress(text, figures, elapsed,
                due && (inBackground || (sheet_shown && settled())) && !sheet_in_sight());
}

void finish_job() {
  script.over = true;
  platform::release_process_group(script.group);
  // Tools that outlived their shell were adopted by us; their ends are ours to collect.
  platform::reap_ended_children();
  stop_end_watch();
  if (endingTimer) endingTimer->stop();
  end_wait();
}

// Starts what the job runs; the shell leads a new process group that holds the job.
bool start_script(const char* command, const char* folder) {
  platform::reap_ended_children();
  make_timers();
  stop_end_watch();
  script = Script{};
  // A plain command needs no shell between us and the program: one process less.
  std::vector<std::string> argv;
  std::string error_file;
  pid_t pid = split_plain_command(command, &argv, &error_file)
                  ? platform::spawn_program(argv, folder, error_file)
                  : platform::spawn_shell(command, folder);
  if (pid < 0) {
    report_shell_failure();
    return false;
  }
  // Its status tells how the job went: no reaper of stray children may take it.
  platform::claim_child(pid);
  // Nothing of the job outlives the application, however it ends.
  platform::guard_process_group(pid);
  script.shell = script.group = pid;
  script.over = false;
  watch_script_end(pid);
  return true;
}

int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : status; }
}  // namespace

uint32_t TickCount() { return platform::tick_count(); }

double elapsed_seconds(uint32_t start, uint32_t end) {
  return static_cast<uint32_t>(end - start) / 60.0;
}

bool InvokeTool(const char* command) { return start_script(command, nullptr); }

bool InvokeTool1(const char* command, const char* folder) {
  const char* where = nullptr;
  if (folder && *folder) {
    if (platform::can_enter_folder(folder)) {
      where = folder;
    } else {
      char here[1024];
      if (!getcwd(here, sizeof here)) text_copy(here, "the application's folder");
      text_printf("The folder %s cannot be entered (%s); the command runs in %s.\n", folder,
                  std::strerror(errno), here);
    }
  }
  return start_script(command, where);
}

bool job_waiting() { return !script.over; }

void WaitForScript() {
  make_timers();
  wait_started = TickCount();
  QTimer::singleShot(0, [] { CheckScriptWait(); });
  theTimer->start();
  if (!view) {
    QEventLoop loop;
    wait_loop = &loop;
    if (!script.over) loop.exec();
    wait_loop = nullptr;
    theTimer->stop();
    progress.stop();
    if (windowless_show)
      windowless_show({sheet_description(), elapsed_seconds(wait_started, TickCount()), "", false});
    return;
  }
  view->set_description(sheet_description());
  view->set_elapsed("0 s");
  view->set_progress("", {});
  // A job that ends at once should not flash a sheet: it comes up after a short moment.
  sheetTimer->start();
  if (!script.over) view->run();
  sheetTimer->stop();
  theTimer->stop();
  show_progress("", {}, "", false);
  progress.stop();
  hide_wait_sheet();
  restore();
}

void CheckScriptWait() {
  if (script.over) {
    end_wait();
    return;
  }
  if (!script.ended) {
    int status;
    if (platform::shell_has_ended(script.shell, &status)) {
      script.ended = true;
      script.status = status;
      script.shell = -1;
      stop_end_watch();
      // Without its notice yet, look once more in a moment: a notice sent just before the
      // exit and taken by another thread of ours is in by then.
      if (inScript && !userCancel) {
        endingTimer->start();
        return;
      }
    }
  }
  if (script.ended || userCancel) {
    if (script.ended && !platform::job_has_processes(-1, script.group)) {
      // The shell's own 126 or 127 is its failure only without a notice: gs.script gives
      // 127 too, for a tool it did not find, and has said so in the log.
      if (inScript && !userCancel && shell_could_not_start(script.status)) {
        report_shell_failure();
        script.start_failed = true;
      }
      finish_job();
      return;
    }
    if (!script.ending) {
      platform::signal_job(script.shell, script.group, SIGTERM);
      script.ending = true;
      script.kill_at = TickCount() + kCleanUpGraceTicks;
      endingTimer->start();
    } else if (static_cast<int32_t>(TickCount() - script.kill_at) >= 0) {
      platform::kill_process_tree(script.shell, script.group);
      script.ended = true;
      script.shell = -1;
      finish_job();
      return;
    }
  }
  update_wait_sheet();
}

void NoteCompletion() {
  inScript = 0;
  CheckScriptWait();
}

void CancelRunningJob() {
  inScript = 0;
  userCancel = true;
  hide_wait_sheet();
  CheckScriptWait();
}

void EndRunningJobAtQuit() {
  if (script.over) return;
  inScript = 0;
  userCancel = true;
  platform::end_process_tree(script.shell, script.group, kCleanUpGraceMs);
  script.ended = true;
  script.shell = -1;
  finish_job();
}

void WaitSheetCancel() { CancelRunningJob(); }

void set_windowless_wait(std::function<void(const WaitFigures&)> show) {
  view = nullptr;
  windowless_show = std::move(show);
}

void set_wait_view(WaitView* v) { view = v; }

bool job_key_press(bool key_down) {
  if (!job_waiting()) return false;
  if (key_down) GetProcessInfo(unixTool);
  return true;
}

void GetProcessInfo(const char* tool) {
  if (job_waiting())
    for (pid_t pid : platform::job_processes(script.shell, script.group))
      if (platform::process_name(pid) == tool) {
        kill(pid, SIGKILL);
        break;
      }
  CancelRunningJob();
}

namespace {
// Writes the run's password into the work folder for the script; "" once it is there, else
// why not.
std::string hand_password(const std::string& work) {
  if (work.empty()) return "there is no work folder for it";
  std::string path = work + "/password";
  platform::FileDescriptor file(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  std::string words = password_arguments(document_password());
  if (!file.valid() ||
      !platform::write_all(file.get(), reinterpret_cast<const uint8_t*>(words.data()),
                           words.size()) ||
      !file.close())
    return std::string(std::strerror(errno)) + ", in " + work;
  setenv(kPasswordFileVariable, path.c_str(), 1);
  return "";
}
}  // namespace

JobResult run_script_job(const ScriptJob& job) {
  if (!worksheet[0]) {
    text_printf("\nThere is no private temporary folder for the log, so nothing was run.\n");
    note_job_failure(job.document, "there is no private temporary folder for the log");
    return JobResult::Failed;
  }
  if (quitting()) {
    note_job_cancelled(job.document);
    return JobResult::Cancelled;
  }
  uint32_t start = TickCount();
  wait_description.clear();
  if (job.announce) {
    text_printf("%s", job.announce);
    wait_description = job.announce;
    while (!wait_description.empty() && wait_description.back() == '\n')
      wait_description.pop_back();
    while (!wait_description.empty() && wait_description.front() == '\n')
      wait_description.erase(0, 1);
  }
  progress.start(job.document, job.reads ? job.reads : job.document, worksheet);
  const char* slash = std::strrchr(job.document, '/');
  progress_subject = std::string("Converting ") + (slash ? slash + 1 : job.document);
  inRun = true;
  // Only a key that goes down during the job cancels it.
  if (view) view->ignore_keys_held_now();
  text_copy(unixTool, job.tool);
  userCancel = false;
  inScript = 1;
  const char* command = job.command ? job.command : command_line;
  // The script's work folder, made here without a process for it, and gone with the job;
  // named by our process, so that a start after a kill can tell it was abandoned.
  std::string work =
      platform::make_private_subfolder(tmpPath, kJobFolderPrefix + std::to_string(getpid()) + "-");
  if (!work.empty())
    setenv("FOLIOSCOPE_WORK", work.c_str(), 1);
  else
    unsetenv("FOLIOSCOPE_WORK");
  std::string unhanded = job.password ? hand_password(work) : "";
  bool started =
      unhanded.empty() && (job.folder ? InvokeTool1(command, job.folder) : InvokeTool(command));
  if (!unhanded.empty()) inScript = 0;
  // What the job has said so far is drawn while the tool starts, not before it.
  if (job.announce || job.flush_after_start) FlushOutput();
  if (started) WaitForScript();
  std::string fault = work.empty() || script.status == 0 ? "" : script_fault(work);
  if (!work.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    unsetenv("FOLIOSCOPE_WORK");
  }
  unsetenv(kPasswordFileVariable);
  inRun = false;
  CopyWorksheet();
  if (userCancel) {
    text_printf("\nUser cancelled processing.\n");
    note_job_cancelled(job.document);
    return JobResult::Cancelled;
  }
  const char* failure = nullptr;
  char reason[96];
  if (!unhanded.empty()) {
    text_printf("\nThe password cannot be handed to the tools (%s). Nothing was converted.\n",
                unhanded.c_str());
    failure = "the password cannot be handed to the tools";
  } else if (!started || script.start_failed) {
    text_printf("\nThe script could not be started, so nothing was converted.\n");
    failure = "the script could not be started";
  } else if (inScript) {
    // The script's processes are gone without its notice: its result cannot be trusted.
    text_printf("\nThe script ended without reporting completion.\n");
    failure = "the script ended without reporting completion";
  } else {
    if (script.status != 0 && !fault.empty()) {
      text_printf("\n%s %s.\n", job.document, fault.c_str());
      fault = "it " + fault;
      failure = fault.c_str();
      text_printf("Elapsed time = %.1f sec.\n\n", elapsed_seconds(start, TickCount()));
    } else if (script.status != 0) {
      text_printf("\nThe tools reported an error (exit status %d); see the messages above.\n",
                  exit_code(script.status));
      text_format(reason, sizeof reason, "the tools reported an error (exit status %d)",
                  exit_code(script.status));
      failure = reason;
      text_printf("Elapsed time = %.1f sec.\n\n", elapsed_seconds(start, TickCount()));
    } else if (job.completion_lines) {
      text_printf("\nProcessing complete.\n");
      text_printf("Elapsed time = %.1f sec.\n\n", elapsed_seconds(start, TickCount()));
    }
  }
  if (!failure) {
    if (job.makes) note_job_made(job.document, job.makes);
    return JobResult::Completed;
  }
  note_job_failure(job.document, failure);
  return JobResult::Failed;
}
