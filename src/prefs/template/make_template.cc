// Writes the preferences template: a resource file with no records. Every reader has its
// default in prefs/pref_keys.h, and some defaults are not values at all (FONTSIZE absent
// shows 12 points but marks the 10-point item; GSDIR absent follows the application's
// folder), so a first start begins with every key absent rather than with a second copy of
// the defaults.
#include <cstdio>
#include <vector>

#include "platform/resource_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!platform::ResourceFile().serialize(bytes)) return 1;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    std::perror(argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
