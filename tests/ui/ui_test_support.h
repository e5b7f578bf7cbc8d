// Shared pieces of the user-interface tests: a fixture with a throwaway preference store,
// bundle paths and a console stand-in carrying the real menu bar; answers for the real file
// choosers and dialogs; and a fake gs.script that records how it was called.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "app/startup.h"
#include "base/fixed_text.h"
#include "base/state.h"
#include "console/tool_commands.h"
#include "convert/pdf_utilities.h"
#include "jobs/job_runner.h"
#include "platform/controls.h"
#include "platform/desktop.h"
#include "platform/file_dialogs.h"
#include "platform/interface_file.h"
#include "platform/processes.h"
#include "platform/windows.h"
#include "prefs/pref_store.h"
#include "test_support.h"
#include "ui/dialogs.h"

namespace ui_test {

using test_support::read_file;
using test_support::write_file;

inline const std::string kBundle = FOLIOSCOPE_BUNDLE_CONTENTS;

// The value under key, or "(absent)".
inline std::string pref(const char* key) {
  const char* v = get_str_resource(key);
  return v ? v : "(absent)";
}

// --- Answers for the real file choosers -------------------------------------------------

inline QLineEdit* name_field(QFileDialog* d) { return d->findChild<QLineEdit*>("fileNameEdit"); }
inline QComboBox* popup(QFileDialog* d) { return d->findChild<QComboBox*>("fileTypeCombo"); }

inline QStringList popup_items(QFileDialog* d) {
  QStringList items;
  if (QComboBox* c = popup(d))
    for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
  return items;
}

// Chooses a popup item as a person does, with the keyboard on the popup.
inline void choose_popup_item(QFileDialog* d, int index) {
  QComboBox* c = popup(d);
  ASSERT_NE(c, nullptr);
  while (c->currentIndex() < index) QTest::keyClick(c, Qt::Key_Down);
  while (c->currentIndex() > index) QTest::keyClick(c, Qt::Key_Up);
}

// The names the chooser lists in its folder now.
inline QStringList listed_names(QFileDialog* d) {
  QStringList names;
  auto* view = d->findChild<QAbstractItemView*>("listView");
  if (!view || !view->model()) return names;
  QModelIndex root = view->rootIndex();
  for (int r = 0; r < view->model()->rowCount(root); ++r)
    names << view->model()->index(r, 0, root).data().toString();
  names.sort();
  return names;
}

// Clicks the button of the next message box as soon as one shows (the replace question).
inline void answer_next_message_box(QMessageBox::StandardButton answer) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      if (QAbstractButton* b = box->button(answer)) b->click();
    }
  });
  poll->start(5);
}

// Goes to the path's folder, puts its name into the name field and presses Enter.
inline void type_and_confirm(QFileDialog* d, const std::string& path) {
  QLineEdit* field = name_field(d);
  ASSERT_NE(field, nullptr);
  std::filesystem::path p(path);
  d->setDirectory(QString::fromStdString(p.parent_path().string()));
  // Into the field with the focus, as typed: a name over a proposed one that names an existing
  // file takes that file out of the chooser's selection, as typing does.
  QApplication::setActiveWindow(d);
  field->setFocus();
  field->setText(QString::fromStdString(p.filename().string()));
  QTest::keyClick(field, Qt::Key_Return);
}

// Answers the choosers that open, in order; a chooser with no answer left is cancelled.
class FileAnswers {
 public:
  using Answer = std::function<void(QFileDialog*)>;
  FileAnswers() {
    platform::set_file_dialog_test_hook([this](QFileDialog* d) {
      ++shown;
      if (answers_.empty()) return;
      Answer a = std::move(answers_.front());
      answers_.pop_front();
      a(d);
    });
  }
  ~FileAnswers() { platform::set_file_dialog_test_hook({}); }
  FileAnswers& then(Answer a) {
    answers_.push_back(std::move(a));
    return *this;
  }
  // The chooser opens on the path's file, shown through the "All files" item when asked.
  FileAnswers& choose(const std::string& path, bool through_all_files = false) {
    return then([path, through_all_files](QFileDialog* d) {
      if (through_all_files) choose_popup_item(d, static_cast<int>(popup_items(d).size()) - 1);
      type_and_confirm(d, path);
    });
  }
  FileAnswers& cancel() {
    return then([](QFileDialog* d) { d->reject(); });
  }
  int shown = 0;

 private:
  std::deque<Answer> answers_;
};

