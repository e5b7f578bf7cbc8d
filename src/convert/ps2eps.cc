#include "convert/ps2eps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "console/console_output.h"
#include "convert/conversion_support.h"
#include "convert/file_info.h"
#include "base/fixed_text.h"
#include "jobs/job_report.h"
#include "jobs/job_runner.h"
#include "base/state.h"
#include "console/tool_commands.h"
#include "platform/document_file.h"
#include "platform/durable_file.h"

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

// Refuses inputs that cannot be made into an EPS here: unreadable, or a PDF file, which
// Ghostscript would measure and whose bytes would then stand as the EPS's PostScript.
bool refuse_input(const char* input) {
  std::string problem;
  File in(platform::fopen_regular_file(input, "rb", &problem));
  if (!in && errno == EINVAL) return refuse_document(input, problem, input), true;
  char head[5] = {};
  std::size_t n = in ? std::fread(head, 1, sizeof head, in.get()) : 0;
  if (!in || std::ferror(in.get())) {
    int error = errno;
    text_printf("\nThe file %s cannot be read (%s). Nothing was converted.\n", input,
                std::strerror(error));
    note_failure(input, "the file cannot be read", error);
    return true;
  }
  if (n == sizeof head && std::memcmp(head, "%PDF-", 5) == 0) {
    text_printf("\n%s is a PDF file, not PostScript. Nothing was converted.\n", input);
    note_job_failure(input, "it is a PDF file, not PostScript");
    return true;
  }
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

// The box of the first "%%BoundingBox" line of the box file, into a, b, c, d only when all
// four numbers are there.
bool read_box_file() {
  std::string problem;
  File f(platform::fopen_regular_file(boxFile, "rb", &problem));
  if (!f) return false;
  char line[256];
  while (mfgets(line, 255, f.get())) {
    if (std::strncmp(line, "%%BoundingBox", 13) != 0) continue;
    const char* p = line + std::strcspn(line, " \t\r\n");
    int32_t box[4];
    for (int32_t& v : box)
      if (!parse_int32(p, &v)) return false;
    a = box[0], b = box[1], c = box[2], d = box[3];
    return true;
  }
  return false;
}

// The EPS under a temporary name in out_file's folder, renamed over it once complete and on
// disk.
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

  // Flushes to disk and renames into place; the temporary file goes on any failure.
  bool finish() {
    std::FILE* f = file_.release();
    bool ok = std::fflush(f) == 0 && !std::ferror(f) && fsync(fileno(f)) == 0;
    int error = errno;
    if (std::fclose(f) != 0 && ok) {
      ok = false;
      error = errno;
    }
    if (!ok) {
      unlink(temp_);
      return fail(error);
    }
    return platform::rename_into_place(temp_, out_file) || fail(errno);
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
bool write_header(EpsWriter& out, char e) {
  char text[256];
  text_format(text, sizeof text,
              "%%!PS-Adobe-2.0 EPSF-2.0%c%%%%Pages: 1%c%%%%BoundingBox: %d %d %d %d%csave%c"
              "countdictstack%cmark%cnewpath%c/showpage {} def%c/setpagedevice {pop} def%c"
              "%%%%EndProlog%c%%%%Page 1 1%c",
              e, e, a, b, c, d, e, e, e, e, e, e, e, e, e);
  return out.write(text, std::strlen(text));
}

bool write_trailer(EpsWriter& out, char e) {
  char text[128];
  text_format(text, sizeof text,
              "%%%%Trailer%ccleartomark%ccountdictstack exch sub { end } repeat%crestore%c"
              "%%%%EOF%c",
              e, e, e, e, e);
  return out.write(text, std::strlen(text));
}

bool is_line_end(char ch) { return ch == '\n' || ch == '\r'; }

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

// Writes the EPS of in_file; false after its console line and note.
bool write_eps() {
  std::string problem;
  File in(platform::fopen_regular_file(in_file, "rb", &problem));
  if (!in && errno == EINVAL) return refuse_document(in_file, problem, in_file), false;
  if (!in) {
    int error = errno;
    text_printf("Could not read %s (%s). No EPS file was written.\n", in_file,
                std::strerror(error));
    note_failure(in_file, "the file could not be read", error);
    return false;
  }
  std::setvbuf(in.get(), nullptr, _IONBF, 0);  // reads go straight into chunk
  std::size_t n = std::fread(chunk, 1, sizeof chunk, in.get());

  char e = fixed_line_end(chunk, n);
  EpsWriter out;
  BodyCopy body(out);
  bool ok = out.create() && write_header(out, e);
  while (ok && n > 0) {
    ok = body.take(chunk, chunk + n);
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

int do_ps2eps(const char* path) {
  if (path && !text_copy(in_file, path)) return refuse_long_path(path, sizeof in_file);
  if (!derive_output_name(out_file, in_file, ".eps"))
    return refuse_long_path(in_file, sizeof out_file);
  if (std::strcmp(in_file, out_file) == 0) {
    text_printf("\n%s is already named .eps, so its EPS file would replace it. "
                "Nothing was converted.\n",
                in_file);
    note_job_failure(in_file, "the name ends in .eps, so its EPS file would replace it");
    return -1;
  }
  if (refuse_output(in_file, out_file, in_file) || refuse_input(in_file)) return -1;
  if (tmpPath[0] == '\0') {
    text_printf("\nThere is no private temporary folder for tmp.bbox, so nothing was converted.\n");
    note_job_failure(in_file, "there is no private temporary folder");
    return -1;
  }
  if (!text_format(boxFile, sizeof boxFile, "%s/tmp.bbox", tmpPath)) {
    text_printf("\nThe path %s/tmp.bbox is too long (at most %zu bytes). Nothing was converted.\n",
                tmpPath, sizeof boxFile - 1);
    note_job_failure(in_file, "the path of the bounding-box file is too long");
    return -1;
  }
  // The script has no log of its own here: its messages go to the worksheet, shown after it.
  if (!compose_command(command_line, sizeof command_line,
                       "gs.script ps2eps %d \"%s\" \"%s\" 2>\"%s\"", appPID,
                       shell_quote(boxFile).c_str(), shell_quote(in_file).c_str(),
                       shell_quote(worksheet).c_str())) {
    refuse_long_command(in_file);
    return -1;
  }
  char announce[1100];
  text_format(announce, sizeof announce, "Converting \"%s\" to \"%s\".\n", in_file, out_file);

  JobResult result = run_script_job(ScriptJob{.announce = announce, .document = in_file});
  bool have_box = result == JobResult::Completed && read_box_file();
  std::remove(boxFile);
  if (result == JobResult::Completed && !have_box) {
    text_printf("Unable to compute the bounding box.\n");
    note_job_failure(in_file, "unable to compute the bounding box");
  }
  if (have_box) {
    if (doDebug) text_printf("Bounding Box: %d %d %d %d\n", a, b, c, d);
    if (write_eps()) {
      OSType creator, type;
      // A failure has said why; the EPS stands without the codes.
      if (get_full_info(in_file, &creator, &type) == 1) set_file_info(out_file, creator, type);
    }
  }
  restore();
  return 0;
}

int do_eps2eps() {
  if (refuse_output(in_file, out_file, in_file)) return -1;
  if (!compose_command(command_line, sizeof command_line,
                       "gs.script eps2eps %d \"%s\" \"%s\" \"%s\"", appPID,
                       shell_quote(worksheet).c_str(), shell_quote(out_file).c_str(),
                       shell_quote(in_file).c_str())) {
    refuse_long_command(in_file);
    return -1;
  }
  char announce[1100];
  text_format(announce, sizeof announce, "Converting %s to %s\n", in_file, out_file);
  run_script_job(ScriptJob{.announce = announce, .document = in_file});
  return 0;
}
