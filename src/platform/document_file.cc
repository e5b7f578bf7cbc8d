/*
 * Opens a path and keeps the descriptor only when it proves to be a regular file. The open does
 * not block; the type is then read from the descriptor, not the path, so the file checked is the
 * file used, and only then is blocking restored. Failures leave a clause in *problem and an errno,
 * saved before calls that may change it.
 */
#include "platform/document_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

std::string refusal(mode_t mode) {
  const char* kind = S_ISDIR(mode)    ? "a folder"
                     : S_ISFIFO(mode) ? "a FIFO"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : nullptr;
  return kind ? std::string("is ") + kind + ", not a regular file" : "is not a regular file";
}

}  // namespace

std::string not_regular_file(const char* path) {
  struct stat st;
  // A failed stat gives "" too, which leaves the reason to the errno of the open itself.
  if (stat(path, &st) != 0 || S_ISREG(st.st_mode)) return "";
  return refusal(st.st_mode);
}

int open_regular_file(const char* path, int flags, mode_t mode, std::string* problem) {
  int fd = open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  if (fd < 0) {
    int error = errno;
    // A FIFO without a reader refuses a non-blocking open for writing (ENXIO).
    std::string kind = not_regular_file(path);
    // A folder opened for writing also fails here, and is named as a folder instead of by its
    // errno.
    if (!kind.empty()) {
      *problem = kind;
      errno = EINVAL;
    } else {
      *problem = std::string("cannot be opened (") + std::strerror(error) + ")";
      errno = error;
    }
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int error = errno;
    *problem = std::string("cannot be opened (") + std::strerror(error) + ")";
    close(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *problem = refusal(st.st_mode);
    close(fd);
    errno = EINVAL;
    return -1;
  }
  int status = fcntl(fd, F_GETFL);
  // F_SETFL replaces the status flags as a set, so just the one bit is taken out and O_APPEND
  // stays.
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    int error = errno;
    *problem = std::string("cannot be opened (") + std::strerror(error) + ")";
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::FILE* fopen_regular_file(const char* path, const char* mode, std::string* problem) {
  int flags = O_RDONLY;
  // fdopen() does not truncate, so the open has to.
  if (mode[0] == 'w') flags = O_WRONLY | O_CREAT | O_TRUNC;
  if (mode[0] == 'a') flags = O_WRONLY | O_CREAT | O_APPEND;
  int fd = open_regular_file(path, flags, 0666, problem);
  if (fd < 0) return nullptr;
  // On success the stream owns fd and fclose() closes it; on failure it must be closed here.
  std::FILE* file = fdopen(fd, mode);
  if (!file) {
    int error = errno;
    *problem = std::string("cannot be opened (") + std::strerror(error) + ")";
    close(fd);
    errno = error;
  }
  return file;
}

}  // namespace platform
