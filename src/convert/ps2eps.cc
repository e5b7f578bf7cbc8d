#include "convert/ps2eps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "console/tool_commands.h"
#include "convert/conversion_support.h"
#include "convert/document_input.h"
#include "convert/file_info.h"
#include "jobs/job_report.h"
#include "jobs/job_runner.h"
#include "platform/document_file.h"

int32_t a, b, c, d;

namespace {

// The input passes through in chunks of this size.
char chunk[1 << 17];
char boxFile[512];

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Notes a failure after its console line; the reason gets the system's words for errno.
void note_failure(const char* document, const char* what, int error) {
  char reason[256];
  text_format(reason, sizeof reason, "%s (%s)", what, std::strerror(error));
  note_job_failure(document, reason);
}

bool is_line_end(char ch) { return ch == '\n' || ch == '\r'; }

bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }

// A number as DSC comments spell sizes: digits, then maybe a point and digits after it.
bool is_dsc_number(std::string_view word) {
  std::size_t digits = word.find_first_not_of("0123456789");
  if (digits == 0 || word.empty()) return false;
  if (digits == std::string_view::npos) return true;
  return word[digits] == '.' &&
         word.find_first_not_of("0123456789", digits + 1) == std::string_view::npos;
}

// From what follows "%%DocumentMedia:": the first pair of numbers after the medium's name
// (which may itself hold blanks), as "W H" when both are positive; "" otherwise.
std::string media_size(std::string_view rest) {
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < rest.size();) {
    while (at < rest.size() && is_blank(rest[at])) ++at;
    std::size_t end = at;
    while (end < rest.size() && !is_blank(rest[end])) ++end;
    if (end > at) words.push_back(rest.substr(at, end - at));
    at = end;
  }
  auto positive = [](std::string_view n) {
    return n.find_first_of("123456789") != std::string_view::npos;
  };
  for (std::size_t i = 1; i + 1 < words.size(); ++i) {
    if (!is_dsc_number(words[i]) || !is_dsc_number(words[i + 1])) continue;
    if (!positive(words[i]) || !positive(words[i + 1])) return "";
    return std::string(words[i]) + " " + std::string(words[i + 1]);
  }
  return "";
}

// From what follows "%%DocumentPaperSizes:": its first word of letters and digits, in lower
// case.
std::string paper_name(std::string_view rest) {
  std::size_t at = 0;
  while (at < rest.size() && is_blank(rest[at])) ++at;
  std::string name;
  for (; at < rest.size(); ++at) {
    char ch = rest[at];
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if ((ch < 'a' || ch > 'z') && (ch < '0' || ch > '9')) break;
    name += ch;
  }
  return name;
}

// The page that the header names, as gs.script ps2eps takes it: the media of the first
// %%DocumentMedia line that gives one, else the first paper of %%DocumentPaperSizes (one of
// digits alone names none); "" for none. The header is the lines (ended by CR or LF) before
// %%EndComments in head, the start of the file.
std::string header_page(std::string_view head) {
  std::string media, paper;
  while (!head.empty()) {
    std::size_t end = 0;
    while (end < head.size() && !is_line_end(head[end])) ++end;
    std::string_view line = head.substr(0, end);
    head.remove_prefix(std::min(end + 1, head.size()));
    if (line.starts_with("%%EndComments")) break;
    constexpr std::string_view kMedia = "%%DocumentMedia:", kPaper = "%%DocumentPaperSizes:";
    if (media.empty() && line.starts_with(kMedia))
      media = media_size(line.substr(kMedia.size()));
    else if (paper.empty() && line.starts_with(kPaper))
      paper = paper_name(line.substr(kPaper.size()));
  }
  if (!media.empty()) return media;
  return paper.find_first_not_of("0123456789") == std::string::npos ? "" : paper;
}

