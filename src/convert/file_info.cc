#include "convert/file_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "console/console_output.h"
#include "convert/conversion_support.h"
#include "jobs/job_report.h"
#include "platform/apple_double.h"
#include "platform/document_file.h"
#include "platform/durable_file.h"
#include "platform/file_kind.h"

namespace {

// Enough for every kind we tell apart, and for the file-type database to name the others.
constexpr std::size_t kHeadSize = 4096;
constexpr unsigned char kDosEpsMagic[4] = {0xC5, 0xD0, 0xD3, 0xC6};
// The Universal Exit Language command with which a PJL job header begins.
constexpr std::string_view kPjlStart = "\x1b%-12345X";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The kind the first bytes show, or 0 for anything else.
unsigned header_kind(std::string_view text) {
  if (text.find("%PDF-") != std::string_view::npos) return kPdfDocument;
  if (text.size() >= 4 && std::memcmp(text.data(), kDosEpsMagic, 4) == 0) return kEpsDocument;
  // What Ghostscript passes over before the document: blanks, a ^D some drivers send first,
  // a byte-order mark, a PJL header (up to the line where PostScript begins).
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t\r\n\f\x04")));
  if (text.starts_with(kPjlStart)) {
    std::size_t start = text.find("\n%!");
    text.remove_prefix(start == std::string_view::npos ? text.size() : start + 1);
  }
  if (!text.starts_with("%!")) return 0;
  std::string_view first = text.substr(0, text.find_first_of("\r\n"));
  return first.starts_with("%!PS-Adobe-") && first.find(" EPSF") != std::string_view::npos
             ? kEpsDocument
             : kPostScriptDocument;
}

// Ghostscript runs a program without a "%!" line too: text that begins with a comment or
// uses an operator that no prose does is taken for one.
bool looks_like_postscript_program(std::string_view head) {
  std::size_t start = head.find_first_not_of(" \t\r\n\f");
  if (start != std::string_view::npos && head[start] == '%') return true;
  constexpr std::string_view kDelimiters = " \t\r\n\f\0()<>[]{}/%";
  for (std::string_view op :
       {"showpage",    "copypage",     "moveto",       "rmoveto",   "lineto",     "rlineto",
        "curveto",     "rcurveto",     "closepath",    "newpath",   "eofill",     "rectfill",
        "rectstroke",  "setfont",      "findfont",     "scalefont", "selectfont", "setgray",
        "setrgbcolor", "setcmykcolor", "setlinewidth", "gsave",     "grestore"})
    for (std::size_t at = head.find(op); at != std::string_view::npos; at = head.find(op, at + 1))
      if ((at == 0 || kDelimiters.find(head[at - 1]) != std::string_view::npos) &&
          (at + op.size() == head.size() ||
           kDelimiters.find(head[at + op.size()]) != std::string_view::npos))
        return true;
  return false;
}

// The database's description as the noun phrase of "PATH is ...": "JPEG image data" gives "a
// JPEG image", "ASCII text" stays as it is.
std::string foreign_kind(std::string_view head) {
  if (head.empty() || head.find_first_not_of('\0') == std::string_view::npos ||
      looks_like_postscript_program(head))
    return "";
  std::string what = platform::describe_content(
      {reinterpret_cast<const unsigned char*>(head.data()), head.size()});
  if (what.empty()) return "";
  if (what == "data") return "data of no kind the file-type database knows";
  auto ends_with_word = [&what](std::string_view word) {
    return what.size() >= word.size() &&
           strncasecmp(what.c_str() + what.size() - word.size(), word.data(), word.size()) == 0;
  };
  // "image data" is an image; "gzip compressed data" stays data.
  for (std::string_view thing : {" image data", " archive data", " font data"})
    if (ends_with_word(thing)) what.resize(what.size() - 5);
  if (ends_with_word("text") || ends_with_word("data")) return what;
  // An initialism is read letter by letter: "an MS-DOS executable", "a JPEG image".
  std::string_view word(what.data(), std::min(what.size(), what.find_first_of(" -(")));
  bool initialism = word.size() > 1 && std::all_of(word.begin(), word.end(), [](char c) {
                      return std::isupper(static_cast<unsigned char>(c)) ||
                             std::isdigit(static_cast<unsigned char>(c));
                    });
  char first = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
  bool vowel = std::strchr(initialism ? "aefhilmnorsx" : "aeiou", first) != nullptr;
  return (vowel ? "an " : "a ") + what;
}

// Up to kHeadSize bytes of what fd holds from its start, compressed with compression.
std::string decompressed_head(int fd, platform::Compression compression, std::string* damaged) {
  std::string head;
  if (lseek(fd, 0, SEEK_SET) != 0) return head;
  platform::Decompression result =
      platform::decompress(fd, compression, kHeadSize, [&head](std::span<const unsigned char> p) {
        head.append(reinterpret_cast<const char*>(p.data()), p.size());
        return head.size() < kHeadSize;
      });
  if (result.outcome == platform::Decompression::damaged ||
      result.outcome == platform::Decompression::unreadable)
    *damaged = result.problem;
  return head;
}

// Where a PDF's trailer is looked for (pdf_names_encryption).
constexpr std::size_t kTrailerWindow = std::size_t(1) << 16;

// Up to size bytes of fd from offset.
std::string bytes_at(int fd, off_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t n = 0;
  while (n < size) {
    ssize_t got = pread(fd, bytes.data() + n, size - n, offset + static_cast<off_t>(n));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    n += static_cast<std::size_t>(got);
  }
  bytes.resize(n);
  return bytes;
}

// The name /Encrypt as a whole name: what follows it is a blank or a delimiter.
bool names_encrypt(std::string_view text) {
  constexpr std::string_view kName = "/Encrypt";
  constexpr std::string_view kNameEnds("\0\t\n\f\r ()<>[]{}/%", 16);
  for (std::size_t at = text.find(kName); at != std::string_view::npos;
       at = text.find(kName, at + 1)) {
    std::size_t end = at + kName.size();
    if (end == text.size() || kNameEnds.find(text[end]) != std::string_view::npos) return true;
  }
  return false;
}

// The offset after the last "startxref" of tail, or -1.
off_t last_startxref(std::string_view tail) {
  std::size_t at = tail.rfind("startxref");
  if (at == std::string_view::npos) return -1;
  std::size_t digits = tail.find_first_not_of(" \t\r\n\f", at + 9);
  if (digits == std::string_view::npos || !std::isdigit(static_cast<unsigned char>(tail[digits])))
    return -1;
  off_t offset = 0;
  for (; digits < tail.size() && std::isdigit(static_cast<unsigned char>(tail[digits])); ++digits) {
    if (offset > (std::numeric_limits<off_t>::max() - 9) / 10) return -1;
    offset = offset * 10 + (tail[digits] - '0');
  }
  return offset;
}

using platform::Companion;

// Needs four bytes from at onwards: 54 45 58 54 (hex) give 0x54455854, 'TEXT'. Each byte is
// widened before its shift, so that a first byte of 0x80 or more does not run into the sign bit of
// an int.
OSType code_at(std::span<const uint8_t> info, std::size_t at) {
  return OSType{info[at]} << 24 | OSType{info[at + 1]} << 16 | OSType{info[at + 2]} << 8 |
         OSType{info[at + 3]};
}

void put_code(uint8_t* p, OSType code) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(code >> (24 - 8 * i));
}

