// folioscope --batch: conversions without a window, in a process of their own, on a
// QCoreApplication: no display, no session bus, no single-instance rule. A plain core
// application needs no platform plugin, fonts or display connection, which keeps the start
// and the memory of each of many parallel runs small; nothing it runs needs a window (the
// job waits without its sheet, the cursor calls do nothing).
//
// Two kinds of verb:
// - the conversion verbs (app/batch_verbs.h) with their options (app/batch_options.h): one
//   file is converted here, several side by side by runs of their own (app/batch_pool.h).
//   Nothing goes to standard output but a result asked for there (-o -); a failure gives
//   one line per problem and "error N (WORDS)" on standard error, and exit status 1.
// - the scripting verbs: one request of folioscope-send, read by its own parser and answered
//   by the suite's handlers here. The reply is printed as folioscope-send prints it (standard
//   output, then the "errs" text and "error N (WORDS)" on standard error) and the exit
//   status is the same: 0, or 1 for a failure; 2 when --timeout cancelled the request.
//   --wait is accepted and has nothing to wait for; -n (--no-clobber) keeps an existing
//   output, as it does for folioscope-send, and the run then exits 1.
// --password or --password-file gives the password of an encrypted PDF
// (base/document_password.h); the value of --password is overwritten in the process's
// arguments once they are read.
// A usage error of either kind exits 2, after the usage lines.
//
// The console goes to standard error, its last line naming what was made ("Made /a/b.pdf."
// or "Nothing was made."). On a terminal, a job that has run for a second shows the wait
// sheet's figures on one line that is rewritten in place. SIGINT, SIGTERM and SIGHUP end the
// running job as the quit path does (its tools get SIGTERM, then SIGKILL), the reply says it
// was cancelled, the private folder goes, and the process then ends by that signal, so that
// make, xargs or a shell loop stop. A reader of standard output or standard error that has
// gone (a pipe closed early, a dropped ssh connection) does the same, noticed at a write or
// within a moment while nothing is written; the process then ends by SIGPIPE.
#pragma once

// argv[1] is "--batch". Returns the exit status (or does not return: ended by a signal).
int run_batch(int argc, char** argv);
