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
