/*
 * Puts console text on standard error and keeps one rewritable status line below it. Console
 * pieces pass through append, which holds back a cut character, and a run's own text through
 * write_text; both take the status line off first and end in write, which escapes the bytes. show
 * turns the wait figures into a line for show_status, which draws it only where no begun console
 * line stands.
 */
#include "app/batch_console.h"

#include <unistd.h>

#include <cstdio>

#include "platform/events/utf8.h"
#include "platform/system.h"

namespace {

// Cuts the line to at most columns characters, between UTF-8 characters.
void fit(std::string* line, std::size_t columns) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < line->size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted: with columns 1, "é!" is
    // cut at index 2, before the "!".
    if ((static_cast<unsigned char>((*line)[i]) & 0xC0) == 0x80) continue;
    if (++characters > columns) {
      line->resize(i);
      return;
    }
  }
}

}  // namespace

void BatchConsole::append(const char* text, std::size_t length) {
  if (quiet_) return;
  clear_status();
  std::string lines = unfinished_ + std::string(text, length);
  unfinished_ = lines.substr(lines.size() - platform::unfinished_utf8_end(lines));
  lines.resize(lines.size() - unfinished_.size());
  for (char& c : lines)
    if (c == '\r') c = '\n';
  write(lines);
}

void BatchConsole::flush() {
  write(unfinished_);
  unfinished_.clear();
  std::fflush(stderr);
}

void BatchConsole::write_text(const std::string& text) {
  clear_status();
  write(text);
  std::fflush(stderr);
}

void BatchConsole::show(const WaitFigures& figures) {
  if (!figures.running || figures.elapsed < 1.0) {
    clear_status();
    return;
  }
  std::string line = figures.description.substr(0, figures.description.find('\n'));
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, " — %.0f s", figures.elapsed);
  line += seconds;
  if (!figures.progress.empty()) line += " — " + figures.progress;
  show_status(line);
}

void BatchConsole::show_status(const std::string& text) {
  int columns = platform::terminal_columns(STDERR_FILENO);
  if (quiet_ || columns <= 0) return;
  // Never over a line the console has begun.
  if (!at_line_start_ && !status_shown_) return;
  std::string line = platform::escape_non_utf8(text);
  // One column stays free, since a carriage return could not take back a line that has wrapped.
  fit(&line, static_cast<std::size_t>(columns - 1));
  // shown_ outlives clear_status, so status_shown_ has to be asked as well.
  if (status_shown_ && line == shown_) return;
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  status_shown_ = true;
  shown_ = line;
}

void BatchConsole::clear_status() {
  if (!status_shown_) return;
  std::fputs("\r\033[K", stderr);
  status_shown_ = false;
}

void BatchConsole::write(const std::string& text) {
  if (text.empty()) return;
  std::string shown = platform::escape_non_utf8(text);
  std::fwrite(shown.data(), 1, shown.size(), stderr);
  at_line_start_ = shown.back() == '\n';
}
