// Child processes started through the shell, their ends and exit statuses, and the process
// tree below this process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Starts "/bin/sh -c command" in a new process group, without waiting, in folder when one
// is given (this process's own folder is never changed). With an output descriptor, the
// command's standard output and error go there and its input is /dev/null. -1 when it could
// not be started (errno set). From the first call on, this process adopts the orphans of
// what it started.
pid_t spawn_shell(const char* command, const char* folder = nullptr, int output = -1);

// Starts the program argv[0] (found on the search path) with those arguments as
// spawn_shell starts a command, with no shell between: in a new process group, in folder
// when one is given, its standard error into error_file (created or emptied) when one is
// given. -1 with errno set when it could not be started.
pid_t spawn_program(const std::vector<std::string>& argv, const char* folder = nullptr,
                    const std::string& error_file = "");

// A short program that run_program runs to its end, and what it gave back.
struct ProgramRun {
  std::vector<std::string> argv;  // argv[0] is found on the search path
  int input = -1;                 // a descriptor for its standard input; -1 for /dev/null
  // Written into a pipe that the program reads as descriptor 3 (/dev/fd/3), so that a secret
  // reaches it without a file or an argument; at most 64 KiB. "" for none.
  std::string descriptor3;
  int timeout_ms = 30000;
  int status = -1;     // the wait status, once it has ended by itself
  std::string output;  // its standard output and error together, their first 64 KiB
};

// Runs run.argv in a process group of its own and waits for its end, at most run.timeout_ms
// (then the group is killed). It writes no core dump, so that a crash leaves no copy of a
// secret it was given. False (status -1) when it could not be started, with errno set, or
// was killed at the timeout.
bool run_program(ProgramRun& run);

// A child whose end its owner collects itself (its exit status matters): the reaping of
// ended children leaves it alone. Collecting it with shell_has_ended, or ending it with
// kill_process_tree or end_process_tree, releases it.
void claim_child(pid_t pid);

// True when path names a folder that a process can make its working folder; otherwise
// false with errno set.
bool can_enter_folder(const char* path);

// True once the process has ended (it is then reaped, and released when it was claimed);
// false while it runs.
bool shell_has_ended(pid_t pid, int* status);

// A descriptor that becomes readable when our child pid ends (a pidfd); -1 when the system
// has none. The caller closes it.
int open_process_end_descriptor(pid_t pid);

// Every live descendant of root, parents before children, in the order /proc lists them;
// the guard of the jobs' process groups (below) is none.
std::vector<pid_t> descendants_of(pid_t root);

// The executable name of a process (/proc/<pid>/comm); "" when it is gone.
std::string process_name(pid_t pid);

// A job's processes: root (while it lives), its descendants, and those of our descendants
// (adopted orphans among them) that are in process group `group`. Nothing else of ours, such
// as a viewer started on its own, belongs to it. root or group may be -1.
std::vector<pid_t> job_processes(pid_t root, pid_t group);

// Whether anything of the job is left, as job_processes would find it, without walking the
// process list in the common case: root and the group are asked first (kill with signal 0,
// after our ended children are reaped), and the list is walked only when something answers.
bool job_has_processes(pid_t root, pid_t group);

// Sends sig to the group and to every job process.
void signal_job(pid_t root, pid_t group, int sig);

// Kills the job's processes with SIGKILL and waits (a bounded time) until none remains;
// reaps those that are our children. Nothing outside the job is touched.
void kill_process_tree(pid_t root, pid_t group);

// Ends the job as a user would want: SIGTERM, so that scripts clean up after themselves,
// up to grace_ms for them to go, then SIGKILL for what is left. Blocks until all are gone.
void end_process_tree(pid_t root, pid_t group, int grace_ms);

// Reaps ended children that nobody has claimed (adopted orphans of tools and viewers).
void reap_ended_children();

// The process group of a job ends when this process ends, however it ends (SIGKILL too): a
// guard process, started on first use, then sends the group SIGTERM and, a second later,
// SIGKILL. A group that the job has ended itself is released.
void guard_process_group(pid_t group);
void release_process_group(pid_t group);

// The name that ps, top and pkill show for this process (at most 15 bytes are kept).
void set_process_name(const char* name);

// Starts the program argv[0] (an absolute path) with those arguments in this process's own
// group, with standard input from /dev/null, this process's standard output, and standard
// error into a pipe whose reading end (non-blocking, closed at an exec) comes back in
// *error_pipe for the caller to read and close. The child gets SIGTERM when this process
// ends, however it ends. -1 with errno set when it could not be started; a program that
// cannot be run ends with status 127.
pid_t spawn_attached(const std::vector<std::string>& argv, int* error_pipe);

}  // namespace platform
