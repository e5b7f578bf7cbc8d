// The job lifecycle: starting the script and the tools through the shell, waiting for the
// script's completion notice in the wait sheet, copying the tools' log into the console,
// and ending the running tools on Cancel. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

// Starts command_line-style commands through /bin/sh. InvokeTool and InvokeTool1 start it
// asynchronously unless inBackground is set (then they wait for it); InvokeTool1 first
// changes the working folder. InvokeTool2 always waits. A start that fails, or (when
// waiting) a non-zero status, prints the two shell-failure lines and clears inScript.
// Each returns false when the command could not be started.
bool InvokeTool(const char* command);
bool InvokeTool1(const char* command, const char* folder);
bool InvokeTool2(const char* command);

// Runs the command through a pipe and streams its output into the console in pieces of at
// most 1020 bytes, line feeds as carriage returns. Waits for the command to end.
void InvokeTool3(const char* command);

// Starts a command in the background whatever inBackground says; its status is ignored.
void InvokeToolView(const char* command);

// Copies source to destination with "cp", its messages streamed into the console.
void moveFile(const char* source, const char* destination);

// Shows the wait sheet over the console and returns when the script is done, its process
// has ended, or the user cancelled.
void WaitForScript();

// The completion notice ('done' event, SIGUSR1): clears inScript and ends a running wait
// at once.
void NoteCompletion();

// The user's cancel, from the sheet's button or a key press in the console: ends the
// running script and every tool it started (our own descendants only), clears inScript
// and sets userCancel.
void CancelRunningJob();

// The kill of the running tool from a console key press: the first of our descendants
// named tool (unixTool) is killed, then the job is cancelled as above.
void GetProcessInfo(const char* tool);

// System tick count (1/60 s, unsigned 32-bit) and elapsed seconds between two counts.
uint32_t TickCount();
double elapsed_seconds(uint32_t start, uint32_t end);

// The job skeleton, steps 2 and 4 to 9, around a command already composed in command_line:
// notes the start, prints `announce` (when given) and flushes, sets the job flags with
// `tool` as unixTool, starts the command (in `folder` when given), waits, copies the log and
// prints the cancel line or the completion and elapsed-time lines. Step 10 (cursor,
// redraw) is the caller's.
struct ScriptJob {
  const char* announce = nullptr;  // the already formatted "Converting..." line, or null
  const char* tool = "gs";
  const char* folder = nullptr;    // working folder (custom commands), or null
  bool flush_after_start = false;  // redraw the console right after noting the start time
};
void run_script_job(const ScriptJob& job);

// Wait-sheet Cancel: the shared dialog handler calls this for control 1 of the sheet.
void WaitSheetCancel();

// The handler of the wait sheet's control hits (the shared dialog handler, once it is
// installed); until then control 1 is Cancel.
class QWidget;
void set_wait_sheet_handler(std::function<int(QWidget* window, int control)> handler);

// Ends the wait when the script process has gone or a notice came; exposed for the
// platform's wake-up notifier.
void CheckScriptWait();
