#include "jobs/job_report.h"

namespace {
JobResult worst = JobResult::Completed;
std::string text;

void add_line(const char* document, const char* reason) {
  if (!text.empty()) text += '\n';
  if (document && *document) text.append(document).append(": ");
  text.append(reason).append(".");
}
}  // namespace

void begin_job_report() {
  worst = JobResult::Completed;
  text.clear();
}

void note_job_failure(const char* document, const char* reason) {
  if (worst == JobResult::Completed) worst = JobResult::Failed;
  add_line(document, reason);
}

void note_job_cancelled(const char* document) {
  worst = JobResult::Cancelled;
  add_line(document, "cancelled by the user");
}

JobResult job_report_result() { return worst; }

const std::string& job_report_text() { return text; }