// Refuses inputs that cannot be made into an EPS here: unreadable, none that a tool reads, or
// a PDF file, which Ghostscript would measure and whose bytes would then stand as the EPS's
// PostScript. document takes the input, as the tools are to read it. Else sets page to the
// page that its header names (header_page), read here so that the script has no processes to
// start for it.
bool refuse_input(const char* input, DocumentInput& document, std::string* page) {
  std::string problem;
  File in(platform::fopen_regular_file(input, "rb", &problem));
  if (!in && errno == EINVAL) return refuse_document(input, problem, input), true;
  char head[1];
  if (!in || (std::fread(head, 1, sizeof head, in.get()) == 0 && std::ferror(in.get()))) {
    int error = errno;
    text_printf("\nThe file %s cannot be read (%s). Nothing was converted.\n", input,
                std::strerror(error));
    note_failure(input, "the file cannot be read", error);
    return true;
  }
  in.reset();
  if (!document.take(input, {.check_password = false})) return true;
  if (document.kind() == kPdfDocument) {
    text_printf("\n%s is a PDF file, not PostScript. Nothing was converted.\n", input);
    note_job_failure(input, "it is a PDF file, not PostScript");
    return true;
  }
  // Where the script's own reading of the header stops.
  constexpr std::size_t kHeader = 65536;
  static_assert(kHeader <= sizeof chunk);
  File header(platform::fopen_regular_file(document.reads(), "rb", &problem));
  std::size_t n = header ? std::fread(chunk, 1, kHeader, header.get()) : 0;
  *page = header_page(std::string_view(chunk, n));
  return false;
}

bool parse_int32(const char*& p, int32_t* value) {
  char* end;
  errno = 0;
  long v = std::strtol(p, &end, 10);
  if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  p = end;
  return true;
}

// What the script measured: the box of the first "%%BoundingBox" line (into a, b, c, d only
// when all four numbers are there), the page it was measured on ("%%PageSize: W H") and
// whether a second page began ("%%MorePages").
struct Measured {
  bool have_page = false;
  double page[2] = {0, 0};
  bool have_exact = false;
  double exact[4] = {0, 0, 0, 0};  // "%%HiResBoundingBox"
  bool more_pages = false;
};

bool read_box_file(Measured* measured) {
  std::string problem;
  File f(platform::fopen_regular_file(boxFile, "rb", &problem));
  if (!f) return false;
  char line[256];
  bool have_box = false;
  while (mfgets(line, 255, f.get())) {
    if (std::strncmp(line, "%%MorePages", 11) == 0) {
      measured->more_pages = true;
    } else if (std::strncmp(line, "%%PageSize:", 11) == 0) {
      char* end;
      double w = std::strtod(line + 11, &end);
      double h = std::strtod(end, &end);
      measured->have_page = std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0;
      measured->page[0] = w, measured->page[1] = h;
    } else if (!measured->have_exact && std::strncmp(line, "%%HiResBoundingBox:", 19) == 0) {
      char* p = line + 19;
      measured->have_exact = true;
      for (double& v : measured->exact) {
        char* end;
        v = std::strtod(p, &end);
        if (end == p || !std::isfinite(v)) measured->have_exact = false;
        p = end;
      }
    } else if (!have_box && std::strncmp(line, "%%BoundingBox", 13) == 0) {
      const char* p = line + std::strcspn(line, " \t\r\n");
      int32_t box[4];
      for (int32_t& v : box)
        if (!parse_int32(p, &v)) return false;
      a = box[0], b = box[1], c = box[2], d = box[3];
      have_box = true;
    }
  }
  return have_box;
}

// The box within the page it was measured on: the bbox device clips its marks at the page's
// edge and counts one there (or an anti-aliased pixel just outside it) a point beyond. Says
// so when the drawing reaches the edge, since whatever lies beyond it is then left out.
void clip_to_page(const Measured& measured) {
  if (!measured.have_page) return;
  const double w = measured.page[0], h = measured.page[1];
  // A page of 595.28 points holds a box to 596; one of 595, to 595.
  auto limit = [](double edge) {
    return int32_t(std::min<double>(std::ceil(edge - 0.01), INT32_MAX));
  };
  int32_t width = limit(w), height = limit(h);
  int32_t box[4] = {std::clamp(a, 0, width), std::clamp(b, 0, height), std::clamp(c, 0, width),
                    std::clamp(d, 0, height)};
  constexpr double kEdge = 0.01;
  const double* x = measured.exact;
  bool reaches = box[0] != a || box[1] != b || box[2] != c || box[3] != d ||
                 (measured.have_exact && x[2] > x[0] && x[3] > x[1] &&
                  (x[0] <= kEdge || x[1] <= kEdge || x[2] >= w - kEdge || x[3] >= h - kEdge));
  if (reaches)
    text_printf(
        "The drawing reaches the edge of the page (%g x %g points); the box is cut to "
        "the page.\n",
        w, h);
  a = box[0], b = box[1], c = box[2], d = box[3];
}

// The EPS under a temporary name in out_file's folder, renamed over it once complete.
class EpsWriter {
 public:
  ~EpsWriter() {
    if (file_) {
      file_.reset();
      unlink(temp_);
    }
  }

