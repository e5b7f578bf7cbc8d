// What every start does, with windows or without (app/desktop_startup.h, app/batch.h): learns
// the system, finds the folders and the bundle, prepares the tools' environment.
#pragma once

#include <string>

// The flags a system version gives (0x1039 is 10.3.9). A failed query gives none.
struct SystemFlags {
  bool have103 = false;
  bool have105 = false;
  bool appearance_client = false;
};
SystemFlags system_flags_for(bool query_succeeded, long version);

// Sets have103 and have105 from the system's version.
void learn_system();

// The settings that every start reads from the preferences (doDebug, usePDFTOPS), and the
// tools' environment (SetBinaryPath).
void read_settings();

// Removes the work folders in parent named PREFIX-PID-XXXXXX (a batch run's, a job's) whose
// process is gone: one that was killed outright and could not remove its own.
void remove_abandoned_work_folders(const std::string& parent);

// The start-up of folioscope --batch, without windows, menus or the bus: the handlers, the
// bundle, the user's preferences read-only, a private temporary folder of its own (below the
// application's, named batch-PID-XXXXXX, also TMPDIR for the tools) and the tools'
// environment. Folders that batch runs killed without their clean-up left are removed.
// A folder that cannot be made is said on the console; jobs then refuse to run.
void initial_batch();

// The tools' environment: PATH (cut at its first CR or LF), GS_LIB when the bundle holds a
// Ghostscript, DISPLAY before 10.5, GenericResourceDir; sets appPID.
void SetBinaryPath();

// Runs command and returns the third word of its output as a number; 0 when none.
double GetGSversion(const char* command);

// Leaves each environment variable once, with the value of its first occurrence.
void change_env();

// The SIGUSR1 handler: the script's completion notice.
void mysighandler(int);

// Installs mysighandler for SIGUSR1 and the wake-up through which it ends a waiting job at
// once. Needs a QApplication; installing again does nothing.
void install_completion_notice();

// The composed values, exposed for tests.
std::string compose_search_path(const char* contents, const char* inherited);
std::string compose_gs_lib(const char* contents, double version);

// Makes folder the private temporary folder (tmpPath) with this instance's log (worksheet,
// "worksheet.PID") in it, and removes the logs of instances that have ended; both empty
// when folder is empty or too long.
void use_temporary_folder(const std::string& folder);

// Splits an executable path into contentsPath (two components cut) and appPath (two more).
void locate_bundle(const std::string& executable);
