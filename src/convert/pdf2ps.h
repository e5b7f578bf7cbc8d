// PDF to PostScript, with Ghostscript (gs.script pdf2ps, options from PDF2PS_OPTION_STR) or
// with pdftops (gs.script pdftops); callers choose by usePDFTOPS. Main thread only.
#pragma once

// file is the PDF (copied into in_file first), or null for in_file; out_file holds the
// PostScript to write. Returns 0 once the job has run, -1 when refused before running.
int do_pdf2ps(const char* file);
int do_pdftops(const char* file);
