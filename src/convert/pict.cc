#include "convert/pict.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "console/tool_commands.h"
#include "convert/conversion_support.h"
#include "convert/document_input.h"
#include "convert/prepare_eps.h"
#include "convert/ps2pdf.h"
#include "convert/raster.h"
#include "jobs/job_report.h"
#include "jobs/job_runner.h"
#include "platform/apple_double.h"
#include "platform/document_file.h"
#include "platform/durable_file.h"
#include "platform/resource_file.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"

bool pict_preview;
bool pict_delete;

namespace {

constexpr platform::ResourceType kPictType = platform::resource_type("PICT");
constexpr int16_t kPreviewId = 256;
constexpr std::size_t kPictHeader = 512;
// ImageMagick's result in tmpPath, until it is moved to the user's path.
constexpr char kMadePict[] = "tmp1.pict";

// epstopict's paths, kept until it runs again.
char infile[512];
char outfile[512];
char tmpname[1024];
// The temporary PDF of do_ps2pict; the output of do_pdf2pict.
char posixTmpName[512];
char posixOutName[512];

// A PICT file as QuickDraw reads it: past the 512-byte header, the picture's size and frame,
// then the version 2 opcode and version (0x0011 0x02FF).
bool is_pict2_file(const char* path) {
  unsigned char head[kPictHeader + 14];
  std::string problem;
  std::FILE* f = platform::fopen_regular_file(path, "rb", &problem);
  if (!f) return false;
  std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  static const unsigned char kVersion2[] = {0x00, 0x11, 0x02, 0xFF};
  return n == sizeof head && std::memcmp(head + kPictHeader + 10, kVersion2, 4) == 0;
}

// A picture the PICT format (and QuickDraw) cannot hold is refused before it is rendered.
bool refuse_pict_size(int width, int height, int resolution, const char* document) {
  int pixel_width = pixel_size(width, resolution), pixel_height = pixel_size(height, resolution);
  if (pixel_width <= kMaxPictWidth && pixel_height <= kMaxPictHeight) return false;
  text_printf(
      "\nThe picture (%d x %d points) would be %d x %d pixels at %d dpi; a PICT file holds at "
      "most %d pixels a row and %d rows. Nothing was converted.\n",
      width, height, pixel_width, pixel_height, resolution, kMaxPictWidth, kMaxPictHeight);
  note_job_failure(document, "the picture is too large for a PICT file");
  return true;
}

// ImageMagick writes the picture's frame in pixels, which QuickDraw reads as points (72 dpi):
// placed, a PICT made at 144 dpi would come out twice its size. The frame at 72 dpi is the
// header's source rectangle scaled by 72 / resolution, as QuickDraw's own extended version 2
// pictures have it. False after a console line when the file cannot be read or written.
bool set_pict_frame(const char* pict, int resolution, const char* document) {
  // The file is in place already, where others may have put a link in its stead.
  platform::FileDescriptor fd(open(pict, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  unsigned char head[kPictHeader + 40];
  struct stat st;
  bool ok = fd.valid() && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
  ssize_t n = ok ? pread(fd.get(), head, sizeof head, 0) : -1;
  ok = n >= 0;
  const unsigned char* p = head + kPictHeader;
  auto be16 = [](const unsigned char* q) { return int16_t(q[0] << 8 | q[1]); };
  // size, frame, 0x0011 0x02FF, 0x0C00, version -2, reserved, hRes, vRes, source rectangle;
  // a picture without that header claims no resolution of its own.
  bool extended = n == ssize_t(sizeof head) && be16(p + 10) == 0x0011 && be16(p + 12) == 0x02FF &&
                  be16(p + 14) == 0x0C00 && be16(p + 16) == -2;
  if (extended) {
    unsigned char frame[8];
    for (std::size_t i = 0; i < 4; ++i) {
      long value = std::lround(be16(p + 28 + 2 * i) * 72.0 / resolution);
      frame[2 * i] = uint8_t(value >> 8), frame[2 * i + 1] = uint8_t(value);
    }
    int32_t fixed = int32_t(resolution) << 16;
    unsigned char res[8];
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 4; ++k) res[4 * i + k] = uint8_t(fixed >> (24 - 8 * k));
    ok = pwrite(fd.get(), frame, 8, kPictHeader + 2) == 8 &&
         pwrite(fd.get(), res, 8, kPictHeader + 20) == 8;
  }
  if (ok) return true;
  text_printf("\nThe PICT file %s could not be given its resolution of %d dpi.\n", pict,
              resolution);
  note_job_failure(document, "the PICT file could not be given its resolution");
  return false;
}

// convert makes tmp1.pict from the PNM beside it; false after a console line when no PICT
// file was put in place at outfile.
bool make_pict(const char* pnm, int resolution, const char* document) {
  char announce[2048];
  text_format(announce, sizeof announce, "Converting %s to %s\n", pnm, outfile);
  return convert_into_place(
      ConvertStep{.source = pnm,
                  .result = kMadePict,
                  .kind = "PICT",
                  .announce = announce,
                  .is_result = is_pict2_file,
                  .compose =
                      [resolution](const std::string& folder, const std::string& plain) {
                        return compose_command(
                            command_line, sizeof command_line,
                            "cd \"%s\" 2>&1 && convert -density %dx%d \"%s\" \"%s\" 2>&1",
                            folder.c_str(), resolution, resolution, plain.c_str(), kMadePict);
                      }},
      outfile, document);
}

// Renders the prepared picture and makes the PICT file; true when it was made.
bool render_pict(int resolution, const PreparedPicture& picture) {
  char pnm[512];
  if (!derive_output_name(pnm, tmpname, ".pnm")) {
    refuse_long_path(tmpname, sizeof pnm);
    return false;
  }
  if (do_eps2pnm(tmpname, pnm, resolution, picture.width, picture.height, infile,
                 picture.page_document, picture.framed) != 1) {
    std::remove(pnm);
    return false;
  }
  if (doDebug) text_printf("Deleting temporary file %s.\n", tmpname);
  std::remove(tmpname);
  bool made = make_pict(pnm, resolution, infile) && set_pict_frame(outfile, resolution, infile);
  // As it is now, with its frame, is how the job made it.
  if (made) {
    note_job_made(infile, outfile);
    say_first_page_made(infile, picture, "PICT", outfile);
  }
  restore();
  if (doDebug) text_printf("Deleting temporary file %s.\n", pnm);
  std::remove(pnm);
  return made;
}

// The picture data of a PICT file: its bytes after the 512-byte header.
bool read_picture(const char* pict, std::vector<uint8_t>& data, std::string* problem) {
  platform::FileDescriptor fd(open(pict, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st;
  bool ok = fd.valid() && fstat(fd.get(), &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    *problem = std::string(pict) + " is not a regular file";
    return false;
  }
  if (!ok || !platform::read_up_to(fd.get(), data, platform::kMaxAppleDoubleSize + kPictHeader)) {
    *problem =
        std::string("the PICT file ") + pict + " cannot be read (" + std::strerror(errno) + ")";
    return false;
  }
  if (data.size() <= kPictHeader) {
    *problem = std::string("the PICT file ") + pict + " holds no picture after its header";
    return false;
  }
  data.erase(data.begin(), data.begin() + kPictHeader);
  return true;
}

// The PICT file for document into posixOutName: output, or derived from document when null.
// False after a refusal (the path does not fit, or the output may not be written).
bool take_pict_output(const char* output, const char* document) {
  if (output ? !text_copy(posixOutName, output)
             : !derive_output_name(posixOutName, document, ".pict")) {
    refuse_long_path(output ? output : document, sizeof posixOutName);
    return false;
  }
  return !refuse_output(document, posixOutName, document) &&
         may_write_output(posixOutName, document);
}

// do_pdf2pict on pdf into posixOutName, for document, the user's file, which pdf may stand for
// (a temporary PDF); password: pdf opens only with the run's password.
int pdf_to_pict(const char* pdf, const char* document, bool password = false) {
  int resolution;
  if (!read_resolution(PICT_RES, &resolution, document)) return -1;
  char options[32];
  text_format(options, sizeof options, "-r %d", resolution);
  if (!compose_command(command_line, sizeof command_line,
                       "gs.script pdf2pict %d \"%s\" \"%s\" \"%s\" \"%s\"", appPID,
                       shell_quote(worksheet).c_str(), shell_quote(posixOutName).c_str(),
                       shell_quote(pdf).c_str(), shell_quote(options).c_str())) {
    refuse_long_command(document);
    return -1;
  }
  char announce[2048];
  text_format(announce, sizeof announce, "Converting %s to %s.\n", pdf, posixOutName);
  JobResult result = run_script_job(ScriptJob{.announce = announce,
                                              .document = document,
                                              .makes = posixOutName,
                                              .password = password});
  if (result == JobResult::Completed && set_pict_frame(posixOutName, resolution, document))
    note_job_made(document, posixOutName);
  restore();
  return 0;
}

}  // namespace

int epstopict(const char* path, const char* output) {
  if (!path) path = in_file;
  if (!text_copy(infile, path)) return refuse_long_path(path, sizeof infile);
  if (output ? !text_copy(outfile, output) : !derive_output_name(outfile, infile, ".pict")) {
    char wanted[sizeof infile + 8];
    if (!output) derive_output_name(wanted, infile, ".pict");
    return refuse_long_path(output ? output : wanted, sizeof outfile);
  }
  if (std::FILE* in = open_document(infile, "rb", infile)) {
    std::fclose(in);
  } else {
    return -1;
  }
  DocumentInput document;
  if (refuse_document_without_content(infile, "PostScript", infile) || !document.take(infile) ||
      refuse_output(infile, outfile, infile))
    return -1;
  int resolution;
  if (!read_resolution(PICT_RES, &resolution, infile)) return -1;

  if (refuse_eps_without_temporary_folder(infile) || !may_write_output(outfile, infile)) return -1;
  text_printf("Converting %s to %s.\n", infile, outfile);
  // A folder of that name is not ours to delete.
  struct stat old;
  if (lstat(outfile, &old) == 0 && !S_ISDIR(old.st_mode)) unlink(outfile);
  PreparedPicture picture;
  int prepared = prepare_picture(document.reads(), tmpname, &picture, infile);
  if (prepared != 1) {
    if (prepared == 0) restore();
    std::remove(tmpname);
    return prepared;
  }
  if (refuse_pict_size(picture.width, picture.height, resolution, infile)) {
    if (picture.measured) restore();
    std::remove(tmpname);
    return picture.measured ? 0 : -1;
  }
  bool made = render_pict(resolution, picture);
  std::remove(tmpname);

  PrefValue preview{get_string(PICT_PREVIEW)};
  PrefValue remove{get_string(PICT_DELETE)};
  pict_preview = pref_on_if_one(preview.value);
  pict_delete = pref_on_if_one(remove.value);
  if (pict_preview && made)
    add_pict(infile, outfile);
  else if (pict_preview)
    text_printf("No PICT preview was added to %s, since no PICT file was made.\n", infile);
  return 0;
}

int add_pict(const char* eps, const char* pict) {
  text_printf("Adding PICT resource to %s.\n", eps);
  std::vector<uint8_t> picture;
  std::string problem;
  FileSpec spec;
  bool written = false;
  if (FSPathMakeFSSpec(eps, &spec) != 0)
    problem = "the file is gone";
  else if (read_picture(pict, picture, &problem))
    written = save_pict_res(spec, picture) == 1;
  if (!problem.empty()) text_printf("No PICT preview was added to %s: %s.\n", eps, problem.c_str());
  if (!written) note_job_failure(eps, "no PICT preview was added to it");
  if (pict_delete) {
    if (written)
      std::remove(pict);
    else
      text_printf("The PICT file %s is kept, since no preview was added.\n", pict);
  }
  return written ? 1 : 0;
}

int save_pict_res(const FileSpec& eps, std::span<const uint8_t> picture) {
  platform::Companion companion = platform::read_companion(eps.path);
  std::string problem;
  std::optional<platform::ResourceFile> fork;
  if (companion.status == platform::Companion::kRefused)
    problem = companion.problem;
  else
    fork = platform::companion_fork(companion, &problem);
  if (fork) {
    if (fork->find(kPictType, kPreviewId))
      fork->set_data(kPictType, kPreviewId, picture.data(), picture.size());
    else
      fork->add({kPictType, kPreviewId, std::nullopt, 0, {picture.begin(), picture.end()}});
    if (platform::write_companion_fork(companion, *fork, &problem)) return 1;
  }
  text_printf("can't open\n");
  text_printf("No PICT preview was added to %s: %s; nothing is changed.\n", eps.path.c_str(),
              problem.c_str());
  return 0;
}

int do_ps2pict(const char* path, const char* output) {
  if (!tmpPath[0]) {
    text_printf("\nThere is no private temporary folder for the PDF, so nothing was converted.\n");
    note_job_failure(path, "there is no private temporary folder");
    return -1;
  }
  if (!text_format(posixTmpName, sizeof posixTmpName, "%s/%s", tmpPath, "xxx.pdf"))
    return refuse_long_path((std::string(tmpPath) + "/xxx.pdf").c_str(), sizeof posixTmpName);
  if (!take_pict_output(output, path)) return -1;
  text_printf("Converting %s to %s.\n", path, posixTmpName);
  // An old one must never pass for this job's.
  std::remove(posixTmpName);
  JobResult first = JobResult::Failed;
  do_ps2pdf2(path, posixTmpName, &first);
  if (first == JobResult::Completed)
    pdf_to_pict(posixTmpName, path);
  else
    text_printf("No PICT file was made, since the conversion to PDF %s.\n",
                first == JobResult::Cancelled ? "was cancelled" : "did not finish");
  std::remove(posixTmpName);
  return 0;
}

int do_pdf2pict(const char* pdf, const char* output) {
  if (pdf && pdf != in_file && !text_copy(in_file, pdf))
    return refuse_long_path(pdf, sizeof in_file);
  DocumentInput document;
  if (refuse_document_without_content(in_file, "PDF", in_file) || !document.take(in_file) ||
      !take_pict_output(output, in_file))
    return -1;
  return pdf_to_pict(document.reads(), in_file, document.needs_password());
}
