// PostScript and EPS to PDF: one job per file through gs.script, with Ghostscript
// ("gs.script ps2pdf", options from PS2PDF_OPTION_STR) or the system's converter
// ("gs.script pstopdf", chosen by APPLE_PDF_STR on a system that has it). EPS files are
// first rewritten so that their page is their bounding box (convert/prepare_eps.h).
//
// Each reads its input through a DocumentInput (convert/document_input.h): a compressed file
// as what it holds, a file that no tool reads refused. Output names, where derived, are the
// input cut at its last "." (anywhere in the path; base/fixed_text.h) plus ".pdf". A path
// that does not fit its buffer (511 bytes for do_ps2pdf, 1023 for the output of epstopdf and
// do_ps2pdf2), options longer than 511 characters, a command that does not fit
// command_line, and an output that is the input file itself are refused with a console
// line: nothing runs and -1 comes back; so is an existing output that may_write_output
// (convert/conversion_support.h) does not let them write. Main thread only.
#pragma once

#include "jobs/job_runner.h"

// Converts input (in_file when null) to output, or when that is null to the derived PDF name,
// announcing it with "Converting %s to %s.\n". Returns 0 once the job has run.
int do_ps2pdf(const char* input, const char* output = nullptr);

// The 'cdoc' conversion: EPS (reads_as_eps, convert/file_info.h: by its content, or by its
// name when it holds PostScript) goes to epstopdf, others to do_ps2pdf2. Returns what that
// returns.
int do_ps2pdf1(const char* input, const char* output);

// Converts input to output without EPS routing and without the "Converting" line. Returns 0
// once the job has run. result, when given, receives how the job ended (Failed when it was
// refused), for a caller with a step that needs a complete output.
int do_ps2pdf2(const char* input, const char* output, JobResult* result = nullptr);

// Converts an EPS file to output (derived when null): deletes an existing output first,
// announces the job, prepares tmp1.eps, converts it and deletes it. Returns 0 also when the
// input is missing ("%s: File not found!\n") or has no usable box (nothing converted).
int epstopdf(const char* input, const char* output);

// Runs one conversion per queued document of myJobs in order (EPS, as reads_as_eps tells it,
// through epstopdf, others through do_ps2pdf; a PDF file, or one that is not a regular file,
// refused), then empties the queue.
void doOpenConvert();

// The converter choice: the system's converter only where it exists (have103) and the
// APPLE_PDF_STR value is present, not empty and does not begin with "0".
bool use_system_converter(bool have103, const char* apple_pdf_value);
