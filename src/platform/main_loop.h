// The main loop's wake-ups from signal handlers: the script's notice, termination signals,
// ended children. Qt Core only, so that a program without windows has them too.
#pragma once

#include <functional>

namespace platform {

// A pipe whose read end the main loop watches: a signal handler calls wake_main_loop()
// (async-signal-safe), and the callback then runs on the main thread.
void install_main_loop_wakeup(std::function<void()> on_wake);
void wake_main_loop();

// Calls handler with the signal's number on the main thread when one of the signals arrives:
// SIGTERM and SIGINT, and with caller_gone also SIGHUP and SIGPIPE, which say that the
// terminal or the reader of the output has gone (the process then never dies of them).
void on_termination_signals(std::function<void(int signal)> handler, bool caller_gone = false);

// Calls handler on the main thread after a child of ours has ended (SIGCHLD); more than one
// handler may be added.
void on_child_ended(std::function<void()> handler);

}  // namespace platform
