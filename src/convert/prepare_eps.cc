#include "convert/prepare_eps.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "jobs/job_report.h"
#include "platform/document_file.h"

namespace {

// Module state of one run (see the header): the line just read and the box found.
uint8_t bbneeded;
uint8_t wrotebb;
EpsBox box;
char ch[10000];
int32_t numch;

constexpr unsigned char kDosMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};

uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The leading sign and digits of [p, end), as atoi reads them, saturated to 32 bits.
int32_t token_value(const unsigned char* p, const unsigned char* end) {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int64_t value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
  }
  if (negative) return static_cast<int32_t>(-value);
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// A piece of a line: n bytes at line. The keyword text is the piece from its third byte on;
// keywords are compared as prefixes.
struct Line {
  const char* text;
  int32_t n;
  bool keyword_is(const char* keyword, int32_t length) const {
    return n >= 2 + length && std::memcmp(text + 2, keyword, length) == 0;
  }
  bool begins_document() const { return keyword_is("BeginDocument", 13); }
  bool ends_document() const { return keyword_is("EndDocument", 11); }
  bool is_atend_comment() const { return keyword_is("BoundingBox: (atend)", 20); }
  bool is_box_comment() const {
    return n >= 13 && (text[2] == 'B' || text[2] == 'H' || text[2] == 'E') &&
           (keyword_is("HiResBoundingBox", 16) || keyword_is("ExactBoundingBox", 16) ||
            keyword_is("BoundingBox", 11));
  }
  bool is_ps_header() const { return n >= 4 && std::memcmp(text + 1, "!PS", 3) == 0; }
  // Where Ghostscript stops looking for the box of an EPS it runs.
  bool ends_header() const {
    return n >= 2 && text[0] == '%' && text[1] == '%' &&
           (keyword_is("EndComments", 11) || keyword_is("BeginProlog", 11) ||
            keyword_is("BeginSetup", 10));
  }
};

// One PostScript number: digits with at most one point, an exponent after them.
bool is_number(const char* p, const char* end) {
  if (p < end && (*p == '+' || *p == '-')) ++p;
  bool digits = false, point = false;
  for (; p < end && ((*p >= '0' && *p <= '9') || (*p == '.' && !point)); ++p) {
    if (*p == '.')
      point = true;
    else
      digits = true;
  }
  if (!digits) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p == end || *p < '0' || *p > '9') return false;
    while (p < end && *p >= '0' && *p <= '9') ++p;
  }
  return p == end;
}

// false for a box comment that Ghostscript parses (when it runs an EPS as it is) and cannot
// use: anything but four numbers makes it fail on the file.
bool ghostscript_reads_box(const Line& line) {
  const char* p = line.text;
  const char* end = line.text + line.n;
  for (const char* key : {"%%BoundingBox:", "%%HiResBoundingBox:"}) {
    std::size_t length = std::strlen(key);
    if (std::size_t(line.n) < length || std::memcmp(p, key, length) != 0) continue;
    p += length;
    int numbers = 0;
    for (;;) {
      while (p < end && is_space(static_cast<unsigned char>(*p))) ++p;
      if (p == end) break;
      const char* token = p;
      while (p < end && !is_space(static_cast<unsigned char>(*p))) ++p;
      if (!is_number(token, p) || ++numbers > 4) return false;
    }
    return numbers == 4;
  }
  return true;
}

Line last_line() { return {ch, numch}; }
bool begins_document() { return last_line().begins_document(); }
bool ends_document() { return last_line().ends_document(); }
bool is_atend_comment() { return last_line().is_atend_comment(); }
bool is_box_comment() { return last_line().is_box_comment(); }

int next_line(EpsInput& in) { return numch = macfgets(ch, sizeof ch, in); }

void take_box(const char* numbers) {
  read_number(numbers, 4, box.bbox);
  // Modular, so that absurd numbers give an absurd page rather than undefined behaviour.
  box.width = static_cast<int32_t>(int64_t(box.bbox[2]) - box.bbox[0]);
  box.height = static_cast<int32_t>(int64_t(box.bbox[3]) - box.bbox[1]);
  box.xoffset = static_cast<int32_t>(-int64_t(box.bbox[0]));
  box.yoffset = static_cast<int32_t>(-int64_t(box.bbox[1]));
}

