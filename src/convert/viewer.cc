#include "convert/viewer.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "console/tool_commands.h"
#include "convert/conversion_support.h"
#include "convert/document_input.h"
#include "convert/file_info.h"
#include "convert/job_queue.h"
#include "platform/main_loop.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"

namespace {
// Each viewer is a gv and a Ghostscript of its own: a request naming thousands of files must
// not start thousands of programs on the desktop.
constexpr int kViewersPerRequest = 50;
// What a viewer said is kept for the console only when it ends with an error.
constexpr std::size_t kMessageShown = 2000;
void (*preview_listener)(const char* path);

// A viewer we started. Its output goes to an anonymous file rather than a pipe: a viewer
// that outlives the application must not die writing to a pipe nobody reads.
struct Viewer {
  pid_t pid;
  int output;
  std::string document;
  std::string copy_folder;  // the decompressed copy it shows, removed when it ends; or ""
};
std::vector<Viewer> viewers;

// The folder the last viewer started in; the next one starts there when its own folder
// cannot be entered.
std::string view_folder;

// Tells an error from a deliberate end (closing, logging out): a status other than 0, or a
// signal that no one sends to end a program on purpose.
bool ended_with_error(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status) != 0;
  if (!WIFSIGNALED(status)) return false;
  int sig = WTERMSIG(status);
  return sig != SIGTERM && sig != SIGKILL && sig != SIGINT && sig != SIGHUP;
}

void report_viewer_error(const Viewer& viewer, int status) {
  std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                      : std::string("signal ") + strsignal(WTERMSIG(status));
  char said[kMessageShown + 1];
  ssize_t n = pread(viewer.output, said, kMessageShown, 0);
  std::string message = n > 0 ? std::string(said, static_cast<std::size_t>(n)) : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  if (message.empty())
    text_printf("\nThe viewer of %s ended with an error (%s) and said nothing.\n",
                viewer.document.c_str(), how.c_str());
  else
    text_printf("\nThe viewer of %s ended with an error (%s):\n%s\n", viewer.document.c_str(),
                how.c_str(), message.c_str());
}

void collect_ended_viewers() {
  for (auto v = viewers.begin(); v != viewers.end();) {
    int status = 0;
    if (!platform::shell_has_ended(v->pid, &status)) {
      ++v;
      continue;
    }
    if (ended_with_error(status)) report_viewer_error(*v, status);
    close(v->output);
    if (!v->copy_folder.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(v->copy_folder, ignored);
    }
    v = viewers.erase(v);
  }
  // The renderers of viewers that were killed are ours now; none stays a zombie.
  platform::reap_ended_children();
}

void watch_viewers() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  platform::on_child_ended(collect_ended_viewers);
}

// The GV_PARAM_STR text, "" when absent.
std::string gv_options() {
  PrefValue options{get_string(GV_PARAM_STR.name)};
  return options.value ? options.value : "";
}
}  // namespace

bool IsX11Running() { return platform::x_display_accepts_connection(); }

bool InvokeToolView(const char* command, const char* folder) {
  watch_viewers();
  int output = memfd_create("gv-messages", MFD_CLOEXEC);
  if (output < 0) return false;
  // exec: the viewer itself is our child, so that its own status is the one collected.
  std::string exec_command = std::string("exec ") + command;
  pid_t pid = platform::spawn_shell(exec_command.c_str(), folder, output);
  if (pid < 0) {
    int saved = errno;
    close(output);
    errno = saved;
    return false;
  }
  platform::claim_child(pid);
  viewers.push_back({pid, output, in_file, {}});
  return true;
}

void do_view(const char* path) {
  if (path != in_file && !text_copy(in_file, path)) {
    text_printf(
        "\nThe path %s is too long to preview (%zu bytes, at most %zu). Nothing was opened.\n",
        path, std::strlen(path), sizeof in_file - 1);
    return;
  }
  char folder[sizeof in_file];
  text_copy(folder, in_file);
  cut_at_last(folder, '/');
  text_printf("Current directory is %s.\n", folder);
  // The viewer starts in the document's folder; the application's own stays where it is.
  if (platform::can_enter_folder(folder)) view_folder = folder;

  // gv reads gzip and bzip2 files itself, also when they change or after we have quit; what
  // it cannot read (xz) it gets decompressed, in a copy that goes when its viewer ends.
  platform::Compression compression = document_content(in_file).compression;
  bool gv_decompresses =
      compression == platform::Compression::gzip || compression == platform::Compression::bzip2;
  DocumentInput document;
  if (!document.take(in_file, {.copy = !gv_decompresses, .nothing = "Nothing was opened."})) return;
  std::string options = gv_options();
  std::string quoted = shell_quote(document.reads());
  bool composed =
      options.empty()
          ? compose_command(command_line, sizeof command_line, "gv \"%s\"", quoted.c_str())
          : compose_command(command_line, sizeof command_line, "gv %s \"%s\"", options.c_str(),
                            quoted.c_str());
  if (!composed) return;
  text_printf("Processing: %s\n", command_line);
  FlushOutput();
  if (platform::find_program("gv").empty()) {
    const char* search_path = std::getenv("PATH");
    text_printf("gv was not found on the search path (PATH=%s), so %s was not opened.\n",
                search_path ? search_path : "", in_file);
    return;
  }
  if (!IsX11Running()) text_printf("Launching X11 ...\n");
  if (!InvokeToolView(command_line, view_folder.empty() ? nullptr : view_folder.c_str())) {
    text_printf("gv could not be started (%s), so %s was not opened.\n", std::strerror(errno),
                in_file);
    return;
  }
  viewers.back().copy_folder = document.keep_folder();
  if (preview_listener) preview_listener(in_file);
}

void set_preview_listener(void (*listener)(const char* path)) { preview_listener = listener; }

void doOpenDoc() {
  if (numberOfJobs == 0) return;
  int started = 0;
  for (JobEntry* job = &myJobs; job; job = job->next) {
    if (started == kViewersPerRequest) {
      int left = numberOfJobs - started;
      text_printf(
          "\nA request opens at most %d viewers, so %d more document%s, from %s on, %s not "
          "opened.\n",
          kViewersPerRequest, left, left == 1 ? "" : "s", job->path, left == 1 ? "was" : "were");
      break;
    }
    do_view(job->path);
    ++started;
  }
  if (numberOfJobs > 1) free_queued_jobs();
  numberOfJobs = 0;
}
