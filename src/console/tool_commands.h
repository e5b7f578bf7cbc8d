// The shell side of the tool contract: the one quoting rule for texts placed between double
// quotes, and composing a command into a fixed command buffer.
#pragma once

#include <cstddef>
#include <string>

// The text with a backslash before each $ ` " and \, so that the shell takes it literally
// between double quotes.
std::string shell_quote(const char* text);

// printf into buffer (a command buffer of the system, normally command_line). A command
// that does not fit is refused: the console says so, buffer is left "", and false returns.
bool compose_command(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