  bool create() {
    // A short name of its own, so that a long file name still has room for it.
    const char* slash = std::strrchr(out_file, '/');
    int folder = slash ? int(slash - out_file) + 1 : 0;
    if (!text_format(temp_, sizeof temp_, "%.*s.eps-XXXXXX", folder, out_file))
      return fail(ENAMETOOLONG);
    int fd = mkostemp(temp_, O_CLOEXEC);
    if (fd < 0) return fail(errno);
    // As a new file would be made, or as the file it replaces was.
    struct stat old;
    mode_t mode;
    if (stat(out_file, &old) == 0 && S_ISREG(old.st_mode)) {
      mode = old.st_mode & 07777;
    } else {
      mode = umask(0);
      umask(mode);
      mode = 0666 & ~mode;
    }
    file_.reset(fdopen(fd, "wb"));
    if (!file_) {
      int error = errno;
      close(fd);
      unlink(temp_);
      return fail(error);
    }
    std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 18);
    if (fchmod(fd, mode) != 0) return fail(errno);
    return true;
  }

  bool write(const char* bytes, std::size_t n) {
    if (fwrite_unlocked(bytes, 1, n, file_.get()) == n) return true;
    return fail(errno);
  }

  // Closes and renames into place; the temporary file goes on any failure. Not flushed to
  // disk first, as no tool's output is: that would cost more than the copy itself.
  bool finish() {
    std::FILE* f = file_.release();
    bool ok = std::fflush(f) == 0 && !std::ferror(f);
    int error = errno;
    if (std::fclose(f) != 0 && ok) {
      ok = false;
      error = errno;
    }
    if (ok && std::rename(temp_, out_file) == 0) return true;
    if (ok) error = errno;
    unlink(temp_);
    return fail(error);
  }

  int error() const { return error_; }

 private:
  bool fail(int error) {
    if (!error_) error_ = error ? error : EIO;
    return false;
  }

  std::unique_ptr<std::FILE, FileCloser> file_;
  char temp_[1024];
  int error_ = 0;
};

// The header and the trailer, each one literal of the fixed lines, every line ended by e.
// The state that the trailer restores is kept in userdict, where a body's clear,
// cleardictstack or extra end cannot remove it: a copy of the operand stack (the save object
// on top) and of the dictionary stack, both made after the save, so that its restore takes
// them away again and a placed EPS inside the body keeps its own. showpage and setpagedevice
// are neutral in the current dictionary and, for a body that clears the dictionary stack,
// in userdict.
bool write_header(EpsWriter& out, char e) {
  char text[512];
  text_format(text, sizeof text,
              "%%!PS-Adobe-2.0 EPSF-2.0%c%%%%Pages: 1%c%%%%BoundingBox: %d %d %d %d%csave%c"
              "count array astore aload userdict /FolioscopeStack 3 -1 roll put%c"
              "countdictstack array dictstack userdict /FolioscopeDicts 3 -1 roll put%c"
              "newpath%c/showpage {} def%c/setpagedevice {pop} def%c"
              "userdict /showpage {} put userdict /setpagedevice {pop} put%c"
              "%%%%EndProlog%c%%%%Page 1 1%c",
              e, e, a, b, c, d, e, e, e, e, e, e, e, e, e, e);
  return out.write(text, std::strlen(text));
}

bool write_trailer(EpsWriter& out, char e) {
  char text[512];
  text_format(text, sizeof text,
              "%%%%Trailer%ccleardictstack%cclear%c"
              "userdict /FolioscopeDicts get countdictstack dup 2 index length exch sub "
              "getinterval { begin } forall%c"
              "userdict /FolioscopeStack get aload pop%crestore%c%%%%EOF%c",
              e, e, e, e, e, e, e);
  return out.write(text, std::strlen(text));
}

// The line-end byte of the fixed lines: the end of the input's first line when that line
// fits in 1,019 bytes and ends in LF, else CR.
char fixed_line_end(const char* p, std::size_t n) {
  for (const char* end = p + std::min<std::size_t>(n, 1019); p < end; ++p)
    if (is_line_end(*p)) return *p;
  return '\r';
}

// The body: the input, in chunks, less its lines that begin with "%%" or "%!", written in
// spans between such lines.
class BodyCopy {
 public:
  explicit BodyCopy(EpsWriter& out) : out_(out) {}

