/*
 * Carries events from signal handlers to the main thread: a handler writes one byte into a pipe,
 * and a QSocketNotifier on the read end runs the callback from the event loop. Each kind of
 * wake-up has its own pipe, watched before the signal's handler is installed. The notifiers belong
 * to the QCoreApplication, which must exist first.
 */
#include "platform/main_loop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace platform {
namespace {
int wake_pipe[2] = {-1, -1};
int term_pipe[2] = {-1, -1};
int child_pipe[2] = {-1, -1};

void make_pipe(int fds[2]) {
  // Non-blocking at both ends: a handler cannot hang on a full pipe, and the drain loop in watch
  // ends once the pipe is empty.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fds[0] = fds[1] = -1;
}

// Calls callback with the last byte read once the pipe has been drained.
void watch(int fd, std::function<void(char last)> callback) {
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                   [fd, callback = std::move(callback)] {
                     char drain[64];
                     char last = 0;
                     // Signals that arrive close together become one call: after SIGINT (2) and
                     // SIGTERM (15) in a row, the callback may see just 15.
                     for (ssize_t n; (n = read(fd, drain, sizeof drain)) > 0;) last = drain[n - 1];
                     callback(last);
                   });
}

void on_term_signal(int signal) {
  // The interrupted code may be about to read errno, so the write must not change it.
  int saved = errno;
  char number = static_cast<char>(signal);
  if (term_pipe[1] >= 0) (void)!write(term_pipe[1], &number, 1);
  errno = saved;
}

void on_child_signal(int) {
  int saved = errno;
  if (child_pipe[1] >= 0) (void)!write(child_pipe[1], "c", 1);
  errno = saved;
}
}  // namespace

void install_main_loop_wakeup(std::function<void()> on_wake) {
  if (wake_pipe[0] < 0) make_pipe(wake_pipe);
  if (wake_pipe[0] >= 0) watch(wake_pipe[0], [on_wake = std::move(on_wake)](char) { on_wake(); });
}

void wake_main_loop() {
  int saved = errno;
  if (wake_pipe[1] >= 0) (void)!write(wake_pipe[1], "w", 1);
  errno = saved;
}

void on_termination_signals(std::function<void(int)> handler, bool caller_gone) {
  if (term_pipe[0] < 0) make_pipe(term_pipe);
  if (term_pipe[0] < 0) return;
  watch(term_pipe[0],
        [handler = std::move(handler)](char last) { handler(static_cast<unsigned char>(last)); });
  struct sigaction sa {};
  sa.sa_handler = on_term_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  if (!caller_gone) return;
  sigaction(SIGHUP, &sa, nullptr);
  // Caught, not ignored: the tools we start get the default again at their exec.
  sigaction(SIGPIPE, &sa, nullptr);
}

void on_child_ended(std::function<void()> handler) {
  static std::vector<std::function<void()>> handlers;
  handlers.push_back(std::move(handler));
  // The first call sets up the pipe and the signal; later ones just add to the list.
  if (child_pipe[0] >= 0) return;
  make_pipe(child_pipe);
  if (child_pipe[0] < 0) return;
  watch(child_pipe[0], [](char) {
    for (const auto& h : handlers) h();
  });
  struct sigaction sa {};
  sa.sa_handler = on_child_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &sa, nullptr);
}

}  // namespace platform
