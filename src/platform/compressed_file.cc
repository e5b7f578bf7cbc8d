/*
 * Turns a compressed stream into pieces of plain data with one loop that is the same for all three
 * libraries. decompress() pairs an Input, which buffers what it reads from the descriptor, with a
 * Decoder, which wraps zlib, libbz2 or liblzma behind start() and step(). Each turn offers the
 * decoder the bytes left, drops those it took, hands on what it gave and only then looks at errors
 * and at the end of a member. A decoder must be started before its first step.
 */
#include "platform/compressed_file.h"

#include <bzlib.h>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace platform {
namespace {

constexpr unsigned char kGzipMagic[] = {0x1F, 0x8B};
constexpr unsigned char kBzip2Magic[] = {'B', 'Z', 'h'};
constexpr unsigned char kXzMagic[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
// Size of the input buffer and of the output buffer: 65,536 bytes, so the casts of lengths to the
// unsigned int of zlib and libbz2 lose nothing.
constexpr std::size_t kPiece = std::size_t(1) << 16;

bool begins_with(std::span<const unsigned char> bytes, std::span<const unsigned char> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// One call of a decoder: what it took and gave, and whether its member or stream ended.
struct Step {
  std::size_t taken = 0, given = 0;
  bool ended = false;
  std::string corrupt;  // the library's reason, when the data cannot be decoded
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Ready for a (next) member; false with the reason when the library cannot start.
  virtual bool start(std::string* problem) = 0;
  // finish: no input follows what is given.
  virtual Step step(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t room,
                    bool finish) = 0;
  // What begins a member that may follow an ended one; empty when the decoder reads those
  // itself.
  virtual std::span<const unsigned char> member_magic() const = 0;
};

class GzipDecoder final : public Decoder {
 public:
  ~GzipDecoder() override {
    if (started_) inflateEnd(&z_);
  }
  bool start(std::string* problem) override {
    // For a further gzip member the state zlib already allocated is reset and reused; a second
    // inflateInit2 would leak it.
    if (started_) return inflateReset(&z_) == Z_OK;
    // 16 + 15: a gzip wrapper around a window of up to 32 KiB.
    if (inflateInit2(&z_, 16 + 15) != Z_OK) {
      *problem = "zlib could not start (out of memory)";
      return false;
    }
    started_ = true;
    return true;
  }
  Step step(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t room,
            bool) override {
    z_.next_in = const_cast<unsigned char*>(in);
    z_.avail_in = static_cast<uInt>(n);
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(room);
    int status = inflate(&z_, Z_NO_FLUSH);
    Step s{n - z_.avail_in, room - z_.avail_out, status == Z_STREAM_END, {}};
    // Z_BUF_ERROR is not corruption: it only says that no progress was possible, which
    // decompress() sees from the two zero counts.
    if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR)
      s.corrupt = z_.msg ? z_.msg : "invalid data";
    else if (status == Z_MEM_ERROR)
      s.corrupt = "out of memory";
    return s;
  }
  std::span<const unsigned char> member_magic() const override { return kGzipMagic; }

 private:
  z_stream z_{};
  bool started_ = false;
};

class Bzip2Decoder final : public Decoder {
 public:
  ~Bzip2Decoder() override { end(); }
  bool start(std::string* problem) override {
    // libbz2 has no reset, so each member gets a fresh state, and the old one must be freed first.
    end();
    if (BZ2_bzDecompressInit(&b_, 0, 0) != BZ_OK) {
      *problem = "libbz2 could not start (out of memory)";
      return false;
    }
    started_ = true;
    return true;
  }
  Step step(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t room,
            bool) override {
    b_.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    b_.avail_in = static_cast<unsigned>(n);
    b_.next_out = reinterpret_cast<char*>(out);
    b_.avail_out = static_cast<unsigned>(room);
    int status = BZ2_bzDecompress(&b_);
    Step s{n - b_.avail_in, room - b_.avail_out, status == BZ_STREAM_END, {}};
    if (status == BZ_DATA_ERROR || status == BZ_DATA_ERROR_MAGIC)
      s.corrupt = "its blocks do not check out";
    else if (status == BZ_MEM_ERROR)
      s.corrupt = "out of memory";
    else if (status != BZ_OK && status != BZ_STREAM_END)
      s.corrupt = "libbz2 error " + std::to_string(status);
    return s;
  }
  std::span<const unsigned char> member_magic() const override { return kBzip2Magic; }

 private:
  // Clearing started_ keeps the destructor from freeing a state twice, also when a restart fails
  // after the old one is gone.
  void end() {
    if (started_) BZ2_bzDecompressEnd(&b_);
    started_ = false;
  }
  bz_stream b_{};
  bool started_ = false;
};

class XzDecoder final : public Decoder {
 public:
  ~XzDecoder() override { lzma_end(&s_); }
  bool start(std::string* problem) override {
    // LZMA_CONCATENATED makes liblzma itself read streams that follow one another, so decompress()
    // starts this decoder just once.
    if (lzma_stream_decoder(&s_, kXzMemoryLimit, LZMA_CONCATENATED) == LZMA_OK) return true;
    *problem = "liblzma could not start (out of memory)";
    return false;
  }
  Step step(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t room,
            bool finish) override {
    s_.next_in = in;
    s_.avail_in = n;
    s_.next_out = out;
    s_.avail_out = room;
    // With LZMA_CONCATENATED, liblzma reports LZMA_STREAM_END only after LZMA_FINISH, since until
    // then another stream might follow.
    lzma_ret status = lzma_code(&s_, finish ? LZMA_FINISH : LZMA_RUN);
    Step s{n - s_.avail_in, room - s_.avail_out, status == LZMA_STREAM_END, {}};
    switch (status) {
      // An unknown integrity check is only a warning: the data still decodes. At
      // LZMA_BUF_ERROR the input ended before the stream did, which the caller tells.
      case LZMA_OK:
      case LZMA_STREAM_END:
      case LZMA_UNSUPPORTED_CHECK:
      case LZMA_GET_CHECK:
      case LZMA_NO_CHECK:
      case LZMA_BUF_ERROR: break;
      case LZMA_MEMLIMIT_ERROR:
        s.corrupt = "it asks for more than " + std::to_string(kXzMemoryLimit >> 20) +
                    " MiB of memory to decompress";
        break;
      case LZMA_MEM_ERROR: s.corrupt = "out of memory"; break;
      case LZMA_FORMAT_ERROR: s.corrupt = "no xz stream where one should begin"; break;
      case LZMA_OPTIONS_ERROR: s.corrupt = "it uses options liblzma does not know"; break;
      default: s.corrupt = "its data or a check does not match"; break;
    }
    return s;
  }
  std::span<const unsigned char> member_magic() const override { return {}; }

 private:
  lzma_stream s_ = LZMA_STREAM_INIT;
};

std::unique_ptr<Decoder> decoder_for(Compression compression) {
  switch (compression) {
    case Compression::gzip: return std::make_unique<GzipDecoder>();
    case Compression::bzip2: return std::make_unique<Bzip2Decoder>();
    case Compression::xz: return std::make_unique<XzDecoder>();
    case Compression::none: break;
  }
  return nullptr;
}

// The input of a decompression, read in pieces from fd.
class Input {
 public:
  explicit Input(int fd) : fd_(fd), bytes_(kPiece) {}
  std::span<const unsigned char> left() const { return {bytes_.data() + at_, have_ - at_}; }
  void take(std::size_t n) { at_ += n; }
  // True only once the file's end was seen and every buffered byte was taken, so a step told to
  // finish is given no input.
  bool ended() const { return ended_ && at_ == have_; }
  // Reads on until at least want bytes are left or the file ends; false when a read fails.
  bool fill(std::size_t want) {
    // Moves the unread bytes to the front to make room behind them; a span got from left() earlier
    // no longer shows the same bytes.
    if (at_ > 0) {
      std::memmove(bytes_.data(), bytes_.data() + at_, have_ - at_);
      have_ -= at_;
      at_ = 0;
    }
    // want must not exceed kPiece: with the buffer full, read() would be asked for 0 bytes and its
    // 0 taken for the end of the file.
    while (!ended_ && have_ < want) {
      ssize_t n = read(fd_, bytes_.data() + have_, bytes_.size() - have_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) ended_ = true;
      have_ += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  std::vector<unsigned char> bytes_;
  std::size_t at_ = 0, have_ = 0;
  bool ended_ = false;
};

}  // namespace

// To show xz, head needs at least 6 bytes; a shorter one that matches so far gives none. gzip
// needs 2 and bzip2 3.
Compression compression_of(std::span<const unsigned char> head) {
  if (begins_with(head, kGzipMagic)) return Compression::gzip;
  if (begins_with(head, kBzip2Magic)) return Compression::bzip2;
  if (begins_with(head, kXzMagic)) return Compression::xz;
  return Compression::none;
}

const char* compression_name(Compression compression) {
  switch (compression) {
    case Compression::gzip: return "gzip";
    case Compression::bzip2: return "bzip2";
    case Compression::xz: return "xz";
    case Compression::none: break;
  }
  return "";
}

Decompression decompress(int fd, Compression compression, uint64_t limit,
                         const std::function<bool(std::span<const unsigned char>)>& take) {
  Decompression result;
  std::unique_ptr<Decoder> decoder = decoder_for(compression);
  const std::string name = compression_name(compression);
  auto fail = [&result](Decompression::Outcome outcome, std::string problem) {
    result.outcome = outcome;
    result.problem = std::move(problem);
    return result;
  };
  if (!decoder) return fail(Decompression::damaged, "it is not compressed");
  std::string problem;
  if (!decoder->start(&problem)) return fail(Decompression::unreadable, problem);
  Input input(fd);
  std::vector<unsigned char> out(kPiece);
  for (;;) {
    // Reads only when the buffer is used up. At the end of the file the step below still runs,
    // with no input, because a decoder may hold output that did not fit in the last piece.
    if (input.left().empty() && !input.fill(1))
      return fail(Decompression::unreadable, std::strerror(errno));
    std::span<const unsigned char> in = input.left();
    Step s = decoder->step(in.data(), in.size(), out.data(), out.size(), input.ended());
    input.take(s.taken);
    if (s.given > 0) {
      // result.size never exceeds limit, so the subtraction cannot wrap. With limit 100 and 70
      // bytes handed on, 40 new ones exceed the 30 left: 30 are handed on and the outcome is
      // too_large, while exactly 30 would pass. When the limit was already reached, the last piece
      // is empty.
      if (s.given > limit - result.size) {
        take({out.data(), static_cast<std::size_t>(limit - result.size)});
        result.size = limit;
        return fail(Decompression::too_large, "");
      }
      result.size += s.given;
      if (!take({out.data(), s.given})) return fail(Decompression::stopped, "");
    }
    // Checked after the output, so what was decoded before the damage has already reached take.
    if (!s.corrupt.empty())
      return fail(Decompression::damaged, "the " + name + " data is corrupt (" + s.corrupt + ")");
    if (s.ended) {
      std::span<const unsigned char> magic = decoder->member_magic();
      if (magic.empty()) return result;
      // The next member's magic may straddle two reads, so the buffer is topped up first. At the
      // end of the file fewer bytes may be left; begins_with() then says no and the data counts as
      // whole.
      if (!input.fill(magic.size())) return fail(Decompression::unreadable, std::strerror(errno));
      if (!begins_with(input.left(), magic)) return result;
      if (!decoder->start(&problem)) return fail(Decompression::unreadable, problem);
      continue;
    }
    if (s.taken != 0 || s.given != 0) continue;
    // No input left, no output and no end of the member: the file stops too soon. An empty file
    // ends here as well.
    if (input.ended()) return fail(Decompression::damaged, "the " + name + " data is cut short");
    // A decoder that wants more than it was given before it goes on.
    if (in.size() >= kPiece)
      return fail(Decompression::damaged, "the " + name + " data is corrupt");
    if (!input.fill(in.size() + 1)) return fail(Decompression::unreadable, std::strerror(errno));
  }
}

}  // namespace platform
