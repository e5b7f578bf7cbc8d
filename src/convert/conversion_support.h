// What every conversion does the same way before it runs a job: refusing a path or a
// command that does not fit, or an output that is the input itself or lies in a folder it
// cannot write (each with a console line and a note in the job report), deciding about an
// output that exists already, and reading a preference it owns.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "convert/file_info.h"

// A value from get_string, freed when it goes; value is null when the key is absent.
struct PrefValue {
  char* value;
  ~PrefValue() { std::free(value); }
};

// "The path %s is too long (at most N bytes). Nothing was converted." Returns -1.
int refuse_long_path(const char* path, std::size_t size);

// True (after the console line and the note under document) when output cannot take the
// result: it is the very file input is (the tools create their output before they read, so
// it would be destroyed), it exists and is not a regular file (a FIFO, a device, a folder),
// or its folder takes no new file ("cannot write in FOLDER: permission denied", in the
// system's words).
bool refuse_output(const char* input, const char* output, const char* document);

// --- An output that exists already ----------------------------------------------------
//
// Scripting requests and folioscope --batch replace a file at a conversion's output, as
// ps2pdf and epstopdf do and as scripts expect, or keep it when the request says no-clobber.
// The desktop's menu commands ask first, unless the user turned the question off
// (ASK_REPLACE) or the file is exactly the one that the same conversion made there last in
// this session (jobs/job_report.h, job_made_file).
enum class ExistingOutput {
  replace,
  keep,  // no-clobber: the conversion does not run
  ask,
};

// The rule for the conversions that run while it lives; outside every one, replace.
class ExistingOutputRule {
 public:
  explicit ExistingOutputRule(ExistingOutput rule);
  ~ExistingOutputRule();
  ExistingOutputRule(const ExistingOutputRule&) = delete;
  ExistingOutputRule& operator=(const ExistingOutputRule&) = delete;

 private:
  ExistingOutput outer_;
};

// --- The pages a conversion makes ------------------------------------------------------
//
// Every page, unless a caller (folioscope --batch --pages) set a range for the conversions
// that run while its rule lives. The tools that can choose take it: Ghostscript as FirstPage
// and LastPage, pdftops as -f and -l.
struct PageRange {
  int first = 0;  // 0: every page
  int last = 0;
};

class PageRangeRule {
 public:
  explicit PageRangeRule(PageRange range);
  ~PageRangeRule();
  PageRangeRule(const PageRangeRule&) = delete;
  PageRangeRule& operator=(const PageRangeRule&) = delete;

 private:
  PageRange outer_;
};

// " -dFirstPage=F -dLastPage=L" and " -f F -l L", or "" for every page.
std::string ghostscript_page_options();
std::string pdftops_page_options();

// NAME-1.EXT, NAME-2.EXT, ...: the first name beside path that nothing has taken. EXT begins
// at the last "." of the file's own name, not at one of a folder's, nor at a leading one
// (".profile" has none).
std::string first_free_name(const char* path);

enum class ReplaceAnswer { replace, keep_both, cancel };

// Asks the user about path, an existing file; free_name is what Keep Both would write
// instead. The desktop installs its sheet (ui/dialogs.h); without a question, the rule ask
// replaces.
using ReplaceQuestion = ReplaceAnswer (*)(const char* path, const char* free_name);
void set_replace_question(ReplaceQuestion question);

// The user's setting (ASK_REPLACE): whether the rule ask asks at all; absent, it does.
bool asks_before_replacing();

// True while the question waits for its answer: its job is being prepared, and the scripting
// busy test counts that as a running job.
bool replace_question_open();

// Each conversion calls this once it knows its output (held in a buffer of size bytes) and
// refuse_output has let it pass, before it deletes or writes anything. True to go on: nothing
// is there, it may be replaced, or the user chose Keep Both and output now holds the first
// free name beside it (NAME-1.EXT, NAME-2.EXT, ...). False when nothing may run, after a
// console line and a note under document: the file was kept by no-clobber ("OUTPUT exists;
// it was kept (no-clobber)"), the user cancelled (a cancel in the report), or the free name
// does not fit the buffer.
bool may_write_output(char* output, std::size_t size, const char* document);
template <std::size_t N>
bool may_write_output(char (&output)[N], const char* document) {
  return may_write_output(output, N, document);
}

// Opens a document, or a file of the application's own, so that it cannot block
// (platform/document_file.h); null after the console line "PATH is a FIFO, not a regular
// file. Nothing was converted." (or why it cannot be opened; "%s: File not found!\n" when
// nothing is there) and a note under document.
std::FILE* open_document(const char* path, const char* mode, const char* document);
// The same refusal for the problem platform::open_regular_file gave.
void refuse_document(const char* path, const std::string& problem, const char* document);

// True (after the console line "PATH FAULT. Nothing was converted." and a note "it FAULT"
// under document) when path holds nothing that a tool could convert, what naming what the
// conversion reads ("PostScript", "PDF"): FAULT is "is empty", "holds no WHAT: it begins with
// zero bytes" (its first kilobyte, or all of a shorter file, is zero bytes, as in a file that
// was never written) or, for a file that begins with "%!", "holds no WHAT: it has nothing but
// comments" (comment lines and blank ones to its end, looked for in its first MiB). Also true
// after refuse_document's line for a path that is no regular file (a FIFO, a device); a file
// that cannot be opened otherwise (absent, unreadable) is left to the caller and the tools.
// Reads up to the first line that is not a comment.
bool refuse_document_without_content(const char* path, const char* what, const char* document);

// True (after "PATH is a PDF file; REQUEST. Nothing was converted." and a note under path)
// when path is of one of the refused kinds (convert/file_info.h; of what it holds, when it is
// compressed); also when it cannot be opened. request says what the request takes: "'conv'
// converts PostScript and EPS to PDF". A compressed file is not looked into for its box.
bool refuse_kind(const char* path, unsigned refused, const char* request);

// Reads the option text under key into options (size bytes); absent leaves it "". A text
// that does not fit is refused: "The NAME options are too long (N characters, at most M).
// Nothing was converted." with a note under document, and false comes back.
bool read_options(char* options, std::size_t size, const char* key, const char* options_name,
                  const char* document);

// Notes a command that compose_command refused (it has said so). Returns false.
bool refuse_long_command(const char* document);

// True when the name ends in ".eps" or ".epsf", letter case aside.
bool is_eps_name(const char* path);
