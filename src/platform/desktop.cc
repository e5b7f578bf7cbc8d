#include "platform/desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QSocketNotifier>

namespace platform {
namespace {
int wake_pipe[2] = {-1, -1};
int term_pipe[2] = {-1, -1};
int child_pipe[2] = {-1, -1};

void make_pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fds[0] = fds[1] = -1;
}

// Calls callback with the last byte read once the pipe has been drained.
void watch(int fd, std::function<void(char last)> callback) {
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                   [fd, callback = std::move(callback)] {
                     char drain[64];
                     char last = 0;
                     for (ssize_t n; (n = read(fd, drain, sizeof drain)) > 0;) last = drain[n - 1];
                     callback(last);
                   });
}

bool has_gui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()); }

void on_term_signal(int signal) {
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

void on_application_state_change(std::function<void(bool)> changed) {
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                   [changed = std::move(changed)](Qt::ApplicationState s) {
                     changed(s == Qt::ApplicationActive);
                   });
}

std::string plain_font_family(const std::string& name) {
  std::size_t tag = name.rfind(" [");
  if (tag == std::string::npos || tag == 0 || name.back() != ']') return name;
  return name.substr(0, tag);
}

int font_number(const std::string& name) {
  QStringList families = QFontDatabase::families();
  QString wanted = QString::fromStdString(plain_font_family(name));
  for (int i = 0; i < families.size(); ++i)
    if (QString::fromStdString(plain_font_family(families[i].toStdString()))
            .compare(wanted, Qt::CaseInsensitive) == 0)
      return i + 1;
  return 0;
}

std::string system_font_name() {
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString();
}

std::string fixed_font_name() {
  return QFontDatabase::systemFont(QFontDatabase::FixedFont).family().toStdString();
}

std::vector<std::string> plain_font_families(const std::vector<std::string>& database_names) {
  std::vector<std::string> names;
  QSet<QString> seen;
  for (const std::string& n : database_names) {
    std::string plain = plain_font_family(n);
    QString key = QString::fromStdString(plain).toCaseFolded();
    if (seen.contains(key)) continue;
    seen.insert(key);
    names.push_back(std::move(plain));
  }
  return names;
}

std::vector<std::string> installed_font_names() {
  std::vector<std::string> database;
  for (const QString& f : QFontDatabase::families()) database.push_back(f.toStdString());
  return plain_font_families(database);
}

std::vector<Screen> active_screens() {
  std::vector<Screen> screens;
  QScreen* primary = QGuiApplication::primaryScreen();
  for (QScreen* s : QGuiApplication::screens()) {
    QRect g = s->geometry();
    screens.push_back(
        {{g.top(), g.left(), g.top() + g.height(), g.left() + g.width()}, s == primary});
  }
  return screens;
}

void set_arrow_cursor() {
  if (!has_gui()) return;
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void set_ibeam_cursor() {
  if (!has_gui()) return;
  set_arrow_cursor();
  QApplication::setOverrideCursor(Qt::IBeamCursor);
}

void install_main_loop_wakeup(std::function<void()> on_wake) {
  if (wake_pipe[0] < 0) make_pipe(wake_pipe);
  if (wake_pipe[0] >= 0) watch(wake_pipe[0], [on_wake = std::move(on_wake)](char) { on_wake(); });
}

void wake_main_loop() {
  int saved = errno;
  if (wake_pipe[1] >= 0) (void)!write(wake_pipe[1], "w", 1);
  errno = saved;
}

void on_termination_signals(std::function<void(int)> handler, bool hangup) {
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
  if (hangup) sigaction(SIGHUP, &sa, nullptr);
}

void on_child_ended(std::function<void()> handler) {
  static std::vector<std::function<void()>> handlers;
  handlers.push_back(std::move(handler));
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

bool x_display_accepts_connection() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  bool accepted = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return accepted;
}

}  // namespace platform
