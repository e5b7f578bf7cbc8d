/*
 * Carries out one conversion verb in this process. A table ties each verb to the input kinds it
 * refuses, the options it takes and a small adapter that calls the conversion. run_conversion
 * makes the paths absolute, puts standard input into a private file, settles where the output
 * goes, calls the adapter and copies the result out if standard output was asked for. The adapters
 * return nothing: success, failure and cancel are read from the job report, so it has to be begun
 * before any step that may add a note to it.
 */
#include "app/batch_verbs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "convert/conversion_support.h"
#include "convert/file_info.h"
#include "convert/pdf2ps.h"
#include "convert/pdf_utilities.h"
#include "convert/pict.h"
#include "convert/ps2eps.h"
#include "convert/ps2pdf.h"
#include "convert/raster.h"
#include "jobs/job_report.h"
#include "platform/document_file.h"
#include "platform/events/event.h"
#include "platform/stream_copy.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"

namespace {

// These two names stand in the job report's notes, and in the reply they replace the private paths
// that the conversion itself worked with.
constexpr char kStandardInput[] = "standard input";
constexpr char kStandardOutput[] = "standard output";

// The kind of document that path holds (0 for none, and when it cannot be read).
unsigned kind_of_file(const char* path) { return document_content(path).kind; }

// in_file and out_file, where the conversions take them; false after the refusal of a path
// that does not fit.
bool take_paths(const char* input, const char* output) {
  // in_file and out_file are buffers of fixed size shared by the whole program, which the
  // conversions without path arguments read. The comma reports the refusal and then yields false,
  // so the caller skips its conversion.
  if (!text_copy(in_file, input)) return refuse_long_path(input, sizeof in_file), false;
  if (!text_copy(out_file, output)) return refuse_long_path(output, sizeof out_file), false;
  return true;
}

// An EPS is known as the menus know it: converted to its bounding box.
void to_pdf(std::span<const std::string> inputs, const char* output) {
  const char* input = inputs[0].c_str();
  if (reads_as_eps(input))
    epstopdf(input, output);
  else
    do_ps2pdf(input, output);
}

// An EPS goes to do_eps2eps, which has no arguments and finds its paths in in_file and out_file;
// other input goes to do_ps2eps with the paths passed directly. If the paths do not fit, nothing
// is converted.
void to_eps(std::span<const std::string> inputs, const char* output) {
  const char* input = inputs[0].c_str();
  if (!reads_as_eps(input))
    do_ps2eps(input, output);
  else if (take_paths(input, output))
    do_eps2eps();
}

// The null argument names no file here: the paths are those that take_paths has just stored, so
// the call must not come before it.
void to_ps(std::span<const std::string> inputs, const char* output) {
  if (take_paths(inputs[0].c_str(), output)) pdf_to_ps(nullptr);
}

void to_tiff(std::span<const std::string> inputs, const char* output) {
  epstotiff(inputs[0].c_str(), output);
}

void to_png(std::span<const std::string> inputs, const char* output) {
  epstopng(inputs[0].c_str(), output);
}

void to_pnm(std::span<const std::string> inputs, const char* output) {
  epstopnm(inputs[0].c_str(), output);
}

// By what the file holds, as the menu goes; its name decides only between EPS and PostScript.
void to_pict(std::span<const std::string> inputs, const char* output) {
  const char* input = inputs[0].c_str();
  // The EPS test comes first, so the switch sees kEpsDocument for whatever reads_as_eps accepts
  // and the kind by content for the rest.
  unsigned kind = reads_as_eps(input) ? kEpsDocument : kind_of_file(input);
  switch (kind) {
    case kEpsDocument: epstopict(input, output); break;
    case kPdfDocument: do_pdf2pict(input, output); break;
    case kPostScriptDocument: do_ps2pict(input, output); break;
    default:
      text_printf("%s is not an eps, ps or pdf file.\n", input);
      // The console line alone would leave the job report without a failure, and run_conversion
      // judges by the report.
      note_job_failure(input, "it is not an EPS, PostScript or PDF file");
      break;
  }
}

void to_text(std::span<const std::string> inputs, const char* output) {
  if (take_paths(inputs[0].c_str(), output)) do_ps2ascii(nullptr);
}

void to_dsc(std::span<const std::string> inputs, const char* output) {
  do_pdf2dsc(inputs[0].c_str(), output);
}

void rewrite(std::span<const std::string> inputs, const char* output) {
  if (take_paths(inputs[0].c_str(), output)) do_pdf2pdf();
}

// Ghostscript runs in the output's folder, as the merge dialog's working folder.
void merge(std::span<const std::string> inputs, const char* output) {
  // The folder is the text before the last slash, which is there because output is absolute:
  // /home/a/book.pdf gives /home/a. For /book.pdf it is empty and "/" is passed instead.
  std::string folder(output, std::strrchr(output, '/'));
  merge_pdf_files({inputs.begin(), inputs.end()}, output, folder.empty() ? "/" : folder.c_str());
}

// Masks of refused kinds, for the table's refused field: the first is for verbs that want a PDF,
// the second for those that want an EPS.
constexpr unsigned kPostScriptKinds = kPostScriptDocument | kEpsDocument;
constexpr unsigned kNoEps = kPdfDocument | kBoxlessPostScript;

// The three flags of an entry are pages, resolution and gs_options, in that order. Where refused
// is 0, run_conversion makes no check of the kind and the adapter gets whatever file was named;
// to_pict sorts the kinds itself.
constexpr ConversionVerb kVerbs[] = {
    {"pdf", "FILE...", "PostScript and EPS to PDF; an .eps file to its bounding box",
     "folioscope --batch pdf report.ps figure.eps", ".pdf", kPdfDocument,
     "pdf converts PostScript and EPS to PDF (rewrite rewrites a PDF)", true, false, true, to_pdf},
    {"eps", "FILE...", "PostScript to EPS with a computed box; an EPS rewritten",
     "folioscope --batch eps chart.ps", ".eps", kPdfDocument, "eps converts PostScript to EPS",
     false, false, false, to_eps},
    {"ps", "FILE...", "PDF to PostScript (Ghostscript, or pdftops if preferred)",
     "folioscope --batch ps -o part.ps --pages 2-3 report.pdf", ".ps", kPostScriptKinds,
     "ps converts PDF to PostScript", true, false, true, to_ps},
    {"tiff", "FILE...", "EPS to TIFF", "folioscope --batch tiff -r 300 logo.eps", ".tiff", kNoEps,
     "tiff converts EPS to TIFF", false, true, false, to_tiff},
    {"png", "FILE...", "EPS to PNG", "folioscope --batch png -O thumbs -r 72 *.eps", ".png", kNoEps,
     "png converts EPS to PNG", false, true, false, to_png},
    {"pnm", "FILE...", "EPS to a PNM image (binary PPM)",
     "folioscope --batch pnm -o - logo.eps | convert - logo.jpg", ".pnm", kNoEps,
     "pnm converts EPS to PNM", false, true, false, to_pnm},
    {"pict", "FILE...", "EPS, PostScript or PDF to PICT (the first page)",
     "folioscope --batch pict logo.eps", ".pict", 0, "", false, true, false, to_pict},
    {"text", "FILE...", "the text of PostScript, EPS or PDF",
     "folioscope --batch text -o - report.pdf | grep -i total", ".txt", 0, "", true, false, false,
     to_text},
    {"dsc", "FILE...", "a DSC file for a PDF, which names the PDF by its path",
     "folioscope --batch dsc report.pdf", ".dsc", kPostScriptKinds,
     "dsc writes a DSC file for a PDF", false, false, false, to_dsc},
    {"rewrite", "FILE...", "a PDF rewritten by Ghostscript's PDF writer (NAME-rewritten.pdf)",
     "folioscope --batch rewrite -o web.pdf --gs-options -dFastWebView big.pdf", ".pdf",
     kPostScriptKinds, "rewrite rewrites a PDF (pdf converts PostScript and EPS to PDF)", true,
     false, true, rewrite},
    {"merge", "OUTPUT FILE...", "the PDF files merged into one, OUTPUT (- for standard output)",
     "folioscope --batch merge book.pdf ch1.pdf ch2.pdf ch3.pdf", ".pdf", 0, "", true, false, true,
     merge},
};

// The absolute form of path, with its folder's links resolved (platform::descriptor_path);
// -43 when must_exist and nothing is there, -120 when the folder does not exist, -1700 when path is
// relative and the working folder is unknown (cwd "").
int resolve(const std::string& path, const std::string& cwd, bool must_exist,
            std::string* resolved) {
  *resolved = path;
  // On this and later failures *resolved still holds the best form of the path so far, which the
  // caller puts into its refusal.
  if (path[0] != '/' && cwd.empty()) return platform::kCoercionFailed;
  // In the folder /home/a, out.pdf becomes /home/a/out.pdf; a working folder "/" is dropped first,
  // so that the result is /out.pdf and not //out.pdf.
  std::string absolute = path[0] == '/' ? path : (cwd == "/" ? "" : cwd) + "/" + path;
  *resolved = absolute;
  // file is for an input, which has to exist; file_spec is for an output, of which only the folder
  // must.
  platform::Descriptor d =
      must_exist ? platform::Descriptor::file(absolute) : platform::Descriptor::file_spec(absolute);
  std::string found;
  int err = platform::descriptor_path(d, &found);
  if (!err) *resolved = found;
  return err;
}

// The refusal of a path that resolve did not take, in the console and in the reply, worded
// as the scripting requests word it.
int refuse_path(int err, const std::string& path, std::string* reply) {
  // The search starts at the last character but one, so a slash at the very end is passed over:
  // /a/b/c.pdf gives /a/b, and /a/b/ gives /a. For /c.pdf the text is empty and is shown as "/".
  std::string folder = path.substr(0, path.find_last_of('/', path.size() - 2));
  *reply = err == platform::kFileNotFound ? "The file " + path + " does not exist. Nothing was run."
           : err == platform::kFolderNotFound
               ? "The folder " + (folder.empty() ? "/" : folder) + " of " + path +
                     " does not exist. Nothing was run."
               : "The working folder is unknown, so " + path +
                     " cannot be made absolute. Nothing was run.";
  text_printf("\n%s\n", reply->c_str());
  return err;
}

// Standard input into a file of the private folder named after its kind (stdin.pdf,
// stdin.eps, stdin.ps) in *copy; false after a console line and a note in the job report.
bool read_standard_input(const std::function<bool()>& go_on, std::string* copy) {
  // Says the reason on the console and notes it in the job report, then returns false, so that
  // each failure below is a single return.
  auto fail = [](const std::string& reason) {
    text_printf("\nStandard input: %s. Nothing was converted.\n", reason.c_str());
    note_job_failure(kStandardInput, reason.c_str());
    return false;
  };
  if (!tmpPath[0]) return fail("there is no private temporary folder to keep it in");
  std::string part = std::string(tmpPath) + "/stdin";
  // O_EXCL makes the open fail if the name is taken, so nothing already there is written over, and
  // mode 0600 keeps the document to its owner.
  int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("it cannot be kept in " + part + " (" + std::strerror(errno) + ")");
  int err = platform::copy_stream(STDIN_FILENO, fd, go_on);
  // A write error may show only at close; it counts unless the copy has already failed with an
  // error of its own.
  if (close(fd) != 0 && !err) err = errno;
  // EINTR is taken as the user's cancel and noted as such, which makes run_conversion return -128
  // and not -10000.
  if (err == EINTR) {
    text_printf("\nUser cancelled processing.\n");
    note_job_cancelled(kStandardInput);
    return false;
  }
  if (err) return fail(std::string("it could not be read (") + std::strerror(err) + ")");
  // The kind can be told only now that the bytes are on disk. The file then gets the matching
  // extension, since a conversion may also go by the name, as between EPS and PostScript.
  switch (kind_of_file(part.c_str())) {
    case kPdfDocument: *copy = part + ".pdf"; break;
    case kEpsDocument: *copy = part + ".eps"; break;
    case kPostScriptDocument: *copy = part + ".ps"; break;
    default: {
      // Tells an empty input, such as a pipe whose first command wrote nothing, from one that
      // holds something else.
      struct stat st;
      return fail(stat(part.c_str(), &st) == 0 && st.st_size == 0
                      ? "it is empty"
                      : "it holds no PostScript, EPS or PDF (it begins with neither %!, %PDF nor a "
                        "DOS EPS header)");
    }
  }
  if (std::rename(part.c_str(), copy->c_str()) == 0) return true;
  return fail(std::string("it cannot be kept (") + std::strerror(errno) + ")");
}

// The finished result onto standard output; false after a console line and a note.
bool write_standard_output(const std::string& result, const std::function<bool()>& go_on) {
  std::string problem;
  int fd = platform::open_regular_file(result.c_str(), O_RDONLY, 0, &problem);
  int err = fd < 0 ? errno : platform::copy_stream(fd, STDOUT_FILENO, go_on);
  if (fd >= 0) close(fd);
  if (!err) return true;
  text_printf("\nThe result could not be written to standard output (%s).\n", std::strerror(err));
  note_job_failure(
      kStandardOutput,
      (std::string("the result could not be written (") + std::strerror(err) + ")").c_str());
  return false;
}

// Replaces every occurrence of from in *text, such as the path of the private copy by "standard
// input".
void replace_all(std::string* text, const std::string& from, const char* to) {
  // An empty text is found at every position, so the loop would insert without end. run_conversion
  // relies on this: copy is empty when standard input was not used.
  if (from.empty()) return;
  // The search goes on behind the inserted text, so a replacement that contained from would not be
  // replaced again.
  for (std::size_t at = 0; (at = text->find(from, at)) != std::string::npos; at += std::strlen(to))
    text->replace(at, from.size(), to);
}

}  // namespace

