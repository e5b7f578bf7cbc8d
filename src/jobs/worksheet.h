// The tools' log (worksheet): what gs.script and the tools wrote during a job, copied into
// the console once the job has ended. Main thread only.
#pragma once

#include <cstddef>

// A log of up to kLogShownWhole bytes is shown whole. A longer one shows its first
// kLogHead and its last kLogTail bytes or a little less (cut at line ends, or between
// UTF-8 characters in a line too long to cut there), with one line between them that says
// how many bytes were left out and where the whole log is kept.
inline constexpr std::size_t kLogShownWhole = 3 << 20;
inline constexpr std::size_t kLogHead = 1 << 20;
inline constexpr std::size_t kLogTail = 1 << 20;

// Copies the log into the console (unless cancelled) in pieces of at most 1000 bytes, each
// ending at a NUL byte as messages do. The log is then deleted, except that one too long
// to show whole is kept in tmpPath as "worksheet-YYYYMMDD-HHMMSS.log" (a "-2", "-3", ...
// before ".log" when that name is taken); of those, the last kKeptLogs kept stay.
inline constexpr std::size_t kKeptLogs = 4;
void CopyWorksheet();

// Removes the logs ("worksheet.PID" in tmpPath) of instances that have ended, this one's
// own name among them (a process of that number is long gone), so that none is shown later.
void forget_logs_of_ended_instances();
