#include "convert/pdf_utilities.h"

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wordexp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "console/tool_commands.h"
#include "convert/conversion_support.h"
#include "convert/document_input.h"
#include "convert/file_info.h"
#include "convert/pdf2ps.h"
#include "jobs/job_report.h"
#include "jobs/job_runner.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"

namespace {

char posixInName[512];
char posixOutName[512];

// Null until set_pdfmerge_asker installs one; do_pdfmerge refuses to start without it.
PdfMergeAsker merge_asker;
char infiles[512];
char outfile[256];
char wdir[256];
// The output as a path: the folder, "/" and a relative name always fit.
char merge_output[512];
// The longest case is 255 + 1 + 255 characters and the terminator, exactly 512 bytes, which is why
// do_pdfmerge does not test the copy or the format into merge_output.
static_assert(sizeof wdir + sizeof outfile <= sizeof merge_output);

int refused_command(const char* document) {
  refuse_long_command(document);
  return -1;
}

// Only notes the failure; the callers print their own console line first.
int refuse(const char* document, const char* reason) {
  note_job_failure(document, reason);
  return -1;
}

// Runs command_line, which makes output from input (document as the tool reads it),
// announced as itself.
int run_shown_command(const char* document, const char* output, const DocumentInput& input) {
  char announce[2100];
  text_format(announce, sizeof announce, "Processing: %s\n", command_line);
  run_script_job(ScriptJob{.announce = announce,
                           .document = document,
                           .reads = input.reads(),
                           .makes = output,
                           .password = input.needs_password()});
  restore();
  return 0;
}

// The stored preset under key, or "" (with a console line) when it does not fit.
void take_preset(char* buffer, std::size_t size, const char* key) {
  // Without a stored value nothing else writes here, and the text of the previous merge would
  // remain.
  buffer[0] = '\0';
  PrefValue stored{get_string(key)};
  if (stored.value && !text_copy(buffer, size, stored.value))
    text_printf(
        "\nThe stored %s is too long (%zu bytes, at most %zu); the merge dialog starts "
        "without it.\n",
        key, std::strlen(stored.value), size - 1);
}

// The input-files text split into words, expanded in folder.
struct Expansion {
  // Both texts are borrowed. The creating thread waits in pthread_join, so the two threads do not
  // use this struct at the same time.
  const char* text;
  const char* folder;
  int status = 0;  // wordexp's, or -1 when the folder could not be entered (errno in error)
  int error = 0;
  std::vector<std::string> words;
};

// Runs on a thread of its own: wordexp reads relative names and wildcards in the working
// folder, and only this thread's working folder may move there.
void* expand_in_folder(void* arg) {
  auto* e = static_cast<Expansion*>(arg);
  // The order matters: if unshare fails, chdir is skipped, since it would then move the working
  // folder of the whole process.
  if (unshare(CLONE_FS) != 0 || chdir(e->folder) != 0) {
    e->status = -1;
    // errno belongs to this thread, so its value is carried back in the struct.
    e->error = errno;
    return nullptr;
  }
  wordexp_t expanded;
  // WRDE_NOCMD turns a command substitution into the error WRDE_CMDSUB instead of running it. A
  // wildcard that matches nothing stays as a word, which the stat in merge_inputs then rejects.
  e->status = wordexp(e->text, &expanded, WRDE_NOCMD);
  if (e->status == 0)
    for (std::size_t i = 0; i < expanded.we_wordc; ++i) e->words.emplace_back(expanded.we_wordv[i]);
  // After WRDE_NOSPACE part of the words may already be allocated; the other errors leave nothing
  // to free.
  if (e->status == 0 || e->status == WRDE_NOSPACE) wordfree(&expanded);
  return nullptr;
}

// The input-files text split into words as the shell splits them, expanded in wdir; false
// after a refusal (console line and note under document).
bool expand_merge_list(std::vector<std::string>& words, const char* document) {
  Expansion e{.text = infiles, .folder = wdir, .words = {}};
  pthread_t thread;
  if (int err = pthread_create(&thread, nullptr, expand_in_folder, &e)) {
    e.status = -1;
    e.error = err;
  } else {
    pthread_join(thread, nullptr);
  }
  const char* why = nullptr;
  switch (e.status) {
    case 0: break;
    case -1:
      text_printf("\nThe working folder %s cannot be entered (%s). Nothing was merged.\n", wdir,
                  std::strerror(e.error));
      note_job_failure(document, "the working folder cannot be entered");
      return false;
    case WRDE_CMDSUB: why = "would run a command ($(...) or a backquote)"; break;
    case WRDE_BADCHAR:
      why = "holds a shell operator outside quotes (one of | & ; < > ( ) { } or a line end)";
      break;
    case WRDE_SYNTAX: why = "has a quote that is not closed, or another shell syntax error"; break;
    default: why = "could not be read (out of memory)"; break;
  }
  if (why) {
    text_printf("\nThe list of files to merge %s: %s. Nothing was merged.\n", why, infiles);
    note_job_failure(document, (std::string("the list of files to merge ") + why).c_str());
    return false;
  }
  words = std::move(e.words);
  return true;
}

// The merge's input files as absolute paths (relative words taken in wdir), or false after a
// refusal (console line and note under document).
bool merge_inputs(const std::vector<std::string>& words, std::vector<DocumentInput>& inputs,
                  const char* document) {
  if (words.empty()) {
    text_printf("\nThere are no files to merge. Nothing was merged.\n");
    note_job_failure(document, "there are no files to merge");
    return false;
  }
  for (const std::string& word : words) {
    std::string path = word[0] == '/' ? word : std::string(wdir) + "/" + word;
    struct stat st;
    const char* problem = stat(path.c_str(), &st) != 0 ? std::strerror(errno)
                          : !S_ISREG(st.st_mode)       ? "not a plain file"
                                                       : nullptr;
    if (problem) {
      text_printf("\n%s cannot be merged (%s). Nothing was merged.\n", path.c_str(), problem);
      note_job_failure(document, "a name in the list of files to merge is not a file");
      return false;
    }
    if (refuse_document_without_content(path.c_str(), "PDF", document) ||
        refuse_output(path.c_str(), merge_output, document))
      return false;
    if (!inputs.emplace_back().take(path.c_str())) return false;
  }
  return true;
}

// The merge of words (as named, relative ones in wdir), which list names, into merge_output,
// which shown names as the user gave it.
int merge_into_output(const std::vector<std::string>& words, const char* list, const char* shown) {
  std::vector<DocumentInput> inputs;
  char options[512];
  if (!merge_inputs(words, inputs, merge_output) ||
      !read_options(options, sizeof options, PS2PDF_OPTION_STR, "PostScript-to-PDF", merge_output))
    return -1;
  char named[sizeof merge_output];
  text_copy(named, merge_output);
  if (!may_write_output(merge_output, named)) return -1;
  std::string names;
  for (const DocumentInput& input : inputs)
    names += (names.empty() ? "\"" : " \"") + shell_quote(input.reads()) + "\"";
  if (!compose_command(command_line, sizeof command_line,
                       "gs.script pdfmerge %d \"%s\" \"%s\" \"%s\" %s", appPID,
                       shell_quote(worksheet).c_str(),
                       shell_quote((options + ghostscript_page_options()).c_str()).c_str(),
                       shell_quote(merge_output).c_str(), names.c_str()))
    return refused_command(merge_output);
  char announce[2048];
  // Kept both: the new name, not the one typed.
  text_format(announce, sizeof announce, "Merging %s to %s.\nCurrent directory -- %s.\n", list,
              std::strcmp(named, merge_output) == 0 ? shown : merge_output, wdir);
  // One password for the run: an input that needs it has been found to open with it.
  run_script_job(ScriptJob{
      .announce = announce,
      .folder = wdir,
      .document = merge_output,
      .makes = merge_output,
      .password = std::any_of(inputs.begin(), inputs.end(),
                              [](const DocumentInput& input) { return input.needs_password(); })});
  restore();
  return 0;
}

}  // namespace