std::span<const ConversionVerb> conversion_verbs() { return kVerbs; }

// The pointer is into the static table, so it stays valid for the whole run and must not be freed.
const ConversionVerb* find_conversion_verb(std::string_view name) {
  for (const ConversionVerb& v : kVerbs)
    if (name == v.name) return &v;
  return nullptr;
}

void use_batch_settings(const BatchOptions& options) {
  if (options.resolution) {
    std::string dpi = std::to_string(options.resolution);
    override_preference(TIFF_OPTION_STR, dpi);
    override_preference(PICT_RES, dpi);
  }
  // Tests whether the option was given, not whether it has any text, so empty text replaces the
  // stored options too.
  if (options.gs_options) {
    override_preference(PS2PDF_OPTION_STR, *options.gs_options);
    override_preference(PDF2PS_OPTION_STR, *options.gs_options);
    // Turns pdftops off, since the text is meant for Ghostscript. Pages alone leave it on, as
    // pdftops can take a page range itself.
    override_preference(PDFTOPS_STR, "0");
  }
  // The system's converter takes neither options nor pages.
  if (options.gs_options || options.first_page) override_preference(APPLE_PDF_STR, "0");
}

std::string output_named_after(const std::string& input, const std::string& folder,
                               const char* extension) {
  std::size_t slash = input.rfind('/');
  std::string name = input.substr(slash == std::string::npos ? 0 : slash + 1);
  // Only the last extension goes: a.tar.ps gives a.tar. A name whose only dot is its first
  // character, such as .profile, is kept whole.
  std::size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string where = !folder.empty()              ? folder
                      : slash == std::string::npos ? "."
                                                   : input.substr(0, slash);
  std::string output = (where == "/" ? "" : where) + "/" + stem + extension;
  // With /a/big.pdf as input and .pdf as extension the first name is the input's own, so the
  // output becomes /a/big-rewritten.pdf.
  if (output == input) output = (where == "/" ? "" : where) + "/" + stem + "-rewritten" + extension;
  return output;
}

