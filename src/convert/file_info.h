// The kinds of files: what a document holds, from its content, and the type and creator codes
// of ordinary files, kept in their AppleDouble companions (platform/apple_double.h); and the
// step that resolves a path to an existing item, which other jobs use.
//
// A file has codes only when its companion's Finder information says so; a file without a
// companion has none, and one is made only when there is something to record. A companion
// that is damaged, a link or unreadable is never written over: the routine prints one
// console line naming it and why, and fails.
#pragma once

#include <cstdint>
#include <string>

#include "platform/compressed_file.h"

// --- What a document holds ----------------------------------------------------------------
//
// Kinds of document, by their first bytes: "%PDF-" in the first kilobyte; a DOS EPS header;
// after any blanks, ^D or byte-order mark, a first line "%!PS-Adobe-N EPSF..." or another
// "%!" (also after a PJL header that hands over to PostScript). Anything else is none of the
// kinds Ghostscript, pdftops and gv are given.
enum DocumentKind : unsigned {
  kPdfDocument = 1,
  kEpsDocument = 2,
  kPostScriptDocument = 4,  // with a bounding-box comment, it serves as EPS too
  kBoxlessPostScript = 8,   // PostScript without one
};

// What a file holds, from its first 4 KiB; for one compressed with gzip, bzip2 or xz, from
// the first 4 KiB of what it holds, decompressed in memory.
struct DocumentContent {
  bool read = false;  // the file was opened and its first bytes read
  unsigned kind = 0;  // kPdfDocument, kEpsDocument or kPostScriptDocument; 0: none of those
  platform::Compression compression = platform::Compression::none;
  std::string damaged;  // why the compressed data cannot be read: "the gzip data is cut short"
  // For none of those kinds, what it is as the file-type database names it: "a JPEG image",
  // "ASCII text", "data of no kind the file-type database knows"; "" when it holds nothing,
  // begins with zero bytes (what the tools are then said to lack is another refusal's), or
  // looks like a PostScript program without its "%!" line, which Ghostscript runs as well:
  // it begins with a "%" comment or uses an operator of drawing or of fonts that prose does
  // not ("showpage", "moveto", "setfont", ...).
  std::string foreign;
};
DocumentContent document_content(const char* path);

// True (after the console line and a note under document) when content, path's, cannot be
// read by any of the tools: "PATH is a JPEG image, not PostScript, EPS or PDF. NOTHING",
// "PATH holds ... " for a compressed one, or "PATH is damaged: REASON. NOTHING", where NOTHING
// is what the caller says of it ("Nothing was converted."). A file that could not be read
// passes: its caller's own check says why.
bool refuse_content(const char* path, const DocumentContent& content, const char* document,
                    const char* nothing = "Nothing was converted.");

// Whether a PDF's trailer names an encryption dictionary (/Encrypt), as the trailer of every
// encrypted PDF does: looked for in the file's last 64 KiB (the trailer, and most
// cross-reference streams) and in the 64 KiB where its last startxref points (a
// cross-reference stream's dictionary, or the first trailer of a linearized file), and
// nowhere else, so that a PDF of any size costs two short reads. A name that only begins so
// (/EncryptMetadata) is another. False when the file cannot be read.
bool pdf_names_encryption(const char* path);

// Whether path is converted as EPS: its content says so (an EPSF first line, a DOS EPS
// header), or its name does (.eps, .epsf) and it holds PostScript. Content wins over the
// name: an EPS named .ps is one, a PDF named .eps is not. The name alone decides for a file
// that cannot be read, whose conversion then says why.
bool reads_as_eps(const char* path);

// --- Type and creator codes ---------------------------------------------------------------

// A four-character code such as 'TEXT', most significant byte first
// (platform::resource_type("TEXT") makes one).
using OSType = uint32_t;

// The platform's result codes these routines give.
constexpr int kFileInfoNotFound = -43;    // the path names nothing
constexpr int kFileInfoIOError = -36;     // the companion cannot be read or written (said why)
constexpr int kFileInfoNotAFile = -1302;  // a folder has no codes of its own here

// An existing item, named by its absolute path with links resolved.
struct FileSpec {
  std::string path;
};

// 0 and the resolved item (and whether it is a folder) when path names an existing item;
// else kFileInfoNotFound.
int FSPathMakeFSSpec(const char* path, FileSpec* spec, bool* is_directory = nullptr);

// 1 and the file's creator and type when its companion holds Finder information; else 0
// (no such file, a folder, no companion, no Finder information, or a companion refused).
int get_full_info(const char* path, OSType* creator, OSType* type);

// Sets the file's creator and type, keeping the rest of its Finder information and every
// other part of its companion, which is replaced whole or not at all; 0, or an error code.
int set_file_info(const char* path, OSType creator, OSType type);
