/*
 * Builds the gs.script command lines that turn a PDF into PostScript or rewrite it, and hands them
 * to the job runner. Input path, output path and command travel in the shared buffers in_file,
 * out_file and command_line, so out_file must be set before a call and the order of steps matters:
 * the path is copied, the document taken, the output settled, then the command composed and run. A
 * refusal at one step ends the conversion with -1 before the later steps are reached.
 */
#include "convert/pdf2ps.h"

#include <string>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "console/tool_commands.h"
#include "convert/conversion_support.h"
#include "convert/document_input.h"
#include "jobs/job_runner.h"
#include "prefs/pref_keys.h"

namespace {

// Takes file (when given) into in_file; false after the refusal of a path that does not fit.
bool take_input(const char* file) {
  // A null file leaves in_file as the caller filled it.
  if (!file || text_copy(in_file, file)) return true;
  refuse_long_path(file, sizeof in_file);
  return false;
}

// Runs the composed job on in_file, as its tool reads it.
int run_conversion(const char* tool, const DocumentInput& document) {
  char announce[2048];
  text_format(announce, sizeof announce, "Converting %s to %s\n", in_file, out_file);
  // The job is reported under in_file, while reads may name a decompressed copy.
  run_script_job(ScriptJob{.announce = announce,
                           .tool = tool,
                           .document = in_file,
                           .reads = document.reads(),
                           .makes = out_file,
                           .password = document.needs_password()});
  restore();
  return 0;
}

// Takes in_file into document; false after a refusal.
bool take_document(DocumentInput& document) {
  // The output is compared with in_file, not with the copy, whose path would hide that the two are
  // one file.
  return !refuse_document_without_content(in_file, "PDF", in_file) && document.take(in_file) &&
         !refuse_output(in_file, out_file, in_file);
}

// The Ghostscript job of subcommand on document, taken from in_file.
int run_with_options(const char* subcommand, const char* option_key, const char* options_name,
                     const DocumentInput& document) {
  char options[512];
  // may_write_output can put another name into out_file, so the command and the announcement are
  // composed only after it.
  if (!read_options(options, sizeof options, option_key, options_name, in_file) ||
      !may_write_output(out_file, in_file))
    return -1;
  if (!compose_command(command_line, sizeof command_line,
                       "gs.script %s %d \"%s\" \"%s\" \"%s\" \"%s\"", subcommand, appPID,
                       shell_quote(worksheet).c_str(), shell_quote(out_file).c_str(),
                       shell_quote(document.reads()).c_str(),
                       shell_quote((options + ghostscript_page_options()).c_str()).c_str())) {
    refuse_long_command(in_file);
    return -1;
  }
  return run_conversion("gs", document);
}

}  // namespace

int convert_with_options(const char* subcommand, const char* option_key, const char* options_name) {
  // Must outlive the job: its destructor removes the decompressed copy the tool reads.
  DocumentInput document;
  if (!take_document(document)) return -1;
  return run_with_options(subcommand, option_key, options_name, document);
}

int do_pdf2ps(const char* file) {
  if (!take_input(file)) return -1;
  return convert_with_options("pdf2ps", PDF2PS_OPTION_STR, "PDF-to-PostScript");
}

int do_pdftops(const char* file) {
  DocumentInput document;
  if (!take_input(file) || !take_document(document)) return -1;
  if (document.needs_password()) {
    text_printf(
        "pdftops takes a password only on its command line, where every user could read it: "
        "%s is converted by Ghostscript.\n",
        in_file);
    // Passes on the document already taken, so it is not decompressed and checked for its password
    // a second time.
    return run_with_options("pdf2ps", PDF2PS_OPTION_STR, "PDF-to-PostScript", document);
  }
  if (!may_write_output(out_file, in_file)) return -1;
  // The page range, when one is set, is the one option.
  std::string pages = pdftops_page_options();
  // Blank and quotes are added here, so that without a range the command ends after the input
  // instead of carrying an empty argument.
  if (!pages.empty()) pages = " \"" + pages + "\"";
  if (!compose_command(command_line, sizeof command_line,
                       "gs.script pdftops %d \"%s\" \"%s\" \"%s\"%s", appPID,
                       shell_quote(worksheet).c_str(), shell_quote(out_file).c_str(),
                       shell_quote(document.reads()).c_str(), pages.c_str())) {
    refuse_long_command(in_file);
    return -1;
  }
  return run_conversion("pdftops", document);
}

int pdf_to_ps(const char* file) { return usePDFTOPS ? do_pdftops(file) : do_pdf2ps(file); }
