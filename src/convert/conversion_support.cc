/*
 * Settles, before a tool touches a file, whether a conversion may go ahead and under which name
 * its result is written. An output goes through refuse_output first and may_write_output second,
 * and the latter can put a new name into the caller's buffer. Refusals leave a note for the job
 * report, and the return value tells the caller to stop. The overwrite rule and the page range are
 * file-level variables that scoped objects set and put back, with no lock around them.
 */
#include "convert/conversion_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/fixed_text.h"
#include "console/console_output.h"
#include "convert/prepare_eps.h"
#include "jobs/job_report.h"
#include "platform/document_file.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"

namespace {
ExistingOutput existing_output_rule = ExistingOutput::replace;
PageRange page_range;
ReplaceQuestion replace_question;
bool question_open;

// Compares device and inode, so a link or another spelling of the path still counts as the same
// file. If either path cannot be looked up the answer is false, as for an output that does not
// exist yet.
bool same_file(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// True (after "DOCUMENT: cannot write in FOLDER: REASON. Nothing was converted." and the note
// under document) when output's folder is there but takes no new file; REASON is the
// system's, with a small first letter, as gs.script gives it. A folder that is not there is
// left to the callers, who name it their own way.
bool refuse_unwritable_folder(const char* output, const char* document) {
  // "out.pdf" gives ".", "/out.pdf" gives "/" and "/a/b/out.pdf" gives "/a/b". Without the middle
  // case a file in the root would yield an empty folder name.
  const char* slash = std::strrchr(output, '/');
  std::string folder = !slash ? "." : slash == output ? "/" : std::string(output, slash);
  // Creating an entry takes both write and search permission on the folder. AT_EACCESS tests the
  // effective user, under whom files are created, instead of the real one.
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 || errno == ENOENT ||
      errno == ENOTDIR)
    return false;
  std::string reason = std::strerror(errno);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  std::string why = "cannot write in " + folder + ": " + reason;
  text_printf("\n%s: %s. Nothing was converted.\n", document, why.c_str());
  note_job_failure(document, why.c_str());
  return true;
}

// Anything at all, a dangling link too: its name is taken.
bool name_taken(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0;
}
}  // namespace

std::string first_free_name(const char* path) {
  std::string_view p(path);
  std::size_t name = p.rfind('/') + 1;  // 0 without a slash
  std::size_t dot = p.rfind('.');
  // Both positions count from the start of the path, so a dot at or before the name's first
  // character is no extension: "/a.b/file" becomes "/a.b/file-1" and "/a/.profile" becomes
  // "/a/.profile-1". Just the last extension is split off: "/a/x.tar.gz" becomes "/a/x.tar-1.gz".
  if (dot == std::string_view::npos || dot <= name) dot = p.size();
  std::string stem(p.substr(0, dot));
  std::string extension(p.substr(dot));
  for (unsigned long n = 1;; ++n) {
    std::string candidate = stem;
    candidate.append("-").append(std::to_string(n)).append(extension);
    if (!name_taken(candidate.c_str())) return candidate;
  }
}

bool asks_before_replacing() {
  PrefValue stored{get_string(ASK_REPLACE)};
  return pref_on_unless_zero(stored.value ? stored.value : ASK_REPLACE.absent);
}

// The initializer saves the rule in force before the body replaces it, so rules nest. They must
// end in the reverse order of their making, as local variables do, or an outdated rule would be
// put back.
ExistingOutputRule::ExistingOutputRule(ExistingOutput rule) : outer_(existing_output_rule) {
  existing_output_rule = rule;
}

ExistingOutputRule::~ExistingOutputRule() { existing_output_rule = outer_; }

PageRangeRule::PageRangeRule(PageRange range) : outer_(page_range) { page_range = range; }

PageRangeRule::~PageRangeRule() { page_range = outer_; }

std::string ghostscript_page_options() {
  // A first page of 0 makes last irrelevant. The leading space lets the text follow a command
  // directly: pages 3 to 5 give " -dFirstPage=3 -dLastPage=5".
  if (!page_range.first) return "";
  return " -dFirstPage=" + std::to_string(page_range.first) +
         " -dLastPage=" + std::to_string(page_range.last);
}

std::string pdftops_page_options() {
  if (!page_range.first) return "";
  return " -f " + std::to_string(page_range.first) + " -l " + std::to_string(page_range.last);
}

