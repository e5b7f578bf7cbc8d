// Commands typed by the user or sent in an 'exec' request, run through gs.script in a
// working folder with their output in the console like any job. Main thread only.
#pragma once

// Runs command_line in curr_dir (the application's own folder when curr_dir is empty or
// cannot be entered, with a line saying so): "gs.script exec1" when the command redirects
// its output (a ">" in it), else "gs.script exec"; the command follows unquoted, so that the
// shell sees its words. A script command that does not fit 2047 bytes is refused with a
// console line. Returns when the job has finished; its outcome is in the job report.
void ExecuteCommand();

// The entry of the 'exec' request: ExecuteCommand.
void DoAppleScript();

// Shows the viewer's own options ("gv -help") in the console, with no start or completion
// lines of its own.
void ShowParameters();
