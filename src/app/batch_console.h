// The console of folioscope --batch on standard error, and the one status line that is
// rewritten in place below it when standard error is a terminal. A byte that is not UTF-8 (of
// a file's name, which is bytes) is shown as \xNN; a character cut between two pieces waits
// for the rest. Main thread only.
#pragma once

#include <cstddef>
#include <string>

#include "console/console_output.h"
#include "jobs/job_runner.h"

class BatchConsole : public ConsoleSink {
 public:
  // quiet: the console's lines are dropped (-q, nothing but errors) and no status is shown;
  // what is written with write_text still goes out.
  explicit BatchConsole(bool quiet = false) : quiet_(quiet) {}

  void append(const char* text, std::size_t length) override;
  void flush() override;
  void clear() override {}

  // Text of our own (a run's reply, a child run's console), under the same escapes.
  void write_text(const std::string& text);

  // The wait sheet's figures: "DESCRIPTION — 3 s — Page 3 of 12" once the job has run for a
  // second; nothing off a terminal, and the line goes when the wait is over.
  void show(const WaitFigures& figures);
  // Any status line, cut to the terminal's width; nothing off a terminal or when quiet.
  void show_status(const std::string& text);
  void clear_status();

 private:
  void write(const std::string& text);

  bool quiet_;
  bool at_line_start_ = true;
  bool status_shown_ = false;
  std::string shown_;
  std::string unfinished_;  // the start of a character whose other bytes are still to come
};