int do_pdf2dsc(const char* input, const char* output) {
  if (!text_copy(posixInName, input)) return refuse_long_path(input, sizeof posixInName);
  if (!text_copy(posixOutName, output)) return refuse_long_path(output, sizeof posixOutName);
  if (posixInName[0] != '/' || posixOutName[0] != '/') {
    text_printf(
        "\nA DSC file is made from an absolute path to an absolute path, not from %s to %s. "
        "Nothing was converted.\n",
        posixInName, posixOutName);
    return refuse(posixInName, "the paths are not absolute");
  }
  if (refuse_document_without_content(posixInName, "PDF", posixInName)) return -1;
  DocumentContent content = document_content(posixInName);
  if (refuse_content(posixInName, content, posixInName)) return -1;
  if (content.compression != platform::Compression::none) {
    text_printf(
        "\n%s is compressed, and a DSC file names the PDF it is read with: it is made for an "
        "uncompressed PDF. Nothing was converted.\n",
        posixInName);
    return refuse(posixInName, "it is compressed; a DSC file is made for an uncompressed PDF");
  }
  DocumentInput pdf;
  if (!pdf.take(posixInName) || refuse_output(posixInName, posixOutName, posixInName) ||
      !may_write_output(posixOutName, posixInName))
    return -1;
  // The DSC file names the PDF as the script is given it: the absolute path leads to the PDF
  // wherever the DSC file is read, and no copy is needed beside it.
  if (!compose_command(command_line, sizeof command_line,
                       "gs.script pdf2dsc %d \"%s\" \"%s\" \"%s\"", appPID,
                       shell_quote(worksheet).c_str(), shell_quote(posixInName).c_str(),
                       shell_quote(posixOutName).c_str()))
    return refused_command(posixInName);
  return run_shown_command(posixInName, posixOutName, pdf);
}

