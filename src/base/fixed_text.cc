/*
 * Writes paths and other texts into fixed buffers whole or not at all, and applies the file-name
 * rules. A refused write leaves an empty string, so callers may test either the result or the
 * first character.
 */
#include "base/fixed_text.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

bool text_copy(char* dst, std::size_t size, std::string_view text) {
  if (size == 0) return false;
  if (text.size() >= size) {
    dst[0] = '\0';
    return false;
  }
  // memmove, because text may lie inside dst itself.
  std::memmove(dst, text.data(), text.size());
  dst[text.size()] = '\0';
  return true;
}

bool text_format(char* dst, std::size_t size, const char* format, ...) {
  if (size == 0) return false;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(dst, size, format, args);
  va_end(args);
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    // vsnprintf has already written the shortened text, which must not pass for a path.
    dst[0] = '\0';
    return false;
  }
  return true;
}

bool cut_at_last(char* s, char c) {
  char* p = std::strrchr(s, c);
  if (!p) return false;
  *p = '\0';
  return true;
}

namespace {
// A compressed document is named after what it holds: man.ps.gz is man.ps.
std::string_view without_compression_ending(std::string_view name) {
  // Cuts one ending at most, and only if a name remains: a.ps.gz.xz becomes a.ps.gz, while ".gz"
  // stays whole.
  for (std::string_view ending : {".gz", ".bz2", ".xz"})
    if (name.size() > ending.size() &&
        strncasecmp(name.data() + name.size() - ending.size(), ending.data(), ending.size()) == 0)
      return name.substr(0, name.size() - ending.size());
  return name;
}

bool ends_with(std::string_view name, std::string_view extension) {
  return name.size() >= extension.size() &&
         strncasecmp(name.data() + name.size() - extension.size(), extension.data(),
                     extension.size()) == 0;
}
}  // namespace

// For man.ps and .pdf, 3 + 4 characters need a size of at least 8. A name without a dot just gains
// the extension.
bool derive_output_name(char* dst, std::size_t size, const char* input, const char* extension) {
  std::string_view in = without_compression_ending(input);
  std::size_t dot = in.rfind('.');
  if (dot != std::string_view::npos) in = in.substr(0, dot);
  std::size_t ext = std::strlen(extension);
  if (in.size() + ext >= size) {
    if (size) dst[0] = '\0';
    return false;
  }
  std::memmove(dst, in.data(), in.size());
  std::memcpy(dst + in.size(), extension, ext + 1);
  return true;
}

// Tests the full name first, so that ".gz" itself can match.
int has_extension(const char* name, const char* extension) {
  return ends_with(name, extension) || ends_with(without_compression_ending(name), extension) ? 1
                                                                                              : 0;
}
