/*
 * Turns EPS and other PostScript into TIFF, PNG or PNM images through Ghostscript scripts, and
 * moves finished conversions to their final names. The three entry points share raster_job, which
 * checks paths, input and resolution before it deletes an old output, then has prepare_picture set
 * the page to the picture's box and render_prepared run the script. PreparedPicture carries the
 * size, the page facts and the document to run after the frame from one step to the next.
 * do_eps2pnm renders a picture its caller has prepared, and convert_into_place runs a further tool
 * on a finished file. Commands are composed in the shared command_line, so each must run before
 * the next is composed.
 */
#include "convert/raster.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "console/tool_commands.h"
#include "convert/conversion_support.h"
#include "convert/document_input.h"
#include "convert/prepare_eps.h"
#include "convert/ps2eps.h"
#include "jobs/job_report.h"
#include "jobs/job_runner.h"
#include "platform/document_file.h"
#include "platform/move_file.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"

namespace {

// Two pixels per point, since a point is 1/72 inch.
constexpr int kDefaultResolution = 144;

// What tells the three jobs apart; raster_job and render_prepared read these fields and have no
// branch per format except for the name in the message about page 1.
struct RasterKind {
  const char* extension;
  const char* subcommand;
  bool pixel_size_option;  // the PNG device takes its size from the prepared page
  bool compressible;       // by TIFFCOMPRESS, in Ghostscript's own LZW
};
constexpr RasterKind kTiff{".tiff", "eps2tiff", true, true};
constexpr RasterKind kPng{".png", "eps2png", false, false};
constexpr RasterKind kPnm{".pnm", "eps2pnm", true, false};

// Each job's own paths, kept until it runs again.
struct RasterPaths {
  char infile[512];
  char outfile[512];
  char tmpname[1024];
};
// One set per format, so a PNG job leaves the paths of the last TIFF job as they were.
RasterPaths tiff_paths, png_paths, pnm_paths;

// shown is printed as given: read_resolution passes the stored text already in quotes, do_eps2pnm
// a bare number.
void refuse_resolution(const char* shown, const char* document) {
  text_printf(
      "\nThe resolution %s is not a number of dots per inch from 1 to %d. Nothing was "
      "converted.\n",
      shown, kMaxResolution);
  char reason[96];
  text_format(reason, sizeof reason, "the resolution is not a number of dots per inch from 1 to %d",
              kMaxResolution);
  note_job_failure(document, reason);
}

// Takes a long so that strtol's result is checked before it is narrowed: where long has 64 bits,
// 4294967440 would become 144 as an int.
bool usable_resolution(long resolution) { return resolution >= 1 && resolution <= kMaxResolution; }

// A raster of no pixels, or of more than Ghostscript should be asked to make.
bool refuse_raster(int width, int height, int resolution, int* pixel_width, int* pixel_height,
                   const char* document) {
  *pixel_width = pixel_size(width, resolution);
  *pixel_height = pixel_size(height, resolution);
  // A box with its corners swapped ends here too, since pixel_size gives zero or less for a
  // negative side.
  if (*pixel_width < 1 || *pixel_height < 1) {
    text_printf(
        "\nThe picture's box (%d x %d points) gives no pixels at %d dpi. Nothing was "
        "converted.\n",
        width, height, resolution);
    note_job_failure(document, "the picture's box gives no pixels");
    return true;
  }
  // Widened before multiplying, because two sides that each fit an int can overflow it together. A
  // 595 x 842 point page at 1500 dpi is 12396 x 17542, about 217 million pixels, and is refused.
  if (int64_t(*pixel_width) * *pixel_height > kMaxPixels) {
    text_printf(
        "\nThe picture (%d x %d points) would be %d x %d pixels at %d dpi, more than the "
        "%lld million that can be made. Nothing was converted.\n",
        width, height, *pixel_width, *pixel_height, resolution,
        static_cast<long long>(kMaxPixels / 1'000'000));
    note_job_failure(document, "the picture would have too many pixels");
    return true;
  }
  return false;
}

// Composes "gs.script SUBCOMMAND" into command_line, framed (when not null) run after eps,
// its frame; false when it does not fit.
bool compose_render(const char* subcommand, const char* output, const char* eps,
                    const char* options, const char* framed, const char* document) {
  // Brings its own leading space and quotes, so that without a framed document the script gets no
  // extra empty argument.
  std::string after = framed ? " \"" + shell_quote(framed) + "\"" : "";
  return compose_command(command_line, sizeof command_line,
                         "gs.script %s %d \"%s\" \"%s\" \"%s\" \"%s\"%s", subcommand, appPID,
                         shell_quote(worksheet).c_str(), shell_quote(output).c_str(),
                         shell_quote(eps).c_str(), shell_quote(options).c_str(), after.c_str()) ||
         refuse_long_command(document);
}

// What the first line says: PostScript ("%!"), and an EPS file ("%!PS-Adobe-N EPSF...").
struct FirstLine {
  bool postscript = false, eps = false;
};
// A file that cannot be opened reads as empty, so both flags stay false and prepare_picture sends
// it down the EPS path. "%!PS-Adobe-3.0 EPSF-3.0" sets both flags, "%!PS-Adobe-3.0" only the
// first.
FirstLine first_line_of(const char* input) {
  std::string problem;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(
      platform::fopen_regular_file(input, "rb", &problem), std::fclose);
  char head[1024];
  std::size_t n = f ? std::fread(head, 1, sizeof head, f.get()) : 0;
  std::string_view text(head, n);
  // With no line end in the first 1024 bytes, find_first_of gives npos and the whole head counts
  // as the line.
  text = text.substr(0, text.find_first_of("\r\n"));
  return {text.starts_with("%!"),
          text.starts_with("%!PS-Adobe-") && text.find(" EPSF") != std::string_view::npos};
}

// The number of a "%%Pages:" line (n > 0), or 0.
long pages_in(std::string_view line) {
  if (!line.starts_with("%%Pages:")) return 0;
  line.remove_prefix(8);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  // Reads digits up to the first other character: "%%Pages: 12 1" gives 12, and "%%Pages: (atend)"
  // gives 0, which declared_pages takes as a reason to look for "(atend)".
  long n = 0;
  for (char ch : line) {
    if (ch < '0' || ch > '9' || n > 1'000'000'000) break;
    n = n * 10 + (ch - '0');
  }
  return n;
}

// The lines of text, split at CR and LF, to each until it returns true; the first, when
// first_is_partial, and the last, when it has no end, are left out.
template <typename F>
void each_line(std::string_view text, bool first_is_partial, F f) {
  // The text may be a window cut out of a larger file, and a cut line could mislead: "%%Pages:
  // 120" cut short would read as 12 pages.
  for (bool skip = first_is_partial;;) {
    std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) return;
    if (!skip && f(text.substr(0, end))) return;
    skip = false;
    text.remove_prefix(end + 1);
  }
}

// The pages the DSC comments declare: "%%Pages: N" among the header's comments, or, for
// "(atend)", the last such line in the last 64 KiB. 1 when they declare none.
long declared_pages(const char* path) {
  constexpr std::size_t kLook = 1 << 16;
  std::string problem;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(
      platform::fopen_regular_file(path, "rb", &problem), std::fclose);
  if (!f) return 1;
  // One buffer serves both reads. It is shrunk to what fread delivered, so that no padding is
  // scanned, and must be grown back to kLook before the second read.
  std::string text(kLook, '\0');
  text.resize(std::fread(text.data(), 1, kLook, f.get()));
  long pages = 0;
  bool atend = false;
  each_line(text, false, [&](std::string_view line) {
    if (!line.starts_with("%") || line.starts_with("%%EndComments")) return true;
    if (!line.starts_with("%%Pages:")) return false;
    pages = pages_in(line);
    // Only a count put off to the trailer is worth a second read; a plain "%%Pages: 0" is not, and
    // ends as 1.
    atend = pages == 0 && line.find("(atend)") != std::string_view::npos;
    return true;
  });
  if (atend && fseeko(f.get(), 0, SEEK_END) == 0) {
    off_t size = ftello(f.get());
    // For a file of 100000 bytes the window starts at 100000 - 65536 = 34464, most likely inside a
    // line, so a start above 0 has each_line drop the first one. A shorter file is read again from
    // its beginning.
    off_t from = size > off_t(kLook) ? size - off_t(kLook) : 0;
    text.resize(kLook);
    if (fseeko(f.get(), from, SEEK_SET) == 0) {
      text.resize(std::fread(text.data(), 1, kLook, f.get()));
      each_line(text, from > 0, [&](std::string_view line) {
        // Returning false keeps the scan going, so a later count replaces an earlier one: an
        // included document may have a trailer of its own before the outer one. A line without a
        // number leaves pages alone.
        if (long n = pages_in(line)) pages = n;
        return false;
      });
    }
  }
  return pages > 0 ? pages : 1;
}

// tmpname: the frame run before the document, a line that makes the point (llx, lly) the
// origin of every page, in the page device's own Install procedure, which setpagedevice,
// initgraphics and initmatrix keep. False after a console line and a note under document.
bool write_origin_frame(const char* tmpname, int32_t llx, int32_t lly, const char* document) {
  std::string problem;
  std::FILE* out = platform::fopen_regular_file(tmpname, "wb", &problem);
  if (!out) {
    text_printf("\nCan't open the temporary file %s (%s).\nNo output file created.\n", tmpname,
                problem.c_str());
    note_job_failure(document, "the temporary file could not be made");
    return false;
  }
  if (doDebug) text_printf("Creating temporary file %s.\n", tmpname);
  // The array becomes a procedure that first executes the device's previous Install and then
  // translates, so the device's own setup is kept. A box starting at 72 100 writes "-72 -100",
  // which moves that corner to the origin.
  bool ok = std::fprintf(out,
                         "%%!PS\n<< /Install [ currentpagedevice /Install get /exec load %d %d "
                         "/translate load ] cvx >> setpagedevice\n",
                         -llx, -lly) > 0;
  // fclose stands first so that the file is closed even after a failed fprintf; it also reports
  // buffered data that could not be written, such as on a full disk.
  ok = std::fclose(out) == 0 && ok;
  if (ok) return true;
  std::remove(tmpname);
  text_printf("\nCould not write %s.\nNo output file created.\n", tmpname);
  note_job_failure(document, "the temporary file could not be written");
  return false;
}

// Ghostscript stops after the first page. A page document's own setpagedevice would set its
// paper again: its page is fixed to the box.
constexpr char kFirstPageOnly[] = " -dFirstPage=1 -dLastPage=1";
constexpr char kFixedPage[] = " -dFIXEDMEDIA";
constexpr char kLzw[] = " -sCompression=lzw";

// Renders the prepared picture, LZW-compressed by Ghostscript itself when compress is set.
// 0 once the script has run, -1 when refused.
int render_prepared(const RasterKind& kind, const RasterPaths& p, int resolution, bool compress,
                    const PreparedPicture& picture) {
  int pixel_width, pixel_height;
  if (refuse_raster(picture.width, picture.height, resolution, &pixel_width, &pixel_height,
                    p.infile))
    return -1;
  // A page document of 228 x 300 points at 144 dpi gives " -r144 -g456x600 -dFIXEDMEDIA". The
  // branch without -g loses no option: a measured picture is always a page document here, and
  // compress is set only for TIFF, which has pixel_size_option.
  char options[128];
  if (kind.pixel_size_option || picture.page_document)
    text_format(options, sizeof options, " -r%d -g%dx%d%s%s%s", resolution, pixel_width,
                pixel_height, picture.page_document ? kFixedPage : "",
                picture.measured ? kFirstPageOnly : "", compress ? kLzw : "");
  else
    text_format(options, sizeof options, " -r%d", resolution);
  if (!compose_render(kind.subcommand, p.outfile, p.tmpname, options, picture.framed, p.infile))
    return -1;
  // The job is reported under the user's input, while reads names the file that holds the picture:
  // the framed document, or the prepared copy when there is no frame.
  JobResult result = run_script_job(ScriptJob{.flush_after_start = true,
                                              .document = p.infile,
                                              .reads = picture.framed ? picture.framed : p.tmpname,
                                              .makes = p.outfile});
  if (result == JobResult::Completed && picture.measured)
    say_first_page_made(p.infile, picture, kind.pixel_size_option ? "TIFF" : "PNG", p.outfile);
  return 0;
}

// Every refusal up to may_write_output returns before the old output is deleted, so keep new
// checks above the unlink.
int raster_job(const RasterKind& kind, RasterPaths& p, const char* path, const char* output) {
  if (!path) path = in_file;
  if (!text_copy(p.infile, path)) return refuse_long_path(path, sizeof p.infile);
  if (output ? !text_copy(p.outfile, output)
             : !derive_output_name(p.outfile, p.infile, kind.extension)) {
    // Named as it would be, since the input itself may fit.
    char wanted[sizeof p.infile + 8];
    // The 8 spare bytes hold the longest extension: an input of 511 bytes without a "." becomes
    // 516 with ".tiff", plus the terminator, in 520.
    if (!output) derive_output_name(wanted, p.infile, kind.extension);
    return refuse_long_path(output ? output : wanted, sizeof p.outfile);
  }
  // Opened and closed only to learn that the input can be read; the steps below open it again by
  // name.
  if (std::FILE* in = open_document(p.infile, "rb", p.infile)) {
    std::fclose(in);
  } else {
    return -1;
  }
  // Must live until the render is over: prepare_picture may keep the pointer from reads() in
  // picture.framed, and Ghostscript reads that file after the frame.
  DocumentInput document;
  if (refuse_document_without_content(p.infile, "PostScript", p.infile) ||
      !document.take(p.infile) || refuse_output(p.infile, p.outfile, p.infile))
    return -1;
  int resolution;
  if (!read_resolution(TIFF_OPTION_STR, &resolution, p.infile)) return -1;

  if (refuse_eps_without_temporary_folder(p.infile) || !may_write_output(p.outfile, p.infile))
    return -1;
  text_printf("Converting %s to %s.\n", p.infile, p.outfile);
  // A failed or cancelled run must leave no stale output; a folder of that name is not ours.
  struct stat old;
  // lstat looks at the name itself, so a link is removed even when it points to a folder or to
  // nothing, and its target is left alone.
  if (lstat(p.outfile, &old) == 0 && !S_ISDIR(old.st_mode)) unlink(p.outfile);
  bool compress = kind.compressible && pref_on_if_one(get_str_resource(TIFFCOMPRESS));
  PreparedPicture picture;
  int prepared = prepare_picture(document.reads(), p.tmpname, &picture, p.infile);
  // prepared is 1 when there is something to render. Otherwise it already is the status: 0 when a
  // job ran without success, -1 when none did.
  int status = prepared == 1 ? render_prepared(kind, p, resolution, compress, picture) : prepared;
  // The measurement of a page document is a job that ran.
  if (picture.measured && status < 0) status = 0;
  // Also runs when the render itself was refused; only a preparation that ran no job skips it.
  if (prepared >= 0) restore();
  if (doDebug) text_printf("Deleting temporary file %s.\n", p.tmpname);
  std::remove(p.tmpname);
  return status;
}

}  // namespace

