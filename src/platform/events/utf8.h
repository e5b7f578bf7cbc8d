// UTF-8 in names and messages. Linux names are bytes and need not be UTF-8: they are used
// as they are, and only shown or carried on the bus in UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The length (1 to 4) of the UTF-8 character at the start of text; 0 when its bytes are not
// one: a lone continuation byte, an overlong form, a surrogate, past U+10FFFF, cut short.
std::size_t utf8_character_length(std::string_view text);

// The offset of the first byte that is not part of a UTF-8 character; npos when none is.
std::size_t first_byte_not_utf8(std::string_view text);

// How many bytes at the end of text begin a character that is not complete yet: what a
// writer of text that comes in pieces holds back for the next piece (0 to 3).
std::size_t unfinished_utf8_end(std::string_view text);

// The text as it can be shown: each byte that is not part of a UTF-8 character as \xNN,
// everything else as it is.
std::string escape_non_utf8(std::string_view text);

}  // namespace platform
