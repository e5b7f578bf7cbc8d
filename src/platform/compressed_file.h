// Reading gzip, bzip2 and xz files through zlib, libbz2 and liblzma: which of them a file's
// first bytes show, and what it holds, streamed in pieces with a bound on its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace platform {

enum class Compression { none, gzip, bzip2, xz };

// The compression whose magic number head begins with: 1F 8B, "BZh", FD "7zXZ" 00.
Compression compression_of(std::span<const unsigned char> head);

// "gzip", "bzip2", "xz"; "" for none.
const char* compression_name(Compression compression);

// The memory the xz decoder may take: a file that asks for more is refused as damaged.
inline constexpr uint64_t kXzMemoryLimit = uint64_t(256) << 20;

struct Decompression {
  enum Outcome {
    whole,       // every byte was handed on
    stopped,     // the piece taker asked to stop
    too_large,   // it holds more than the limit; what was handed on is its first limit bytes
    damaged,     // problem says how: "the gzip data is cut short", "... is corrupt (...)"
    unreadable,  // reading the file failed: problem holds the system's words
  };
  Outcome outcome = whole;
  uint64_t size = 0;  // the bytes handed on
  std::string problem;
};

// Decompresses what fd holds from its current offset, handing the data in pieces to take,
// which returns false to stop. Members or streams that follow one another are read as one,
// as gzip -d and bzip2 -d read them, and bytes after the last gzip or bzip2 member that
// begin no other are ignored, as there; xz takes only its stream padding. Never hands on
// more than limit bytes. Blocks until done; fd is left open.
Decompression decompress(int fd, Compression compression, uint64_t limit,
                         const std::function<bool(std::span<const unsigned char>)>& take);

}  // namespace platform
