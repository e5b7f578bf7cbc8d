#include "ui/console_window.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QCloseEvent>
#include <QMainWindow>
#include <QScrollBar>

#include "base/fixed_text.h"
#include "base/quit.h"
#include "base/state.h"
#include "console/console_output.h"
#include "convert/file_info.h"
#include "jobs/job_runner.h"
#include "jobs/wait_sheet.h"
#include "platform/desktop.h"
#include "platform/document_file.h"
#include "platform/durable_file.h"
#include "platform/resource_file.h"
#include "platform/text_view.h"
#include "platform/windows.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"
#include "ui/file_choosers.h"

unsigned char consoleFontName[256];
int32_t consoleFontSize;

namespace {
constexpr platform::ScreenRect kDefaultPlace{45, 10, 300, 600};

// What the console holds at most, in characters: a few jobs' logs, each already cut to its
// first and last megabytes, stay whole; beyond it the oldest lines give way.
constexpr int kConsoleCapacity = 8 << 20;

class ConsoleWindow : public QMainWindow, public ConsoleSink {
 public:
  ConsoleWindow() {
    view_ = new platform::TextView(this, kConsoleCapacity);
    view_->setAccessibleName(QStringLiteral("Console"));
    view_->verticalScrollBar()->setAccessibleName(QStringLiteral("Console lines"));
    view_->horizontalScrollBar()->setAccessibleName(QStringLiteral("Console columns"));
    setCentralWidget(view_);
    setMinimumSize(100, 100);
    // A key press while a job's script runs cancels the job, also after a stray notice.
    // Otherwise keys go their usual way: the text takes no typing, only the keys that move
    // through it and select, and the menu bar its own.
    platform::on_key_press(this, job_key_press);
  }
  platform::TextView* view() { return view_; }

  void append(const char* text, std::size_t length) override { view_->append_text(text, length); }
  void flush() override { view_->flush(); }
  void clear() override { view_->clear_text(); }
  void restore_cursor() override { platform::set_arrow_cursor(); }
  void bring_to_front() override { platform::bring_to_front(this); }

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    QuitApplication();
  }

 private:
  platform::TextView* view_;
};

ConsoleWindow* console;

bool strip_on_screen(const platform::ScreenRect& r, const platform::Screen& s) {
  platform::ScreenRect b = s.bounds;
  if (s.main) b.top += 20;
  int strip_top = r.top - 20, strip_bottom = r.top;
  return r.left < b.right && b.left < r.right && strip_top < b.bottom && b.top < strip_bottom;
}
}  // namespace

platform::ScreenRect console_placement(const char* saved,
                                       const std::vector<platform::Screen>& screens) {
  short top, left, bottom, right;
  if (!saved || std::sscanf(saved, "%hd %hd %hd %hd", &top, &left, &bottom, &right) != 4)
    return kDefaultPlace;
  platform::ScreenRect r{top, left, bottom, right};
  for (const platform::Screen& s : screens)
    if (strip_on_screen(r, s)) return r;
  return kDefaultPlace;
}

const char* console_font_choice(const char* saved_name) {
  static std::string choice;
  std::string system = platform::system_font_name();
  if (!saved_name) {
    choice = system;
  } else if (platform::font_number(saved_name) == 0 &&
             strcasecmp(saved_name, system.c_str()) != 0) {
    choice = "Monaco";
  } else {
    choice = saved_name;
  }
  return choice.c_str();
}

QWidget* SetUpTextWindow(const char* title) {
  auto* window = new ConsoleWindow;
  window->setWindowTitle(QString::fromUtf8(title));
  platform::ScreenRect place =
      console_placement(get_str_resource(GSWINDOW), platform::active_screens());
  window->setGeometry(place.left, place.top, place.right - place.left, place.bottom - place.top);
  console = window;
  set_console_sink(window);
  theConsole = window;
  // A job's wait comes down over the console as a sheet.
  use_wait_sheet();
  SetFontAndSize();
  window->show();
  return window;
}

void Text_Activate(QWidget* window, bool active) {
  if (!console || window != console) return;
  if (active)
    console->view()->setFocus();
  else
    console->view()->clearFocus();
}

void Text_Update(QWidget* window) {
  if (console && window == console) console->view()->viewport()->update();
}

void SetFontAndSize() {
  if (!console) return;
  const char* name = console_font_choice(get_str_resource(FONTNAME));
  std::size_t n = std::min<std::size_t>(std::strlen(name), 255);
  consoleFontName[0] = static_cast<unsigned char>(n);
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a Pascal string, counted.
  std::memcpy(consoleFontName + 1, name, n);
  const char* size = get_str_resource(FONTSIZE);
  int points;
  consoleFontSize = size && std::sscanf(size, "%d", &points) == 1 && points > 0 ? points : 12;
  // "Lucida Grande" and "Monaco" stand for the desktop's general and fixed-width fonts.
  std::string family(reinterpret_cast<const char*>(consoleFontName + 1), n);
  if (strcasecmp(family.c_str(), "Lucida Grande") == 0)
    family = platform::system_font_name();
  else if (strcasecmp(family.c_str(), "Monaco") == 0 && platform::font_number("Monaco") == 0)
    family = platform::fixed_font_name();
  console->view()->set_font_and_size(family, consoleFontSize);
}

const char* console_text() {
  static std::string text;
  text = console ? console->view()->text() : std::string();
  return text.c_str();
}

bool write_console_text(const char* path) {
  // Written beside the file and renamed over it: a link planted at the path is replaced, not
  // followed, and a disk that fills up leaves the old file as it was.
  struct stat old;
  bool exists = lstat(path, &old) == 0;
  if (exists && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
    text_printf("\nThe console text could not be saved to %s: it %s.\n", path,
                platform::not_regular_file(path).c_str());
    return false;
  }
  mode_t mode;
  if (exists && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
  } else {
    mode = umask(0);
    umask(mode);
    mode = 0666 & ~mode;
  }
  std::string text = console ? console->view()->text() : std::string();
  std::replace(text.begin(), text.end(), '\r', '\n');
  const char* slash = std::strrchr(path, '/');
  std::string temp = std::string(path, slash ? slash + 1 : path) + ".console-XXXXXX";
  if (platform::replace_file(path, temp, std::vector<uint8_t>(text.begin(), text.end()), mode))
    return true;
  text_printf("\nThe console text could not be saved to %s: %s.\n", path, std::strerror(errno));
  return false;
}

void SaveConsole() {
  char path[512];
  if (!put_file("Save console output as", "console.log", path, sizeof path)) return;
  // The codes say what the file holds once the text is in.
  if (write_console_text(path))
    set_file_info(path, platform::resource_type("ttxt"), platform::resource_type("TEXT"));
}

void TextCleanUp() {
  if (!console) return;
  QRect g = console->geometry();
  char value[64];
  text_format(value, sizeof value, "%d %d %d %d", g.top(), g.left(), g.top() + g.height(),
              g.left() + g.width());
  set_str_resource(GSWINDOW, value);
}
