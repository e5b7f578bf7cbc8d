// Process-wide state shared by every subsystem. Set by start-up unless noted; zero at
// process start. Text variables are NUL-terminated byte strings in fixed arrays: write them
// only through the checked helpers of base/fixed_text.h.
#pragma once

#include <csignal>
#include <cstdint>

class QWidget;

// Paths and names, fixed once start-up has finished.
extern char contentsPath[1024];  // the bundle's Contents folder
extern char appPath[1024];       // the folder that holds the bundle
extern char tmpPath[1024];       // private temporary folder (0700, the user's own)
extern char prefsPath[1024];     // the user's preferences folder
extern char worksheet[1024];     // tmpPath + "/worksheet": the tools' log
extern char ptitle[100];         // process name, "Folioscope"
extern int32_t appPID;

// System and mode flags.
extern bool have103;
extern bool have105;
extern bool inBackground;  // not the front application: jobs run synchronously, no sheet
extern bool doDebug;       // print diagnostic lines
extern bool usePDFTOPS;    // PDF to PostScript through pdftops

// Job state (lifecycle owned by the job runner).
extern bool inRun;                      // a job is between its start and its report
extern volatile sig_atomic_t inScript;  // the script runs; cleared from a signal handler
extern bool userCancel;
extern char unixTool[256];        // process name that the kill looks for
extern char command_line[2048];   // the command handed to the shell
extern char curr_dir[1024];       // working folder of a custom command
extern char in_file[512];
extern char out_file[512];

// The console window; null until start-up built it (or when it could not be built).
extern QWidget* theConsole;
