/*
 * Swaps a file's contents by way of a temporary file. replace_file fills and flushes the temporary
 * through write_all, then hands it to rename_into_place, which makes it visible under the final
 * name. Whichever step fails removes the temporary and leaves the first error in errno for the
 * caller.
 */
#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

// Forgets the descriptor before closing it, so the destructor's later call does nothing; closing
// an empty one succeeds.
bool FileDescriptor::close() {
  int fd = fd_;
  fd_ = -1;
  return fd < 0 || ::close(fd) == 0;
}

bool write_all(int fd, const uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_up_to(int fd, std::vector<uint8_t>& out, std::size_t limit) {
  out.clear();
  uint8_t chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // Checked before appending, so out never exceeds limit; exactly limit bytes still pass.
    if (out.size() + static_cast<std::size_t>(n) > limit) {
      errno = EFBIG;
      return false;
    }
    out.insert(out.end(), chunk, chunk + n);
  }
}

bool replace_file(const std::string& path, std::string temp_template,
                  const std::vector<uint8_t>& bytes, mode_t mode) {
  FileDescriptor out(mkostemp(temp_template.data(), O_CLOEXEC));
  if (!out.valid()) return false;
  bool ok = fchmod(out.get(), mode) == 0 && write_all(out.get(), bytes.data(), bytes.size()) &&
            fsync(out.get()) == 0;
  // Kept because close and unlink below may overwrite errno.
  int saved = errno;
  if (!out.close() && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(temp_template.c_str());
    errno = saved;
    return false;
  }
  return rename_into_place(temp_template, path);
}

bool rename_into_place(const std::string& temp, const std::string& path) {
  if (rename(temp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return false;
  }
  // In place already; a failing flush of the folder only weakens its durability.
  std::string::size_type slash = path.rfind('/');
  // "a.txt" gives ".", "/a.txt" gives "/", "/x/a.txt" gives "/x".
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  FileDescriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) fsync(dir.get());
  return true;
}

}  // namespace platform
