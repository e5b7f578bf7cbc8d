/*
 * Brings messages and tool output to the one form the sink expects. text_printf formats into buff
 * and passes it to WriteCharsToConsole, which converts it in mybuffer, echoes it if asked and
 * hands it to the sink. Both buffers are static and overwritten by the next call, so a sink must
 * use or copy the text before it returns.
 */
#include "console/console_output.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
char buff[2048];
char mybuffer[8192];
ConsoleSink* sink;
bool echo;

void echo_to_stdout(const char* text, std::size_t length) {
  char line[sizeof mybuffer];
  for (std::size_t i = 0; i < length; ++i) line[i] = text[i] == '\r' ? '\n' : text[i];
  std::fwrite(line, 1, length, stdout);
  std::fflush(stdout);
}
}  // namespace

int text_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buff, sizeof buff, format, args);
  va_end(args);
  if (n < 0) return 0;
  for (char* p = buff; *p; ++p)
    if (*p == '\n') *p = '\r';
  // Measured again because n is the untruncated length: for a 3000-character message n is 3000,
  // but buff holds 2047.
  return WriteCharsToConsole(buff, static_cast<int>(std::strlen(buff)));
}

int WriteCharsToConsole(const char* chars, int count) {
  std::size_t limit = count < 0 ? 0 : static_cast<std::size_t>(count);
  if (limit > sizeof mybuffer) limit = sizeof mybuffer;
  std::size_t n = 0;
  for (; n < limit && chars[n] != '\0'; ++n) mybuffer[n] = chars[n] == '\n' ? '\r' : chars[n];
  if (n == 0) return count;
  if (echo) echo_to_stdout(mybuffer, n);
  if (sink) sink->append(mybuffer, n);
  return count;
}

void FlushOutput() {
  if (sink) sink->flush();
}

void ClearTextWindow() {
  if (sink) sink->clear();
}

void restore() {
  if (sink) sink->restore_cursor();
}

void BringConsoleToFront() {
  if (sink) sink->bring_to_front();
}

void set_console_sink(ConsoleSink* s) { sink = s; }

void set_console_echo(bool on) { echo = on; }
