// folioscope-rename FROM TO: puts a finished result in place for gs.script, with one rename(2)
// or, across file systems, a copy into a new file beside TO renamed over it
// (platform/move_file.h). mv does the same but loads eight libraries to do it, a millisecond
// and more of every conversion; this program loads the C library alone.
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/move_file.h"

namespace {
volatile std::sig_atomic_t ended_by = 0;
void note_signal(int signal) { ended_by = signal; }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: folioscope-rename FROM TO\n", stderr);
    return 2;
  }
  // A Cancel's TERM (or an INT, a HUP) ends a copy between two pieces, and the new file with
  // it; then the program ends by that signal.
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  int error = platform::move_file(argv[1], argv[2], &ended_by);
  if (error == 0) return 0;
  if (ended_by) {
    std::signal(ended_by, SIG_DFL);
    std::raise(ended_by);
  }
  std::fprintf(stderr, "folioscope-rename: cannot put %s in place at %s: %s\n", argv[1], argv[2],
               std::strerror(error));
  return 1;
}