// Leaves *resolution unset when it returns false. Text after the number is ignored, so "300 dpi"
// gives 300.
bool read_resolution(const char* key, int* resolution, const char* document) {
  PrefValue stored{get_string(key)};
  if (!stored.value || !*stored.value) {
    *resolution = kDefaultResolution;
    return true;
  }
  // strtol does not clear errno on success, so an ERANGE left by an earlier call would make a good
  // value look out of range.
  errno = 0;
  char* end;
  long r = std::strtol(stored.value, &end, 10);
  if (end != stored.value && errno != ERANGE && usable_resolution(r)) {
    *resolution = static_cast<int>(r);
    return true;
  }
  // Long values are cut for the console: 32 characters, two quotes, "..." and the terminator take
  // 38 of the 40 bytes.
  constexpr std::size_t kShown = 32;
  char shown[kShown + 8];
  text_format(shown, sizeof shown, "\"%.*s%s\"", static_cast<int>(kShown), stored.value,
              std::strlen(stored.value) > kShown ? "..." : "");
  refuse_resolution(shown, document);
  return false;
}

// Adding 0.5 rounds positive sizes to the nearest pixel: 5 points at 100 dpi are 6.94, plus 0.5 is
// 7.44, so 7. The bounds are tested while the value is still a double, because converting one that
// int cannot hold is undefined.
int pixel_size(int points, int resolution) {
  double pixels = std::trunc(points * (resolution / 72.0) + 0.5);
  if (pixels >= INT_MAX) return INT_MAX;
  if (pixels <= INT_MIN) return INT_MIN;
  return static_cast<int>(pixels);
}

