// PDF utilities: a DSC file for a PDF, PostScript to text, a PDF rewritten by Ghostscript,
// and several PDFs merged into one. Each is one script command run through the job runner
// (announced, its log copied into the console, failures noted in the job report), followed
// by the cursor's restore. None changes the process's working folder.
//
// Refused with a console line and a note in the job report, before anything runs (-1 comes
// back): a path or text that does not fit its buffer, a command that does not fit
// command_line, an output that is an input file itself, an input that no tool reads. Inputs
// are taken through a DocumentInput (convert/document_input.h), which reads a compressed one
// as what it holds. A tool's failure leaves the output as it was (the script's contract).
// Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Writes the DSC file output (an absolute path) for the PDF input (an absolute path, at
// most 511 bytes each), announced as "Processing: COMMAND". The DSC file names input as
// given, so it leads to the PDF from anywhere; nothing is copied or removed beside it, and a
// compressed PDF, which Ghostscript could not read through the DSC file, is refused.
// Returns 0 once run, -1 when refused (also for a path that is not absolute).
int do_pdf2dsc(const char* input, const char* output);

// in_file (or file, copied into in_file first) to the text file out_file, in UTF-8 with the
// words and lines of each page (pdftotext -layout; PostScript and EPS through a PDF in the
// script's private folder), announced as "Processing: COMMAND". The tools' messages reach
// the console through the log.
int do_ps2ascii(const char* file);

// in_file to out_file through Ghostscript's PDF writer with PS2PDF_OPTION_STR, announced as
// "Converting %s to %s\n".
int do_pdf2pdf();

// What asks for the merge: the input-files text, the output file and the working folder,
// each with its buffer's size; the texts are the presets and are replaced by the answers.
// False when the user cancels. GetPdfMergeFiles (ui/dialogs.h) has this form; the start-up
// installs it, tests their own.
using PdfMergeAsker = bool (*)(char* in_files, std::size_t in_size, char* out_file,
                               std::size_t out_size, char* folder, std::size_t folder_size);
void set_pdfmerge_asker(PdfMergeAsker asker);

// Asks for the files (presets from PDFMERGE_INFILES, PDFMERGE_OUTFILE and PDFMERGE_DIR; a
// stored text that does not fit is left out with a console line), stores the answers under
// the same keys and merges. The input-files text is split as the shell splits words
// (blanks separate names, quotes and backslashes keep blanks in one, $VAR and ~ expand,
// wildcards match), relative names and wildcards taken in the working folder; a text that
// would run a command or holds an unquoted shell operator is refused, as is a name that is
// no file. The output, relative to the working folder unless absolute, must fit 511 bytes.
// Returns 0 once the job has run, -1 when cancelled, refused or without an asker.
int do_pdfmerge();

// The merge without the dialog: inputs (relative ones taken in folder, an absolute path of at
// most 255 bytes) into output (relative to folder unless absolute; at most 511 bytes), with
// the same checks and job as do_pdfmerge, the list of files announced as the inputs joined by
// blanks. The preferences are neither read for presets nor written. Returns as do_pdfmerge.
int merge_pdf_files(const std::vector<std::string>& inputs, const char* output, const char* folder);
