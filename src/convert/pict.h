// PICT images: EPS, PostScript and PDF files made into QuickDraw PICT version 2 files (the
// 512-byte header, then the picture), and the PICT preview of an EPS file: resource 'PICT'
// 256 in its resource fork, which lives in entry 2 of its AppleDouble companion "._name"
// (platform/apple_double.h). Main thread only.
//
// The resolution is PICT_RES: its leading decimal number, or 144 when absent or empty; one
// outside 1 to 10000 dots per inch is refused before anything is deleted or written. Every
// refusal and failure prints a console line and is noted in the job report under the user's
// input (jobs/job_report.h). ImageMagick is handed plain names in tmpPath only, since it
// reads "[", ":" and "%" in a name as a selector, a format or a template; its result is
// moved to the user's path afterwards, so no half-written PICT file ever has that name.
#pragma once

#include <cstdint>
#include <span>

#include "convert/file_info.h"

// From PICT_PREVIEW and PICT_DELETE ("1...": on), set by each EPS-to-PICT job before its
// preview step and read by add_pict.
extern bool pict_preview;
extern bool pict_delete;

// The largest picture QuickDraw draws from a PICT file of ImageMagick's: rows of 32-bit
// pixels stay under 0x4000 bytes, coordinates within 16 bits. Larger ones are refused.
inline constexpr int kMaxPictWidth = 4095;
inline constexpr int kMaxPictHeight = 32767;

// EPS to PICT: path (in_file when null) is prepared (tmp1.eps), rendered by Ghostscript into
// tmp1.pnm at the resolution, and ImageMagick's convert makes tmp1.pict of it, which is
// moved to output (derived when null: the input cut at its last "." plus ".pict"). An old
// output is deleted once the job is announced. Paths over 511 bytes, an output that is the
// input, and a picture too large for a PICT file are refused. The temporary files are
// deleted in every case. With PICT_PREVIEW on and a PICT file made, add_pict follows.
// 0 once the script has run, -1 when nothing ran.
int epstopict(const char* path, const char* output);

// PostScript to PICT: path is converted into "xxx.pdf" in tmpPath (do_ps2pdf2), and that,
// only when the conversion completed, into output (derived when null: path cut at its last
// "." plus ".pict") as do_pdf2pict does, but without taking the temporary PDF into in_file.
// The temporary PDF is deleted in every case. 0 once a job has run, -1 when nothing ran.
int do_ps2pict(const char* path, const char* output = nullptr);

// PDF to PICT through "gs.script pdf2pict" with the option text "-r RES": pdf (in_file when
// null) is copied into in_file, which it names afterwards; output is derived from it when
// null. A failed run leaves an old output as it was. 0 once the script has run, -1 when
// nothing ran.
int do_pdf2pict(const char* pdf, const char* output);

// Adds pict, the PICT file just written for eps, to eps as its preview ("Adding PICT resource
// to %s.\n"): its bytes after the 512-byte header become 'PICT' 256 (save_pict_res). With
// pict_delete set, pict is deleted once the preview is written, and kept, with a line that
// says so, when it was not. 1 when the preview was written, else 0 after a console line.
int add_pict(const char* eps, const char* pict);

// Writes picture as resource 'PICT' 256 of eps's resource fork: an existing one gets the new
// data and keeps its name and attributes, else one without a name is added; a file without a
// fork, or without a companion, gets one. Every other resource (name, attributes, data), the
// fork's own header fields, every other entry of the companion, the EPS file's own bytes and
// its type and creator stay as they were. The companion is replaced whole or not at all
// (platform::write_companion); a companion that is damaged, a link, not a regular file,
// read-only or unreadable is left as it is, and "can't open\n" is followed by a line saying
// why no preview was added. 1 when written, else 0.
int save_pict_res(const FileSpec& eps, std::span<const uint8_t> picture);
