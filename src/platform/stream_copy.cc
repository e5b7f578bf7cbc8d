/*
 * Moves the bytes through one 64 KiB buffer, writing each piece out in full before the next read.
 * Every read and write goes through wait_for first, and go_on is asked there.
 */
#include "platform/stream_copy.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {
namespace {

constexpr int kLookMs = 100;
constexpr std::size_t kPiece = std::size_t{1} << 16;

// Waits until fd is ready for events; false with *error set when go_on ended the wait or
// poll failed.
bool wait_for(int fd, short events, const std::function<bool()>& go_on, int* error) {
  for (;;) {
    if (!go_on()) {
      *error = EINTR;
      return false;
    }
    pollfd p{fd, events, 0};
    int n = poll(&p, 1, kLookMs);
    // Hang-ups and errors count as ready too, so the read or write that follows meets them and
    // reports the end or the errno.
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) {
      *error = errno;
      return false;
    }
  }
}

}  // namespace

int copy_stream(int from, int to, const std::function<bool()>& go_on) {
  std::vector<char> piece(kPiece);
  int error = 0;
  for (;;) {
    if (!wait_for(from, POLLIN, go_on, &error)) return error;
    ssize_t n = read(from, piece.data(), piece.size());
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno;
    }
    // A write may take only part: if 4096 of 65536 bytes went out, the next starts at offset 4096.
    for (ssize_t done = 0; done < n;) {
      if (!wait_for(to, POLLOUT, go_on, &error)) return error;
      ssize_t w = write(to, piece.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return errno;
      }
      done += w;
    }
  }
}

}  // namespace platform
