#include "platform/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

// NOLINTNEXTLINE(readability-redundant-declaration): POSIX has the program declare it.
extern char** environ;

namespace platform {
namespace {
struct ProcEntry {
  pid_t ppid;
  bool zombie;
};

// Parent and state of every process, from /proc/<pid>/stat (fields after the parenthesised
// name, which may itself hold blanks and parentheses).
std::map<pid_t, ProcEntry> process_table() {
  std::map<pid_t, ProcEntry> table;
  DIR* proc = opendir("/proc");
  if (!proc) return table;
  while (dirent* e = readdir(proc)) {
    char* end;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end || pid <= 0) continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    std::ifstream stat(path);
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size()) continue;
    char state = line[close + 2];
    table[static_cast<pid_t>(pid)] = {static_cast<pid_t>(std::atol(line.c_str() + close + 4)),
                                      state == 'Z' || state == 'X'};
  }
  closedir(proc);
  return table;
}

// The guard of the jobs' process groups (below): a child of ours that is no job's.
pid_t guard_pid = -1;

std::set<pid_t>& claimed() {
  static std::set<pid_t> pids;
  return pids;
}

// waitpid, and the pid's claim goes with a child that is gone.
pid_t collect(pid_t pid, int* status, int options) {
  pid_t r = waitpid(pid, status, options);
  if (r == pid || (r < 0 && errno == ECHILD)) claimed().erase(pid);
  return r;
}
}  // namespace

void claim_child(pid_t pid) { claimed().insert(pid); }