void set_replace_question(ReplaceQuestion question) { replace_question = question; }

bool replace_question_open() { return question_open; }

bool may_write_output(char* output, std::size_t size, const char* document) {
  if (!name_taken(output) || existing_output_rule == ExistingOutput::replace) return true;
  if (existing_output_rule == ExistingOutput::keep) {
    text_printf("\n%s exists; it was kept (no-clobber). Nothing was converted.\n", output);
    note_job_failure(document, (std::string(output) + " exists; it was kept (no-clobber)").c_str());
    return false;
  }
  // Under the rule ask, a missing question, a switched-off setting or the job's own earlier output
  // each lead to replacing without asking.
  if (!replace_question || !asks_before_replacing() || job_made_file(document, output)) return true;
  std::string free_name = first_free_name(output);
  // The flag is up for the length of the call alone, so code that runs while the user decides can
  // see the waiting question through replace_question_open.
  question_open = true;
  ReplaceAnswer answer = replace_question(output, free_name.c_str());
  question_open = false;
  switch (answer) {
    case ReplaceAnswer::replace: return true;
    case ReplaceAnswer::keep_both:
      // The caller's buffer takes the new name here, so a caller must build its command from
      // output after this call, not before.
      if (text_copy(output, size, free_name)) return true;
      refuse_long_path(free_name.c_str(), size);
      return false;
    case ReplaceAnswer::cancel: break;
  }
  text_printf("\n%s exists; it was kept, and the conversion was cancelled.\n", output);
  note_job_cancelled(document);
  return false;
}

// One byte of the buffer belongs to the closing NUL, so a 1024-byte buffer is reported as taking
// at most 1023 bytes.
int refuse_long_path(const char* path, std::size_t size) {
  text_printf("\nThe path %s is too long (at most %zu bytes). Nothing was converted.\n", path,
              size - 1);
  note_job_failure(path, "the path is too long");
  return -1;
}

// The kind of the output is tested first, then its identity with the input, and the folder last.
// An output that does not exist yet passes the first two and is judged by its folder.
bool refuse_output(const char* input, const char* output, const char* document) {
  std::string kind = platform::not_regular_file(output);
  if (!kind.empty()) {
    text_printf("\n%s: the output %s %s. Nothing was converted.\n", document, output, kind.c_str());
    note_job_failure(document, ("the output " + std::string(output) + " " + kind).c_str());
    return true;
  }
  if (!same_file(input, output)) return refuse_unwritable_folder(output, document);
  text_printf("\n%s: the output %s is the input itself. Nothing was converted.\n", document,
              output);
  note_job_failure(document, "the output is the input itself");
  return true;
}

bool read_options(char* options, std::size_t size, const char* key, const char* options_name,
                  const char* document) {
  // Emptied first so that an absent key, which counts as success, leaves no old text behind in the
  // caller's buffer.
  options[0] = '\0';
  PrefValue stored{get_string(key)};
  if (!stored.value || text_copy(options, size, stored.value)) return true;
  text_printf(
      "\nThe %s options are too long (%zu characters, at most %zu). Nothing was converted.\n",
      options_name, std::strlen(stored.value), size - 1);
  char reason[128];
  text_format(reason, sizeof reason, "the %s options are too long", options_name);
  note_job_failure(document, reason);
  return false;
}

bool refuse_long_command(const char* document) {
  note_job_failure(document, "the command is too long to run");
  return false;
}

bool is_eps_name(const char* path) {
  return has_extension(path, ".eps") || has_extension(path, ".epsf");
}

std::FILE* open_document(const char* path, const char* mode, const char* document) {
  std::string problem;
  std::FILE* file = platform::fopen_regular_file(path, mode, &problem);
  if (file) return file;
  // errno still belongs to the failed open here; a call placed in between could change it and send
  // an absent file down the other branch.
  if (errno == ENOENT) {
    text_printf("%s: File not found!\n", path);
    note_job_failure(document, "the file was not found");
    return nullptr;
  }
  refuse_document(path, problem, document);
  return nullptr;
}

void refuse_document(const char* path, const std::string& problem, const char* document) {
  text_printf("\n%s %s. Nothing was converted.\n", path, problem.c_str());
  note_job_failure(document, ("the file " + problem).c_str());
}

