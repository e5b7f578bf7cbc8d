/*
 * Gives tests throwaway folders, private program state, child processes and ways to inspect them.
 * A static initializer hands the program's shared variables to also_restore, so a test may change
 * them, or call use_private_state, and the guard puts them back when the test ends. Processes are
 * started by spawn_program, awaited by wait_exit and counted through process_list, which reads
 * /proc. Many helpers report failure through an empty string, a false or a missing entry instead
 * of throwing, so callers must check what they get.
 */
#include "test_support.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "base/fixed_text.h"
#include "base/state.h"
#include "platform/processes.h"
#include "prefs/pref_store.h"
#include "process_guard.h"

extern char** environ;

namespace test_support {
namespace {

// The closure holds the variable by reference and its old value by copy, so the variable must
// outlive the closure, as a global does.
template <typename T>
Restorer keep(T& variable) {
  T saved = variable;
  return [&variable, saved] { variable = saved; };
}

// Arrays cannot be assigned, so this overload goes through std::array. All N bytes are kept,
// including those after the terminator.
template <std::size_t N>
Restorer keep(char (&text)[N]) {
  std::array<char, N> saved;
  std::copy(text, text + N, saved.begin());
  return [&text, saved] { std::copy(saved.begin(), saved.end(), text); };
}

// Every variable of base/state.h, as the test found it.
Restorer snapshot_shared_state() {
  std::vector<Restorer> undo = {
      keep(contentsPath), keep(appPath),      keep(tmpPath),  keep(prefsPath), keep(worksheet),
      keep(ptitle),       keep(appPID),       keep(have103),  keep(have105),   keep(inBackground),
      keep(doDebug),      keep(usePDFTOPS),   keep(inRun),    keep(inScript),  keep(userCancel),
      keep(unixTool),     keep(command_line), keep(curr_dir), keep(in_file),   keep(out_file),
      keep(theConsole)};
  return [undo] {
    for (const Restorer& r : undo) r();
  };
}

// Registered at start-up, before any test runs, in every binary that uses these helpers.
[[maybe_unused]] const bool shared_state_kept = (also_restore(snapshot_shared_state), true);

}  // namespace

// mkdtemp writes the chosen name over the X's in pattern itself, so the string must be writable.
// If it fails, path_ is empty and the destructor removes nothing.
TempFolder::TempFolder(const std::string& tag) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/" + tag + "-XXXXXX";
  char* made = mkdtemp(pattern.data());
  path_ = made ? made : "";
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

// Mode 0500 stops an ordinary user from creating files, but root passes over mode bits, so for
// root the folder is also made immutable. Not every file system takes that flag; refusal() shows
// whether writing is really refused.
ReadOnlyFolder::ReadOnlyFolder(const std::string& dir) : dir_(dir) {
  chmod(dir.c_str(), 0500);
  if (geteuid() == 0) {
    fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      immutable_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
  }
}

// The immutable flag has to go first: while it is set, the chmod would fail and the folder could
// not be removed.
ReadOnlyFolder::~ReadOnlyFolder() {
  if (immutable_) {
    int flags = 0;
    ioctl(fd_, FS_IOC_GETFLAGS, &flags);
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd_, FS_IOC_SETFLAGS, &flags);
  }
  if (fd_ >= 0) close(fd_);
  chmod(dir_.c_str(), 0700);
}

// Tries to create a file and returns the system's reason with a small first letter, such as
// "permission denied", or an empty string if the folder accepted the file.
std::string ReadOnlyFolder::refusal() const {
  std::string probe = dir_ + "/probe";
  int fd = open(probe.c_str(), O_CREAT | O_WRONLY, 0600);
  if (fd < 0) {
    std::string why = std::strerror(errno);
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    return why;
  }
  close(fd);
  unlink(probe.c_str());
  return "";
}

void RecordingSink::append(const char* text, std::size_t length) {
  text_.append(text, length);
  ++pieces;
}

std::string RecordingSink::lines() const {
  std::string s = text_;
  for (char& c : s)
    if (c == '\r') c = '\n';
  return s;
}

