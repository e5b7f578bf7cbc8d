// Shared pieces of the tests: a throwaway folder, the process-wide state pointed into it,
// and a console sink that records what the program printed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "console/console_output.h"

namespace test_support {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  explicit TempFolder(const std::string& tag = "folioscope-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Records every append; text() has the console's carriage returns.
class RecordingSink : public ConsoleSink {
 public:
  RecordingSink() { set_console_sink(this); }
  ~RecordingSink() override { set_console_sink(nullptr); }
  void append(const char* text, std::size_t length) override;
  void flush() override { ++flushes; }
  void clear() override { text_.clear(); }
  const std::string& text() const { return text_; }
  // With CRs shown as LFs, for readable expectations.
  std::string lines() const;
  void reset() {
    text_.clear();
    pieces = 0;
  }
  int pieces = 0;
  int flushes = 0;

 private:
  std::string text_;
};

// Points tmpPath, worksheet, prefsPath and TMPDIR (where gs.script works) into folder, sets
// appPID, and puts the bundle's Resources/bin first on PATH, as start-up does, then a gv
// that ends at once.
void use_private_state(const TempFolder& folder);

// Makes a folder refuse new files, also for root (who ignores its mode, so the folder is
// made immutable where the file system allows); undone when it goes.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::string& dir);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  // False where neither could be done: the test should skip.
  bool refuses_new_files() const { return !refusal().empty(); }
  // The system's reason for refusing a new file there, with a small first letter, as
  // Folioscope words it ("permission denied"); "" when the folder takes one.
  std::string refusal() const;

 private:
  std::string dir_;
  int fd_ = -1;
  bool immutable_ = false;
};

// Every process with its parent, name and state, from /proc/PID/stat; and the counts tests
// ask of it.
struct ProcessEntry {
  pid_t pid, parent;
  std::string name;
  char state;  // 'Z' for a zombie
};
std::vector<ProcessEntry> process_list();
std::vector<pid_t> live_children_named(const std::string& name, pid_t parent);
int zombie_children(pid_t parent);

std::string read_file(const std::string& path);

// What the shell command prints on standard output.
std::string command_output(const std::string& command);

// Keeps Ghostscript busy for about the given time, then makes one page of 100 x 100 points.
std::string slow_postscript(int milliseconds);

// Points contentsPath at the build's bundle and prefsPath at folder, and makes the
// preferences file there from the template, quietly; true when it is usable.
bool make_preferences_in(const std::string& folder);

// This process's environment as NAME=VALUE entries, without the variables named.
std::vector<std::string> environment_without(const std::vector<std::string>& names);

// Starts argv in folder with environment env, standard input from /dev/null and standard
// output and error into the files out and err (error to the descriptor err_fd instead, when
// one is given). -1 when it could not be started.
pid_t spawn_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& folder, const std::string& out, const std::string& err,
                    int err_fd = -1);

// Waits up to limit for pid to end; true (with its status) when it did.
bool wait_exit(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr);

// A dbus-daemon of the caller's own, started with spawn_program; its address in *address
// ("" when it printed none in 5 s). A session bus, or one of the configuration file given.
pid_t start_private_bus(const std::vector<std::string>& env, const std::string& folder,
                        const std::string& out, const std::string& err, std::string* address,
                        const std::string& config = "");
void write_file(const std::string& path, const std::string& bytes);

// Ends every process a test left running below this one, as a Cancel does: SIGTERM first,
// so that a script still running removes its work folder, then SIGKILL for what is left
// after a second. Their ends are reaped.
void end_leftover_processes();

}  // namespace test_support
