/*
 * Turns PostScript and EPS documents into PDF by composing a gs.script command in the shared
 * command_line and running it as a job. The entry points first settle the names in fixed buffers,
 * take the document and check the output, so a refusal comes before any job starts. Plain
 * PostScript goes to the converter as the document gives it, while an EPS first gets a temporary
 * frame or a prepared copy. A preference selects between the system converter and Ghostscript.
 * Since the command and the names live in static or shared buffers, one conversion has to end
 * before the next begins.
 */
#include "convert/ps2pdf.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "console/tool_commands.h"
#include "convert/conversion_support.h"
#include "convert/document_input.h"
#include "convert/file_info.h"
#include "convert/job_queue.h"
#include "convert/prepare_eps.h"
#include "jobs/job_report.h"
#include "jobs/job_runner.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"

namespace {

// Only do_ps2pdf uses this pair; the other conversions keep their output name in outfile.
char posixInName[512];
char posixOutName[512];
// The output of epstopdf and do_ps2pdf2.
char outfile[1024];
char tmpname[1024];

bool system_converter_chosen() {
  PrefValue apple{get_string(APPLE_PDF_STR)};
  return use_system_converter(have103, apple.value);
}

// Composes the conversion into command_line; false (with a console line and a report of the
// refusal under document) when refused. A framed EPS (then: the EPS) runs after input, the
// frame, in the same Ghostscript run.
bool compose_conversion(const char* input, const char* output, bool system_converter,
                        const char* document, const char* then = nullptr) {
  // This branch ignores then, because pstopdf is given a single input. A caller may pass a frame
  // only when Ghostscript is chosen, or the EPS would be left out of the PDF.
  if (system_converter)
    return compose_command(command_line, sizeof command_line,
                           "gs.script pstopdf %d \"%s\" \"%s\" \"%s\"", appPID,
                           shell_quote(worksheet).c_str(), shell_quote(output).c_str(),
                           shell_quote(input).c_str()) ||
           refuse_long_command(document);
  char options[512];
  if (!read_options(options, sizeof options, PS2PDF_OPTION_STR, "PostScript-to-PDF", document))
    return false;
  // Carries its own leading space and quotes, so that without then the last %s of the format adds
  // nothing, not even an empty argument.
  std::string after = then ? " \"" + shell_quote(then) + "\"" : "";
  std::string words = options + ghostscript_page_options();
  // The shell_quote strings are temporaries that last until this whole return expression ends, so
  // their c_str pointers stay valid while the command is composed. All options travel as one
  // quoted argument.
  return compose_command(
             command_line, sizeof command_line, "gs.script ps2pdf %d \"%s\" \"%s\" \"%s\" \"%s\"%s",
             appPID, shell_quote(worksheet).c_str(), shell_quote(output).c_str(),
             shell_quote(input).c_str(), shell_quote(words.c_str()).c_str(), after.c_str()) ||
         refuse_long_command(document);
}

// do_ps2pdf2 for document, whose converted form input may be (a prepared EPS file, or the
// frame that then, the EPS, follows); password: input opens only with the run's password.
int convert_to_pdf(const char* input, const char* output, const char* document,
                   JobResult* result = nullptr, const char* then = nullptr, bool password = false) {
  bool system_converter = system_converter_chosen();
  // Set before composing, so a refusal that returns -1 also leaves a definite result for the
  // caller.
  if (result) *result = JobResult::Failed;
  if (!compose_conversion(input, output, system_converter, document, then)) return -1;
  JobResult ended = run_script_job(ScriptJob{.tool = system_converter ? "pstopdf" : "gs",
                                             .flush_after_start = system_converter,
                                             .document = document,
                                             .reads = then ? then : input,
                                             .makes = output,
                                             .password = password});
  if (result) *result = ended;
  restore();
  return 0;
}

}  // namespace

bool use_system_converter(bool have103, const char* apple_pdf_value) {
  return have103 && pref_on_unless_zero(apple_pdf_value);
}

