/*
 * Collects the outcome of one request's jobs in file-level state: the worst result, the failure
 * text and the list of made files. begin_job_report clears these three, and the note functions add
 * to them as jobs end. The map of made files is separate and outlives each report, so that
 * job_made_file can still recognise an output from an earlier request.
 */
#include "jobs/job_report.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

namespace {
JobResult worst = JobResult::Completed;
std::string text;
std::vector<std::string> made;

// What a job made, by the output's path.
struct MadeFile {
  std::string document;
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified;
};
std::map<std::string, MadeFile> made_this_session;

bool same_file(const MadeFile& m, const struct stat& st) {
  return m.device == st.st_dev && m.inode == st.st_ino && m.size == st.st_size &&
         m.modified.tv_sec == st.st_mtim.tv_sec && m.modified.tv_nsec == st.st_mtim.tv_nsec;
}

void add_line(const char* document, const char* reason) {
  if (!text.empty()) text += '\n';
  if (document && *document) text.append(document).append(": ");
  text.append(reason).append(".");
}
}  // namespace

void begin_job_report() {
  worst = JobResult::Completed;
  text.clear();
  made.clear();
}

void note_job_made(const char* document, const char* path) {
  if (!path || !*path) return;
  if (std::find(made.begin(), made.end(), path) == made.end()) made.emplace_back(path);
  struct stat st;
  // lstat records a symbolic link itself, not its target. If nothing can be examined at path, the
  // old record goes, so job_made_file cannot match a stale one.
  if (lstat(path, &st) == 0)
    made_this_session[path] = {document ? document : "", st.st_dev, st.st_ino, st.st_size,
                               st.st_mtim};
  else
    made_this_session.erase(path);
}

bool job_made_file(const char* document, const char* path) {
  auto at = made_this_session.find(path);
  struct stat st;
  return at != made_this_session.end() && at->second.document == (document ? document : "") &&
         lstat(path, &st) == 0 && same_file(at->second, st);
}

const std::vector<std::string>& job_report_made() { return made; }

void note_job_failure(const char* document, const char* reason) {
  // A failure after a cancel keeps the result Cancelled, while a cancel replaces either other
  // result.
  if (worst == JobResult::Completed) worst = JobResult::Failed;
  add_line(document, reason);
}

void note_job_cancelled(const char* document) {
  worst = JobResult::Cancelled;
  add_line(document, "cancelled by the user");
}

JobResult job_report_result() { return worst; }

const std::string& job_report_text() { return text; }
