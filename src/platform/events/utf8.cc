/*
 * Checks UTF-8 strictly, one character at a time. utf8_character_length does the decoding, and
 * both the search for the first bad byte and the escaping walk the text by its result, where 0
 * means a bad byte. unfinished_utf8_end instead steps back from the end and judges by the lead
 * byte alone.
 */
#include "platform/events/utf8.h"

#include <cstdint>
#include <cstdio>

namespace platform {

std::size_t utf8_character_length(std::string_view text) {
  if (text.empty()) return 0;
  auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x80) return 1;
  std::size_t more;
  uint32_t code;
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1, code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2, code = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3, code = c & 0x07;
  } else {
    return 0;
  }
  // Also keeps text[k] below in range: a three-byte lead needs a size of at least 3.
  if (text.size() <= more) return 0;
  for (std::size_t k = 1; k <= more; ++k) {
    auto next = static_cast<unsigned char>(text[k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  // E0 80 80 decodes to 0, below 0x800, so it is overlong; ED A0 80 gives the surrogate 0xD800.
  uint32_t least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return more + 1;
}

std::size_t first_byte_not_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t n = utf8_character_length(text.substr(at));
    if (n == 0) return at;
    at += n;
  }
  return std::string_view::npos;
}

std::size_t unfinished_utf8_end(std::string_view text) {
  // The lead byte of a character of n bytes is followed by n - 1 continuation bytes.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    std::size_t needed = c >= 0xC2 && c <= 0xDF   ? 2
                         : c >= 0xE0 && c <= 0xEF ? 3
                         : c >= 0xF0 && c <= 0xF4 ? 4
                                                  : 1;
    // A text ending in E2 82 gives back 2 and needed 3, so 2 bytes are held back; with AC after
    // them it gives 0.
    return needed > back ? back : 0;
  }
  return 0;
}

std::string escape_non_utf8(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t n = utf8_character_length(text.substr(at));
    if (n > 0) {
      shown.append(text.substr(at, n));
      at += n;
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[at]));
    shown += escaped;
    // Only one byte is skipped, so a good character right after a bad byte is still found.
    ++at;
  }
  return shown;
}

}  // namespace platform
