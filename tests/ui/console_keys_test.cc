// Key presses while a real job runs, in the console window and in its wait sheet.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "app/startup.h"
#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "console/tool_commands.h"
#include "jobs/job_runner.h"
#include "platform/interface_file.h"
#include "platform/menus.h"
#include "platform/processes.h"
#include "platform/windows.h"
#include "prefs/pref_store.h"
#include "test_support.h"
#include "ui/console_window.h"

namespace {

// What comes just before the key pressed during a job.
struct Before {
  bool stray_notice = false;  // a notice, as a 'done' from elsewhere would send
  bool lone_alt = false;      // Alt pressed and released, which readies the console's menu bar
};

// One console for the life of the process, made when the suite first runs (a repeated run
// finds it): the wait sheet hangs from it from then on.
class KeysDuringAJob : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_completion_notice();
    folder = new test_support::TempFolder;
    test_support::use_private_state(*folder);
    text_copy(contentsPath, FOLIOSCOPE_BUNDLE_CONTENTS);
    check_config();
    make_config();
    inBackground = false;
    static QWidget* const console = SetUpTextWindow("Folioscope");
    theConsole = console;
  }
  static void TearDownTestSuite() { delete folder; }
  void TearDown() override { test_support::end_leftover_processes(); }

  static QWidget* visible_sheet() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (platform::window_refcon(w) == 145 && w->isVisible()) return w;
    return nullptr;
  }

  // Runs a job that would take 0.8 s and, once its sheet is up, calls keys with the sheet;
  // returns what the console then says of the job.
  static std::string run_job(const std::function<void(QWidget* sheet)>& keys) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* sheet = visible_sheet();
      if (!sheet || !inScript) return;
      poll.stop();
      keys(sheet);
    });
    poll.start(10);
    ClearTextWindow();
    std::string command = "sleep 0.8; echo tool log > \"" + shell_quote(worksheet) +
                          "\"; kill -USR1 " + std::to_string(getpid());
    EXPECT_TRUE(compose_command(command_line, sizeof command_line, "%s", command.c_str()));
    run_script_job(ScriptJob{.announce = "Converting a to b.\n", .tool = "sleep"});
    return console_text();
  }

  // Presses key once the job's sheet is up, in the sheet or in the console.
  static std::string press_during_job(Qt::Key key, const QString& text, bool in_sheet,
                                      bool* pressed, Before before = {}) {
    *pressed = false;
    return run_job([&](QWidget* sheet) {
      if (before.stray_notice) NoteCompletion();
      // Through the window system, as a real key reaches the window's focus.
      QWindow* window = (in_sheet ? sheet : theConsole)->windowHandle();
      if (before.lone_alt) {
        QTest::sendKeyEvent(QTest::Press, window, Qt::Key_Alt, "", Qt::AltModifier);
        QTest::sendKeyEvent(QTest::Release, window, Qt::Key_Alt, "", Qt::NoModifier);
      }
      QTest::sendKeyEvent(QTest::Click, window, key, text, Qt::NoModifier);
      *pressed = true;
    });
  }

  static bool cancelled(const std::string& text) {
    return text.find("\rUser cancelled processing.\r") != std::string::npos;
  }
  static bool completed(const std::string& text) {
    return text.find("\rtool log\r\rProcessing complete.\r") != std::string::npos;
  }

  static test_support::TempFolder* folder;
};
test_support::TempFolder* KeysDuringAJob::folder;

