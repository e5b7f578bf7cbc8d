// EPS preparation on arbitrary bytes: the input goes to a file in a private folder, which is
// also tmpPath, and tmp1.eps must either not exist or end with the closing "grestore \n".
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/fixed_text.h"
#include "base/state.h"
#include "convert/prepare_eps.h"

namespace {
const char* private_folder() {
  static char folder[] = "/tmp/folioscope-fuzz-eps-XXXXXX";
  // Gone with the run, however many inputs it took.
  static bool made =
      mkdtemp(folder) != nullptr && std::atexit([] { std::filesystem::remove_all(folder); }) == 0;
  if (!made) std::abort();
  return folder;
}

bool ends_with_grestore(const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char tail[10] = {};
  bool ok = std::fseek(f, -10, SEEK_END) == 0 && std::fread(tail, 1, 10, f) == 10 &&
            std::memcmp(tail, "grestore \n", 10) == 0;
  std::fclose(f);
  return ok;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* folder = private_folder();
  if (!text_copy(tmpPath, folder)) std::abort();
  char input[1024];
  if (!text_format(input, sizeof input, "%s/in.eps", folder)) std::abort();
  std::FILE* f = std::fopen(input, "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  char tmpname[1024];
  int32_t width = 0, height = 0;
  int result = prepare_eps(input, tmpname, &width, &height);
  bool exists = access(tmpname, F_OK) == 0;
  if (result == 1 ? !ends_with_grestore(tmpname) : exists) std::abort();
  std::remove(tmpname);
  std::remove(input);
  return 0;
}
