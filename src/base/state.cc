/*
 * Defines the process-wide variables; static storage zeroes them, so texts start as "" and
 * theConsole as null.
 */
#include "base/state.h"

char contentsPath[1024];
char appPath[1024];
char tmpPath[1024];
char prefsPath[1024];
char worksheet[1024];
char ptitle[100];
int32_t appPID;

bool have103;
bool have105;
bool inBackground;
bool doDebug;
bool usePDFTOPS;

bool inRun;
volatile sig_atomic_t inScript;
bool userCancel;
char unixTool[256];
char command_line[2048];
char curr_dir[1024];
char in_file[512];
char out_file[512];

QWidget* theConsole;