// What scanfile does, a piece at a time: the box of the first usable box comment.
struct BoxScan {
  bool found = false;
  bool in_document = false;
  void feed(const Line& line) {
    if (found) return;
    if (in_document) {
      in_document = !line.ends_document();
    } else if (line.begins_document()) {
      in_document = true;
    } else if (!line.is_atend_comment() && line.is_box_comment()) {
      // As the C string the line reader leaves: up to its first NUL byte.
      char text[sizeof ch];
      std::memcpy(text, line.text, std::size_t(line.n));
      text[line.n] = '\0';
      if (const char* colon = std::strchr(text, ':')) {
        take_box(colon + 1);
        found = true;
      }
    }
  }
};

void write_replacement(std::FILE* out) {
  std::fprintf(out, "%%%%BoundingBox: %d %d %d %d\n", 0, 0, box.width, box.height);
  std::fprintf(out, "<< /PageSize [%d %d] >> setpagedevice \n", box.width, box.height);
  std::fprintf(out, "gsave %d %d translate\n", box.xoffset, box.yoffset);
}

struct OutputFile {
  // glibc sizes its own buffer by the block size, whatever setvbuf asks for.
  explicit OutputFile(std::FILE* file) : f(file), buffer(new char[kSize]) {
    if (f) std::setvbuf(f, buffer.get(), _IOFBF, kSize);
  }
  ~OutputFile() {
    if (f) std::fclose(f);
  }
  // Closes now; false when anything written was lost.
  bool close() {
    bool ok = !std::ferror(f);
    ok = std::fclose(f) == 0 && ok;
    f = nullptr;
    return ok;
  }
  static constexpr std::size_t kSize = 1 << 18;
  std::FILE* f;
  std::unique_ptr<char[]> buffer;
};

// Kept pieces that follow each other in the read buffer go out as one block.
class BlockWriter {
 public:
  explicit BlockWriter(std::FILE* f) : f_(f) {}
  void copy(const Line& line) {
    if (line.text == next_) {
      length_ += std::size_t(line.n);
    } else {
      flush();
      start_ = line.text;
      length_ = std::size_t(line.n);
    }
    next_ = line.text + line.n;
  }
  void flush() {
    if (length_) fwrite_unlocked(start_, 1, length_, f_);
    length_ = 0;
    next_ = nullptr;
  }

 private:
  std::FILE* f_;
  const char* start_ = nullptr;
  const char* next_ = nullptr;
  std::size_t length_ = 0;
};

enum class Copy { done, box_unknown };

// The copy after the "%!PS" line: kept pieces, the replacement at the first box comment
// outside embedded documents, the other box comments left out. The box comes from scan as
// the pieces pass (scan_all: from the first piece on, as scanfile reads); box_unknown when
// the first box comment comes before the box is known.
Copy copy_prepared(EpsInput& in, std::FILE* out, BoxScan& scan) {
  BlockWriter writer(out);
  char spill[sizeof ch];
  bool header = false, in_document = false;
  for (;;) {
    const char* text;
    int n = in.piece(&text, spill, sizeof spill, [&] { writer.flush(); });
    if (n == 0) break;
    Line line{text, n};
    // A spilled piece is in a buffer the next piece overwrites.
    bool spilled = text == spill;
    scan.feed(line);
    if (!header) {
      if (line.is_ps_header()) {
        header = true;
        writer.copy(line);
      }
    } else if (in_document) {
      writer.copy(line);
      in_document = !line.ends_document();
    } else if (line.begins_document()) {
      writer.copy(line);
      in_document = true;
    } else if (line.is_box_comment()) {
      if (bbneeded) {
        if (!scan.found) return Copy::box_unknown;
        writer.flush();
        write_replacement(out);
        bbneeded = 0;
        wrotebb = 1;
      }
    } else {
      writer.copy(line);
    }
    if (spilled) writer.flush();
  }
  writer.flush();
  return Copy::done;
}

// An empty tmpPath is a folder that start-up refused, not the root of the file system.
void say_no_temporary_folder() {
  text_printf("\nThere is no private temporary folder for tmp1.eps, so nothing was converted.\n");
}

}  // namespace

bool refuse_eps_without_temporary_folder(const char* document) {
  if (tmpPath[0] != '\0') return false;
  say_no_temporary_folder();
  note_job_failure(document, "there is no private temporary folder");
  return true;
}

const EpsBox& last_eps_box() { return box; }

void read_number(const char* text, int count, int32_t* values) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  for (int i = 0; i < count; ++i) {
    while (*p && is_space(*p)) ++p;
    const unsigned char* token = p;
    while (*p && !is_space(*p)) ++p;
    values[i] = token_value(token, p);
  }
}