  // False when a write failed.
  bool take(const char* p, const char* end) {
    if (p < end && held_) {
      held_ = false;
      if (*p == '%' || *p == '!')
        skipping_ = true;
      else if (!out_.write("%", 1))
        return false;
      after_line_end_ = false;
    }
    while (p < end) {
      if (skipping_) {
        while (p < end && !is_line_end(*p)) ++p;
        if (p == end) return true;
        ++p;
        skipping_ = false;
        after_line_end_ = true;
        continue;
      }
      const char* stop = end;
      for (const char* h = p; (h = static_cast<const char*>(std::memchr(h, '%', end - h))); ++h) {
        if (!(h == p ? after_line_end_ : is_line_end(h[-1]))) continue;
        if (h + 1 == end) {
          held_ = true;  // its next byte decides, in the next chunk or at the end
          stop = h;
          break;
        }
        if (h[1] == '%' || h[1] == '!') {
          skipping_ = true;
          stop = h;
          break;
        }
      }
      if (stop > p && !out_.write(p, std::size_t(stop - p))) return false;
      if (!skipping_) {
        after_line_end_ = is_line_end(end[-1]);
        return true;
      }
      p = stop;
    }
    return true;
  }

  bool finish() { return !held_ || out_.write("%", 1); }

 private:
  EpsWriter& out_;
  bool after_line_end_ = true;  // the next byte begins a line
  bool skipping_ = false;       // within a line that is left out
  bool held_ = false;           // a "%" that begins a line, not yet written
};

// The DSC page structure of a document, from its lines: where each "%%Page:" line and the
// "%%Trailer" line begin, outside embedded documents.
class DscPages {
 public:
  void take(const char* p, std::size_t n) {
    for (const char* end = p + n; p < end;) {
      if (at_start_) {
        at_start_ = false;
        line_ = offset_ + (p - (end - n));
        length_ = 0;
      }
      const char* stop = p;
      while (stop < end && !is_line_end(*stop)) ++stop;
      std::size_t keep = std::min<std::size_t>(std::size_t(stop - p), sizeof head_ - 1 - length_);
      std::memcpy(head_ + length_, p, keep);
      length_ += keep;
      p = stop;
      if (p < end) {
        ++p;
        at_start_ = true;
        end_line();
      }
    }
    offset_ += static_cast<off_t>(n);
  }
  void finish() {
    if (!at_start_) end_line();
  }

  // The first page's end and where the document's trailer begins (-1: none), when the
  // structure says that the document has several pages numbered 1, 2, ... in order.
  bool first_page(off_t* page_end, off_t* trailer) const {
    if (!conforming_ || pages_.size() < 2) return false;
    if (declared_ >= 0 && declared_ != long(pages_.size())) return false;
    if (trailer_ >= 0 && trailer_ < pages_.back()) return false;
    if (!ordered_) return false;
    *page_end = pages_[1];
    *trailer = trailer_;
    return true;
  }
  std::size_t pages() const { return pages_.size(); }

 private:
  bool is(const char* keyword) const {
    std::size_t n = std::strlen(keyword);
    return length_ >= n && std::memcmp(head_, keyword, n) == 0;
  }
  void end_line() {
    head_[length_] = '\0';
    if (line_ == 0) conforming_ = is("%!PS-Adobe-");
    if (is("%%BeginDocument")) {
      ++depth_;
    } else if (is("%%EndDocument")) {
      if (depth_ > 0) --depth_;
    } else if (depth_ > 0) {
    } else if (is("%%Page:")) {
      // "%%Page: label ordinal"; a label in parentheses may hold blanks.
      const char* ordinal = std::strrchr(head_, ' ');
      long number = ordinal ? std::strtol(ordinal, nullptr, 10) : 0;
      if (number != long(pages_.size()) + 1) ordered_ = false;
      pages_.push_back(line_);
    } else if (is("%%Trailer")) {
      trailer_ = line_;
    } else if (is("%%Pages:")) {
      char* end;
      long n = std::strtol(head_ + 8, &end, 10);
      if (end != head_ + 8) declared_ = n;
    }
  }

  off_t offset_ = 0;
  off_t line_ = 0;
  bool at_start_ = true;
  char head_[64];
  std::size_t length_ = 0;
  int depth_ = 0;
  bool conforming_ = false;
  bool ordered_ = true;
  long declared_ = -1;
  off_t trailer_ = -1;
  std::vector<off_t> pages_;
};

bool same_version(const struct stat& x, const struct stat& y) {
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino && x.st_size == y.st_size &&
         x.st_mtim.tv_sec == y.st_mtim.tv_sec && x.st_mtim.tv_nsec == y.st_mtim.tv_nsec;
}

