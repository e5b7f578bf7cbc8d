/*
 * Answers questions about the process's surroundings: clock, folders, programs, terminal and X
 * display. The functions share no state of their own and need no order of calls. Those that choose
 * a folder take candidates from the environment and let usable_folder or private_folder judge
 * them; an empty string means that none would do.
 */
#include "platform/system.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <QStandardPaths>

namespace platform {
namespace {
bool usable_folder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         access(path.c_str(), W_OK | X_OK) == 0;
}

// Creates path (mode 0700) when missing, then checks it with lstat: ours, a real folder, no
// access for group or others.
bool private_folder(const std::string& path, std::string* problem) {
  // A folder left by an earlier run is expected, so EEXIST passes and the checks below decide
  // whether it will do.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *problem = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // stat would follow a symbolic link and describe its target; lstat shows the link itself, which
  // is refused.
  if (lstat(path.c_str(), &st) != 0) {
    *problem = path + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode))
    *problem = path + " is a symbolic link";
  else if (!S_ISDIR(st.st_mode))
    *problem = path + " is not a folder";
  else if (st.st_uid != getuid())
    *problem = path + " belongs to another user";
  else if (st.st_mode & 077)
    *problem = path + " is open to other users";
  else
    return true;
  return false;
}
}  // namespace

bool system_version(long* version) {
  *version = 0x1060;
  return true;
}

uint32_t tick_count() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Sixtieths of a second: 2.5 s gives 120 + 30 = 150. The sum is made in 64 bits, then cut to 32,
  // so the count wraps to 0 after about 828 days.
  uint64_t ticks =
      static_cast<uint64_t>(ts.tv_sec) * 60 + static_cast<uint64_t>(ts.tv_nsec) * 60 / 1000000000;
  return static_cast<uint32_t>(ticks);
}

std::string find_program(const char* name) {
  return QStandardPaths::findExecutable(QString::fromLocal8Bit(name)).toLocal8Bit().toStdString();
}

std::string executable_path() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string preferences_folder() {
  std::string folder;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    folder = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folder = std::string(home) + "/.config";
  } else {
    return {};
  }
  // The result can be ignored because usable_folder judges the outcome, whether the folder was
  // made, existed or could not be made.
  mkdir(folder.c_str(), 0700);
  return usable_folder(folder) ? folder : std::string();
}

std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/' && usable_folder(home))
    return home;
  const passwd* account = getpwuid(getuid());
  return account && account->pw_dir && usable_folder(account->pw_dir) ? account->pw_dir : "";
}

std::string temporary_folder(std::string* problem) {
  problem->clear();
  // Once the runtime folder is usable the choice is settled: a failure inside it is returned with
  // its problem, without trying TMPDIR or /tmp.
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/' && usable_folder(run)) {
    std::string path = std::string(run) + "/folioscope";
    if (private_folder(path, problem)) return path;
    return {};
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
  // The base may be shared between users, so the user ID keeps their folders apart:
  // /tmp/folioscope-1000 for user 1000.
  std::string path = base + "/folioscope-" + std::to_string(getuid());
  if (private_folder(path, problem)) return path;
  return {};
}

std::string make_private_subfolder(const std::string& parent, const std::string& prefix) {
  std::string path = parent + "/" + prefix + "XXXXXX";
  // mkdtemp overwrites the six X's inside path itself, so path then holds the name of the new
  // folder.
  if (!mkdtemp(path.data())) return {};
  return path;
}

int terminal_columns(int fd) {
  if (!isatty(fd)) return 0;
  winsize size{};
  // A terminal that gives no width counts as 80 columns; 0 is kept for a descriptor that is no
  // terminal.
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

bool reader_has_gone(int fd) {
  // POLLERR and POLLHUP are reported without being asked for, and asking for nothing
  // leaves out a terminal's or a socket's input.
  pollfd watched{fd, 0, 0};
  return poll(&watched, 1, 0) == 1 && (watched.revents & (POLLERR | POLLHUP)) != 0;
}

bool x_display_accepts_connection() {
  // The library is loaded only for the question: folioscope --batch, which asks it only for a
  // preview, would otherwise load it (and the four it needs) at each of its many starts.
  void* xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (!xcb) return false;
  auto connect = reinterpret_cast<decltype(&xcb_connect)>(dlsym(xcb, "xcb_connect"));
  auto has_error =
      reinterpret_cast<decltype(&xcb_connection_has_error)>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<decltype(&xcb_disconnect)>(dlsym(xcb, "xcb_disconnect"));
  bool accepted = false;
  if (connect && has_error && disconnect) {
    // xcb_connect returns an object even when it fails, so has_error tells the outcome and
    // disconnect must free it either way.
    xcb_connection_t* connection = connect(nullptr, nullptr);
    accepted = has_error(connection) == 0;
    disconnect(connection);
  }
  dlclose(xcb);
  return accepted;
}

}  // namespace platform
