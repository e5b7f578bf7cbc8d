// What every conversion does the same way before it runs a job: refusing a path or a
// command that does not fit, or an output that is the input itself (each with a console
// line and a note in the job report), and reading a preference it owns.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

// A value from get_string, freed when it goes; value is null when the key is absent.
struct PrefValue {
  char* value;
  ~PrefValue() { std::free(value); }
};

// "The path %s is too long (at most N bytes). Nothing was converted." Returns -1.
int refuse_long_path(const char* path, std::size_t size);

// True (after the console line and the note under document) when output cannot take the
// result: it is the very file input is (the tools create their output before they read, so
// it would be destroyed), or it exists and is not a regular file (a FIFO, a device, a folder).
bool refuse_output(const char* input, const char* output, const char* document);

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

// Kinds of document, by their first bytes: "%PDF-" in the first kilobyte; a DOS EPS header
// or a first line "%!PS-Adobe-N EPSF..."; another "%!"; anything else (left to the tools).
enum DocumentKind : unsigned {
  kPdfDocument = 1,
  kEpsDocument = 2,
  kPostScriptDocument = 4,  // with a bounding-box comment, it serves as EPS too
  kBoxlessPostScript = 8,   // PostScript without one
};

// True (after "PATH is a PDF file; REQUEST. Nothing was converted." and a note under path)
// when path is of one of the refused kinds; also when it cannot be opened. request says
// what the request takes: "'conv' converts PostScript and EPS to PDF".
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
