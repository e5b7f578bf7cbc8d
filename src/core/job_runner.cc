/*
 * Runs the shell command in command_line as a job and tells the user how it ended. run_script_job
 * sets the shared flags and starts the shell; in the foreground WaitForScript then keeps a modal
 * loop going until inScript is 0. Three things clear it during that wait: the script's notice
 * through NoteCompletion, the end of the shell seen by CheckScriptWait, and a cancel. Afterwards
 * userCancel, script_end and script_status together choose the closing message. In the background
 * there is no sheet and no loop, and the shell is simply waited for.
 */
#include "core/job_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <QTimer>

#include "console/console_output.h"
#include "core/fixed_text.h"
#include "core/quit.h"
#include "core/state.h"
#include "core/tool_commands.h"
#include "core/worksheet.h"
#include "platform/controls.h"
#include "platform/desktop.h"
#include "platform/interface_file.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "platform/windows.h"

namespace {
constexpr long kWaitRefcon = 145;
constexpr int kWaitCancel = 1;
constexpr int kWaitDescription = 10;
constexpr int kWaitElapsed = 11;

// How the running script ended, as far as the runner could see.
enum class ScriptEnd { Running, Notified, NotStarted, EndedSilently };

// Made at the first foreground wait and reused from then on; null before that, hence the tests for
// it elsewhere.
QWidget* waitWindow;
QTimer* theTimer;
QTimer* sheetTimer;
constexpr int kSheetDelayMs = 150;
// moveFile's own buffer, so that a copy does not overwrite the job's command in command_line.
char cmd[2048];
pid_t script_pid = -1;  // the shell of the running asynchronous job
int script_status = 0;  // its exit status once known
ScriptEnd script_end = ScriptEnd::Running;
uint32_t wait_started;
std::function<int(QWidget*, int)> wait_sheet_handler;
std::string wait_description;  // what the sheet says is running: the job's announcement

// Also clears inScript, so a wait in progress ends at its next check.
void report_shell_failure() {
  text_printf("An error occurred when running gs.script.\n");
  text_printf("Launch /Applications/Utilities/Console and examine console.log.\n");
  inScript = 0;
}

// 126 and 127 are the shell's own "cannot execute" and "not found".
bool shell_could_not_start(int status) {
  return WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127);
}

// Once the shell has been collected, the system may give its number to another process, so it must
// not be kept for a later kill.
void forget_script() { script_pid = -1; }

void make_wait_window() {
  waitWindow = platform::create_window_from_interface("wait", theConsole);
  if (!waitWindow) waitWindow = platform::create_built_in_wait_window(theConsole);
  platform::set_window_refcon(waitWindow, kWaitRefcon);
  // Closing the sheet from the window manager is its Cancel button.
  platform::on_window_rejected(waitWindow, [] { if (inScript) WaitSheetCancel(); });
  // The handler is looked up at each click, so it can be set before or after the window exists.
  // When one is set it replaces the Cancel handling below entirely.
  platform::install_control_hit_handler(waitWindow, [](QWidget* w, int n) {
    if (wait_sheet_handler) return wait_sheet_handler(w, n);
    if (n == kWaitCancel) WaitSheetCancel();
    return 0;
  });
  // A key press in the sheet is the console's kill of the running tool, as in the console.
  platform::on_key_press(waitWindow, [] {
    if (!inScript) return false;
    GetProcessInfo(unixTool);
    return true;
  });
  theTimer = new QTimer;
  sheetTimer = new QTimer;
  sheetTimer->setSingleShot(true);
  sheetTimer->setInterval(kSheetDelayMs);
  // The job may have ended by the time this fires; the sheet is then left hidden.
  QObject::connect(sheetTimer, &QTimer::timeout, [] {
    if (inScript) platform::show_sheet(waitWindow, theConsole);
  });
  theTimer->setInterval(250);
  QObject::connect(theTimer, &QTimer::timeout, [] { CheckScriptWait(); });
}

void show_elapsed() {
  if (!waitWindow) return;
  char text[64];
  text_format(text, sizeof text, "%.0f s", elapsed_seconds(wait_started, TickCount()));
  platform::set_control_text(waitWindow, kWaitElapsed, text);
}

