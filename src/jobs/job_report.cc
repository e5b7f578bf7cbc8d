/*
 * Gathers the outcome of a request's jobs in file-scope state that lasts until begin_job_report
 * clears it. Failures and cancels set the result and add a line of text; made paths are kept apart
 * and leave the result alone.
 */
#include "jobs/job_report.h"

#include <algorithm>

namespace {
JobResult worst = JobResult::Completed;
std::string text;
std::vector<std::string> made;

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

void note_job_made(const char* path) {
  if (path && *path && std::find(made.begin(), made.end(), path) == made.end())
    made.emplace_back(path);
}

// Refers to the live list, which the next begin_job_report empties.
const std::vector<std::string>& job_report_made() { return made; }

void note_job_failure(const char* document, const char* reason) {
  // A failure after a cancel leaves Cancelled standing, but its line is still added.
  if (worst == JobResult::Completed) worst = JobResult::Failed;
  add_line(document, reason);
}

void note_job_cancelled(const char* document) {
  worst = JobResult::Cancelled;
  add_line(document, "cancelled by the user");
}

JobResult job_report_result() { return worst; }

const std::string& job_report_text() { return text; }
