#include "platform/move_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// No destructors and nothing of the C++ library here: either would bring in libstdc++.
namespace platform {
namespace {

constexpr char kTempPrefix[] = ".folioscope-";
constexpr std::size_t kRandomLetters = 12;
constexpr std::size_t kTempSize = sizeof kTempPrefix + kRandomLetters;
// Small enough that a stop is seen within milliseconds.
constexpr std::size_t kChunk = std::size_t{8} << 20;

// kTempPrefix and letters drawn from the kernel's random numbers; false with errno set.
bool random_name(char (&name)[kTempSize]) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[kRandomLetters];
  ssize_t n;
  while ((n = getrandom(bytes, sizeof bytes, 0)) < 0 && errno == EINTR) {
  }
  if (n != static_cast<ssize_t>(sizeof bytes)) {
    if (n >= 0) errno = EIO;
    return false;
  }
  std::memcpy(name, kTempPrefix, sizeof kTempPrefix - 1);
  for (std::size_t i = 0; i < kRandomLetters; ++i)
    name[sizeof kTempPrefix - 1 + i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
  name[kTempSize - 1] = '\0';
  return true;
}

// Copies the rest of in to out: copy_file_range where the kernel copies between the two file
// systems itself, sendfile where it does not. 0 or the errno.
int copy_all(int in, int out, const volatile std::sig_atomic_t* stop) {
  bool by_range = true;
  for (;;) {
    if (stop && *stop) return EINTR;
    ssize_t n = by_range ? copy_file_range(in, nullptr, out, nullptr, kChunk, 0)
                         : sendfile(out, in, nullptr, kChunk);
    if (n > 0) continue;
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (!by_range || (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP))
      return errno;
    by_range = false;
  }
}

// The folder of path, opened for the *at calls, with *name the last part of path.
int open_folder(const char* path, const char** name) {
  const char* slash = std::strrchr(path, '/');
  *name = slash ? slash + 1 : path;
  if (!slash) return open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (slash == path) return open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  char* folder = strndup(path, static_cast<std::size_t>(slash - path));
  if (!folder) return -1;
  int fd = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  int saved = errno;
  std::free(folder);
  errno = saved;
  return fd;
}

// Copies in into a new file of its own in folder and renames that over name. 0 or the errno;
// the new file is gone after a failure.
int copy_over(int in, mode_t mode, int folder, const char* name,
              const volatile std::sig_atomic_t* stop) {
  char temp[kTempSize];
  int out = -1;
  for (int tries = 1; out < 0; ++tries) {
    if (!random_name(temp)) return errno;
    out = openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (out < 0 && (errno != EEXIST || tries == 100)) return errno;
  }
  int error = copy_all(in, out, stop);
  if (close(out) != 0 && error == 0) error = errno;
  if (error == 0 && renameat(folder, temp, folder, name) != 0) error = errno;
  if (error != 0) unlinkat(folder, temp, 0);
  return error;
}

}  // namespace

int move_file(const char* from, const char* to, const volatile std::sig_atomic_t* stop) {
  if (std::rename(from, to) == 0) return 0;
  if (errno != EXDEV) return errno;
  int in = open(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return errno;
  const char* name = nullptr;
  int folder = -1;
  struct stat st;
  int error = fstat(in, &st) != 0 ? errno
              : (folder = open_folder(to, &name)) < 0
                  ? errno
                  : copy_over(in, st.st_mode & 0777, folder, name, stop);
  close(in);
  if (folder >= 0) close(folder);
  if (error == 0) unlink(from);
  return error;
}

}  // namespace platform