namespace {

// unique_ptr skips its deleter for a null pointer, so fclose is not reached when the open failed.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using DocumentFile = std::unique_ptr<std::FILE, FileCloser>;

// How far a file of comments is read before it counts as a document: a longer header is
// left to the tools.
constexpr std::size_t kCommentScanLimit = std::size_t(1) << 20;

// True when in, whose first bytes are head, holds comment lines and blank ones alone, to its
// end within kCommentScanLimit bytes.
bool nothing_but_comments(std::FILE* in, const unsigned char* head, std::size_t n) {
  // Kept outside the lambda so that a comment cut by the end of one block goes on in the next. A
  // CR or an LF ends it, and the LF of a CR LF pair then passes as a blank.
  bool in_comment = false;
  auto only_comments = [&in_comment](const unsigned char* p, std::size_t size) {
    for (const unsigned char* end = p + size; p < end; ++p) {
      if (in_comment)
        in_comment = *p != '\n' && *p != '\r';
      else if (*p == '%')
        in_comment = true;
      else if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != '\f')
        return false;
    }
    return true;
  };
  if (!only_comments(head, n)) return false;
  std::vector<unsigned char> block(std::size_t(1) << 16);
  // The limit is tested between blocks, so the last one may run past it: a full head of 1024 bytes
  // and sixteen full blocks of 65536 make 1049600 bytes, against a limit of 1048576. Reaching it
  // without a verdict counts as a document.
  for (std::size_t scanned = n; scanned < kCommentScanLimit;) {
    std::size_t got = std::fread(block.data(), 1, block.size(), in);
    if (got == 0) return !std::ferror(in);
    if (!only_comments(block.data(), got)) return false;
    scanned += got;
  }
  return false;
}

}  // namespace

bool refuse_document_without_content(const char* path, const char* what, const char* document) {
  std::string problem;
  DocumentFile in(platform::fopen_regular_file(path, "rb", &problem));
  if (!in) {
    // A FIFO or a device would hold the tools for ever; why another file cannot be opened is
    // for what follows to say.
    if (errno != EINVAL) return false;
    refuse_document(path, problem, document);
    return true;
  }
  unsigned char head[1024];
  std::size_t n = std::fread(head, 1, sizeof head, in.get());
  // A file that cannot be read is the tools' to report.
  if (std::ferror(in.get())) return false;
  std::string fault;
  // The empty case must come first, because all_of is true for an empty range and would report
  // zero bytes. The comment scan comes last since it reads on in the file from where head ended.
  if (n == 0)
    fault = "is empty";
  else if (std::all_of(head, head + n, [](unsigned char c) { return c == 0; }))
    fault = std::string("holds no ") + what + ": it begins with zero bytes";
  else if (n >= 2 && head[0] == '%' && head[1] == '!' && nothing_but_comments(in.get(), head, n))
    fault = std::string("holds no ") + what + ": it has nothing but comments";
  else
    return false;
  text_printf("\n%s %s. Nothing was converted.\n", path, fault.c_str());
  note_job_failure(document, ("it " + fault).c_str());
  return true;
}

namespace {

const char* kind_name(unsigned kind) {
  switch (kind) {
    case kPdfDocument: return "a PDF file";
    case kEpsDocument: return "an EPS file";
    case kPostScriptDocument: return "a PostScript file";
    default: return "a PostScript file without a bounding box";
  }
}

}  // namespace

bool refuse_kind(const char* path, unsigned refused, const char* request) {
  DocumentFile in(open_document(path, "rb", path));
  if (!in) return true;
  in.reset();
  DocumentContent content = document_content(path);
  unsigned kind = content.kind;
  // The box is looked for only when the caller refuses boxless files, which spares other requests
  // the scan. The kind is then replaced, not added to, so a mask with kPostScriptDocument alone
  // still matches plain PostScript.
  if (kind == kPostScriptDocument && (refused & kBoxlessPostScript) &&
      content.compression == platform::Compression::none && !scanfile(path))
    kind = kBoxlessPostScript;
  // Kinds are bits, so a kind of 0 matches no mask and is let through.
  if (!(kind & refused)) return false;
  text_printf("\n%s is %s; %s. Nothing was converted.\n", path, kind_name(kind), request);
  char reason[256];
  text_format(reason, sizeof reason, "it is %s; %s", kind_name(kind), request);
  note_job_failure(path, reason);
  return true;
}