// The input as Ghostscript measured it is gone: its EPS would hold another drawing, or one
// cut mid-token, under the measured box.
bool refuse_changed_input() {
  text_printf("%s changed while it was being converted. No EPS file was written.\n", in_file);
  note_job_failure(in_file, "the file changed while it was being converted");
  return false;
}

// Writes the EPS of in_file from reads, the file the tools read, which must still be the file
// that was measured (measured_as); false after its console line and note. A document whose
// DSC structure tells its pages apart gives the EPS of its first page; another with more
// pages is written whole.
bool write_eps(const char* reads, const struct stat& measured_as, bool more_pages) {
  std::string problem;
  File in(platform::fopen_regular_file(reads, "rb", &problem));
  if (!in && errno == EINVAL) return refuse_document(in_file, problem, in_file), false;
  if (!in) {
    int error = errno;
    text_printf("Could not read %s (%s). No EPS file was written.\n", in_file,
                std::strerror(error));
    note_failure(in_file, "the file could not be read", error);
    return false;
  }
  std::setvbuf(in.get(), nullptr, _IONBF, 0);  // reads go straight into chunk
  struct stat now;
  if (fstat(fileno(in.get()), &now) != 0 || !same_version(now, measured_as))
    return refuse_changed_input();
  off_t total = 0;
  off_t page_end = -1, trailer = -1;
  if (more_pages) {
    DscPages dsc;
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in.get())) > 0; total += off_t(n))
      dsc.take(chunk, n);
    dsc.finish();
    if (std::ferror(in.get()) || total != now.st_size) return refuse_changed_input();
    if (dsc.first_page(&page_end, &trailer))
      text_printf("%s has %zu pages; its EPS holds the first.\n", in_file, dsc.pages());
    else
      text_printf(
          "%s has more than one page, and its DSC comments do not tell them apart; its "
          "EPS holds all of them, drawn over each other.\n",
          in_file);
    std::rewind(in.get());
  }
  std::size_t n = std::fread(chunk, 1, sizeof chunk, in.get());
  char e = fixed_line_end(chunk, n);
  EpsWriter out;
  BodyCopy body(out);
  bool ok = out.create() && write_header(out, e);
  // The bytes from page_end to the trailer (or to the end) are left out.
  bool whole = page_end < 0;
  off_t at = 0;  // the offset of chunk's first byte
  while (ok && n > 0) {
    bool cut = page_end >= 0 && at + off_t(n) >= page_end;
    ok = body.take(chunk, chunk + (cut ? std::size_t(page_end - at) : n));
    at += off_t(n);
    if (cut) {
      page_end = -1;
      if (trailer < 0) break;
      ok = ok && fseeko(in.get(), trailer, SEEK_SET) == 0;
      at = trailer;
    }
    n = std::fread(chunk, 1, sizeof chunk, in.get());
  }
  ok = ok && body.finish() && write_trailer(out, e);
  if (ok && std::ferror(in.get())) {
    int error = errno;
    text_printf("Could not read all of %s (%s). No EPS file was written.\n", in_file,
                std::strerror(error));
    note_failure(in_file, "the file could not be read to its end", error);
    return false;
  }
  if (ok && ((whole && at != now.st_size) || fstat(fileno(in.get()), &now) != 0 ||
             !same_version(now, measured_as)))
    return refuse_changed_input();
  if (!ok || !out.finish()) {
    text_printf("Could not write %s (%s). No EPS file was written.\n", out_file,
                std::strerror(out.error()));
    note_failure(in_file, "the EPS file could not be written", out.error());
    return false;
  }
  return true;
}

}  // namespace

char* mfgets(char* buffer, int size, FILE* stream) {
  if (size < 2) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int ch = getc_unlocked(stream);
    if (ch == EOF) break;
    buffer[n++] = static_cast<char>(ch);
    if (ch == '\n' || ch == '\r') break;
  }
  buffer[n] = '\0';
  return n ? buffer : nullptr;
}