int run_conversion(const BatchOptions& options, const std::string& cwd,
                   const std::function<bool()>& go_on, std::string* reply,
                   bool* to_standard_output) {
  // The verb must be in the table; the result of the search is used without a check for null.
  const ConversionVerb& verb = *find_conversion_verb(options.verb);
  *to_standard_output = options.output == kStandardStream;
  reply->clear();
  ExistingOutputRule existing(options.no_clobber ? ExistingOutput::keep : ExistingOutput::replace);
  PageRangeRule pages({options.first_page, options.last_page});
  // Before the first step that can note a failure, because the return value below comes from this
  // report.
  begin_job_report();

  // The output's folder is known before standard input is read.
  std::string output;
  if (!options.output.empty() && !*to_standard_output) {
    if (int err = resolve(options.output, cwd, false, &output))
      return refuse_path(err, output, reply);
  }
  std::vector<std::string> inputs;
  std::string copy;  // of standard input
  for (const std::string& file : options.files) {
    std::string path;
    if (file == kStandardStream) {
      // Leaves inputs shorter than options.files, which keeps the conversion below from running;
      // the reason is already in the job report.
      if (!read_standard_input(go_on, &copy)) break;
      path = copy;
    } else if (int err = resolve(file, cwd, true, &path)) {
      return refuse_path(err, path, reply);
    }
    inputs.push_back(path);
  }
  if (*to_standard_output && !tmpPath[0]) {
    text_printf("\nThere is no private temporary folder for the result, so nothing was run.\n");
    note_job_failure(kStandardOutput, "there is no private temporary folder for the result");
  } else if (*to_standard_output) {
    // The result is made whole in the private folder first, so that a failed conversion puts
    // nothing on standard output.
    output = std::string(tmpPath) + "/result" + verb.extension;
  } else if (output.empty() && !inputs.empty() && options.output_dir.empty()) {
    // inputs[0] is absolute and its folder was found when it was resolved, so this name needs no
    // resolving; one in -O's folder may be relative and does.
    output = output_named_after(inputs[0], "", verb.extension);
  } else if (output.empty() && !inputs.empty()) {
    std::string named = output_named_after(inputs[0], options.output_dir, verb.extension);
    if (int err = resolve(named, cwd, false, &output)) return refuse_path(err, output, reply);
  }

  // Runs only when every input was taken and there is a place for the output. The kind is checked
  // on the first input alone, which is enough because merge, the one verb with several, refuses
  // none.
  if (inputs.size() == options.files.size() && !output.empty() &&
      !(verb.refused && refuse_kind(inputs[0].c_str(), verb.refused, verb.request)))
    verb.convert(inputs, output.c_str());
  JobResult result = job_report_result();
  if (result == JobResult::Completed && *to_standard_output &&
      !write_standard_output(output, go_on))
    result = job_report_result();
  *reply = job_report_text();
  // After the report's text is complete, so that notes made by the conversion and by the copy are
  // both covered.
  replace_all(reply, copy, kStandardInput);
  if (*to_standard_output) replace_all(reply, output, kStandardOutput);
  return result == JobResult::Completed   ? 0
         : result == JobResult::Cancelled ? platform::kUserCanceled
                                          : platform::kEventFailed;
}
