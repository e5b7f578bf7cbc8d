/*
 * Turns a running job into a progress figure by polling. JobProgress::start picks one source for
 * the job: the growing log for a PDF, or the tool's file offset in its input, as /proc shows it,
 * for other documents. Each look then takes that source's current state and gives a text and
 * figures, or nothing when the state is unclear. Log bytes pass through LogFollower, which joins
 * them into lines and keeps the latest page numbers. Positions, remembered process and flags last
 * from one look to the next, until start or stop resets them all.
 */
#include "jobs/job_progress.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/fixed_text.h"
#include "platform/document_file.h"
#include "platform/processes.h"

namespace {
// A line longer than this is no page line; keeping it would let a log without line ends grow
// the follower without bound.
constexpr std::size_t kLongestLine = 4096;
// What one look reads of the log at most; the rest waits for the next look.
constexpr std::size_t kLookBytes = std::size_t{1} << 20;

// The number that fills all of text (blanks around it aside); 0 when there is none.
int whole_number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.remove_suffix(1);
  // Nine digits at most always fit an int, so the sum below cannot overflow. Zero stands for "no
  // number", so a page 0 counts as none too.
  if (text.empty() || text.size() > 9) return 0;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The read position of a process's descriptor, from /proc/PID/fdinfo/FD; -1 when unknown.
long long read_position(pid_t pid, const char* fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/fdinfo/%s", static_cast<int>(pid), fd);
  std::ifstream info(path);
  std::string line;
  while (std::getline(info, line))
    if (line.rfind("pos:", 0) == 0) return std::atoll(line.c_str() + 4);
  return -1;
}
}  // namespace

void LogFollower::feed(std::string_view bytes) {
  for (char c : bytes) {
    if (c == '\n' || c == '\r') {
      take_line(partial_);
      // Both line-end characters end a line, so a CR LF pair yields an extra empty line, which
      // take_line ignores.
      partial_.clear();
    } else if (partial_.size() < kLongestLine) {
      // Bytes past the limit are dropped until the next line end, so only the start of an overlong
      // line reaches take_line.
      partial_ += c;
    }
  }
}

void LogFollower::restart() {
  partial_.clear();
  page_ = last_page_ = 0;
}

// "Processing pages 1 through 12." sets the last page to 12, since whole_number strips the full
// stop. A "Page" line without a plain number leaves the page as it was.
void LogFollower::take_line(std::string_view line) {
  constexpr std::string_view kPage = "Page ", kRange = "Processing pages ", kThrough = " through ";
  if (line.substr(0, kPage.size()) == kPage) {
    if (int n = whole_number(line.substr(kPage.size()))) page_ = n;
  } else if (line.substr(0, kRange.size()) == kRange) {
    std::size_t through = line.find(kThrough);
    if (through != std::string_view::npos)
      last_page_ = whole_number(line.substr(through + kThrough.size()));
  }
}

void JobProgress::start(const char* document, const char* reads, const char* log) {
  *this = JobProgress{};
  if (document && has_extension(document, ".pdf")) {
    if (!log || !*log) return;
    kind_ = Kind::pages;
    log_ = log;
    return;
  }
  struct stat input;
  // The input is known by device and inode from here on, so it is recognised whatever path or link
  // the tool opened it by.
  if (!reads || !*reads || stat(reads, &input) != 0 || !S_ISREG(input.st_mode)) return;
  kind_ = Kind::read_position;
  input_device_ = input.st_dev;
  input_inode_ = input.st_ino;
}

void JobProgress::stop() { *this = JobProgress{}; }

std::string JobProgress::look(pid_t shell, pid_t group, ProgressFigures* figures) {
  ProgressFigures seen;
  if (kind_ == Kind::pages) seen = look_at_log();
  if (kind_ == Kind::read_position) seen = look_at_input(shell, group);
  if (figures) *figures = seen;
  if (seen.total <= 0) return "";
  if (kind_ == Kind::pages)
    return "Page " + std::to_string(seen.done) + " of " + std::to_string(seen.total);
  return std::to_string(seen.done) + " % read";
}

ProgressFigures JobProgress::look_at_log() {
  std::string problem;
  int fd = platform::open_regular_file(log_.c_str(), O_RDONLY, 0, &problem);
  if (fd < 0) return {};
  struct stat st;
  if (fstat(fd, &st) == 0) {
    // A log shorter than what was already read has begun again, so the old offset and page numbers
    // no longer apply.
    if (st.st_size < log_seen_) {
      follower_.restart();
      log_seen_ = 0;
    }
    char piece[64 * 1024];
    // Reading stops at the size taken above, even if the log grows meanwhile, and log_seen_
    // carries the rest over to the next look.
    for (std::size_t taken = 0; log_seen_ < st.st_size && taken < kLookBytes;) {
      ssize_t n = pread(fd, piece, sizeof piece, log_seen_);
      if (n <= 0) break;
      follower_.feed(std::string_view(piece, static_cast<std::size_t>(n)));
      log_seen_ += n;
      taken += static_cast<std::size_t>(n);
    }
  }
  close(fd);
  int page = follower_.page(), last = follower_.last_page();
  if (page <= 0 || last <= 0 || page > last) return {};
  return {page, last};
}

bool JobProgress::input_open_at(pid_t pid, const char* fd, long long* position,
                                long long* size) const {
  char link[96];
  std::snprintf(link, sizeof link, "/proc/%d/fd/%s", static_cast<int>(pid), fd);
  struct stat target;
  // stat follows the /proc link to the open file itself, so pipes, sockets and other files are
  // ruled out here.
  if (stat(link, &target) != 0 || !S_ISREG(target.st_mode) || target.st_dev != input_device_ ||
      target.st_ino != input_inode_)
    return false;
  *position = read_position(pid, fd);
  *size = target.st_size;
  return *position >= 0 && *size > 0;
}

bool JobProgress::find_reader(pid_t shell, pid_t group, long long* position, long long* size) {
  for (pid_t pid : platform::job_processes(shell, group)) {
    char folder[64];
    std::snprintf(folder, sizeof folder, "/proc/%d/fd", static_cast<int>(pid));
    DIR* fds = opendir(folder);
    if (!fds) continue;
    bool found = false;
    while (dirent* e = readdir(fds)) {
      if (e->d_name[0] == '.' || !input_open_at(pid, e->d_name, position, size)) continue;
      found = true;
      reader_ = pid;
      reader_group_ = group;
      // The name is copied because the directory entry is gone after closedir.
      reader_fd_ = e->d_name;
      break;
    }
    closedir(fds);
    if (found) return true;
  }
  reader_ = -1;
  return false;
}

ProgressFigures JobProgress::look_at_input(pid_t shell, pid_t group) {
  if (read_at_once_) return {};
  long long position = -1, size = 0;
  // The process list is walked only while the tool has not been found: it is the costly part.
  bool found = reader_ > 0 && reader_group_ == group &&
               input_open_at(reader_, reader_fd_.c_str(), &position, &size);
  if (!found && !find_reader(shell, group, &position, &size)) return {};
  // An offset already at the end when the reader is first found says nothing about progress, so no
  // figure is given for the rest of the job. The flag is cleared only once a reader was found, so
  // looks before that do not count.
  if (first_input_look_ && position >= size) read_at_once_ = true;
  first_input_look_ = false;
  if (read_at_once_) return {};
  // Rounded down: 4199 of 10000 bytes gives 41. An offset at or past the end gives 100.
  long long share = position >= size ? 100 : position * 100 / size;
  return {static_cast<int>(share), 100};
}