// The companion of a file (not a folder) and its Finder information, an empty span when it
// has none. A companion whose entry is too short to hold it is refused like a damaged one.
Companion read_finder_info(const std::string& file, std::span<const uint8_t>* info) {
  // A span owns no bytes, so the callers keep the returned companion for as long as they use info.
  Companion companion = platform::read_companion(file);
  *info = {};
  if (companion.status != Companion::kRead) return companion;
  std::optional<std::span<const uint8_t>> entry =
      companion.file.entry(platform::kAppleDoubleFinderInfo);
  if (!entry) return companion;
  if (entry->size() < platform::kFinderInfoSize) {
    companion.status = Companion::kRefused;
    companion.problem = "the AppleDouble file " + companion.path + " holds Finder information of " +
                        std::to_string(entry->size()) + " bytes, fewer than " +
                        std::to_string(platform::kFinderInfoSize);
    return companion;
  }
  *info = *entry;
  return companion;
}

}  // namespace

DocumentContent document_content(const char* path) {
  DocumentContent content;
  std::string problem;
  platform::FileDescriptor fd(platform::open_regular_file(path, O_RDONLY, 0, &problem));
  if (!fd.valid()) return content;
  std::string head(kHeadSize, '\0');
  std::size_t n = 0;
  while (n < head.size()) {
    ssize_t got = read(fd.get(), head.data() + n, head.size() - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return content;
    if (got == 0) break;
    n += static_cast<std::size_t>(got);
  }
  head.resize(n);
  content.read = true;
  content.compression =
      platform::compression_of({reinterpret_cast<const unsigned char*>(head.data()), head.size()});
  if (content.compression != platform::Compression::none) {
    head = decompressed_head(fd.get(), content.compression, &content.damaged);
    if (!content.damaged.empty()) return content;
  }
  content.kind = header_kind(head);
  if (!content.kind) content.foreign = foreign_kind(head);
  return content;
}

bool refuse_content(const char* path, const DocumentContent& content, const char* document,
                    const char* nothing) {
  std::string why;
  if (!content.damaged.empty())
    why = "is damaged: " + content.damaged;
  else if (!content.foreign.empty())
    why = std::string(content.compression == platform::Compression::none ? "is " : "holds ") +
          content.foreign + ", not PostScript, EPS or PDF";
  else
    return false;
  text_printf("\n%s %s. %s\n", path, why.c_str(), nothing);
  note_job_failure(document, ("it " + why).c_str());
  return true;
}

bool pdf_names_encryption(const char* path) {
  std::string problem;
  platform::FileDescriptor fd(platform::open_regular_file(path, O_RDONLY, 0, &problem));
  struct stat st;
  if (!fd.valid() || fstat(fd.get(), &st) != 0) return false;
  off_t tail_start = std::max<off_t>(0, st.st_size - static_cast<off_t>(kTrailerWindow));
  std::string tail = bytes_at(fd.get(), tail_start, kTrailerWindow);
  if (names_encrypt(tail)) return true;
  off_t xref = last_startxref(tail);
  return xref >= 0 && xref < tail_start && names_encrypt(bytes_at(fd.get(), xref, kTrailerWindow));
}

bool reads_as_eps(const char* path) {
  DocumentContent content = document_content(path);
  if (!content.read) return is_eps_name(path);
  return content.kind == kEpsDocument || (content.kind == kPostScriptDocument && is_eps_name(path));
}

int FSPathMakeFSSpec(const char* path, FileSpec* spec, bool* is_directory) {
  if (!path || !*path) return kFileInfoNotFound;
  // Given a null buffer, realpath allocates its result, which the unique_ptr frees on every
  // return.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path, nullptr), &std::free);
  struct stat st;
  if (!real || stat(real.get(), &st) != 0) return kFileInfoNotFound;
  if (spec) spec->path = real.get();
  if (is_directory) *is_directory = S_ISDIR(st.st_mode);
  return 0;
}

int get_full_info(const char* path, OSType* creator, OSType* type) {
  FileSpec spec;
  bool folder = false;
  if (FSPathMakeFSSpec(path, &spec, &folder) != 0 || folder) return 0;
  std::span<const uint8_t> info;
  Companion companion = read_finder_info(spec.path, &info);
  if (companion.status == Companion::kRefused) {
    text_printf("The type and creator of %s are not read: %s.\n", spec.path.c_str(),
                companion.problem.c_str());
    return 0;
  }
  // Creator and type are written only when 1 is returned; on every other path the caller's values
  // stay as they were.
  if (info.empty()) return 0;
  *type = code_at(info, 0);
  *creator = code_at(info, 4);
  return 1;
}

int set_file_info(const char* path, OSType creator, OSType type) {
  FileSpec spec;
  bool folder = false;
  if (FSPathMakeFSSpec(path, &spec, &folder) != 0) return kFileInfoNotFound;
  if (folder) return kFileInfoNotAFile;
  auto refuse = [&spec](const std::string& problem) {
    text_printf("The type and creator of %s are not set: %s; nothing is changed.\n",
                spec.path.c_str(), problem.c_str());
    return kFileInfoIOError;
  };

  std::span<const uint8_t> info;
  Companion companion = read_finder_info(spec.path, &info);
  if (companion.status == Companion::kRefused) return refuse(companion.problem);
  // Working on a copy keeps the bytes after the first eight, and leaves info as the old state for
  // the comparison below.
  std::vector<uint8_t> changed(info.begin(), info.end());
  if (changed.empty()) {
    // A new entry: zero but for the codes. Nothing to record when they are zero too.
    if (creator == 0 && type == 0) return 0;
    changed.assign(platform::kFinderInfoSize, 0);
  }
  put_code(changed.data(), type);
  put_code(changed.data() + 4, creator);
  // Codes that are already set cause no write. For a new entry info is empty, so the lengths
  // differ and the write goes ahead.
  if (std::equal(changed.begin(), changed.end(), info.begin(), info.end())) return 0;

  std::string problem;
  if (!platform::write_companion_entry(companion, platform::kAppleDoubleFinderInfo, changed,
                                       &problem))
    return refuse(problem);
  return 0;
}