// Decides between three routes: an EPS framed as it is, an EPS copied by prepare_eps, and a page
// document framed at its stated or measured box. Only the last sets page_document, which later
// fixes the page size.
int prepare_picture(const char* input, char (&tmpname)[1024], PreparedPicture* picture,
                    const char* document) {
  *picture = PreparedPicture{};
  FirstLine first = first_line_of(input);
  // A file whose first bytes are not "%!" also goes this way, for instance one with other bytes
  // before its PostScript.
  if (!first.postscript || first.eps) {
    // Where a frame can set the page, Ghostscript reads the EPS itself and nothing copies it.
    if (frame_eps(input, tmpname, &picture->width, &picture->height)) {
      // Only the pointer is kept, so input must stay valid as long as the picture is used.
      picture->framed = input;
    } else if (prepare_eps(input, tmpname, &picture->width, &picture->height) != 1) {
      note_job_failure(document, "the EPS file could not be prepared (see the console)");
      return -1;
    }
    picture->pages = declared_pages(input);
    return 1;
  }
  if (!text_format(tmpname, sizeof tmpname, "%s/tmp1.ps", tmpPath)) {
    refuse_long_path((std::string(tmpPath) + "/tmp1.ps").c_str(), sizeof tmpname);
    return -1;
  }
  int32_t box[4];
  bool more_pages = false;
  if (scanfile(input) == 1) {
    std::memcpy(box, last_eps_box().bbox, sizeof box);
    picture->pages = declared_pages(input);
  } else {
    char announce[1100];
    text_format(announce, sizeof announce, "Measuring the first page of %s.\n", input);
    int measured = measure_first_page(input, document, announce, &more_pages);
    // Results other than 1 are passed on as this function's own, so measure_first_page must keep
    // the same meaning for 0 and -1.
    if (measured != 1) return measured;
    text_printf("%s has no bounding box comment; its first page has the box %d %d %d %d.\n", input,
                a, b, c, d);
    box[0] = a, box[1] = b, box[2] = c, box[3] = d;
    picture->measured = true;
    if (more_pages) {
      long declared = declared_pages(input);
      // The measurement has seen a second page, so a declared 1, which is also the answer when
      // nothing is declared, cannot be right and becomes 0, not known.
      picture->pages = declared > 1 ? declared : 0;
    }
  }
  // The return value depends on whether the measuring job has run, since raster_job promises -1
  // only when nothing ran.
  if (!write_origin_frame(tmpname, box[0], box[1], document)) return picture->measured ? 0 : -1;
  picture->framed = input;
  // A box of 72 100 300 400 gives 228 x 300 points, matching the origin the frame has just moved
  // to 72 100.
  picture->width = box[2] - box[0];
  picture->height = box[3] - box[1];
  picture->page_document = true;
  return 1;
}