void use_private_state(const TempFolder& folder) {
  text_copy(tmpPath, folder.path());
  // Built from tmpPath, so it must follow the copy above.
  text_format(worksheet, sizeof worksheet, "%s/worksheet", tmpPath);
  text_copy(prefsPath, folder.path());
  appPID = getpid();
  // gs.script makes its work folders in TMPDIR: a test's job that is killed leaves them in
  // the test's folder, which goes with it, never in the user's /tmp.
  setenv("TMPDIR", folder.path().c_str(), 1);
  // A viewer that starts and ends at once: no test opens a real gv window unless it asks.
  std::string quiet = folder.path() + "/quiet-bin";
  std::filesystem::create_directory(quiet);
  write_file(quiet + "/gv", "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(quiet + "/gv", std::filesystem::perms::owner_all);
  // The quiet folder stands before the inherited PATH, so its gv hides an installed one, while the
  // bundle's own tools still come first.
  std::string path = std::string(FOLIOSCOPE_BUNDLE_CONTENTS) + "/Resources/bin:" + quiet + ":" +
                     std::getenv("PATH");
  setenv("PATH", path.c_str(), 1);
}

// A process can end between the listing and the read; its stat text is then empty and the entry is
// skipped.
std::vector<ProcessEntry> process_list() {
  std::vector<ProcessEntry> list;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_file(entry.path().string() + "/stat");
    // The name may itself hold parentheses, so it runs from the first "(" to the last ")". From
    // "42 (a) b) S 7 ..." come the name "a) b", the state S two characters after the last ")", and
    // the parent 7 four after it.
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
      continue;
    list.push_back({std::stoi(name), std::atoi(stat.c_str() + close + 4),
                    stat.substr(open + 1, close - open - 1), stat[close + 2]});
  }
  return list;
}

// Linux cuts the name in stat to 15 characters, so a longer name never matches here.
std::vector<pid_t> live_children_named(const std::string& name, pid_t parent) {
  std::vector<pid_t> found;
  for (const ProcessEntry& p : process_list())
    if (p.parent == parent && p.name == name && p.state != 'Z') found.push_back(p.pid);
  return found;
}

int zombie_children(pid_t parent) {
  int n = 0;
  for (const ProcessEntry& p : process_list()) n += p.parent == parent && p.state == 'Z';
  return n;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A read that fails (a /proc file whose process has just gone) ends the text: the stream
  // catches what the buffer throws then.
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The temporary stream closes at the end of the statement, so the bytes can be read back as soon
// as this returns.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string command_output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  return out;
}

// The job spins on the interpreter's millisecond clock until more than the given time has passed,
// then shows one small page.
std::string slow_postscript(int milliseconds) {
  return "%!PS\n/t0 realtime def { realtime t0 sub " + std::to_string(milliseconds) +
         " gt { exit } if } loop\n<< /PageSize [100 100] >> setpagedevice showpage\n";
}

bool make_preferences_in(const std::string& folder) {
  if (!text_copy(contentsPath, FOLIOSCOPE_BUNDLE_CONTENTS) || !text_copy(prefsPath, folder))
    return false;
  check_config();
  RecordingSink quiet;
  make_config();
  return havePrefs;
}

// Names are compared whole: removing "PATH" leaves "PATH_INFO" in place.
std::vector<std::string> environment_without(const std::vector<std::string>& names) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (std::find(names.begin(), names.end(), name) == names.end()) env.push_back(entry);
  }
  return env;
}

// The pointer arrays are built before the fork, leaving the child only plain system calls. execve
// does not search PATH, so argv[0] must be a path. Exit status 126 means the set-up failed, 127
// that the program could not be run.
pid_t spawn_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& folder, const std::string& out, const std::string& err,
                    int err_fd) {
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = err_fd >= 0 ? err_fd : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    // The folder changes after the files are opened, so relative out and err names belong to the
    // caller's folder, but a relative argv[0] to the new one.
    if (o < 0 || e < 0 || in < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || dup2(in, 0) < 0 ||
        chdir(folder.c_str()) != 0)
      _exit(126);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// Polls at least once, even with a zero limit. True means the child has been reaped, so its pid
// must not be waited for again; status receives the raw wait status.
bool wait_exit(pid_t pid, std::chrono::milliseconds limit, int* status) {
  auto end = std::chrono::steady_clock::now() + limit;
  do {
    int s = 0;
    if (waitpid(pid, &s, WNOHANG) == pid) {
      if (status) *status = s;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

pid_t start_private_bus(const std::vector<std::string>& env, const std::string& folder,
                        const std::string& out, const std::string& err, std::string* address,
                        const std::string& config) {
  address->clear();
  pid_t bus = spawn_program({"/usr/bin/dbus-daemon",
                             config.empty() ? "--session" : "--config-file=" + config, "--nofork",
                             "--print-address"},
                            env, folder, out, err);
  // Waits up to 250 times 20 ms, about 5 seconds, for a complete line, so a half-written address
  // is never taken. On a timeout address stays empty, yet the pid is still returned.
  for (int i = 0; i < 250 && address->empty(); ++i) {
    std::string printed = read_file(out);
    if (printed.find('\n') != std::string::npos)
      *address = printed.substr(0, printed.find('\n'));
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return bus;
}

void end_leftover_processes() {
  for (pid_t p : platform::descendants_of(getpid())) kill(p, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!platform::descendants_of(getpid()).empty() &&
         std::chrono::steady_clock::now() < deadline) {
    platform::reap_ended_children();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The list is taken afresh, so processes that appeared during the wait are killed too.
  for (pid_t p : platform::descendants_of(getpid())) kill(p, SIGKILL);
  platform::reap_ended_children();
}

}  // namespace test_support
