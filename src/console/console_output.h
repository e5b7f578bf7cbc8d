// The output path into the console: every message of the program and every tool's output.
// Line feeds become carriage returns on the way in. Main thread only; not re-entrant and
// never to be called from a signal handler.
#pragma once

#include <cstddef>

// printf-style message, cut at 2047 characters. Returns the number of characters appended.
int text_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Appends up to count characters, stopping at the first NUL; returns count.
int WriteCharsToConsole(const char* chars, int count);

// Makes what was appended visible now, before the caller blocks.
void FlushOutput();

// Empties the console.
void ClearTextWindow();

// Sets the standard arrow cursor: jobs and dialogs end with it, after their last lines.
void restore();

// Brings the console's window to the front (documents opened from elsewhere show it).
void BringConsoleToFront();

// Where appended text goes. The console window installs its sink; tests install their own.
// Before any sink exists the output has no visible effect (it is still echoed when asked).
struct ConsoleSink {
  virtual ~ConsoleSink() = default;
  virtual void append(const char* text, std::size_t length) = 0;  // CR line ends, no NUL
  virtual void flush() = 0;
  virtual void clear() = 0;
  // Where there are windows: the arrow cursor, and the console in front.
  virtual void restore_cursor() {}
  virtual void bring_to_front() {}
};
void set_console_sink(ConsoleSink* sink);

// --echo-console: every append also goes to standard output, CR written as LF.
void set_console_echo(bool on);
