// Checked writes into fixed-size text buffers. Every write into one of the system's fixed
// buffers goes through these: a text that does not fit is refused (the buffer is left
// holding "" and false comes back), never cut into a different path or overrun.
#pragma once

#include <cstddef>
#include <string_view>

// Copies text and its NUL into dst when text.size() < size.
bool text_copy(char* dst, std::size_t size, std::string_view text);

template <std::size_t N>
bool text_copy(char (&dst)[N], std::string_view text) {
  return text_copy(dst, N, text);
}

// printf into dst when the whole result fits with its NUL.
bool text_format(char* dst, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Ends s at its last occurrence of c; returns false (s unchanged) when c is absent.
bool cut_at_last(char* s, char c);

// The output-name rule: the input cut at its last "." (anywhere in the path), then the new
// extension; a compressed document's name is first cut of its ".gz", ".bz2" or ".xz" (any
// letter case), so that man.ps.gz gives man.pdf. Refuses (false, dst "") when the result does
// not fit.
bool derive_output_name(char* dst, std::size_t size, const char* input, const char* extension);

template <std::size_t N>
bool derive_output_name(char (&dst)[N], const char* input, const char* extension) {
  return derive_output_name(dst, N, input, extension);
}

// 1 when name ends with extension, ASCII letter case ignored, or does so before a ".gz",
// ".bz2" or ".xz" ending (a compressed document is known by the name of what it holds:
// man.ps.gz is a ".ps" name, and a ".gz" one); an empty extension matches every name. The one
// rule by which file kinds are recognised by name.
int has_extension(const char* name, const char* extension);
