#include "jobs/worksheet.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/state.h"
#include "console/console_output.h"
#include "platform/document_file.h"

namespace {
using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// How far from a cut a line end is looked for; a longer line is cut between characters.
constexpr std::size_t kLineSearch = 64 << 10;

bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Shows up to count bytes from the log's current position, in pieces of at most 1000.
void show_pieces(FILE* log, std::size_t count) {
  char piece[1001];
  while (count > 0) {
    std::size_t n = std::fread(piece, 1, std::min<std::size_t>(count, 1000), log);
    if (n == 0) break;
    piece[n] = '\0';
    text_printf("%s", piece);
    count -= n;
  }
}

std::size_t read_at(FILE* log, off_t offset, std::vector<char>& bytes) {
  if (fseeko(log, offset, SEEK_SET) != 0) return 0;
  return std::fread(bytes.data(), 1, bytes.size(), log);
}

struct HeadEnd {
  off_t offset;
  bool after_line_feed;
};

// The end of the head: just after the last line feed before `at`, else at `at` moved back
// to the start of the character there.
HeadEnd head_end(FILE* log, off_t at) {
  off_t from = at - static_cast<off_t>(std::min<std::size_t>(kLineSearch, at));
  std::vector<char> bytes(static_cast<std::size_t>(at - from) + 1);  // and the byte at `at`
  std::size_t n = read_at(log, from, bytes);
  std::size_t window = std::min(n, bytes.size() - 1);
  if (const auto* lf = static_cast<const char*>(memrchr(bytes.data(), '\n', window)))
    return {from + (lf - bytes.data()) + 1, true};
  std::size_t end = window;
  while (end > 0 && end < n && utf8_continuation(bytes[end]) && window - end < 3) --end;
  return {from + static_cast<off_t>(end), false};
}

// The start of the tail: `at` when a line starts there, else just after the next line
// feed, else at `at` moved on to the start of the next character.
off_t tail_start(FILE* log, off_t at) {
  std::vector<char> bytes(kLineSearch);  // from the byte before `at`
  std::size_t n = read_at(log, at - 1, bytes);
  if (const auto* lf = static_cast<const char*>(std::memchr(bytes.data(), '\n', n)))
    return at + (lf - bytes.data());
  std::size_t start = 1;
  while (start < n && start < 4 && utf8_continuation(bytes[start])) ++start;
  return at - 1 + static_cast<off_t>(start);
}

// The private folder is often in memory: only the last few whole logs stay there.
void forget_older_kept_logs() {
  struct Kept {
    timespec changed;
    std::string path;
  };
  std::vector<Kept> kept;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(tmpPath, error)) {
    std::string name = entry.path().filename().string();
    struct stat info;
    if (name.rfind("worksheet-", 0) == 0 && name.size() > 14 &&
        name.compare(name.size() - 4, 4, ".log") == 0 && lstat(entry.path().c_str(), &info) == 0)
      kept.push_back({info.st_ctim, entry.path().string()});
  }
  if (kept.size() <= kKeptLogs) return;
  // Linking a log into place changes its status time: that is the order of keeping.
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.changed.tv_sec != b.changed.tv_sec) return a.changed.tv_sec < b.changed.tv_sec;
    return a.changed.tv_nsec < b.changed.tv_nsec;
  });
  for (std::size_t i = 0; i + kKeptLogs < kept.size(); ++i) std::remove(kept[i].path.c_str());
}

}  // namespace

void forget_logs_of_ended_instances() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(tmpPath, error)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("worksheet.", 0) != 0 || name.size() == 10) continue;
    char* end;
    long pid = std::strtol(name.c_str() + 10, &end, 10);
    if (*end || pid <= 0) continue;
    if (entry.path() == worksheet || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
      std::remove(entry.path().c_str());
  }
}

namespace {
// Keeps the whole log under a name of its own beside it; "" (errno set) when it cannot.
std::string keep_whole_log() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32];
  if (!localtime_r(&now, &local) || !std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local))
    stamp[0] = '\0';
  std::string base = std::string(tmpPath) + "/worksheet-" + stamp;
  for (int i = 1; i <= 100; ++i) {
    std::string path = base + (i > 1 ? "-" + std::to_string(i) : "") + ".log";
    // A link, not a rename: it never replaces a log kept before.
    if (link(worksheet, path.c_str()) == 0) {
      forget_older_kept_logs();
      return path;
    }
    if (errno != EEXIST) break;
  }
  return "";
}

// Shows the first and last parts of a log too long to show whole; nothing between them
// is read.
void show_head_and_tail(FILE* log, off_t size) {
  HeadEnd head = head_end(log, static_cast<off_t>(kLogHead));
  off_t tail = tail_start(log, size - static_cast<off_t>(kLogTail));
  if (fseeko(log, 0, SEEK_SET) == 0) show_pieces(log, static_cast<std::size_t>(head.offset));
  const char* line_start = head.after_line_feed ? "" : "\n";
  auto left_out = static_cast<long long>(tail - head.offset);
  std::string kept = keep_whole_log();
  int why = errno;
  if (!kept.empty())
    text_printf("%s[%lld bytes of this log are left out here; the whole log is kept in %s]\n",
                line_start, left_out, kept.c_str());
  else
    text_printf(
        "%s[%lld bytes of this log are left out here; the whole log could not be kept: %s]\n",
        line_start, left_out, std::strerror(why));
  if (fseeko(log, tail, SEEK_SET) == 0) show_pieces(log, static_cast<std::size_t>(size - tail));
}
}  // namespace

void CopyWorksheet() {
  if (!userCancel) {
    std::string problem;
    File log(platform::fopen_regular_file(worksheet, "rb", &problem), std::fclose);
    if (!log && errno != ENOENT) text_printf("\nThe log %s %s.\n", worksheet, problem.c_str());
    if (!log) return;
    text_printf("\n");
    struct stat info;
    if (fstat(fileno(log.get()), &info) == 0 &&
        static_cast<std::size_t>(info.st_size) > kLogShownWhole)
      show_head_and_tail(log.get(), info.st_size);
    else
      show_pieces(log.get(), SIZE_MAX);
  }
  std::remove(worksheet);
}
