// PostScript to EPS: do_ps2eps has Ghostscript compute the page's box (gs.script ps2eps) and
// writes the EPS itself; do_eps2eps hands an EPS to gs.script eps2eps. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

// The last box read from the script's box file (lower-left x, y, upper-right x, y).
extern int32_t a, b, c, d;

// Converts path (in_file when null; a given path is copied into in_file first) to the EPS
// named by cutting it at its last "." and appending ".eps". Returns 0 once the job has run,
// -1 when it was refused before running.
int do_ps2eps(const char* path);

// Converts in_file to out_file through gs.script eps2eps. Returns as do_ps2eps.
int do_eps2eps();

// Reads one line (up to and including an LF or a CR, at most size - 1 bytes) into buffer;
// null at end of file when nothing was read.
char* mfgets(char* buffer, int size, FILE* stream);
