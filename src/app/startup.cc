/*
 * Prepares the process for conversions, and holds the whole start-up of a batch run. The steps
 * share global state, so their order matters: locate_bundle fills contentsPath, from which
 * SetBinaryPath builds the tools' variables, and the preferences must be ready before
 * read_settings. use_temporary_folder sets tmpPath and worksheet, and leaves them empty as the
 * sign that there is no usable folder. While the program runs, SIGUSR1 clears inScript and wakes
 * the main loop, which then calls CheckScriptWait.
 */
#include "app/startup.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "console/tool_commands.h"
#include "jobs/job_runner.h"
#include "jobs/worksheet.h"
#include "platform/main_loop.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"
#include "scripting/apple_event_suite.h"

// NOLINTNEXTLINE(readability-redundant-declaration): POSIX has the program declare it.
extern char** environ;

namespace {
// Both initial_batch, which makes the folder, and remove_abandoned_work_folders, which recognises
// it, depend on this prefix.
constexpr char kBatchPrefix[] = "batch-";
}  // namespace

// Takes the process id out of the folder name: in batch-4321-a1B2c3 the number after the prefix is
// 4321 and the rest, "-a1B2c3", is 7 characters long. A parent that cannot be opened gives an
// empty loop.
void remove_abandoned_work_folders(const std::string& parent) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
    std::string name = entry.path().filename().string();
    std::size_t prefix = 0;
    for (const char* known : {kBatchPrefix, kJobFolderPrefix})
      if (name.rfind(known, 0) == 0) prefix = std::strlen(known);
    if (prefix == 0) continue;
    char* end = nullptr;
    long pid = std::strtol(name.c_str() + prefix, &end, 10);
    if (pid <= 0 || *end != '-' || std::strlen(end) != 7) continue;
    // Signal 0 only tests for the process. ESRCH alone proves it gone; EPERM means it runs under
    // another user, so its folder stays.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::filesystem::remove_all(entry.path(), error);
  }
}

void learn_system() {
  long version = 0;
  bool ok = platform::system_version(&version);
  SystemFlags flags = system_flags_for(ok, version);
  have103 = flags.have103;
  have105 = flags.have105;
}

// doDebug comes first because SetBinaryPath reports by it. The string from get_string is the
// caller's to free.
void read_settings() {
  doDebug = pref_on_if_one(get_str_resource(DEBUG1));
  SetBinaryPath();
  char* pdftops = get_string(PDFTOPS_STR);
  usePDFTOPS = pref_on_unless_zero(pdftops);
  std::free(pdftops);
}

// An empty folder copies without error, so the test of tmpPath[0] is what then keeps the log from
// landing in "/worksheet.PID".
void use_temporary_folder(const std::string& folder) {
  if (!text_copy(tmpPath, folder)) tmpPath[0] = '\0';
  // A log of each instance's own: the tools of another instance, one killed among them,
  // never write into this one's.
  if (!tmpPath[0] || !text_format(worksheet, sizeof worksheet, "%s/worksheet.%d", tmpPath,
                                  static_cast<int>(getpid())))
    worksheet[0] = '\0';
  if (worksheet[0]) forget_logs_of_ended_instances();
}

// Each version digit after the major number takes one hex digit, so 0x102F is the upper bound of
// 10.2.x: 0x1039 sets have103 but not have105.
SystemFlags system_flags_for(bool query_succeeded, long version) {
  SystemFlags f;
  if (!query_succeeded) return f;
  f.have103 = version > 0x102F;
  f.have105 = version > 0x104F;
  f.appearance_client = version >= 0x0800;
  return f;
}

// The bundle's folders come first and so win over the inherited PATH; a null inherited adds
// nothing after the last colon.
std::string compose_search_path(const char* contents, const char* inherited) {
  std::string path =
      std::string(contents) + "/Resources/bin:" + contents +
      "/Resources/bings:/usr/local/bin:/usr/texbin:/sw/bin:" + (inherited ? inherited : "");
  std::size_t end = path.find_first_of("\r\n");
  if (end != std::string::npos) path.resize(end);
  return path;
}

// Two decimals match the folder name: 9.5 becomes "9.50".
std::string compose_gs_lib(const char* c, double version) {
  char v[32];
  std::snprintf(v, sizeof v, "%.2f", version);
  std::string base = std::string(c) + "/Resources/ghostscript/" + v;
  return "%rom%Resource/Init/:%rom%lib/:" + base + "/Resource/Init:" + base + "/lib:" + base +
         "/Resource/Font:" + c + "/Resources/ghostscript/fonts:.";
}

