#include "console/tool_commands.h"

#include <cstdarg>
#include <cstdio>

#include "console/console_output.h"

std::string shell_quote(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '$' || *p == '`' || *p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out;
}

bool compose_command(char* buffer, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  if (n >= 0 && static_cast<std::size_t>(n) < size) return true;
  buffer[0] = '\0';
  text_printf("\nThe command is too long to run (%d bytes; at most %zu fit). Nothing was run.\n",
              n, size - 1);
  return false;
}

int InvokeTool3(const char* command) {
  FILE* pipe = popen(command, "r");
  if (!pipe) return -1;
  char piece[1021];
  for (;;) {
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
  if (!compose_command(cmd, sizeof cmd, "cp \"%s\" \"%s\" 2>&1 ", shell_quote(source).c_str(),
                       shell_quote(destination).c_str()))
    return;
  InvokeTool3(cmd);
}
