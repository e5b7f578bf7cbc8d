/*
 * Turns the path of a document into a file that the tools can read: the path itself, or a
 * decompressed copy in a private folder. take looks at the content, decompresses where needed and
 * ends in opens, which asks Ghostscript whether an encrypted PDF can be opened. The object owns
 * the folder and deletes it on destruction, on the next take and on refusal, unless keep_folder
 * has handed it over. After a false result the stored path must not be used, since its copy may be
 * gone.
 */
#include "convert/document_input.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>

#include "base/document_password.h"
#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "convert/file_info.h"
#include "jobs/job_report.h"
#include "jobs/job_runner.h"
#include "platform/compressed_file.h"
#include "platform/document_file.h"
#include "platform/durable_file.h"
#include "platform/processes.h"
#include "platform/system.h"

namespace {

// The name of what path holds: its own name less the compression's ending.
std::string copy_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  std::string name = slash ? slash + 1 : path;
  bool ending = false;
  for (const char* compressed : {".gz", ".bz2", ".xz"})
    ending = ending || has_extension(name.c_str(), compressed);
  // Cut once, after the loop, so "x.ps.gz" gives "x.ps" and "x.gz.xz" loses just its last ending.
  if (ending) name.resize(name.rfind('.'));
  return name.empty() ? "document" : name;
}

std::string size_text(uint64_t bytes) {
  // The shifts round down: 1572864 bytes read "1 MB" and 1048575 bytes "1023 KB".
  return bytes >= (uint64_t(1) << 20) ? std::to_string(bytes >> 20) + " MB"
                                      : std::to_string(bytes >> 10) + " KB";
}

bool refuse(const char* path, const std::string& why, const char* nothing) {
  text_printf("\n%s %s. %s\n", path, why.c_str(), nothing);
  note_job_failure(path, ("it " + why).c_str());
  return false;
}

// How Ghostscript, the tool of most conversions, opens an encrypted PDF.
enum class Opening { opens, locked, unknown };

// Opens the PDF at path, given on standard input so that no name of it is an argument, with
// password (none when ""), which it reads from descriptor 3; no page is drawn. A PDF that
// opens with none has only an owner password. unknown when Ghostscript cannot be run or
// fails for another reason (a damaged file): the conversion's own tools then say why.
Opening ghostscript_opening(const std::string& path, const std::string& password) {
  std::string problem;
  platform::FileDescriptor pdf(platform::open_regular_file(path.c_str(), O_RDONLY, 0, &problem));
  if (!pdf.valid()) return Opening::unknown;
  platform::ProgramRun run;
  run.argv = {"gs",        "-q",          "-dSAFER",          "-dBATCH",
              "-dNOPAUSE", "-dNODISPLAY", "-dPDFSTOPONERROR", "-dLastPage=0"};
  if (!password.empty()) {
    // Ghostscript reads further arguments from a file named after "@", which keeps the password
    // out of the argument list that other processes can see. It must stand before the PDF, because
    // arguments are taken in order.
    run.argv.emplace_back("@/dev/fd/3");
    run.descriptor3 = password_arguments(password);
  }
  run.argv.emplace_back("-f/dev/stdin");
  run.input = pdf.get();
  if (!platform::run_program(run)) return Opening::unknown;
  if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) return Opening::opens;
  if (run.output.find("requires a password") != std::string::npos ||
      run.output.find("Password did not work") != std::string::npos)
    return Opening::locked;
  // Ghostscript 10.0 crashes where a password does not open an AES-256 file.
  return !password.empty() && WIFSIGNALED(run.status) ? Opening::locked : Opening::unknown;
}

}  // namespace

DocumentInput::~DocumentInput() { remove_copy(); }

// exchange leaves the other object's folder_ empty, which a plain move does not promise, so two
// objects do not delete the same folder.
DocumentInput::DocumentInput(DocumentInput&& other) noexcept
    : reads_(std::move(other.reads_)),
      folder_(std::exchange(other.folder_, {})),
      kind_(other.kind_),
      needs_password_(other.needs_password_) {}

DocumentInput& DocumentInput::operator=(DocumentInput&& other) noexcept {
  // Without this test, assigning an object to itself would delete the copy it still needs.
  if (this != &other) {
    remove_copy();
    reads_ = std::move(other.reads_);
    folder_ = std::exchange(other.folder_, {});
    kind_ = other.kind_;
    needs_password_ = other.needs_password_;
  }
  return *this;
}

