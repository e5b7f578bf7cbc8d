// Opening a document path that anyone may have named: a FIFO without a writer, a device such
// as /dev/zero, or a link to either must never block the main thread or feed it for ever.
// The open is made with O_NONBLOCK, and only a regular file is kept (blocking reads and writes
// restored); anything else is refused before a byte is read. Also for the application's own
// files (companions, the box file, the log), so that one rule holds for every path it opens.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace platform {

// How path would be refused: "" when it is a regular file or absent (follows links), else a
// clause such as "is a FIFO, not a regular file". Never blocks.
std::string not_regular_file(const char* path);

// open(2) of path with flags (O_CLOEXEC, O_NOCTTY and, for the open itself, O_NONBLOCK
// added) and mode; the descriptor of a regular file, or -1 with errno set and *problem a
// clause that follows the path: "is a character device, not a regular file", "cannot be
// opened (No such file or directory)". errno is EINVAL for a file that is not regular.
int open_regular_file(const char* path, int flags, mode_t mode, std::string* problem);

// The same as a stdio stream; mode is "rb", "wb" or "ab". Null with errno and *problem.
std::FILE* fopen_regular_file(const char* path, const char* mode, std::string* problem);

}  // namespace platform
