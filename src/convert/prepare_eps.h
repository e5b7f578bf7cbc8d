// EPS bounding-box preparation: rewrites an EPS file into tmp1.eps in tmpPath so that its
// page is exactly its bounding box, for the jobs that hand EPS files to Ghostscript.
//
// The box comes from the first usable %%BoundingBox, %%HiResBoundingBox or
// %%ExactBoundingBox comment in file order (a "(atend)" comment defers to the trailer's);
// comments inside %%BeginDocument ... %%EndDocument are not looked at. The copy leaves out
// every line before the "%!PS" line, puts three lines in place of the first box comment:
//   %%BoundingBox: 0 0 W H
//   << /PageSize [W H] >> setpagedevice
//   gsave -LLX -LLY translate
// drops every further box comment outside embedded documents, and ends with "grestore \n".
// Kept lines are copied byte for byte (CR, LF or CR LF line ends, NUL bytes included).
//
// A DOS EPS file (binary header C5 D0 D3 C6 with the offset and length of its PostScript
// section, then those of a WMF and a TIFF preview) is read from its PostScript section only.
//
// Lines are handled in pieces of at most 9,999 bytes, and the input is streamed: memory use
// does not depend on the file's size. The file is read once, its kept lines written in blocks
// straight from the read buffer, when the first box comment gives the box; when it does not
// (a "(atend)" comment, or one without a colon) the file is first scanned for the box and
// then copied.
//
// Most EPS files need no copy at all: frame_eps writes only what sets the page and the
// origin, and Ghostscript runs the EPS itself after it, so that a large file is read once,
// by Ghostscript. Main thread only; not reentrant (the line buffers and the last box are
// module state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// Rewrites input into tmp1.eps. tmpname receives tmpPath + "/tmp1.eps" first thing, also
// when the call then fails; when that path does not fit in tmpname_size bytes, or tmpPath
// is empty (no private temporary folder), the call is refused with a console line (tmpname
// "") and nothing is written. Returns 1 with *width and *height (points; either
// pointer may be null) when tmp1.eps was written; 0 after printing one of
//   "%s: File not found!\n"                        (input cannot be read; nothing created)
//   "Bounding Box comment not found in %s!\n"      (nothing created)
//   "\nCan't open temporary file.\n"               (nothing created)
//   "\nUnable to write BoundingBox.\n" "No output file created.\n"
//                                                  (no "!PS" line, or no box comment after it
//                                                  outside embedded documents; tmp1.eps deleted)
// or a read or write failure line (tmp1.eps deleted). The caller deletes tmp1.eps when done.
int prepare_eps(const char* input, char* tmpname, std::size_t tmpname_size, int32_t* width,
                int32_t* height);

template <std::size_t N>
int prepare_eps(const char* input, char (&tmpname)[N], int32_t* width, int32_t* height) {
  return prepare_eps(input, tmpname, N, width, height);
}

// The copy's page without the copy, where the EPS can run as it is: no DOS EPS header, and
// a header of comment lines only, from the "%!PS" line to the %%EndComments, %%BeginProlog
// or %%BeginSetup line where Ghostscript stops looking at box comments, that gives the box,
// with four numbers in every %%BoundingBox: and %%HiResBoundingBox: comment (Ghostscript
// fails on an EPS whose box it cannot parse, "(atend)" among them). Reads only the header,
// writes tmp1.ps in tmpPath (its path in tmpname), which sets the page to the box and moves
// the origin as the copy's replacement lines do, and returns true with *width and *height
// (either pointer may be null); Ghostscript then runs tmp1.ps and input as one document.
// false, with nothing written and nothing said, for every other file and every failure:
// prepare_eps then makes the copy, or says what is wrong.
bool frame_eps(const char* input, char* tmpname, std::size_t tmpname_size, int32_t* width,
               int32_t* height);

template <std::size_t N>
bool frame_eps(const char* input, char (&tmpname)[N], int32_t* width, int32_t* height) {
  return frame_eps(input, tmpname, N, width, height);
}

// The refusal prepare_eps makes first, for a caller that removes an old output before it
// prepares: true after "\nThere is no private temporary folder for tmp1.eps, so nothing was
// converted.\n" and a note under document when start-up refused that folder (tmpPath "").
bool refuse_eps_without_temporary_folder(const char* document);

// Finds the box: 1 when a box comment with a colon was found (the box is then available
// through last_eps_box()), 0 when none was or the file cannot be opened.
int scanfile(const char* path);

// The box of the last successful scan, in points; kept until the next successful scan.
struct EpsBox {
  int32_t bbox[4];  // lower-left x, lower-left y, upper-right x, upper-right y
  int32_t width;    // bbox[2] - bbox[0]
  int32_t height;   // bbox[3] - bbox[1]
  int32_t xoffset;  // -bbox[0]
  int32_t yoffset;  // -bbox[1]
};
const EpsBox& last_eps_box();

// Reads count integers from the NUL-terminated text into values: each is the leading
// sign-and-digits of the next whitespace-separated token (so 12.9 gives 12, "x" gives 0),
// and 0 when the text runs out first. Values beyond the 32-bit range saturate.
void read_number(const char* text, int count, int32_t* values);

// A buffered, read-only view of an EPS file: the whole file, or the PostScript section of a
// DOS EPS file. Closes the file when destroyed.
class EpsInput {
 public:
  // false when the file cannot be opened for reading, or is no regular file (errno set, and
  // *problem saying why when asked).
  bool open(const char* path, std::string* problem = nullptr);
  // true once a read from the file has failed (as opposed to ending).
  bool failed() const { return failed_; }
  // true when the file has a DOS EPS header: what is read is its PostScript section.
  bool is_dos_section() const { return dos_; }

  // The next piece, as macfgets would store it: *data points into the read buffer when the
  // piece lies within it (valid until the next call), else into spill (size bytes), after
  // before_refill() was called. Returns its length; 0 at the end.
  template <typename F>
  int piece(const char** data, char* spill, int size, F before_refill);

 private:
  friend int macfgets(char* buffer, int size, EpsInput& in);
  // The end of the piece that starts at pos_ when it lies within the buffer, else 0.
  std::size_t piece_end_in_buffer(std::size_t want);
  bool refill();

  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  static constexpr std::size_t kBufferSize = 1 << 17;
  std::unique_ptr<unsigned char[]> buf_;
  std::size_t pos_ = 0, end_ = 0;
  std::size_t next_lf_ = 0, next_cr_ = 0;  // first LF / CR at or after pos_, or end_
  uint64_t remaining_ = 0;                 // bytes of the section not yet buffered
  bool failed_ = false;
  bool dos_ = false;
};

// Reads one line into buffer: bytes up to and including the first LF or CR, at most size - 1
// of them, then a NUL. Returns the number of bytes stored (NUL bytes of the line included;
// the final NUL not counted), 0 at the end of the input (or of a stream never opened). A
// longer line comes in pieces.
int macfgets(char* buffer, int size, EpsInput& in);

template <typename F>
int EpsInput::piece(const char** data, char* spill, int size, F before_refill) {
  if (size <= 1) return 0;
  if (std::size_t end = piece_end_in_buffer(std::size_t(size) - 1)) {
    *data = reinterpret_cast<const char*>(buf_.get()) + pos_;
    int n = static_cast<int>(end - pos_);
    pos_ = end;
    return n;
  }
  before_refill();
  *data = spill;
  return macfgets(spill, size, *this);
}
