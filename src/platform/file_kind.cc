#include "platform/file_kind.h"

#include <magic.h>

namespace platform {
namespace {

// Loaded once, then kept for the life of the process; null when the load failed.
magic_t database() {
  static magic_t cookie = [] {
    magic_t m = magic_open(MAGIC_NONE);
    if (m && magic_load(m, nullptr) != 0) {
      magic_close(m);
      m = nullptr;
    }
    return m;
  }();
  return cookie;
}

}  // namespace

std::string describe_content(std::span<const unsigned char> bytes) {
  magic_t m = database();
  const char* found = m ? magic_buffer(m, bytes.data(), bytes.size()) : nullptr;
  if (!found) return "";
  std::string description = found;
  return description.substr(0, description.find(','));
}

}  // namespace platform