// /opt/F.app/Contents/libexec/x gives contentsPath /opt/F.app/Contents and appPath /opt. A path
// too long for the buffer leaves both empty.
void locate_bundle(const std::string& executable) {
  char path[1024];
  if (!text_copy(path, executable)) path[0] = '\0';
  cut_at_last(path, '/');
  cut_at_last(path, '/');
  text_copy(contentsPath, path);
  cut_at_last(path, '/');
  cut_at_last(path, '/');
  text_copy(appPath, path);
}

// For "GPL Ghostscript 9.56.1" the scan skips two words and stops at the second dot, giving 9.56.
// Closing the pipe waits for the command to end.
double GetGSversion(const char* command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command, "r"), pclose);
  if (!pipe) return 0;
  char text[1024];
  std::size_t n = std::fread(text, 1, sizeof text - 1, pipe.get());
  text[n] = '\0';
  double version = 0;
  if (std::sscanf(text, "%*s %*s %lf", &version) != 1) return 0;
  return version;
}

// Needs contentsPath and doDebug set. The version is asked for by full path, before PATH changes,
// and is needed only for the bundled program's GS_LIB.
void SetBinaryPath() {
  std::string gs = std::string(contentsPath) + "/Resources/bings/gs";
  bool bundled = access(gs.c_str(), F_OK) == 0;
  double version = 0;
  if (!bundled) {
    if (doDebug) text_printf("%s not found. Using system ghostscript.\n", gs.c_str());
  } else {
    char command[2048];
    if (compose_command(command, sizeof command, "\"%s\" -v", shell_quote(gs.c_str()).c_str()))
      version = GetGSversion(command);
  }
  std::string path = compose_search_path(contentsPath, std::getenv("PATH"));
  setenv("PATH", path.c_str(), 1);
  if (doDebug) text_printf("PATH = %s\n\n", std::getenv("PATH"));
  if (bundled) {
    setenv("GS_LIB", compose_gs_lib(contentsPath, version).c_str(), 1);
    if (doDebug) text_printf("GS_LIB = %s\n\n", std::getenv("GS_LIB"));
  }
  appPID = getpid();
  setenv("GenericResourceDir", "/usr/bin/", 1);
}

// Values are copied into the map before unsetenv drops every entry of the name, so the first one
// can be set again. Entries without a name or "=" are passed over.
void change_env() {
  // Only a name that occurs twice needs the work: with a hundred variables, doing it for each
  // would cost a tenth of a millisecond of every start.
  std::map<std::string, std::string> first;
  std::set<std::string> repeated;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq || eq == *e) continue;
    std::string name(*e, static_cast<std::size_t>(eq - *e));
    if (!first.emplace(name, eq + 1).second) repeated.insert(name);
  }
  for (const std::string& name : repeated) {
    unsetenv(name.c_str());
    setenv(name.c_str(), first[name].c_str(), 1);
  }
}

// Runs in signal context, so it does no more than set the flag and wake the loop; the job's
// follow-up happens in CheckScriptWait.
void mysighandler(int) {
  inScript = 0;
  platform::wake_main_loop();
}

void install_completion_notice() {
  static bool installed;
  if (installed) return;
  installed = true;
  // The wake-up is in place before the signal handler that uses it.
  platform::install_main_loop_wakeup([] { CheckScriptWait(); });
  struct sigaction sa {};
  sa.sa_handler = mysighandler;
  sigemptyset(&sa.sa_mask);
  // Restarts interrupted system calls where the system allows it, so that fewer of them fail with
  // EINTR when a script finishes.
  sa.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &sa, nullptr);
}

// Read-only mode is set before make_config, and read_settings runs last, once the bundle,
// preferences and TMPDIR are in place.
void initial_batch() {
  learn_system();
  inBackground = true;
  DoAEInstallation();
  // The bundle first: a user without a preferences file reads its template.
  locate_bundle(platform::executable_path());
  text_copy(ptitle, "Folioscope");
  use_preferences_read_only();
  if (!text_copy(prefsPath, platform::preferences_folder())) prefsPath[0] = '\0';
  check_config();
  make_config();
  std::string problem;
  std::string parent = platform::temporary_folder(&problem);
  std::string own;
  if (!parent.empty()) {
    remove_abandoned_work_folders(parent);
    own = platform::make_private_subfolder(parent, kBatchPrefix + std::to_string(getpid()) + "-");
    // Must directly follow the failed call, before anything else changes errno.
    if (own.empty()) problem = parent + ": " + std::strerror(errno);
  }
  use_temporary_folder(own);
  if (!own.empty() && !tmpPath[0]) {
    problem = own + ": the path is too long";
    // The new folder is still empty, as no log was named in it, so a plain remove is enough.
    std::filesystem::remove(own);
  }
  if (tmpPath[0])
    setenv("TMPDIR", tmpPath, 1);
  else
    text_printf(
        "The private temporary folder cannot be used: %s. Conversions cannot run until "
        "that is mended.\n",
        problem.c_str());
  read_settings();
}