void say_first_page_made(const char* document, const PreparedPicture& picture, const char* kind,
                         const char* output) {
  if (picture.pages == 1) return;
  if (picture.pages > 1)
    text_printf("%s has %ld pages; the %s file %s holds page 1.\n", document, picture.pages, kind,
                output);
  else
    text_printf("%s has more than one page; the %s file %s holds page 1.\n", document, kind,
                output);
}

int epstotiff(const char* path, const char* output) {
  return raster_job(kTiff, tiff_paths, path, output);
}

int epstopng(const char* path, const char* output) {
  return raster_job(kPng, png_paths, path, output);
}

int epstopnm(const char* path, const char* output) {
  return raster_job(kPnm, pnm_paths, path, output);
}

// Unlike raster_job it has one value, 0, for refusal, cancelling and failure, and it always asks
// for the first page only, measured or not.
int do_eps2pnm(const char* eps, const char* pnm, int resolution, int width, int height,
               const char* document, bool page_document, const char* framed) {
  if (!document) document = eps;
  if (!usable_resolution(resolution)) {
    char shown[16];
    text_format(shown, sizeof shown, "%d", resolution);
    refuse_resolution(shown, document);
    return 0;
  }
  int pixel_width, pixel_height;
  if (refuse_raster(width, height, resolution, &pixel_width, &pixel_height, document)) return 0;
  char options[96];
  text_format(options, sizeof options, " -r%d -g%dx%d%s%s", resolution, pixel_width, pixel_height,
              page_document ? kFixedPage : "", kFirstPageOnly);
  if (!compose_render("eps2pnm", pnm, eps, options, framed, document)) return 0;
  JobResult result = run_script_job(
      ScriptJob{.flush_after_start = true, .document = document, .reads = framed ? framed : eps});
  return result == JobResult::Completed ? 1 : 0;
}

