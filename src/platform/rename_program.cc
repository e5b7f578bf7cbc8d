// folioscope-rename FROM TO: one rename(2), with which gs.script puts a finished result in
// place beside it. mv does the same but loads eight libraries to do it, a millisecond and more
// of every conversion; this program loads the C library alone.
#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: folioscope-rename FROM TO\n", stderr);
    return 2;
  }
  if (std::rename(argv[1], argv[2]) == 0) return 0;
  std::fprintf(stderr, "folioscope-rename: cannot rename %s to %s: %s\n", argv[1], argv[2],
               std::strerror(errno));
  return 1;
}
