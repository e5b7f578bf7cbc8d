// Child processes of the job runner and the process tree below this process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Becomes the reaper of orphaned descendants, so that tools whose script has ended stay
// findable (and killable) as ours.
void adopt_orphaned_descendants();

// Starts "/bin/sh -c command" in a new process group, without waiting. -1 when it could not
// be started (errno set).
pid_t spawn_shell(const char* command);

// Waits for a spawned shell; returns its exit status as system() would, -1 on error.
int wait_shell(pid_t pid);

// True once the process has ended (it is then reaped); false while it runs.
bool shell_has_ended(pid_t pid, int* status);

// Every live descendant of root, parents before children, in the order /proc lists them.
std::vector<pid_t> descendants_of(pid_t root);

// The executable name of a process (/proc/<pid>/comm); "" when it is gone.
std::string process_name(pid_t pid);

// Kills root, its descendants and the members of group among our descendants with SIGKILL,
// and waits (a bounded time) until none remains; reaps those that are our children. Nothing
// outside that set is touched. root or group may be -1.
void kill_process_tree(pid_t root, pid_t group);

// Reaps ended children that nobody waits for (adopted orphans, viewers), except keep,
// whose status its owner still wants.
void reap_ended_children(pid_t keep);

}  // namespace platform