// step.source must include its folder: "/tmp/x/page.pnm" is split into "/tmp/x", where the command
// runs and the result is expected, and "page.pnm", the name the tool is given.
bool convert_into_place(const ConvertStep& step, const char* output, const char* document) {
  const char* slash = std::strrchr(step.source, '/');
  std::string folder(step.source, slash ? slash - step.source : 0);
  const char* plain = slash ? slash + 1 : step.source;
  char made[1024];
  if (!text_format(made, sizeof made, "%s/%s", folder.c_str(), step.result)) {
    refuse_long_path(step.source, sizeof made);
    return false;
  }
  // A result left by an earlier run could otherwise pass is_result and be taken for this one's.
  std::remove(made);
  if (!step.compose(shell_quote(folder.c_str()), shell_quote(plain))) {
    refuse_long_command(document);
    return false;
  }
  text_printf("%s", step.announce);
  // Both tests are needed, since a tool may exit with 0 and still leave no usable file; after a
  // failed exit is_result is not asked.
  if (InvokeTool3(command_line) != 0 || !step.is_result(made)) {
    std::remove(made);
    text_printf("\nconvert made no %s file, so %s was not written.\n", step.kind, output);
    note_job_failure(document, ("convert made no " + std::string(step.kind) + " file").c_str());
    return false;
  }
  const char* problem;
  if (!move_into_place(made, output, &problem)) {
    text_printf("\nThe %s file could not be put in place at %s (%s).\n", step.kind, output,
                problem);
    note_job_failure(document,
                     ("the " + std::string(step.kind) + " file could not be put in place").c_str());
    return false;
  }
  // Noted only after the move, so the report does not name an output that is not in place.
  note_job_made(document, output);
  return true;
}

// The error is held in a local because remove may change errno. The remove finds nothing after a
// plain rename, and otherwise clears what a copy or a failed move left behind.
bool move_into_place(const char* result, const char* output, const char** problem) {
  int error = platform::move_file(result, output);
  std::remove(result);
  *problem = error ? std::strerror(error) : nullptr;
  return error == 0;
}
