/*
 * Runs a command line as a script job in curr_dir. compose_script_command wraps the command in a
 * gs.script call held in script_command, and only if that fits does run_in_working_folder start
 * the job, so composing must come first.
 */
#include "convert/custom_command.h"

#include <cstring>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "console/tool_commands.h"
#include "convert/conversion_support.h"
#include "jobs/job_runner.h"

namespace {
// The script command of a custom command; command_line holds the command itself.
char script_command[2048];

bool compose_script_command(const char* command) {
  // Any '>' selects exec1, even one inside quotes: "ls >list" does, "ls" does not.
  const char* subcommand = std::strchr(command, '>') ? "exec1" : "exec";
  // worksheet is quoted as one argument, but command goes in as it stands, for the shell to split
  // and interpret.
  return compose_command(script_command, sizeof script_command, "gs.script %s %d \"%s\" %s",
                         subcommand, appPID, shell_quote(worksheet).c_str(), command) ||
         refuse_long_command(command);
}

void run_in_working_folder(const char* command, bool completion_lines) {
  run_script_job(ScriptJob{.folder = curr_dir,
                           .flush_after_start = true,
                           .document = command,
                           .command = script_command,
                           .completion_lines = completion_lines});
  restore();
}
}  // namespace

void ExecuteCommand() {
  text_printf("Processing: %s\n", command_line);
  text_printf("Current directory -- %s\n", curr_dir);
  if (compose_script_command(command_line)) run_in_working_folder(command_line, true);
}

void DoAppleScript() { ExecuteCommand(); }

// Passes its text directly, leaving command_line untouched.
void ShowParameters() {
  if (compose_script_command("gv -help")) run_in_working_folder("gv -help", false);
}
