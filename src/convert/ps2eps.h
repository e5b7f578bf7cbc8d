// PostScript to EPS: do_ps2eps has Ghostscript compute the page's box (gs.script ps2eps) and
// writes the EPS itself; do_eps2eps hands an EPS to gs.script eps2eps. Main thread only.
//
// The EPS that do_ps2eps writes, every fixed line ending in one byte E:
//   %!PS-Adobe-2.0 EPSF-2.0 / %%Pages: 1 / %%BoundingBox: a b c d / save /
//   count array astore aload userdict /FolioscopeStack 3 -1 roll put /
//   countdictstack array dictstack userdict /FolioscopeDicts 3 -1 roll put / newpath /
//   /showpage {} def / /setpagedevice {pop} def /
//   userdict /showpage {} put userdict /setpagedevice {pop} put / %%EndProlog / %%Page 1 1
//   the input, byte for byte (NUL bytes too), less every line that begins with "%%" or "%!"
//   %%Trailer / cleardictstack / clear / userdict /FolioscopeDicts get countdictstack dup
//   2 index length exch sub getinterval { begin } forall / userdict /FolioscopeStack get
//   aload pop / restore / %%EOF
// so that the trailer puts back the operand and dictionary stacks as they were, whatever the
// body did to them (clear, cleardictstack, an extra end, values left behind).
// The box is the first page's, measured on the document's page and cut to it (with a
// console line when that cut anything). A document of several pages whose DSC comments
// number its "%%Page:" sections in order gives the EPS of its first page (its prolog and
// setup, page 1 and its trailer); another says in the console that its EPS holds all of
// them drawn over each other.
// E is LF when the input's first line, read as a piece of at most 1,019 bytes, ends in LF,
// else CR. Lines end at an LF or a CR, so a CR LF file keeps a lone LF where a comment line
// was dropped. A line is kept or dropped whole, however long. The body streams
// through a fixed buffer: memory does not grow with the input.
//
// Refused before anything runs, each with a console line and a note in the job report:
// a path over 511 bytes (the input, the derived output or the box file), an input whose name
// ends in ".eps" (any letter case: its EPS would be the input itself) or that is the output
// through a link, an input that cannot be read, a PDF file, a command that does not fit.
// After the script, nothing is written when the job failed or was cancelled (the job runner
// has said so), when the box file is missing or holds no "%%BoundingBox" line with four
// numbers ("Unable to compute the bounding box."), when the input is no longer the file that
// was measured (its size, modification time or identity changed), or
// when reading the input or writing the EPS fails (the path and the reason are printed). The EPS is
// written beside its final name (as ".eps-XXXXXX" in its folder) and renamed into place once it is
// complete, so the output name never holds a partial file: an older file of that name stays as it
// was until then. The script's messages go to the log, which the job runner shows.
#pragma once

#include <cstdint>
#include <cstdio>

// The last box read from the script's box file (lower-left x, y, upper-right x, y); kept
// between jobs, written only by a box line that supplies all four values.
extern int32_t a, b, c, d;

// Converts path (in_file when null; a given path is copied into in_file first) to output, or
// when that is null to the EPS named by cutting it at its last "." and appending ".eps"
// (either left in out_file); the EPS gets the input's type and creator codes when it has any.
// Returns 0 once the job has run (whatever came of it: see the job report), -1 when it was
// refused before running.
int do_ps2eps(const char* path, const char* output = nullptr);

// Measures the first page of the PostScript file input as do_ps2eps does, in a job announced
// by announce and noted under document: the box of its marks on the page it is drawn on, cut
// to that page, goes to a, b, c, d, and *more_pages says whether a second page began. 1 when
// measured; 0 when the job failed or was cancelled (the job runner has said so) or gave no box
// ("Unable to compute the bounding box."); -1 when refused before anything ran (no private
// temporary folder, a path or command that does not fit), after a console line and a note.
// page is the page its header names, as gs.script ps2eps takes it; null: the script reads it.
int measure_first_page(const char* input, const char* document, const char* announce,
                       bool* more_pages, const char* page = nullptr);

// Converts in_file to out_file through gs.script eps2eps, announced as "Converting %s to %s\n".
// Returns as do_ps2eps; refused when out_file is in_file itself.
int do_eps2eps();

// Reads one line (up to and including an LF or a CR, at most size - 1 bytes) into buffer,
// NUL-terminated; null at end of file when nothing was read.
char* mfgets(char* buffer, int size, FILE* stream);
