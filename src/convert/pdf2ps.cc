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
  if (!file || text_copy(in_file, file)) return true;
  refuse_long_path(file, sizeof in_file);
  return false;
}

// Runs the composed job on in_file, whose tool reads reads.
int run_conversion(const char* tool, const char* reads) {
  char announce[2048];
  text_format(announce, sizeof announce, "Converting %s to %s\n", in_file, out_file);
  run_script_job(ScriptJob{.announce = announce,
                           .tool = tool,
                           .document = in_file,
                           .reads = reads,
                           .makes = out_file});
  restore();
  return 0;
}

}  // namespace

int convert_with_options(const char* subcommand, const char* option_key, const char* options_name) {
  char options[512];
  DocumentInput document;
  if (refuse_document_without_content(in_file, "PDF", in_file) || !document.take(in_file) ||
      refuse_output(in_file, out_file, in_file) ||
      !read_options(options, sizeof options, option_key, options_name, in_file) ||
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
  return run_conversion("gs", document.reads());
}

int do_pdf2ps(const char* file) {
  if (!take_input(file)) return -1;
  return convert_with_options("pdf2ps", PDF2PS_OPTION_STR, "PDF-to-PostScript");
}

int do_pdftops(const char* file) {
  DocumentInput document;
  if (!take_input(file) || refuse_document_without_content(in_file, "PDF", in_file) ||
      !document.take(in_file) || refuse_output(in_file, out_file, in_file) ||
      !may_write_output(out_file, in_file))
    return -1;
  // The page range, when one is set, is the one option.
  std::string pages = pdftops_page_options();
  if (!pages.empty()) pages = " \"" + pages + "\"";
  if (!compose_command(command_line, sizeof command_line,
                       "gs.script pdftops %d \"%s\" \"%s\" \"%s\"%s", appPID,
                       shell_quote(worksheet).c_str(), shell_quote(out_file).c_str(),
                       shell_quote(document.reads()).c_str(), pages.c_str())) {
    refuse_long_command(in_file);
    return -1;
  }
  return run_conversion("pdftops", document.reads());
}

int pdf_to_ps(const char* file) { return usePDFTOPS ? do_pdftops(file) : do_pdf2ps(file); }
