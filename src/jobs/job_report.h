// What the jobs of one request came to, so that the program that asked is told the truth: a
// scripting handler begins a report, runs its jobs and answers from it; the job runner and
// the conversions' refusals note each failure and cancel, with the document and the reason.
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "jobs/job_runner.h"

// Forgets what earlier jobs reported.
void begin_job_report();

// reason: a short clause, such as "the tools reported an error (exit status 1)".
void note_job_failure(const char* document, const char* reason);
void note_job_cancelled(const char* document);

// A file that a job of the request put in place for document. It is also remembered, for the
// rest of the session only (in memory, never stored), as the file that document's conversion
// made at path last: its device, inode, size and modification time as they are now.
void note_job_made(const char* document, const char* path);

// True when the file at path is exactly the one that a job for document made there last in
// this session (the same device, inode, size and modification time): nobody has replaced or
// changed it since.
bool job_made_file(const char* document, const char* path);

// The files noted as made, in order, each once.
const std::vector<std::string>& job_report_made();

// Cancelled when any job was cancelled, else Failed when any failed, else Completed.
JobResult job_report_result();

// One line per failed or cancelled job, "document: reason.", joined by line feeds; "" when
// every job completed.
const std::string& job_report_text();