bool EpsInput::open(const char* path, std::string* problem) {
  std::string why;
  file_.reset(platform::fopen_regular_file(path, "rb", problem ? problem : &why));
  if (!file_) return false;
  std::setvbuf(file_.get(), nullptr, _IONBF, 0);  // reads go straight into buf_
  if (!buf_) buf_.reset(new unsigned char[kBufferSize]);
  pos_ = end_ = 0;
  failed_ = false;
  dos_ = false;
  remaining_ = UINT64_MAX;
  refill();
  if (end_ >= 12 && std::memcmp(buf_.get(), kDosMagic, 4) == 0) {
    // Only the PostScript section: the previews after it would break the conversion.
    uint32_t offset = le32(buf_.get() + 4), length = le32(buf_.get() + 8);
    dos_ = true;
    pos_ = end_ = 0;
    remaining_ = fseeko(file_.get(), off_t(offset), SEEK_SET) == 0 ? length : 0;
  }
  return true;
}

bool EpsInput::refill() {
  pos_ = end_ = 0;
  if (!file_ || remaining_ == 0 || failed_) return false;
  std::size_t want = remaining_ < kBufferSize ? std::size_t(remaining_) : kBufferSize;
  std::size_t n = std::fread(buf_.get(), 1, want, file_.get());
  if (n < want && std::ferror(file_.get())) failed_ = true;
  if (n < want)
    remaining_ = 0;
  else if (remaining_ != UINT64_MAX)
    remaining_ -= n;
  end_ = n;
  auto find = [&](int c) {
    const auto* hit = static_cast<const unsigned char*>(std::memchr(buf_.get(), c, end_));
    return hit ? std::size_t(hit - buf_.get()) : end_;
  };
  next_lf_ = find('\n');
  next_cr_ = find('\r');
  return n > 0;
}

std::size_t EpsInput::piece_end_in_buffer(std::size_t want) {
  if (pos_ >= end_) return 0;
  unsigned char* buf = buf_.get();
  auto find = [&](int c) {
    const auto* hit = static_cast<const unsigned char*>(std::memchr(buf + pos_, c, end_ - pos_));
    return hit ? std::size_t(hit - buf) : end_;
  };
  if (next_lf_ < pos_) next_lf_ = find('\n');
  if (next_cr_ < pos_) next_cr_ = find('\r');
  std::size_t stop = next_lf_ < next_cr_ ? next_lf_ : next_cr_;
  if (stop < end_ && stop - pos_ < want) return stop + 1;
  if (end_ - pos_ >= want) return pos_ + want;
  return 0;
}

int macfgets(char* buffer, int size, EpsInput& in) {
  if (size <= 0) return 0;
  buffer[0] = '\0';
  if (!in.buf_) return 0;
  std::size_t want = std::size_t(size) - 1, stored = 0;
  unsigned char* buf = in.buf_.get();
  auto find = [&](int c) {
    const auto* hit =
        static_cast<const unsigned char*>(std::memchr(buf + in.pos_, c, in.end_ - in.pos_));
    return hit ? std::size_t(hit - buf) : in.end_;
  };
  while (stored < want) {
    if (in.pos_ == in.end_ && !in.refill()) break;
    // The next line end of each kind is remembered, so that short lines cost one short search.
    if (in.next_lf_ < in.pos_) in.next_lf_ = find('\n');
    if (in.next_cr_ < in.pos_) in.next_cr_ = find('\r');
    std::size_t stop = in.next_lf_ < in.next_cr_ ? in.next_lf_ : in.next_cr_;
    std::size_t take = in.end_ - in.pos_;
    if (take > want - stored) take = want - stored;
    bool line_end = stop < in.end_ && stop - in.pos_ < take;
    if (line_end) take = stop - in.pos_ + 1;
    std::memcpy(buffer + stored, buf + in.pos_, take);
    in.pos_ += take;
    stored += take;
    if (line_end) break;
  }
  buffer[stored] = '\0';
  return static_cast<int>(stored);
}

int scanfile(const char* path) {
  EpsInput in;
  if (!in.open(path)) return 0;
  bool found = false;
  while (next_line(in)) {
    if (begins_document()) {
      while (next_line(in) && !ends_document()) {
      }
    } else if (is_atend_comment()) {
    } else if (is_box_comment() && !found) {
      const char* colon = std::strchr(ch, ':');
      if (colon) {
        take_box(colon + 1);
        found = true;
      }
    }
  }
  return found ? 1 : 0;
}

