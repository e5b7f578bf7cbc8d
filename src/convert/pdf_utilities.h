// PDF utilities: a DSC file for a PDF, PostScript to text, PDF rewritten by Ghostscript, and
// several PDFs merged into one. Main thread only.
#pragma once

// Writes the DSC file output for the PDF input (absolute paths). Returns 0 once run, -1
// when refused.
int do_pdf2dsc(const char* input, const char* output);

// in_file (or file, copied into in_file first) to the text file out_file.
int do_ps2ascii(const char* file);

// in_file to out_file through Ghostscript's PDF writer.
int do_pdf2pdf();

// Asks for the files through the merge dialog and merges them.
int do_pdfmerge();
