// The job lifecycle: starting the script and the tools through the shell, waiting for the
// script on the main loop (in the wait sheet when in front, without one in the background),
// and ending the job's own processes on Cancel. Main thread only.
//
// A job is over when its script has ended and none of its processes is left: a completion
// notice ('done', SIGUSR1) clears inScript, but the report still waits, without blocking the
// main loop, for the script's own end, so that it tells what really happened. Meanwhile
// events, bus requests (which meet the busy test) and signals are handled.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "jobs/job_progress.h"

// Starts a command through /bin/sh without waiting; InvokeTool1 runs it in folder (the
// started process's folder only; one that cannot be entered is said in one line and the
// command runs where the application is). A start that fails prints the two shell-failure
// lines and clears inScript; each returns false then.
bool InvokeTool(const char* command);
bool InvokeTool1(const char* command, const char* folder);

// Each job's work folder in tmpPath is named kJobFolderPrefix, our process number, "-" and six
// random characters (FOLIOSCOPE_WORK for gs.script); it is removed when the job ends.
inline constexpr char kJobFolderPrefix[] = "job-";

// Waits on the main loop until the running script has ended and its processes are gone, or
// the user's Cancel has ended them. The wait sheet shows over the console unless the
// application is in the background.
void WaitForScript();

// True from a job's start until its script and every process it started have ended: the
// time in which a key press or the sheet's Cancel cancels the job.
bool job_waiting();

// The completion notice ('done' event, SIGUSR1): clears inScript and looks at the script.
void NoteCompletion();

// The user's cancel, from the sheet's button or a key press: ends the job's own processes
// (SIGTERM to its process group, a short grace for the script to clean up, then SIGKILL),
// clears inScript and sets userCancel. The wait goes on until they are gone.
void CancelRunningJob();

// The quit path's end of a running job: as Cancel, but waits here, bounded, until its
// processes are gone.
void EndRunningJobAtQuit();

// A key press in the console or the wait sheet: while the job waits, a key going down
// during it (key_down) kills the running tool (GetProcessInfo), and every key, repeats of one
// held since before among them, is swallowed. False when no job waits.
bool job_key_press(bool key_down);

// The kill of the running tool from a key press: the first process of the running job
// named tool (unixTool) is killed, then the job is cancelled as above.
void GetProcessInfo(const char* tool);

// System tick count (1/60 s, unsigned 32-bit) and elapsed seconds between two counts.
uint32_t TickCount();
double elapsed_seconds(uint32_t start, uint32_t end);

// How a job ended.
enum class JobResult {
  Completed,  // the script reported completion and ended with status 0
  Failed,     // not started, a tool's error, the script ended without its notice, refused
  Cancelled,  // by the user, or by quitting
};

// The job skeleton around a command already composed (in command_line unless the job names
// another buffer): notes the start, prints `announce` (when given), sets the job flags with
// `tool` as unixTool, starts the command (in `folder` when given), redraws the console when
// it announced or `flush_after_start` asks, waits, copies
// the log and prints the cancel line or the completion and elapsed-time lines. Restoring the
// cursor and redrawing afterwards are the caller's. The outcome goes to the job report
// (jobs/job_report.h) under `document`; a failed script that wrote what it found wrong with
// its input (gs.script's fault file in the work folder, "ends early: ...") is reported as
// "DOCUMENT ends early: ...", not by its exit status.
struct ScriptJob {
  const char* announce = nullptr;  // the already formatted "Converting..." line, or null
  const char* tool = "gs";
  const char* folder = nullptr;    // working folder (custom commands), or null
  bool flush_after_start = false;  // redraw the console once the tool has started
  const char* document = "";       // what the job works on, for the report and the progress
  const char* reads = nullptr;     // the file the tool reads, when not the document itself
  const char* command = nullptr;   // what to run; command_line when null
  bool completion_lines = true;    // "Processing complete." and the elapsed time
  const char* makes = nullptr;     // the file a completed job has put in place, for the report
  // The input opens only with the run's password (base/document_password.h): it is written
  // into the work folder as Ghostscript's arguments, a file of the user's alone, which
  // FOLIOSCOPE_PASSWORD_FILE names for the script and which goes with the folder. The job
  // fails before it starts when the file cannot be written.
  bool password = false;
};
JobResult run_script_job(const ScriptJob& job);

// Wait-sheet Cancel: the shared dialog handler calls this for control 1 of the sheet.
void WaitSheetCancel();

// How a job's wait shows where there are windows (jobs/wait_sheet.h makes the one over the
// console): the job's description, the seconds it has run and how far it has come, the
// console's title, and a loop that runs until the job is over. Without a view a job waits in
// a loop of its own, and shows what set_windowless_wait asks for.
class WaitView {
 public:
  virtual ~WaitView() = default;
  // Keys that are down now cancel nothing: only a key that goes down during the job does.
  virtual void ignore_keys_held_now() = 0;
  virtual void set_description(const std::string& text) = 0;
  virtual void set_elapsed(const std::string& text) = 0;
  // The text ("Page 3 of 12", "41 % read" or "") and the figures it is made of.
  virtual void set_progress(const std::string& text, ProgressFigures figures) = 0;
  virtual void set_console_title(const std::string& title) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool in_sight() = 0;  // shown and mapped on the screen
  virtual void run() = 0;       // until end()
  virtual void end() = 0;
};
// Jobs from now on wait in view (null: in a loop of their own).
void set_wait_view(WaitView* view);

// What the wait sheet shows of a running job, for a wait without windows.
struct WaitFigures {
  std::string description;  // the job's announcement, or "Running gs…"
  double elapsed = 0;       // seconds since the wait began
  std::string progress;     // "Page 3 of 12", "41 % read" or ""
  bool running = true;      // false once: the wait is over
};

// Without windows (folioscope --batch), jobs wait in an event loop of their own, with no view,
// and `show` (when not empty) gets the sheet's figures at each look at the script once the
// job has run as long as the sheet waits before it shows, then once with running false.
void set_windowless_wait(std::function<void(const WaitFigures&)> show);

// Looks at the running script (ended? processes left?) and ends the wait when the job is
// over; exposed for the platform's wake-up notifier.
void CheckScriptWait();
