// folioscope --batch VERB [-j N] FILE FILE...: the files of one call converted side by side,
// each by a run of its own (folioscope --batch VERB OPTIONS -- FILE: its own private folder,
// log and reply), at most N at once (default: one per core). The runs are in this process's
// group and end with it. Each run's console goes to standard error whole once it has ended,
// so that no two mix; on a terminal one line below them counts ("12 of 64 files, 3 failed"),
// and a summary line names the files that failed. SIGINT, SIGTERM and SIGHUP go on to every
// run (a reader of the output that has gone, as SIGTERM) and no further run starts; once all
// have ended, the pool ends by that signal (SIGPIPE for the reader), so that nothing is left.
#pragma once

#include "app/batch_options.h"

// argc and argv are the program's (for the event loop); options has been read. Returns 0 when
// every run made its output, 1 when one did not.
int run_batch_pool(int& argc, char** argv, const BatchOptions& options);
