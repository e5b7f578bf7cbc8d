// folioscope --batch VERB ARGUMENTS... (app/batch.h) runs in this program, which links no
// GUI library, so that each of many parallel runs starts in a few milliseconds. Every other
// start is the desktop application: this process becomes Contents/libexec/folioscope-desktop,
// with the same arguments and the same process id.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/batch.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--batch") == 0) return run_batch(argc, argv);
  std::string self = platform::executable_path();
  // Never a path relative to the working folder, where anything could wait under that name.
  if (self.empty() || self[0] != '/') {
    std::fprintf(stderr, "folioscope: cannot start: the program's own path is unknown.\n");
    return 127;
  }
  std::string desktop = self.substr(0, self.rfind('/') + 1) + "../libexec/folioscope-desktop";
  execv(desktop.c_str(), argv);
  std::fprintf(stderr, "folioscope: cannot start %s: %s.\n", desktop.c_str(), std::strerror(errno));
  return 127;
}
