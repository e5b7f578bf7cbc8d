// The tools' log (worksheet): what gs.script and the tools wrote during a job, copied into
// the console once the job has ended. Main thread only.
#pragma once

// Copies the log into the console (unless cancelled) in pieces of at most 1000 bytes, then
// deletes it.
void CopyWorksheet();
