// How far the running job's tool has come, for the wait sheet and the console's title: the
// page that Ghostscript reports of a PDF, or the share of a PostScript file that the tool has
// read. Nothing is said when it is not known; no figure is ever a guess. Main thread only.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// Follows Ghostscript's log as it grows: "Processing pages A through B." gives the last page,
// "Page N" the page in hand. Lines may arrive in pieces.
class LogFollower {
 public:
  void feed(std::string_view bytes);
  // The log began again (a new job emptied it): forget everything.
  void restart();
  int page() const { return page_; }            // 0 before the first "Page N"
  int last_page() const { return last_page_; }  // 0 until the page range was announced

 private:
  void take_line(std::string_view line);
  std::string partial_;
  int page_ = 0;
  int last_page_ = 0;
};

// The figures behind a progress text: `done` of `total` pages, or the percent of the input
// read of 100; both 0 when nothing is known.
struct ProgressFigures {
  int done = 0;
  int total = 0;
};

class JobProgress {
 public:
  // A new job on document (a PDF is followed by its pages in the log, anything else by the
  // read position of the tool's input), whose tool reads `reads` and writes its messages to
  // log. Either path may be empty: nothing is known then.
  void start(const char* document, const char* reads, const char* log);
  void stop();
  // "Page 3 of 12", "41 % read", or "" when nothing is known, from the log and from the
  // job's own processes (the shell, and its process group); its figures in *figures.
  std::string look(pid_t shell, pid_t group, ProgressFigures* figures = nullptr);

 private:
  enum class Kind { none, pages, read_position };
  ProgressFigures look_at_log();
  ProgressFigures look_at_input(pid_t shell, pid_t group);
  // Looks through the job's processes for one that holds the input open, and remembers it.
  bool find_reader(pid_t shell, pid_t group, long long* position, long long* size);
  // The position and size of the input open as descriptor fd of pid; false when it is not.
  bool input_open_at(pid_t pid, const char* fd, long long* position, long long* size) const;

  Kind kind_ = Kind::none;
  std::string log_;
  off_t log_seen_ = 0;  // bytes of the log already followed
  LogFollower follower_;
  dev_t input_device_ = 0;
  ino_t input_inode_ = 0;
  // Where the input was found last time: looked at again first, so that the process list
  // is walked only while the tool has not been found.
  pid_t reader_ = -1;
  pid_t reader_group_ = -1;  // the job it was found in
  std::string reader_fd_;
  bool first_input_look_ = true;
  bool read_at_once_ = false;  // the tool had all of its input at the first look
};