// After the notice the script is about to exit: take its status, and leave none of its
// processes behind to disturb the next job.
void settle_script() {
  // Nothing is left to settle when CheckScriptWait has already collected the shell.
  if (script_pid <= 0) return;
  // Up to 1000 polls with a pause of 1 ms, so about one second at least before a shell that
  // lingers after its notice is killed. In that case script_status keeps the 0 that InvokeTool
  // gave it.
  for (int i = 0; i < 1000; ++i) {
    int status;
    if (platform::shell_has_ended(script_pid, &status)) {
      script_status = status;
      platform::kill_process_tree(-1, script_pid);
      forget_script();
      return;
    }
    usleep(1000);
  }
  platform::kill_process_tree(script_pid, script_pid);
  forget_script();
}
}  // namespace

uint32_t TickCount() { return platform::tick_count(); }

// Ticks are sixtieths of a second. The unsigned subtraction stays right when the counter wraps:
// from 4294967290 to 54 are 60 ticks, 1.0 second.
double elapsed_seconds(uint32_t start, uint32_t end) {
  return static_cast<uint32_t>(end - start) / 60.0;
}

// True means that the command was started, not that it succeeded. In the foreground it returns at
// once and leaves the shell in script_pid; in the background it returns after the shell has ended.
bool InvokeTool(const char* command) {
  platform::reap_ended_children(-1);
  // Cleared before the spawn, so that the outcome of the previous job cannot be reported for this
  // one.
  script_status = 0;
  script_end = ScriptEnd::Running;
  pid_t pid = platform::spawn_shell(command);
  if (pid < 0) {
    report_shell_failure();
    script_end = ScriptEnd::NotStarted;
    return false;
  }
  if (!inBackground) {
    script_pid = pid;
    return true;
  }
  // script_pid stays unset here, so the cancel and settle functions have no shell to act on. A
  // nonzero status is reported, but only 126 and 127 count as not started.
  script_status = platform::wait_shell(pid);
  if (script_status != 0) {
    if (shell_could_not_start(script_status)) script_end = ScriptEnd::NotStarted;
    report_shell_failure();
  }
  return script_end != ScriptEnd::NotStarted;
}

// The folder is changed for the whole application and is not changed back afterwards.
bool InvokeTool1(const char* command, const char* folder) {
  if (chdir(folder) != 0) {
    text_printf("Can't change to the folder %s: %s. Nothing was run.\n", folder, std::strerror(errno));
    inScript = 0;
    script_end = ScriptEnd::NotStarted;
    return false;
  }
  return InvokeTool(command);
}

// Waits for the command without a sheet. A nonzero status is reported, yet the result is still
// true as long as the shell could be started.
bool InvokeTool2(const char* command) {
  pid_t pid = platform::spawn_shell(command);
  int status = pid < 0 ? -1 : platform::wait_shell(pid);
  if (status != 0) report_shell_failure();
  return pid >= 0;
}

// Returns when the command has closed its output and ended. popen passes on standard output only,
// so a command whose errors should appear in the console must carry 2>&1.
void InvokeTool3(const char* command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command, "r"), pclose);
  if (!pipe) return;
  char piece[1021];
  for (;;) {
    // One byte of piece is left free for the closing zero that the loop below relies on.
    std::size_t n = std::fread(piece, 1, 1020, pipe.get());
    if (n == 0) break;
    piece[n] = '\0';
    for (char* p = piece; *p; ++p)
      if (*p == '\n') *p = '\r';
    WriteCharsToConsole(piece, static_cast<int>(n));
  }
}

void InvokeToolView(const char* command) {
  platform::reap_ended_children(script_pid);
  platform::spawn_shell(command);
}

// Copies with cp: the source stays where it is. Nothing runs when the command does not fit cmd.
void moveFile(const char* source, const char* destination) {
  if (!compose_command(cmd, sizeof cmd, "cp \"%s\" \"%s\" 2>&1 ", shell_quote(source).c_str(),
                       shell_quote(destination).c_str()))
    return;
  InvokeTool3(cmd);
}

void WaitForScript() {
  if (!waitWindow) make_wait_window();
  wait_started = TickCount();
  show_elapsed();
  // The announcement is preferred; without one a tool named "gs" gives "Running gs…", and without
  // a tool name only "Running…" is shown.
  platform::set_control_text(waitWindow, kWaitDescription,
                             !wait_description.empty() ? wait_description
                             : unixTool[0]             ? std::string("Running ") + unixTool + "…"
                                                       : std::string("Running…"));
  // A job that ends at once should not flash a sheet: it comes up after a short moment.
  sheetTimer->start();
  // If inScript was cleared before the loop began, this first check ends the loop at once instead
  // of after the 250 ms of theTimer.
  QTimer::singleShot(0, [] { CheckScriptWait(); });
  theTimer->start();
  platform::run_modal_loop(waitWindow, false);
  // Stopped first, so that a short job's pending timer cannot bring the sheet up later.
  sheetTimer->stop();
  platform::hide_sheet(waitWindow);
  theTimer->stop();
  platform::set_arrow_cursor();
}

