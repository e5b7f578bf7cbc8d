// Prepares one EPS file, as the conversions do, for timing against cat and epstopdf.
#include <cstdio>
#include <string>

#include "base/fixed_text.h"
#include "base/state.h"
#include "convert/prepare_eps.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: bench_prepare_eps IN [FOLDER]\n");
    return 2;
  }
  std::string folder = argc == 3 ? argv[2] : std::string(argv[1]);
  if (argc == 2) {
    std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : folder.substr(0, slash);
  }
  if (!text_copy(tmpPath, folder)) return 2;
  char tmpname[1024];
  return prepare_eps(argv[1], tmpname, nullptr, nullptr) == 1 ? 0 : 1;
}
