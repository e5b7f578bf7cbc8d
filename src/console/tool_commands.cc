/*
 * Builds shell commands, takes simple ones apart and runs short ones. shell_quote and
 * compose_command produce the text, and InvokeTool3 gives it to the shell and passes the output on
 * to the console; moveFile chains all three. split_plain_command goes the other way, accepting a
 * command only when its own reading must equal the shell's, and giving up at the first doubt.
 */
#include "console/tool_commands.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/console_output.h"

// The caller supplies the surrounding double quotes: a$b comes back as a\$b, to be placed in "%s".
std::string shell_quote(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '$' || *p == '`' || *p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out;
}

namespace {
// Must not be given NUL, which strchr would find at the end of the set; take_word stops before it.
bool plain_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("_./,:+=%@-", c) != nullptr;
}

// One word from *p on, up to the next blank or the end: false when the shell would read
// anything in it otherwise than literally.
bool take_word(const char** p, std::string* word) {
  const char* s = *p;
  word->clear();
  while (*s && *s != ' ' && *s != '\t') {
    if (*s == '"') {
      for (++s; *s != '"'; ++s) {
        if (!*s || *s == '$' || *s == '`' || *s == '\n') return false;
        // The test of s[1] is needed because strchr also matches the terminating NUL. A backslash
        // before any other character stays in the word, as in the shell.
        if (*s == '\\' && std::strchr("$`\"\\", s[1]) && s[1])
          ++s;
        else if (*s == '\\' && s[1] == '\n')
          return false;
        *word += *s;
      }
      ++s;
    } else if (*s == '\'') {
      const char* end = std::strchr(s + 1, '\'');
      if (!end) return false;
      word->append(s + 1, end);
      s = end + 1;
    } else if (plain_character(*s)) {
      *word += *s++;
    } else {
      return false;
    }
  }
  *p = s;
  // *p moves only on success. An empty quoted text gives an empty word and still counts as one.
  return true;
}
}  // namespace

bool split_plain_command(const char* command, std::vector<std::string>* argv,
                         std::string* error_file) {
  argv->clear();
  error_file->clear();
  const char* p = command;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    if (!error_file->empty()) return false;  // "2>FILE" comes last
    if (p[0] == '2' && p[1] == '>' && !argv->empty()) {
      p += 2;
      while (*p == ' ' || *p == '\t') ++p;
      // Forms such as 2>&1 and 2>>FILE are left to the shell, as is an empty file name.
      if (*p == '&' || *p == '>' || !take_word(&p, error_file) || error_file->empty()) return false;
      continue;
    }
    std::string word;
    if (!take_word(&p, &word)) return false;
    // The shell would take a leading NAME=value as an assignment, not as the program.
    if (argv->empty() && (word.empty() || word.find('=') != std::string::npos)) return false;
    argv->push_back(std::move(word));
  }
  return !argv->empty();
}

bool compose_command(char* buffer, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  if (n >= 0 && static_cast<std::size_t>(n) < size) return true;
  buffer[0] = '\0';
  text_printf("\nThe command is too long to run (%d bytes; at most %zu fit). Nothing was run.\n", n,
              size - 1);
  return false;
}

int InvokeTool3(const char* command) {
  FILE* pipe = popen(command, "r");
  if (!pipe) return -1;
  char piece[1021];
  for (;;) {
    // Reads 1020 bytes so that the NUL still fits into piece.
    std::size_t n = std::fread(piece, 1, 1020, pipe);
    if (n == 0) break;
    piece[n] = '\0';
    for (char* p = piece; *p; ++p)
      if (*p == '\n') *p = '\r';
    WriteCharsToConsole(piece, static_cast<int>(n));
  }
  return pclose(pipe);
}

void moveFile(const char* source, const char* destination) {
  char cmd[2048];
  // popen captures standard output only; 2>&1 brings cp's error messages into the console too.
  if (!compose_command(cmd, sizeof cmd, "cp \"%s\" \"%s\" 2>&1 ", shell_quote(source).c_str(),
                       shell_quote(destination).c_str()))
    return;
  InvokeTool3(cmd);
}
