// folioscope-rename FROM TO: puts a finished result in place for gs.script, with one rename(2)
// or, across file systems, a copy into a new file beside TO renamed over it
// (platform/move_file.h). mv does the same but loads eight libraries to do it, a millisecond
// and more of every conversion; this program loads the C library alone.
#include <cstdio>
#include <cstring>

#include "platform/move_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: folioscope-rename FROM TO\n", stderr);
    return 2;
  }
  int error = platform::move_file(argv[1], argv[2]);
  if (error == 0) return 0;
  std::fprintf(stderr, "folioscope-rename: cannot put %s in place at %s: %s\n", argv[1], argv[2],
               std::strerror(error));
  return 1;
}