int measure_first_page(const char* input, const char* document, const char* announce,
                       bool* more_pages, const char* page) {
  if (tmpPath[0] == '\0') {
    text_printf("\nThere is no private temporary folder for tmp.bbox, so nothing was converted.\n");
    note_job_failure(document, "there is no private temporary folder");
    return -1;
  }
  if (!text_format(boxFile, sizeof boxFile, "%s/tmp.bbox", tmpPath)) {
    text_printf("\nThe path %s/tmp.bbox is too long (at most %zu bytes). Nothing was converted.\n",
                tmpPath, sizeof boxFile - 1);
    note_job_failure(document, "the path of the bounding-box file is too long");
    return -1;
  }
  // The script has no log of its own here: its messages go to the worksheet, shown after it.
  // Without a page from us, the script reads the header's itself.
  bool composed = page
                      ? compose_command(command_line, sizeof command_line,
                                        "gs.script ps2eps %d \"%s\" \"%s\" \"%s\" 2>\"%s\"", appPID,
                                        shell_quote(boxFile).c_str(), shell_quote(input).c_str(),
                                        shell_quote(page).c_str(), shell_quote(worksheet).c_str())
                      : compose_command(command_line, sizeof command_line,
                                        "gs.script ps2eps %d \"%s\" \"%s\" 2>\"%s\"", appPID,
                                        shell_quote(boxFile).c_str(), shell_quote(input).c_str(),
                                        shell_quote(worksheet).c_str());
  if (!composed) {
    refuse_long_command(document);
    return -1;
  }
  JobResult result = run_script_job(ScriptJob{.announce = announce,
                                              .document = document,
                                              .reads = input == document ? nullptr : input});
  Measured measured;
  bool have_box = result == JobResult::Completed && read_box_file(&measured);
  std::remove(boxFile);
  if (result == JobResult::Completed && !have_box) {
    text_printf("Unable to compute the bounding box.\n");
    note_job_failure(document, "unable to compute the bounding box");
  }
  if (!have_box) return 0;
  clip_to_page(measured);
  *more_pages = measured.more_pages;
  return 1;
}

int do_ps2eps(const char* path, const char* output) {
  if (path && !text_copy(in_file, path)) return refuse_long_path(path, sizeof in_file);
  if (output ? !text_copy(out_file, output) : !derive_output_name(out_file, in_file, ".eps"))
    return refuse_long_path(output ? output : in_file, sizeof out_file);
  if (std::strcmp(in_file, out_file) == 0) {
    text_printf(
        "\n%s is already named .eps, so its EPS file would replace it. "
        "Nothing was converted.\n",
        in_file);
    note_job_failure(in_file, "the name ends in .eps, so its EPS file would replace it");
    return -1;
  }
  DocumentInput document;
  std::string page;
  if (refuse_output(in_file, out_file, in_file) ||
      refuse_document_without_content(in_file, "PostScript", in_file) ||
      refuse_input(in_file, document, &page) || !may_write_output(out_file, in_file))
    return -1;
  char announce[1100];
  text_format(announce, sizeof announce, "Converting \"%s\" to \"%s\".\n", in_file, out_file);

  // The file as Ghostscript reads it; the copy must find the same one.
  struct stat measured_as;
  if (stat(document.reads(), &measured_as) != 0) {
    int error = errno;
    text_printf("\nThe file %s cannot be read (%s). Nothing was converted.\n", in_file,
                std::strerror(error));
    note_failure(in_file, "the file cannot be read", error);
    return -1;
  }
  bool more_pages = false;
  int measured = measure_first_page(document.reads(), in_file, announce, &more_pages, page.c_str());
  if (measured < 0) return -1;
  if (measured > 0) {
    if (doDebug) text_printf("Bounding Box: %d %d %d %d\n", a, b, c, d);
    if (write_eps(document.reads(), measured_as, more_pages)) {
      note_job_made(in_file, out_file);
      OSType creator, type;
      // A failure has said why; the EPS stands without the codes.
      if (get_full_info(in_file, &creator, &type) == 1) set_file_info(out_file, creator, type);
    }
  }
  restore();
  return 0;
}

int do_eps2eps() {
  DocumentInput document;
  if (refuse_document_without_content(in_file, "PostScript", in_file) || !document.take(in_file) ||
      refuse_output(in_file, out_file, in_file) || !may_write_output(out_file, in_file))
    return -1;
  if (!compose_command(command_line, sizeof command_line,
                       "gs.script eps2eps %d \"%s\" \"%s\" \"%s\"", appPID,
                       shell_quote(worksheet).c_str(), shell_quote(out_file).c_str(),
                       shell_quote(document.reads()).c_str())) {
    refuse_long_command(in_file);
    return -1;
  }
  char announce[1100];
  text_format(announce, sizeof announce, "Converting %s to %s\n", in_file, out_file);
  run_script_job(ScriptJob{.announce = announce,
                           .document = in_file,
                           .reads = document.reads(),
                           .makes = out_file,
                           .password = document.needs_password()});
  return 0;
}