void CheckScriptWait() {
  // Once the notice has cleared inScript the shell is left alone here, and settle_script takes its
  // status.
  if (script_pid > 0 && inScript) {
    int status;
    if (platform::shell_has_ended(script_pid, &status)) {
      script_status = status;
      forget_script();
      if (shell_could_not_start(status)) {
        script_end = ScriptEnd::NotStarted;
        report_shell_failure();
      } else {
        script_end = ScriptEnd::EndedSilently;
      }
      inScript = 0;
    }
  }
  show_elapsed();
  if (!inScript && waitWindow) platform::end_modal_loop(waitWindow);
}

// inScript is cleared before the check, so the check skips the shell and just ends the loop;
// script_end stays Running, which run_script_job then turns into Notified.
void NoteCompletion() {
  inScript = 0;
  if (waitWindow) CheckScriptWait();
}

void CancelRunningJob() {
  // The kill needs the number, so it comes before forget_script.
  if (script_pid > 0) platform::kill_process_tree(script_pid, script_pid);
  forget_script();
  inScript = 0;
  userCancel = true;
  if (waitWindow) platform::end_modal_loop(waitWindow);
}

void WaitSheetCancel() { CancelRunningJob(); }

void set_wait_sheet_handler(std::function<int(QWidget*, int)> handler) {
  wait_sheet_handler = std::move(handler);
}

// Kills the first process below the application whose name equals tool, then cancels the job
// whether or not one was found.
void GetProcessInfo(const char* tool) {
  if (script_pid > 0)
    for (pid_t pid : platform::descendants_of(getpid()))
      if (platform::process_name(pid) == tool) {
        kill(pid, SIGKILL);
        break;
      }
  CancelRunningJob();
}

// The caller must have composed command_line beforehand. A call made while quitting returns
// without a message.
void run_script_job(const ScriptJob& job) {
  if (!worksheet[0]) {
    text_printf("\nThere is no private temporary folder for the log, so nothing was run.\n");
    return;
  }
  if (quitting()) return;
  uint32_t start = TickCount();
  if (job.flush_after_start) FlushOutput();
  wait_description.clear();
  if (job.announce) {
    text_printf("%s", job.announce);
    FlushOutput();
    wait_description = job.announce;
    while (!wait_description.empty() && wait_description.back() == '\n') wait_description.pop_back();
    while (!wait_description.empty() && wait_description.front() == '\n') wait_description.erase(0, 1);
  }
  inRun = true;
  text_copy(unixTool, job.tool);
  userCancel = false;
  // Set before the start, because a failed start clears it and the wait runs for as long as it is
  // set.
  inScript = 1;
  bool started = job.folder ? InvokeTool1(command_line, job.folder) : InvokeTool(command_line);
  if (started && !inBackground) {
    WaitForScript();
    // The loop ended with no other cause recorded. After a cancel this value is set too, which is
    // why userCancel is tested first below.
    if (script_end == ScriptEnd::Running) script_end = ScriptEnd::Notified;
    if (!userCancel) settle_script();
  }
  inRun = false;
  // Comes before the closing message, which refers to the messages above it.
  CopyWorksheet();
  if (userCancel) {
    text_printf("\nUser cancelled processing.\n");
  } else if (!started || script_end == ScriptEnd::NotStarted) {
    text_printf("\nThe script could not be started, so nothing was converted.\n");
  } else if (script_end == ScriptEnd::EndedSilently) {
    text_printf("\nThe script ended without reporting completion.\n");
  } else {
    // Background jobs arrive here as well, with script_end still Running. An ordinary exit prints
    // its exit code, while an end by a signal prints the raw wait status.
    if (script_status != 0)
      text_printf("\nThe tools reported an error (exit status %d); see the messages above.\n",
                  WIFEXITED(script_status) ? WEXITSTATUS(script_status) : script_status);
    else
      text_printf("\nProcessing complete.\n");
    text_printf("Elapsed time = %.1f sec.\n\n", elapsed_seconds(start, TickCount()));
  }
}