int do_ps2ascii(const char* file) {
  if (file && !text_copy(in_file, file)) return refuse_long_path(file, sizeof in_file);
  DocumentInput document;
  if (refuse_document_without_content(in_file, "PostScript or PDF", in_file) ||
      !document.take(in_file) || refuse_output(in_file, out_file, in_file) ||
      !may_write_output(out_file, in_file))
    return -1;
  // The subcommand takes no log: its messages go to the log through the redirection, so
  // that a failure shows why. The page range, when one is set, is its one option.
  std::string pages = ghostscript_page_options();
  if (!pages.empty()) pages = " \"" + pages + "\"";
  if (!compose_command(command_line, sizeof command_line,
                       "gs.script ps2ascii %d \"%s\" \"%s\"%s 2>\"%s\"", appPID,
                       shell_quote(out_file).c_str(), shell_quote(document.reads()).c_str(),
                       pages.c_str(), shell_quote(worksheet).c_str()))
    return refused_command(in_file);
  return run_shown_command(in_file, out_file, document);
}

// The merge reads its options from the same key, so a change to them affects both.
int do_pdf2pdf() { return convert_with_options("pdf2pdf", PS2PDF_OPTION_STR, "PostScript-to-PDF"); }

void set_pdfmerge_asker(PdfMergeAsker asker) { merge_asker = asker; }

int do_pdfmerge() {
  if (!merge_asker) {
    text_printf("\nThe merge dialog is not available, so nothing was merged.\n");
    return refuse("", "the merge dialog is not available");
  }
  take_preset(infiles, sizeof infiles, PDFMERGE_INFILES);
  take_preset(outfile, sizeof outfile, PDFMERGE_OUTFILE);
  take_preset(wdir, sizeof wdir, PDFMERGE_DIR);
  if (!merge_asker(infiles, sizeof infiles, outfile, sizeof outfile, wdir, sizeof wdir)) return -1;
  set_str_resource(PDFMERGE_INFILES, infiles);
  set_str_resource(PDFMERGE_OUTFILE, outfile);
  set_str_resource(PDFMERGE_DIR, wdir);

  if (wdir[0] != '/') {
    text_printf("\nThe working folder \"%s\" is not an absolute path. Nothing was merged.\n", wdir);
    return refuse(wdir, "the working folder is not an absolute path");
  }
  if (!outfile[0]) {
    text_printf("\nNo output file was named. Nothing was merged.\n");
    return refuse(wdir, "no output file was named");
  }
  if (outfile[0] == '/')
    text_copy(merge_output, outfile);
  else
    text_format(merge_output, sizeof merge_output, "%s/%s", wdir, outfile);
  std::vector<std::string> words;
  if (!expand_merge_list(words, merge_output)) return -1;
  return merge_into_output(words, infiles, outfile);
}

int merge_pdf_files(const std::vector<std::string>& inputs, const char* output,
                    const char* folder) {
  if (!text_copy(wdir, folder)) return refuse_long_path(folder, sizeof wdir);
  bool fits = output[0] == '/'
                  ? text_copy(merge_output, output)
                  : text_format(merge_output, sizeof merge_output, "%s/%s", wdir, output);
  if (!fits) return refuse_long_path(output, sizeof merge_output);
  std::string list;
  for (const std::string& input : inputs) list += (list.empty() ? "" : " ") + input;
  return merge_into_output(inputs, list.c_str(), output);
}
