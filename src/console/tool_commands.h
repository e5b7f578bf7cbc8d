// The shell side of the tool contract: the one quoting rule for texts placed between double
// quotes, composing a command into a fixed command buffer, and running a short command whose
// output streams into the console (no job, no wait sheet). Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The text with a backslash before each $ ` " and \, so that the shell takes it literally
// between double quotes.
std::string shell_quote(const char* text);

// A command the shell would run as one program with these words, at most with its standard
// error sent to a file ("2>FILE" at the end), so that it can be started without a shell:
// words of letters, digits and _ . / , : + = % @ - (no = in the first), double-quoted texts
// without $ or ` (a backslash before $ ` " \ stands for that character), single-quoted
// texts, and parts of those joined. True with the words in *argv and the file in
// *error_file ("" for none); false for anything else, which the shell must read.
bool split_plain_command(const char* command, std::vector<std::string>* argv,
                         std::string* error_file);

// printf into buffer (a command buffer of the system, normally command_line). A command
// that does not fit is refused: the console says so, buffer is left "", and false returns.
bool compose_command(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Runs the command through a pipe and streams its output into the console in pieces of at
// most 1020 bytes, line feeds as carriage returns. Waits for the command to end and returns
// its status as pclose gives it (-1 when it could not be started).
int InvokeTool3(const char* command);

// Copies source to destination with "cp", its messages streamed into the console.
void moveFile(const char* source, const char* destination);
