// Process-wide state shared by every layer, zero at process start. Each group says who writes
// it; everyone else only reads it. Text variables are NUL-terminated byte strings in fixed
// arrays: write them only through the checked helpers of base/fixed_text.h. Main thread
// only, except where inScript says otherwise.
#pragma once

#include <csignal>
#include <cstdint>

class QWidget;

// Paths and names: written by start-up, fixed once it has finished.
extern char contentsPath[1024];  // the bundle's Contents folder
extern char appPath[1024];       // the folder that holds the bundle
extern char tmpPath[1024];       // private temporary folder (0700, the user's own)
extern char prefsPath[1024];     // the user's preferences folder
extern char worksheet[1024];     // tmpPath + "/worksheet.PID": the tools' log, this instance's own
extern char ptitle[100];         // process name, "Folioscope"
extern int32_t appPID;

// System and mode flags: written by start-up, and afterwards inBackground by the activation
// events (the menu bar's), doDebug by the Options menu, usePDFTOPS by the preferences dialog.
extern bool have103;
// have105 is always set on Linux, so nothing reads it: kept as the version rule sets it.
extern bool have105;
extern bool inBackground;  // not the front application: jobs wait without the wait sheet
extern bool doDebug;       // print diagnostic lines
extern bool usePDFTOPS;    // PDF to PostScript through pdftops

// The running job: written by the job runner, and inScript also by the completion notice's
// signal handler, which start-up installs.
extern bool inRun;                      // a job is between its start and its report
extern volatile sig_atomic_t inScript;  // the script runs; cleared from a signal handler
extern bool userCancel;
extern char unixTool[256];  // process name that the kill looks for

// The job being prepared: written by the conversions, the scripting handlers and the dialogs
// before they hand the job to the job runner.
extern char command_line[2048];  // the command handed to the shell
extern char curr_dir[1024];      // working folder of a custom command
extern char in_file[512];
extern char out_file[512];

// The console window, set when the console window is built at start-up; null before, or when
// it could not be built.
extern QWidget* theConsole;