TEST_F(KeysDuringAJob, ModifiersAloneNeverCancelButAKeyOfItsOwnDoes) {
  const struct {
    const char* name;
    Qt::Key key;
    const char* text;  // what the key types
    bool cancels;
  } keys[] = {
      {"Shift", Qt::Key_Shift, "", false},
      {"Ctrl", Qt::Key_Control, "", false},
      {"Alt", Qt::Key_Alt, "", false},
      {"AltGr", Qt::Key_AltGr, "", false},
      {"a", Qt::Key_A, "a", true},
      {"Escape", Qt::Key_Escape, "\x1b", true},
      {"Return", Qt::Key_Return, "\r", true},
  };
  for (bool in_sheet : {false, true}) {
    for (const auto& k : keys) {
      std::string where = std::string(k.name) + (in_sheet ? " in the sheet" : " in the console");
      bool pressed;
      std::string text = press_during_job(k.key, k.text, in_sheet, &pressed);
      ASSERT_TRUE(pressed) << where << ": the job never showed its sheet";
      EXPECT_EQ(cancelled(text), k.cancels) << where << "\n" << text;
      EXPECT_EQ(completed(text), !k.cancels) << where << "\n" << text;
      EXPECT_FALSE(inScript || inRun) << where;
    }
  }
}

// A lone Alt readies the console's menu bar for keys, and the key after it would have gone
// to the menu bar; while a job runs it is still the key that cancels.
TEST_F(KeysDuringAJob, TheKeyAfterALoneAltStillCancels) {
  platform::set_interface_folder(std::string(FOLIOSCOPE_BUNDLE_CONTENTS) + "/Resources/Folioscope");
  auto* console = qobject_cast<QMainWindow*>(theConsole);
  ASSERT_TRUE(console && platform::load_menu_bar(console, "MainMenu"));
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Right}) {
    bool pressed;
    std::string text = press_during_job(key, key == Qt::Key_Return ? "\r" : "", false, &pressed,
                                        {.lone_alt = true});
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(cancelled(text)) << key << text;
  }
}

// The script goes on after a stray notice, and so does the user's way to cancel it.
TEST_F(KeysDuringAJob, AKeyAfterAStrayNoticeStillCancels) {
  for (bool in_sheet : {false, true}) {
    bool pressed;
    std::string text = press_during_job(Qt::Key_A, "a", in_sheet, &pressed, {.stray_notice = true});
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(cancelled(text)) << in_sheet << text;
  }
}

// A key that went down before the job began, its release lost (it went to another window,
// or the key is still held): neither its repeats nor the presses that a window of ours takes
// for new ones cancel the job, in the sheet (whose Escape would be its Cancel) or the console.
// Once the key is up again, its next press cancels.
TEST_F(KeysDuringAJob, AKeyDownSinceBeforeTheJobNeverCancelsIt) {
  const struct {
    const char* name;
    Qt::Key key;
    const char* text;
    quint32 keycode;
  } keys[] = {{"Escape", Qt::Key_Escape, "\x1b", 9}, {"a", Qt::Key_A, "a", 38}};
  auto send = [](QWidget* window, QEvent::Type type, const auto& k, bool repeat) {
    QKeyEvent e(type, k.key, Qt::NoModifier, k.keycode, 0, 0, k.text, repeat);
    QApplication::sendEvent(window->focusWidget() ? window->focusWidget() : window, &e);
  };
  for (bool in_sheet : {false, true}) {
    for (const auto& k : keys) {
      std::string where = std::string(k.name) + (in_sheet ? " in the sheet" : " in the console");
      send(theConsole, QEvent::KeyPress, k, false);
      bool pressed = false;
      std::string text = run_job([&](QWidget* sheet) {
        QWidget* window = in_sheet ? sheet : theConsole;
        for (bool repeat : {true, true, false, true, false})
          send(window, QEvent::KeyPress, k, repeat);
        pressed = true;
      });
      ASSERT_TRUE(pressed) << where;
      EXPECT_TRUE(completed(text)) << where << "\n" << text;
      send(theConsole, QEvent::KeyRelease, k, false);
      text = run_job(
          [&](QWidget* sheet) { send(in_sheet ? sheet : theConsole, QEvent::KeyPress, k, false); });
      EXPECT_TRUE(cancelled(text)) << where << ", pressed again\n" << text;
      send(theConsole, QEvent::KeyRelease, k, false);
    }
  }
}

}  // namespace
