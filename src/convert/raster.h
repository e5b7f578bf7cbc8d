// EPS to TIFF, PNG and PNM through Ghostscript (gs.script eps2tiff, eps2png, eps2pnm), with
// the picture's page first set to its box (prepare_picture: a frame run before the document,
// or a copy by prepare_eps), so that the image holds the picture and nothing around it. Main
// thread only.
//
// The resolution of TIFF and PNG comes from TIFF_OPTION_STR: its leading decimal number, or
// 144 when the key is absent or empty. Resolutions from 1 to kMaxResolution dots per inch
// are made; anything else ("abc", "0", "-5", "100000") is refused before anything is
// deleted or written. A raster of more than kMaxPixels pixels, or of less than one pixel a
// side, is refused too, once the picture's box is known.
//
// Refusals and failures print a console line and are noted in the job report under the
// user's input (jobs/job_report.h); nothing is left half-written under the output's name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

inline constexpr int kMaxResolution = 10000;
// About 600 MB of 24-bit pixels: a full A4 or Letter page at 1200 dpi still fits.
inline constexpr int64_t kMaxPixels = 200'000'000;

// path: the EPS (in_file when null); output: the image to write, derived when null (the
// input cut at its last "." plus ".tiff" or ".png"). Paths longer than 511 bytes, the
// derived output included, and an output that is the input itself are refused. An existing
// output is deleted before the conversion starts (not when refused before it), and the
// prepared file in tmpPath is deleted at the end.
//
// With TIFFCOMPRESS on, Ghostscript writes the TIFF LZW-compressed itself
// (-sCompression=lzw): the same pixels, in RGB, with no second pass over the image.
//
// Return 0 once the script has run (its outcome is in the job report), -1 when nothing ran.
// epstopnm makes a binary PPM (".pnm") at the TIFF and PNG resolution, never compressed.
int epstotiff(const char* path, const char* output);
int epstopng(const char* path, const char* output);
int epstopnm(const char* path, const char* output);

// A picture made ready for rendering: an EPS as prepare_eps prepares it (tmp1.eps), or a frame
// (tmp1.ps) that sets the page of the document that Ghostscript runs after it: an EPS as
// frame_eps frames it, or a page document as prepare_picture does.
struct PreparedPicture {
  int32_t width = 0, height = 0;  // points
  // PostScript that is not EPS: rendered on a page fixed to the box, since its own
  // setpagedevice would set its paper and its origin again.
  bool page_document = false;
  // Without a box comment: its first page was measured as do_ps2eps measures it, and only
  // that page is rendered.
  bool measured = false;
  // The document run after the frame (the input itself), or null when the prepared file holds
  // the whole picture.
  const char* framed = nullptr;
  // The document's pages when it has more than one (from its DSC comments or the
  // measurement): 0 when how many is not known; 1 when it has one, or nothing tells.
  long pages = 1;
};

// Prepares input for a raster job into tmpname. An EPS file (its first line says so), and
// anything that is not PostScript, is framed by frame_eps where it can run as it is, else
// goes to prepare_eps (tmpPath + "/tmp1.eps"). Other PostScript gets a frame, tmpPath +
// "/tmp1.ps", a line that puts the origin of every page at its box's lower-left corner: the
// box of its box comment, or, when it has none, of its first page, measured
// (measure_first_page, a job of its own under document) with a console line that says so.
// Nothing copies a framed document: Ghostscript reads it after the frame. 1 when tmpname is
// ready; else 0 when a job ran, -1 when none did, after the console lines and a note under
// document (the caller deletes tmpname in every case).
int prepare_picture(const char* input, char (&tmpname)[1024], PreparedPicture* picture,
                    const char* document);

// After a picture of a document of several pages was made at output, of its first page:
// "DOCUMENT has N pages; the KIND file OUTPUT holds page 1." ("has more than one page" when
// N is not known). Nothing for a document of one page.
void say_first_page_made(const char* document, const PreparedPicture& picture, const char* kind,
                         const char* output);

// Renders eps, prepared by prepare_eps or prepare_picture (page_document and framed:
// PreparedPicture's; framed runs after eps, its frame), of width x height points into pnm at
// resolution dots per inch: its first page only, since a PICT file holds one picture. The
// caller owns the files; nothing is deleted. A resolution or pixel count out of bounds, or a
// command that does not fit, is refused with a console line and noted under document (eps
// when null). 1 when the script finished, 0 when the user cancelled, the job failed or was
// refused.
int do_eps2pnm(const char* eps, const char* pnm, int resolution, int width, int height,
               const char* document = nullptr, bool page_document = false,
               const char* framed = nullptr);

// The resolution stored under key (TIFF_OPTION_STR, PICT_RES): its leading decimal number as
// atoi reads it, or 144 when the key is absent or empty. Anything outside 1 to kMaxResolution
// is refused with a console line and a note under document: false.
bool read_resolution(const char* key, int* resolution, const char* document);

// The pixel size of a side of points at resolution: points x (resolution / 72.0) + 0.5,
// truncated toward zero, and held within the range of int.
int pixel_size(int points, int resolution);

// One run of ImageMagick's convert on source, a finished file in the private folder, into
// output. ImageMagick reads "[", ":" and "%" in a name as a selector, a format or a
// template, so it works there on plain names only: compose puts into command_line the
// command, run in that folder ("cd FOLDER && convert ..."), given the folder and the
// source's plain name, both quoted, which writes result, a plain name beside the source;
// false when it does not fit. announce is printed before the run. Only a file that
// is_result accepts is moved to output; false after "convert made no KIND file, so OUTPUT
// was not written." or a line saying why it could not be put in place, noted under
// document. The result never stays in the private folder.
struct ConvertStep {
  const char* source;
  const char* result;
  const char* kind;  // "PICT"
  const char* announce;
  bool (*is_result)(const char* path);
  std::function<bool(const std::string& folder, const std::string& plain)> compose;
};
bool convert_into_place(const ConvertStep& step, const char* output, const char* document);

// Moves result, a finished file, to output (platform::move_file): output never names a
// half-written file, and a link there is replaced, not followed. result is gone afterwards.
// False with the reason in *problem.
bool move_into_place(const char* result, const char* output, const char** problem);