int do_ps2pdf(const char* input, const char* output) {
  bool system_converter = system_converter_chosen();
  if (!input) input = in_file;
  if (!text_copy(posixInName, input)) return refuse_long_path(input, sizeof posixInName);
  // With no output given the name is derived from the input, so a name that does not fit is
  // reported under the input's path.
  if (output ? !text_copy(posixOutName, output)
             : !derive_output_name(posixOutName, posixInName, ".pdf"))
    return refuse_long_path(output ? output : input, sizeof posixOutName);
  DocumentInput document;
  // The order matters: take must succeed before reads() can supply the path for the command, and
  // composing comes last, once the output is accepted.
  if (refuse_document_without_content(posixInName, "PostScript", posixInName) ||
      !document.take(posixInName) || refuse_output(posixInName, posixOutName, posixInName) ||
      !may_write_output(posixOutName, posixInName) ||
      !compose_conversion(document.reads(), posixOutName, system_converter, posixInName))
    return -1;
  // Two paths of at most 511 bytes plus 17 bytes of fixed text make 1,039, so the line always
  // fits.
  char announce[2048];
  text_format(announce, sizeof announce, "Converting %s to %s.\n", posixInName, posixOutName);
  run_script_job(ScriptJob{.announce = announce,
                           .tool = system_converter ? "pstopdf" : "gs",
                           .document = posixInName,
                           .reads = document.reads(),
                           .makes = posixOutName,
                           .password = document.needs_password()});
  restore();
  // The job's own result is not returned: 0 says that it ran, not that it made a PDF.
  return 0;
}

int do_ps2pdf2(const char* input, const char* output, JobResult* result) {
  if (result) *result = JobResult::Failed;
  if (!text_copy(outfile, output)) return refuse_long_path(output, sizeof outfile);
  DocumentInput document;
  if (refuse_document_without_content(input, "PostScript", input) || !document.take(input) ||
      refuse_output(input, outfile, input) || !may_write_output(outfile, input))
    return -1;
  return convert_to_pdf(document.reads(), outfile, input, result, nullptr,
                        document.needs_password());
}

int do_ps2pdf1(const char* input, const char* output) {
  return reads_as_eps(input) ? epstopdf(input, output) : do_ps2pdf2(input, output);
}

int epstopdf(const char* input, const char* output) {
  bool fits = output ? text_copy(outfile, output) : derive_output_name(outfile, input, ".pdf");
  if (!fits) return refuse_long_path(output ? output : input, sizeof outfile);
  // Opened and closed again just to learn whether the input can be read, before the old output is
  // removed below.
  if (std::FILE* in = open_document(input, "rb", input)) {
    std::fclose(in);
  } else {
    return 0;
  }
  DocumentInput document;
  if (refuse_document_without_content(input, "PostScript", input) || !document.take(input) ||
      refuse_output(input, outfile, input) || refuse_eps_without_temporary_folder(input) ||
      !may_write_output(outfile, input))
    return -1;
  struct stat old;
  // Only a regular file is removed, so an output such as /dev/null stays. From here on a failed
  // conversion leaves no older PDF under that name.
  if (stat(outfile, &old) == 0 && S_ISREG(old.st_mode)) std::remove(outfile);
  text_printf("Converting %s to %s.\n", input, outfile);
  // The system converter takes one file: it gets the copy.
  bool framed =
      !system_converter_chosen() && frame_eps(document.reads(), tmpname, nullptr, nullptr);
  // prepare_eps runs only when no frame was made. Either way tmpname is the converter's first
  // input; with a frame, the EPS itself follows as then.
  if (framed || prepare_eps(document.reads(), tmpname, nullptr, nullptr) == 1) {
    convert_to_pdf(tmpname, outfile, input, nullptr, framed ? document.reads() : nullptr);
    if (doDebug) text_printf("Deleting temporary file %s.\n", tmpname);
    // Reached whatever came of the conversion, even when it was refused, so the temporary file
    // does not stay behind.
    std::remove(tmpname);
  } else {
    note_job_failure(input, "the EPS file could not be prepared (see the console)");
  }
  restore();
  return 0;
}

void doOpenConvert() {
  if (numberOfJobs == 0) return;
  int32_t n = 0;
  for (JobEntry* job = &myJobs; job && n < numberOfJobs; job = job->next, ++n) {
    // A refused entry is skipped, and the rest of the queue still runs.
    if (refuse_kind(job->path, kPdfDocument, "'conv' converts PostScript and EPS to PDF")) continue;
    // Both calls derive the output name from the job's path; do_ps2pdf1 would not do here, as its
    // do_ps2pdf2 branch needs an output name.
    if (reads_as_eps(job->path))
      epstopdf(job->path, nullptr);
    else
      do_ps2pdf(job->path);
  }
  // The first entry is myJobs itself, so a queue of one has no linked entries to free.
  if (numberOfJobs > 1) free_queued_jobs();
  numberOfJobs = 0;
}