namespace {
// Every start: a new process group, no blocked signals, the file actions given; the actions
// are destroyed.
pid_t spawn_with_actions(const char* path, bool search, char* const argv[],
                         posix_spawn_file_actions_t& actions) {
  // Orphans of what we start become ours, so that a tool whose script has ended stays
  // findable (and killable) in the job, and a Cancel waits for its clean-up.
  static std::once_flag adopting;
  std::call_once(adopting, [] { prctl(PR_SET_CHILD_SUBREAPER, 1); });
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  pid_t pid = -1;
  int rc = search ? posix_spawnp(&pid, path, &actions, &attr, argv, environ)
                  : posix_spawn(&pid, path, &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

// spawn_program's and spawn_shell's start, in folder; error_file or output as they say.
pid_t spawn_in_group(const char* path, bool search, char* const argv[], const char* folder,
                     int output, const char* error_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (folder) posix_spawn_file_actions_addchdir_np(&actions, folder);
  if (output >= 0) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, output, 2);
  }
  if (error_file && *error_file)
    posix_spawn_file_actions_addopen(&actions, 2, error_file, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  return spawn_with_actions(path, search, argv, actions);
}

// argv as exec takes it, ending in a null; it points into argv.
std::vector<char*> exec_arguments(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}
}  // namespace

pid_t spawn_shell(const char* command, const char* folder, int output) {
  char sh[] = "/bin/sh", c[] = "-c";
  char* argv[] = {sh, c, const_cast<char*>(command), nullptr};
  return spawn_in_group("/bin/sh", false, argv, folder, output, nullptr);
}

pid_t spawn_program(const std::vector<std::string>& argv, const char* folder,
                    const std::string& error_file) {
  if (argv.empty()) {
    errno = EINVAL;
    return -1;
  }
  std::vector<char*> args = exec_arguments(argv);
  return spawn_in_group(args[0], true, args.data(), folder, -1, error_file.c_str());
}

namespace {
constexpr std::size_t kKeptOutput = std::size_t(1) << 16;

int milliseconds_since(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int>((now.tv_sec - start.tv_sec) * 1000 +
                          (now.tv_nsec - start.tv_nsec) / 1000000);
}

// Both ends of a pipe, closed when it goes.
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() {
    if (pipe2(ends, O_CLOEXEC) != 0) ends[0] = ends[1] = -1;
  }
  ~Pipe() {
    for (int& end : ends) close_end(end);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool valid() const { return ends[0] >= 0; }
  static void close_end(int& end) {
    if (end >= 0) close(end);
    end = -1;
  }
};

// Writes all of text into the pipe, which must take it without a reader.
bool fill(Pipe& pipe, const std::string& text) {
  if (text.size() > kKeptOutput) {
    errno = E2BIG;
    return false;
  }
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = write(pipe.ends[1], text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  Pipe::close_end(pipe.ends[1]);
  return true;
}
}  // namespace

bool run_program(ProgramRun& run) {
  run.status = -1;
  run.output.clear();
  if (run.argv.empty()) {
    errno = EINVAL;
    return false;
  }
  Pipe output, secret;
  if (!output.valid() || !secret.valid() || !fill(secret, run.descriptor3)) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (run.input >= 0)
    posix_spawn_file_actions_adddup2(&actions, run.input, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output.ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, output.ends[1], 2);
  if (!run.descriptor3.empty()) posix_spawn_file_actions_adddup2(&actions, secret.ends[0], 3);
  std::vector<char*> args = exec_arguments(run.argv);
  // The child takes the limit with it; ours is as it was once it has started.
  rlimit core{};
  bool limited = getrlimit(RLIMIT_CORE, &core) == 0;
  if (limited) {
    rlimit none = core;
    none.rlim_cur = 0;
    limited = setrlimit(RLIMIT_CORE, &none) == 0;
  }
  pid_t pid = spawn_with_actions(args[0], true, args.data(), actions);
  int spawn_error = errno;
  if (limited) setrlimit(RLIMIT_CORE, &core);
  if (pid < 0) {
    errno = spawn_error;
    return false;
  }
  claim_child(pid);
  Pipe::close_end(output.ends[1]);
  Pipe::close_end(secret.ends[0]);
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool in_time = true;
  char piece[4096];
  for (;;) {
    int left = run.timeout_ms - milliseconds_since(start);
    pollfd readable{output.ends[0], POLLIN, 0};
    if (left <= 0 || (poll(&readable, 1, left) < 0 && errno != EINTR)) {
      in_time = false;
      break;
    }
    if (readable.revents == 0) continue;
    ssize_t n = read(output.ends[0], piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(piece, std::min(static_cast<std::size_t>(n),
                                      kKeptOutput - std::min(kKeptOutput, run.output.size())));
  }
  // Its output has ended; so, nearly always, has it.
  int status = 0;
  while (in_time && collect(pid, &status, WNOHANG) == 0) {
    if (milliseconds_since(start) >= run.timeout_ms) in_time = false;
    timespec pause{0, 2L * 1000 * 1000};
    if (in_time) nanosleep(&pause, nullptr);
  }
  if (!in_time) {
    kill(-pid, SIGKILL);
    collect(pid, nullptr, 0);
    // The rest of its group dies of the same signal, a moment later: none outlives the call.
    for (int i = 0; i < 500 && kill(-pid, 0) == 0; ++i) {
      while (waitpid(-pid, nullptr, WNOHANG) > 0) {
      }
      timespec pause{0, 2L * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    errno = ETIMEDOUT;
    return false;
  }
  run.status = status;
  return true;
}

bool can_enter_folder(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return access(path, X_OK) == 0;
}

bool shell_has_ended(pid_t pid, int* status) {
  int st = 0;
  pid_t r = collect(pid, &st, WNOHANG);
  if (r == pid) {
    if (status) *status = st;
    return true;
  }
  return r < 0 && errno == ECHILD;
}

int open_process_end_descriptor(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

namespace {
// Every live descendant of root in table, parents before children.
std::vector<pid_t> descendants_in(const std::map<pid_t, ProcEntry>& table, pid_t root) {
  std::vector<pid_t> found;
  std::set<pid_t> in_tree{root};
  // Level by level from root: a child is listed after its parent.
  for (;;) {
    std::size_t before = found.size();
    for (auto [pid, entry] : table)
      if (!entry.zombie && in_tree.contains(entry.ppid) && !in_tree.contains(pid) &&
          pid != guard_pid) {
        found.push_back(pid);
        in_tree.insert(pid);
      }
    if (found.size() == before) break;
  }
  return found;
}
}  // namespace

std::vector<pid_t> descendants_of(pid_t root) { return descendants_in(process_table(), root); }

std::string process_name(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(pid));
  std::ifstream comm(path);
  std::string name;
  std::getline(comm, name);
  return name;
}

std::vector<pid_t> job_processes(pid_t root, pid_t group) {
  std::vector<pid_t> live;
  if (root <= 0 && group <= 0) return live;
  // One look at the process list serves both walks: it is the costly part.
  std::map<pid_t, ProcEntry> table = process_table();
  if (root > 0) {
    if (kill(root, 0) == 0) live.push_back(root);
    for (pid_t p : descendants_in(table, root)) live.push_back(p);
  }
  // Tools whose script has gone were adopted by us and keep the script's group.
  if (group > 0)
    for (pid_t p : descendants_in(table, getpid()))
      if (getpgid(p) == group && std::find(live.begin(), live.end(), p) == live.end())
        live.push_back(p);
  return live;
}

bool job_has_processes(pid_t root, pid_t group) {
  if (root <= 0 && group <= 0) return false;
  if (root <= 0) {
    // Zombies answer too: the ended ones of ours are collected first.
    reap_ended_children();
    if (kill(-group, 0) != 0 && errno == ESRCH) return false;
  }
  return !job_processes(root, group).empty();
}

void signal_job(pid_t root, pid_t group, int sig) {
  if (group > 0) kill(-group, sig);
  for (pid_t p : job_processes(root, group)) kill(p, sig);
}

void kill_process_tree(pid_t root, pid_t group) {
  // The common case after a script's normal end: nothing of it is left.
  if (root <= 0 && (group <= 0 || kill(-group, 0) != 0)) return;
  for (int round = 0; round < 200; ++round) {
    if (group > 0) kill(-group, SIGKILL);
    if (root > 0) collect(root, nullptr, WNOHANG);
    reap_ended_children();
    std::vector<pid_t> live = job_processes(root, group);
    if (live.empty()) break;
    for (pid_t p : live) kill(p, SIGKILL);
    timespec pause{0, 5L * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  reap_ended_children();
}

void end_process_tree(pid_t root, pid_t group, int grace_ms) {
  signal_job(root, group, SIGTERM);
  for (int waited = 0; waited < grace_ms; waited += 5) {
    if (root > 0) collect(root, nullptr, WNOHANG);
    reap_ended_children();
    if (job_processes(root, group).empty()) return;
    timespec pause{0, 5L * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  kill_process_tree(root, group);
}

void reap_ended_children() {
  for (;;) {
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
    if (!claimed().contains(info.si_pid)) {
      waitpid(info.si_pid, nullptr, WNOHANG);
      continue;
    }
    // The first ended child is claimed, so waitid shows no other: look for the rest by name.
    pid_t self = getpid();
    for (auto [pid, entry] : process_table())
      if (entry.zombie && entry.ppid == self && !claimed().contains(pid))
        waitpid(pid, nullptr, WNOHANG);
    return;
  }
}

namespace {
constexpr int kGuardedGroups = 64;  // far more than the one job that runs at a time
constexpr int kGuardGraceMs = 1000;
int guard_socket = -1;

void sleep_ms(int ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000L * 1000};
  nanosleep(&pause, nullptr);
}

// The guard, in a forked child of a process with threads: only async-signal-safe calls. It
// reads group numbers (positive: guard it; negative: release it) until this process ends.
[[noreturn]] void run_guard(int from_app) {
  set_process_name("jobguard");
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGUSR1}) signal(sig, SIG_IGN);
  // Our handlers would write to pipes that the guard does not have.
  for (int sig : {SIGTERM, SIGCHLD}) signal(sig, SIG_DFL);
  pid_t groups[kGuardedGroups];
  int count = 0;
  pid_t number;
  std::size_t have = 0;
  for (;;) {
    ssize_t n = read(from_app, reinterpret_cast<char*>(&number) + have, sizeof number - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
    if (have < sizeof number) continue;
    have = 0;
    if (number > 0 && count < kGuardedGroups) {
      groups[count++] = number;
    } else if (number < 0) {
      for (int i = 0; i < count; ++i)
        if (groups[i] == -number) groups[i--] = groups[--count];
    }
  }
  for (int i = 0; i < count; ++i) kill(-groups[i], SIGTERM);
  for (int waited = 0; waited < kGuardGraceMs; waited += 20) {
    bool left = false;
    for (int i = 0; i < count; ++i) left = left || kill(-groups[i], 0) == 0;
    if (!left) break;
    sleep_ms(20);
  }
  for (int i = 0; i < count; ++i) kill(-groups[i], SIGKILL);
  _exit(0);
}

bool start_guard() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    // Nothing of ours but the socket: an open bus or display connection would outlive us.
    if (dup2(ends[1], 0) < 0) _exit(1);
    close_range(1, ~0U, 0);
    // Out of our session, so that a terminal's signals for us do not end it first.
    setsid();
    run_guard(0);
  }
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    return false;
  }
  guard_socket = ends[0];
  guard_pid = pid;
  return true;
}

void tell_guard(pid_t number) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (guard_socket < 0 && !start_guard()) return;
    if (send(guard_socket, &number, sizeof number, MSG_NOSIGNAL) == sizeof number) return;
    // The guard is gone (ended by someone): a new one takes over, for this group.
    close(guard_socket);
    guard_socket = -1;
    if (number < 0) return;
  }
}
}  // namespace

void guard_process_group(pid_t group) {
  if (group > 0) tell_guard(group);
}

void release_process_group(pid_t group) {
  if (group > 0 && guard_socket >= 0) tell_guard(-group);
}

void set_process_name(const char* name) { prctl(PR_SET_NAME, name); }

pid_t spawn_attached(const std::vector<std::string>& argv, int* error_pipe) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
    errno = EINVAL;
    return -1;
  }
  std::vector<char*> args = exec_arguments(argv);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  pid_t starter = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Only what is safe between fork and exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != starter) _exit(127);
    int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(ends[1], 2) < 0) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int error = errno;
  close(ends[1]);
  if (pid < 0) {
    close(ends[0]);
    errno = error;
    return -1;
  }
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  *error_pipe = ends[0];
  return pid;
}

}  // namespace platform
