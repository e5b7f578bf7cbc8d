#include "convert/raster.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "console/tool_commands.h"
#include "convert/conversion_support.h"
#include "convert/prepare_eps.h"
#include "jobs/job_report.h"
#include "jobs/job_runner.h"
#include "platform/document_file.h"
#include "platform/move_file.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"

namespace {

constexpr int kDefaultResolution = 144;

struct RasterKind {
  const char* extension;
  const char* subcommand;
  bool pixel_size_option;  // the PNG device takes its size from the prepared page
  bool compressible;       // by TIFFCOMPRESS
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
RasterPaths tiff_paths, png_paths, pnm_paths;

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

bool usable_resolution(long resolution) { return resolution >= 1 && resolution <= kMaxResolution; }

// A raster of no pixels, or of more than Ghostscript should be asked to make.
bool refuse_raster(int width, int height, int resolution, int* pixel_width, int* pixel_height,
                   const char* document) {
  *pixel_width = pixel_size(width, resolution);
  *pixel_height = pixel_size(height, resolution);
  if (*pixel_width < 1 || *pixel_height < 1) {
    text_printf(
        "\nThe picture's box (%d x %d points) gives no pixels at %d dpi. Nothing was "
        "converted.\n",
        width, height, resolution);
    note_job_failure(document, "the picture's box gives no pixels");
    return true;
  }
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

// Composes "gs.script SUBCOMMAND" into command_line; false when it does not fit.
bool compose_render(const char* subcommand, const char* output, const char* eps,
                    const char* options, const char* document) {
  return compose_command(command_line, sizeof command_line,
                         "gs.script %s %d \"%s\" \"%s\" \"%s\" \"%s\"", subcommand, appPID,
                         shell_quote(worksheet).c_str(), shell_quote(output).c_str(),
                         shell_quote(eps).c_str(), shell_quote(options).c_str()) ||
         refuse_long_command(document);
}

bool is_tiff_file(const char* path) {
  char head[4] = {};
  std::string problem;
  std::FILE* f = platform::fopen_regular_file(path, "rb", &problem);
  if (!f) return false;
  std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return n == sizeof head &&
         (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0);
}

constexpr const char* kCompressed = "tmp1-lzw.tiff";

void compress_into_place(const char* intermediate, const char* outfile, const char* document) {
  convert_into_place(
      ConvertStep{.source = intermediate,
                  .result = kCompressed,
                  .kind = "compressed TIFF",
                  .announce = "Compressing tiff file.\n",
                  .is_result = is_tiff_file,
                  .compose =
                      [](const std::string& folder, const std::string& plain) {
                        return compose_command(
                            command_line, sizeof command_line,
                            "cd \"%s\" 2>&1 && convert \"%s\" -compress lzw  \"%s\" 2>&1",
                            folder.c_str(), plain.c_str(), kCompressed);
                      }},
      outfile, document);
}

// Renders the prepared tmp1.eps of width x height points. 0 once the script has run, -1
// when refused.
int render_prepared(const RasterKind& kind, const RasterPaths& p, int resolution, bool compress,
                    int width, int height) {
  int pixel_width, pixel_height;
  if (refuse_raster(width, height, resolution, &pixel_width, &pixel_height, p.infile)) return -1;
  char intermediate[1024] = "";
  if (compress && !derive_output_name(intermediate, p.tmpname, ".tiff"))
    return refuse_long_path(p.tmpname, sizeof intermediate);
  char options[64];
  if (kind.pixel_size_option)
    text_format(options, sizeof options, " -r%d -g%dx%d", resolution, pixel_width, pixel_height);
  else
    text_format(options, sizeof options, " -r%d", resolution);
  if (!compose_render(kind.subcommand, compress ? intermediate : p.outfile, p.tmpname, options,
                      p.infile))
    return -1;
  JobResult result = run_script_job(ScriptJob{.flush_after_start = true,
                                              .document = p.infile,
                                              .reads = p.tmpname,
                                              .makes = compress ? nullptr : p.outfile});
  if (compress) {
    // After a cancel or a failure the intermediate file is missing or incomplete.
    if (result == JobResult::Completed)
      compress_into_place(intermediate, p.outfile, p.infile);
    else
      text_printf("The TIFF file was not compressed, since Ghostscript %s.\n",
                  result == JobResult::Cancelled ? "was cancelled" : "did not finish it");
    std::remove(intermediate);
  }
  return 0;
}

int raster_job(const RasterKind& kind, RasterPaths& p, const char* path, const char* output) {
  if (!path) path = in_file;
  if (!text_copy(p.infile, path)) return refuse_long_path(path, sizeof p.infile);
  if (output ? !text_copy(p.outfile, output)
             : !derive_output_name(p.outfile, p.infile, kind.extension)) {
    // Named as it would be, since the input itself may fit.
    char wanted[sizeof p.infile + 8];
    if (!output) derive_output_name(wanted, p.infile, kind.extension);
    return refuse_long_path(output ? output : wanted, sizeof p.outfile);
  }
  if (std::FILE* in = open_document(p.infile, "rb", p.infile)) {
    std::fclose(in);
  } else {
    return -1;
  }
  if (refuse_output(p.infile, p.outfile, p.infile)) return -1;
  int resolution;
  if (!read_resolution(TIFF_OPTION_STR, &resolution, p.infile)) return -1;

  if (refuse_eps_without_temporary_folder(p.infile) || !may_write_output(p.outfile, p.infile))
    return -1;
  text_printf("Converting %s to %s.\n", p.infile, p.outfile);
  // A failed or cancelled run must leave no stale output; a folder of that name is not ours.
  struct stat old;
  if (lstat(p.outfile, &old) == 0 && !S_ISDIR(old.st_mode)) unlink(p.outfile);
  bool compress = kind.compressible && pref_on_if_one(get_str_resource(TIFFCOMPRESS));
  int32_t width = 0, height = 0;
  if (prepare_eps(p.infile, p.tmpname, &width, &height) != 1) {
    note_job_failure(p.infile, "the EPS file could not be prepared (see the console)");
    return -1;
  }
  int status = render_prepared(kind, p, resolution, compress, width, height);
  restore();
  if (doDebug) text_printf("Deleting temporary file %s.\n", p.tmpname);
  std::remove(p.tmpname);
  return status;
}

}  // namespace

bool read_resolution(const char* key, int* resolution, const char* document) {
  PrefValue stored{get_string(key)};
  if (!stored.value || !*stored.value) {
    *resolution = kDefaultResolution;
    return true;
  }
  errno = 0;
  char* end;
  long r = std::strtol(stored.value, &end, 10);
  if (end != stored.value && errno != ERANGE && usable_resolution(r)) {
    *resolution = static_cast<int>(r);
    return true;
  }
  constexpr std::size_t kShown = 32;
  char shown[kShown + 8];
  text_format(shown, sizeof shown, "\"%.*s%s\"", static_cast<int>(kShown), stored.value,
              std::strlen(stored.value) > kShown ? "..." : "");
  refuse_resolution(shown, document);
  return false;
}

int pixel_size(int points, int resolution) {
  double pixels = std::trunc(points * (resolution / 72.0) + 0.5);
  if (pixels >= INT_MAX) return INT_MAX;
  if (pixels <= INT_MIN) return INT_MIN;
  return static_cast<int>(pixels);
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

int do_eps2pnm(const char* eps, const char* pnm, int resolution, int width, int height,
               const char* document) {
  if (!document) document = eps;
  if (!usable_resolution(resolution)) {
    char shown[16];
    text_format(shown, sizeof shown, "%d", resolution);
    refuse_resolution(shown, document);
    return 0;
  }
  int pixel_width, pixel_height;
  if (refuse_raster(width, height, resolution, &pixel_width, &pixel_height, document)) return 0;
  char options[64];
  text_format(options, sizeof options, " -r%d -g%dx%d", resolution, pixel_width, pixel_height);
  if (!compose_render("eps2pnm", pnm, eps, options, document)) return 0;
  JobResult result =
      run_script_job(ScriptJob{.flush_after_start = true, .document = document, .reads = eps});
  return result == JobResult::Completed ? 1 : 0;
}

bool convert_into_place(const ConvertStep& step, const char* output, const char* document) {
  const char* slash = std::strrchr(step.source, '/');
  std::string folder(step.source, slash ? slash - step.source : 0);
  const char* plain = slash ? slash + 1 : step.source;
  char made[1024];
  if (!text_format(made, sizeof made, "%s/%s", folder.c_str(), step.result)) {
    refuse_long_path(step.source, sizeof made);
    return false;
  }
  std::remove(made);
  if (!step.compose(shell_quote(folder.c_str()), shell_quote(plain))) {
    refuse_long_command(document);
    return false;
  }
  text_printf("%s", step.announce);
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
  note_job_made(document, output);
  return true;
}

bool move_into_place(const char* result, const char* output, const char** problem) {
  int error = platform::move_file(result, output);
  std::remove(result);
  *problem = error ? std::strerror(error) : nullptr;
  return error == 0;
}