bool DocumentInput::opens(const char* path, const Rules& rules) {
  needs_password_ = false;
  if (kind_ != kPdfDocument || !rules.check_password || !pdf_names_encryption(reads_.c_str()))
    return true;
  const std::string& password = document_password();
  // The given password is tried first, and needs_password_ is set only when it works. If it fails,
  // a second run without one lets a PDF with just an owner password through; an unknown result
  // passes too.
  if (!password.empty() && ghostscript_opening(reads_, password) == Opening::opens) {
    needs_password_ = true;
    return true;
  }
  if (ghostscript_opening(reads_, "") != Opening::locked) return true;
  remove_copy();
  return refuse(path,
                password.empty() ? "is encrypted and needs a password"
                                 : "is encrypted, and the password given does not open it",
                rules.nothing);
}

void DocumentInput::remove_copy() {
  if (folder_.empty()) return;
  std::error_code ignored;
  // The error_code form reports a failure without a file system exception, which matters because
  // the destructor comes through here.
  std::filesystem::remove_all(folder_, ignored);
  folder_.clear();
}

// From here on the caller must delete the folder; reads_ still names the file inside it.
std::string DocumentInput::keep_folder() { return std::exchange(folder_, {}); }

bool DocumentInput::take(const char* path, const Rules& rules) {
  remove_copy();
  reads_ = path;
  kind_ = 0;
  needs_password_ = false;
  DocumentContent content = document_content(path);
  if (!content.read) return true;
  if (refuse_content(path, content, path, rules.nothing)) return false;
  kind_ = content.kind;
  if (content.compression == platform::Compression::none) return opens(path, rules);
  // The reason is built before this call removes the folder, so it can still name folder_ and use
  // errno.
  auto refused = [path, &rules, this](const std::string& why) {
    remove_copy();
    return refuse(path, why, rules.nothing);
  };

  uint64_t limit = rules.limit;
  bool bound_by_space = false;
  std::string copy;
  std::optional<platform::FileDescriptor> out;
  // Without a copy the file is still decompressed in full as a test, and the pieces are dropped.
  if (rules.copy) {
    if (!tmpPath[0])
      return refused("is compressed, and there is no private temporary folder to decompress it in");
    folder_ = platform::make_private_subfolder(tmpPath,
                                               kJobFolderPrefix + std::to_string(getpid()) + "-");
    if (folder_.empty())
      return refused(std::string("cannot be decompressed: no folder can be made in ") + tmpPath +
                     " (" + std::strerror(errno) + ")");
    std::error_code error;
    std::filesystem::space_info space = std::filesystem::space(folder_, error);
    // At most half the free space is used: with 100 MB free, a limit of 200 MB drops to 50 MB, and
    // the flag makes the refusal name the space as the cause.
    bound_by_space = !error && space.available / 2 < limit;
    if (bound_by_space) limit = space.available / 2;
    copy = folder_ + "/" + copy_name(path);
    out.emplace(open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out->valid())
      return refused("cannot be decompressed into " + folder_ + " (" + std::strerror(errno) + ")");
  }
  std::string problem;
  platform::FileDescriptor in(platform::open_regular_file(path, O_RDONLY, 0, &problem));
  if (!in.valid()) return refused(problem);
  int write_error = 0;
  platform::Decompression result = platform::decompress(
      in.get(), content.compression, limit,
      [&out, &write_error](std::span<const unsigned char> piece) {
        if (!out || platform::write_all(out->get(), piece.data(), piece.size())) return true;
        // Saved at once, before another call changes errno; the false below then ends the
        // decompression.
        write_error = errno;
        return false;
      });
  // Closing can bring up a write error that was held back, so it comes before the result is
  // judged. An earlier error is kept.
  if (out && !out->close() && !write_error) write_error = errno;
  std::string why;
  switch (result.outcome) {
    case platform::Decompression::whole:
    case platform::Decompression::stopped:
      if (write_error)
        why = "cannot be decompressed into " + folder_ + " (" + std::strerror(write_error) + ")";
      else if (result.size == 0)
        why = "holds nothing when decompressed";
      break;
    case platform::Decompression::too_large:
      why = "holds more than " + size_text(limit) + " when decompressed, " +
            (bound_by_space ? "half the space left in " + std::string(tmpPath)
                            : std::string("the most Folioscope takes"));
      break;
    case platform::Decompression::damaged: why = "is damaged: " + result.problem; break;
    case platform::Decompression::unreadable:
      why = "cannot be read (" + result.problem + ")";
      break;
  }
  if (!why.empty()) return refused(why);
  // Without a copy reads_ stays the compressed path and the password check is skipped, as there is
  // no decompressed PDF to open.
  if (!rules.copy) return true;
  reads_ = copy;
  return opens(path, rules);
}