// Answers the dialogs that open, in order; an unanswered one is cancelled.
class DialogAnswers {
 public:
  using Answer = std::function<void(QWidget*)>;
  DialogAnswers() {
    set_dialog_test_hook([this](QWidget* w) {
      ++shown;
      if (answers_.empty()) return;
      Answer a = std::move(answers_.front());
      answers_.pop_front();
      a(w);
    });
  }
  ~DialogAnswers() { set_dialog_test_hook({}); }
  DialogAnswers& then(Answer a) {
    answers_.push_back(std::move(a));
    return *this;
  }
  int shown = 0;

 private:
  std::deque<Answer> answers_;
};

// --- Controls of the interface file's dialogs, by ID ------------------------------------

inline QLineEdit* field(QWidget* w, int id) {
  return qobject_cast<QLineEdit*>(platform::control_by_id(w, id));
}
inline void click(QWidget* w, int id) {
  auto* b = qobject_cast<QAbstractButton*>(platform::control_by_id(w, id));
  ASSERT_NE(b, nullptr) << "control " << id;
  QTest::mouseClick(b, Qt::LeftButton);
}
inline void type(QWidget* w, int id, const std::string& text) {
  QLineEdit* f = field(w, id);
  ASSERT_NE(f, nullptr) << "control " << id;
  f->selectAll();
  QTest::keyClicks(f, QString::fromStdString(text));
}

// --- The fixture ------------------------------------------------------------------------

// Environment variables as they were, back when it goes: the private state points TMPDIR
// into a test's folder, which goes with the test.
class KeptEnvironment {
 public:
  explicit KeptEnvironment(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      kept_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~KeptEnvironment() {
    for (const auto& [name, value] : kept_)
      value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }
  KeptEnvironment(const KeptEnvironment&) = delete;
  KeptEnvironment& operator=(const KeptEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

class UiTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { install_completion_notice(); }

  void SetUp() override {
    static const std::string original_path = std::getenv("PATH");
    setenv("PATH", original_path.c_str(), 1);
    test_support::use_private_state(folder);
    text_copy(contentsPath, kBundle);
    std::filesystem::create_directory(folder.file("app"));
    text_copy(appPath, folder.file("app"));
    // What Qt's file dialogs remember stays in the test's folder: the user's would change
    // how they look, and these tests would change the user's.
    platform::set_file_dialog_memory_folder(folder.path());
    platform::set_interface_folder(kBundle + "/Resources/Folioscope");
    std::filesystem::copy_file(kBundle + "/Resources/Folioscope5Prefs",
                               folder.file("Folioscope5Prefs"));
    check_config();
    ASSERT_TRUE(havePrefs);
    have103 = have105 = true;
    inBackground = true;  // jobs wait without the sheet
    inRun = false;
    inScript = 0;
    doDebug = false;
    usePDFTOPS = false;
    in_file[0] = out_file[0] = '\0';
    theConsole = console_window();
    set_pdfmerge_asker(GetPdfMergeFiles);
  }

  void TearDown() override {
    platform::kill_process_tree(-1, -1);
    test_support::end_leftover_processes();
    inRun = false;
    platform::set_arrow_cursor();
  }

  // One window for the whole binary stands for the console: the menu bar goes on it.
  static QMainWindow* console_window() {
    static QMainWindow* window = [] {
      auto* w = new QMainWindow;
      w->setWindowTitle("Folioscope");
      w->resize(600, 300);
      return w;
    }();
    return window;
  }

  // A file of the test folder with these bytes; returns its path.
  std::string make_file(const std::string& name, const std::string& bytes = "") {
    write_file(folder.file(name), bytes);
    return folder.file(name);
  }

  // Puts a gs.script first on PATH that records its arguments (one per line, in calls.log)
  // and sends the completion notice, after sleeping `delay` seconds.
  void use_recording_script(const std::string& delay = "0") {
    std::filesystem::create_directory(folder.file("fakebin"));
    std::string script = folder.file("fakebin/gs.script");
    write_file(script,
               "#!/bin/sh\n"
               "sleep " +
                   delay +
                   "\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                   folder.file("calls.log") +
                   "'\n"
                   "echo --- >> '" +
                   folder.file("calls.log") +
                   "'\n"
                   "kill -USR1 \"$2\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::string path = folder.file("fakebin") + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);
  }
  std::string calls() { return read_file(folder.file("calls.log")); }

  KeptEnvironment environment{"TMPDIR"};
  test_support::TempFolder folder{"folioscope-ui"};
  test_support::RecordingSink console;
};

inline const char kTinyEps[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\nnewpath 0 0 moveto 20 20 lineto stroke\n"
    "%%EOF\n";
inline const char kTinyPs[] =
    "%!PS-Adobe-3.0\n/Helvetica findfont 24 scalefont setfont\n72 720 moveto (Folioscope) show\n"
    "showpage\n";

}  // namespace ui_test
