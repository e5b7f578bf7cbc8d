// A person's first conversion: the console comes up with its menu bar, Alt+C opens the
// Convert menu, F chooses "PostScript to PDF…", the file chooser is answered by typing the
// path, the wait sheet shows while the real gs.script and Ghostscript run, and the console
// reports the result. The PDF is checked with pdfinfo.
#include <memory>

#include <QMenu>

#include "app/startup.h"
#include "console/console_output.h"
#include "jobs/wait_sheet.h"
#include "prefs/pref_keys.h"
#include "ui/console_window.h"
#include "ui/menu_commands.h"
#include "ui_test_support.h"

namespace {
using namespace ui_test;

std::string run(const std::string& command) { return test_support::command_output(command); }

TEST(EndToEnd, APostScriptFileBecomesAPdfThroughTheMenusAndTheChooser) {
  test_support::TempFolder folder("folioscope-e2e");
  test_support::use_private_state(folder);
  text_copy(contentsPath, kBundle);
  text_copy(appPath, folder.path());
  platform::set_interface_folder(kBundle + "/Resources/Folioscope");
  install_completion_notice();
  have103 = have105 = true;

  // Start-up as the application does it, on a first start (no preferences file yet). The
  // console, its menus and the handlers are made once for the process, as there (the wait
  // sheet hangs from the console); a repeated run finds them again, the console emptied.
  check_config();
  static QWidget* const console = SetUpTextWindow("Folioscope");
  theConsole = console;
  ASSERT_NE(theConsole, nullptr);
  ClearTextWindow();
  make_config();
  ASSERT_TRUE(havePrefs);
  [[maybe_unused]] static const bool started = [] {
    SetUpMenus();
    set_wait_sheet_handler(dialog_control_hit);
    InstallAppEventHandler();
    return true;
  }();
  QApplication::setActiveWindow(theConsole);
  ASSERT_TRUE(QTest::qWaitForWindowActive(theConsole));
  ASSERT_FALSE(inBackground);

  std::string input = folder.file("My Letter.ps");
  // A page that keeps Ghostscript busy for a moment, long enough for the wait sheet.
  write_file(input, std::string("%!PS-Adobe-3.0\n0 1 1 12000000 { add } for pop\n") +
                        (kTinyPs + std::strlen("%!PS-Adobe-3.0\n")));
  std::string output = folder.file("My Letter.pdf");

  FileAnswers chooser;
  QString chooser_title;
  QStringList chooser_popup;
  chooser.then([&](QFileDialog* d) {
    chooser_title = d->windowTitle();
    chooser_popup = popup_items(d);
    type_and_confirm(d, input);
  });
  // Notes the wait sheet when it shows.
  struct SheetWatch : QObject {
    QString text;
    bool eventFilter(QObject* o, QEvent* e) override {
      auto* w = qobject_cast<QWidget*>(o);
      if (e->type() == QEvent::Show && w && platform::window_refcon(w) == kWaitSheetRefcon)
        text = QString::fromStdString(platform::control_text(w, 10));
      return false;
    }
  } sheet;
  qApp->installEventFilter(&sheet);

  QTest::keyClick(theConsole, Qt::Key_C, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  EXPECT_EQ(menu, convertMenu);
  QTest::keyClick(menu, Qt::Key_F);  // "PostScript to PD&F…": runs the whole job
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return std::string(console_text()).find("Elapsed time") != std::string::npos; }));
  qApp->removeEventFilter(&sheet);

  EXPECT_EQ(chooser.shown, 1);
  EXPECT_EQ(chooser_title, "Select an input file");
  EXPECT_EQ(chooser_popup, (QStringList{"All files with .ps extension", "All files"}));
  // The sheet says what runs: the job's own line, or the tool.
  EXPECT_TRUE(sheet.text.contains("My Letter.ps") || sheet.text == "Running gs…")
      << sheet.text.toStdString();
  std::string text = console_text();
  for (char& c : text)
    if (c == '\r') c = '\n';
  EXPECT_NE(text.find("Creating the Folioscope preferences file.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Converting " + input + " to " + output + ".\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nProcessing complete.\nElapsed time = "), std::string::npos) << text;
  EXPECT_EQ(pref(TEXDIR), folder.path());

  std::string info = run("pdfinfo '" + output + "' 2>&1");
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  EXPECT_NE(info.find("PDF version:"), std::string::npos) << info;
  EXPECT_FALSE(inRun);
}

}  // namespace
