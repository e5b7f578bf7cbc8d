// PDF to PostScript, with Ghostscript ("gs.script pdf2ps", options from PDF2PS_OPTION_STR)
// or with pdftops ("gs.script pdftops", no options); pdf_to_ps chooses by usePDFTOPS.
//
// Each job announces "Converting %s to %s\n", runs one script command through the job
// runner (its log copied into the console, failures noted in the job report under the
// input path) and restores the cursor. An input path over 511 bytes, options over 511
// characters, a command that does not fit command_line and an output that is the input
// file itself are refused with a console line and a note in the job report: nothing runs
// and -1 comes back; so is a file that no tool reads (the input is taken through a
// DocumentInput, convert/document_input.h, which also decompresses one). A tool's failure
// leaves the output as it was (the script's contract). Main thread only.
#pragma once

#include <cstddef>

// file is the PDF (copied into in_file first), or null for in_file; out_file holds the
// PostScript to write. Returns 0 once the job has run, -1 when refused before running. A PDF
// that opens only with the run's password (base/document_password.h) gets it in the job's
// private folder; do_pdftops then converts it as do_pdf2ps does, saying so, since pdftops
// takes a password only as an argument, which every user may read.
int do_pdf2ps(const char* file);
int do_pdftops(const char* file);

// do_pdftops when usePDFTOPS is set, else do_pdf2ps.
int pdf_to_ps(const char* file);

// The job that do_pdf2ps and the PDF rewrite share: in_file to out_file through
// "gs.script SUBCOMMAND PID LOG OUTPUT INPUT OPTIONS", the options read from option_key
// (absent or empty: an empty argument; what names them in the refusal: options_name).
int convert_with_options(const char* subcommand, const char* option_key, const char* options_name);