bool frame_eps(const char* input, char* tmpname, std::size_t tmpname_size, int32_t* width,
               int32_t* height) {
  if (tmpname_size > 0) tmpname[0] = '\0';
  if (tmpPath[0] == '\0' || !text_format(tmpname, tmpname_size, "%s/tmp1.ps", tmpPath))
    return false;
  EpsInput in;
  if (!in.open(input) || in.is_dos_section()) return false;
  // Only the header is read: comment lines, as in the copy nothing runs before the page is
  // set. A line of more than one piece, or anything else, is left to the copy.
  BoxScan scan;
  char spill[sizeof ch];
  for (bool first = true;; first = false) {
    const char* text;
    int n = in.piece(&text, spill, sizeof spill, [] {});
    if (n == 0) return false;
    Line line{text, n};
    bool ended = text[n - 1] == '\n' || text[n - 1] == '\r';
    // A lone LF is the rest of a CR LF line end.
    bool is_comment = ended && (text[0] == '%' || n == 1);
    if (!is_comment || (first && !line.is_ps_header()) || line.begins_document() ||
        !ghostscript_reads_box(line))
      return false;
    scan.feed(line);
    if (line.ends_header()) break;
  }
  if (!scan.found || in.failed()) return false;
  std::string problem;
  std::FILE* out = platform::fopen_regular_file(tmpname, "wb", &problem);
  if (!out) return false;
  if (doDebug) text_printf("Creating temporary file %s.\n", tmpname);
  // Not an EPS header: Ghostscript would run the frame as an EPS of its own, in a save that
  // undoes the page, and end a page of it.
  std::fputs("%!PS\n", out);
  write_replacement(out);
  bool written = !std::ferror(out);
  if (std::fclose(out) != 0 || !written) {
    std::remove(tmpname);
    return false;
  }
  if (width) *width = box.width;
  if (height) *height = box.height;
  return true;
}

int prepare_eps(const char* input, char* tmpname, std::size_t tmpname_size, int32_t* width,
                int32_t* height) {
  bbneeded = 1;
  wrotebb = 0;
  if (tmpPath[0] == '\0') {
    if (tmpname_size > 0) tmpname[0] = '\0';
    say_no_temporary_folder();
    return 0;
  }
  if (!text_format(tmpname, tmpname_size, "%s/tmp1.eps", tmpPath)) {
    text_printf(
        "\nThe temporary file's path %s/tmp1.eps is too long (at most %zu bytes).\n"
        "No output file created.\n",
        tmpPath, tmpname_size - 1);
    return 0;
  }
  std::string problem;
  EpsInput in;
  if (!in.open(input, &problem)) {
    if (errno == ENOENT)
      text_printf("%s: File not found!\n", input);
    else
      text_printf("\n%s %s. Nothing was converted.\n", input, problem.c_str());
    return 0;
  }
  OutputFile out(platform::fopen_regular_file(tmpname, "wb", &problem));
  if (!out.f) {
    // Which of the two it says is as when the box was looked for first.
    if (!scanfile(input))
      text_printf("Bounding Box comment not found in %s!\n", input);
    else
      text_printf("\nCan't open temporary file.\n");
    return 0;
  }
  if (doDebug) text_printf("Creating temporary file %s.\n", tmpname);

  BoxScan scan;
  if (copy_prepared(in, out.f, scan) == Copy::box_unknown) {
    // The box is further on ("(atend)"): found first, then the copy made again.
    bool known = scanfile(input) == 1;
    if (known && in.open(input) && std::fflush(out.f) == 0 && ftruncate(fileno(out.f), 0) == 0 &&
        std::fseek(out.f, 0, SEEK_SET) == 0) {
      scan = BoxScan{.found = true};
      copy_prepared(in, out.f, scan);
    } else if (known) {
      text_printf("\nCould not read all of %s.\nNo output file created.\n", input);
      out.close();
      std::remove(tmpname);
      return 0;
    }
  }
  if (!scan.found) {
    out.close();
    std::remove(tmpname);
    text_printf("Bounding Box comment not found in %s!\n", input);
    return 0;
  }
  fwrite_unlocked("grestore \n", 1, 10, out.f);
  bool written = out.close();

  if (!wrotebb) {
    text_printf("\nUnable to write BoundingBox.\n");
    text_printf("No output file created.\n");
  } else if (in.failed()) {
    text_printf("\nCould not read all of %s.\nNo output file created.\n", input);
  } else if (!written) {
    text_printf("\nCould not write the temporary file %s.\nNo output file created.\n", tmpname);
  } else {
    if (width) *width = box.width;
    if (height) *height = box.height;
    return 1;
  }
  std::remove(tmpname);
  return 0;
}
