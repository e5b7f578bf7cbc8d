// ui_screenshots FOLDER: pictures of the console with each menu open, every dialog (each tab
// of the preferences), the file choosers, the wait sheet of a slow job and the drop
// highlight, for people to look at. Run under a virtual X display with the xcb platform:
//   xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb ui_screenshots FOLDER

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include "app/startup.h"
#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "console/tool_commands.h"
#include "jobs/job_runner.h"
#include "jobs/wait_sheet.h"
#include "platform/controls.h"
#include "platform/desktop.h"
#include "platform/file_dialogs.h"
#include "platform/interface_file.h"
#include "platform/menus.h"
#include "platform/windows.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"
#include "test_support.h"
#include "ui/console_window.h"
#include "ui/dialogs.h"
#include "ui/drag_drop.h"
#include "ui/file_choosers.h"
#include "ui/menu_commands.h"
#include "ui/prefs_dialog.h"
#include "ui/recent_files.h"

namespace {
// Takes the real console through a fixed run of states and saves a PNG of the screen at each stop.
// main sets the application up over a temporary folder, then opens the menus, dialogs and choosers
// in turn, with shoot doing the waiting, grabbing and saving. Calls that open a dialog or chooser
// hold main up until it ends, so those pictures come from a hook set just before the call. Later
// stages lean on earlier ones: the letter.ps written for the choosers is the file dragged at the
// end.
std::string out_folder;

// Waits in a nested event loop rather than a plain sleep, so that painting, window activation and
// timers go on meanwhile. It also works inside a dialog's own loop, where the hooks call it.
void settle(int ms = 150) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Grabs window 0, the whole screen, because menus and dialogs are windows of their own and a grab
// of the console alone would miss them.
void shoot(const std::string& name) {
  settle();
  QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  std::string path = out_folder + "/" + name + ".png";
  screen.save(QString::fromStdString(path));
  std::printf("%s\n", path.c_str());
}

// Activating the entry in the menu bar drops the menu and returns at once, unlike QMenu::exec, so
// the caller can take its picture while the menu is up.
void open_menu(QMenu* menu) {
  auto* window = qobject_cast<QMainWindow*>(theConsole);
  window->menuBar()->setActiveAction(menu->menuAction());
  settle();
}

// Closing a submenu leaves its parent menu as the active popup, so the loop goes on until no popup
// is left.
void close_menus() {
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  settle(50);
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setApplicationVersion("5.0.0");
  // QApplication has already taken the options it knows, such as -platform, out of argc and argv,
  // so what remains at argv[1] is the folder.
  if (argc < 2) {
    std::fprintf(stderr, "usage: ui_screenshots FOLDER\n");
    return 2;
  }
  out_folder = argv[1];
  std::filesystem::create_directories(out_folder);

  test_support::TempFolder folder("folioscope-shots");
  test_support::use_private_state(folder);
  // The choosers as a first run shows them, whatever earlier runs left behind.
  platform::set_file_dialog_memory_folder(folder.path());
  text_copy(contentsPath, FOLIOSCOPE_BUNDLE_CONTENTS);
  std::filesystem::create_directory(folder.file("Documents"));
  text_copy(appPath, folder.file("Documents"));
  platform::set_interface_folder(std::string(FOLIOSCOPE_BUNDLE_CONTENTS) + "/Resources/Folioscope");
  install_completion_notice();
  have103 = have105 = true;
  check_config();
  theConsole = SetUpTextWindow("Folioscope");
  make_config();
  SetUpMenus();
  set_wait_sheet_handler(dialog_control_hit);
  InstallMenuEventHandler();
  // The window ends at x 800 and y 520, which leaves room on a 1280x800 screen for submenus beside
  // it.
  theConsole->setGeometry(40, 60, 760, 460);
  text_printf(
      "Converting /home/ada/Documents/letter.ps to /home/ada/Documents/letter.pdf.\n\n"
      "GPL Ghostscript 10.0.0 (2022-09-21)\n\nProcessing complete.\n"
      "Elapsed time = 0.4 sec.\n\n");
  FlushOutput();
  theConsole->activateWindow();
  shoot("01-console");

  const std::pair<QMenu*, const char*> menus[] = {{appleMenu, "02-menu-application"},
                                                  {fileMenu, "03-menu-file"},
                                                  {editMenu, "04-menu-edit"},
                                                  {convertMenu, "05-menu-convert"},
                                                  {optionsMenu, "06-menu-options"}};
  for (auto [menu, name] : menus) {
    open_menu(menu);
    shoot(name);
    close_menus();
  }
  open_menu(editMenu);
  // actions() counts from 0, so index 8 is the same entry that the next call names as item 9. The
  // submenu is popped up at that entry's top right corner, in screen coordinates, to sit beside
  // its parent.
  editMenu->setActiveAction(editMenu->actions()[8]);
  platform::menu_item_submenu(editMenu, 9)
      ->popup(editMenu->mapToGlobal(editMenu->actionGeometry(editMenu->actions()[8]).topRight()));
  shoot("07-menu-edit-size");
  close_menus();
  inRun = true;
  open_menu(fileMenu);
  shoot("08-menu-file-while-a-job-runs");
  close_menus();
  // Put back at once, so that the later pictures show the menus and dialogs with no job running.
  inRun = false;
  // The recent-files submenu with a few entries, showing names and then full paths.
  for (const char* recent :
       {"/home/ada/Documents/book.pdf", "/home/ada/figures/plot;final.eps",
        "/home/ada/Documents/Annual Report (draft).ps", "/home/ada/Documents/letter.ps"})
    SaveRecentFile(recent);
  for (const char* name : {"09-menu-recent-names", "09-menu-recent-paths"}) {
    open_menu(fileMenu);
    QAction* recent_item = fileMenu->actions()[1];
    fileMenu->setActiveAction(recent_item);
    recentMenu->popup(fileMenu->mapToGlobal(fileMenu->actionGeometry(recent_item).topRight()));
    shoot(name);
    close_menus();
    // Called after the first picture, so the first pass shows names and the second full paths.
    ShowFullRecentPaths();
  }

  // Dialogs: each is photographed inside its modal loop, then cancelled.
  auto photograph = [](const char* name) {
    // The hook keeps only the pointer, so the name must outlive this call; string literals do.
    return [name](QWidget* w) {
      w->activateWindow();
      shoot(name);
    };
  };
  set_dialog_test_hook(photograph("10-about-box"));
  aboutApp();
  set_str_resource(GSCOMMAND, "gs -sDEVICE=png16m -r150 -o page-%d.png report.pdf");
  set_dialog_test_hook(photograph("11-command-line"));
  GetCommandLine();
  char in[512] = "chapter1.pdf chapter2.pdf \"appendix A.pdf\"", out[256] = "book.pdf",
       dir[256] = "";
  set_dialog_test_hook(photograph("12-pdf-merge"));
  GetPdfMergeFiles(in, out, dir);
  // One opening of the dialog gives a picture for each tab: index 0 is saved as 13-prefs-tab1.
  set_dialog_test_hook([](QWidget* w) {
    auto* tabs = qobject_cast<QTabWidget*>(platform::control_by_id(w, 3));
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      shoot("13-prefs-tab" + std::to_string(i + 1));
    }
  });
  lastTabControl = 1001;
  GetPrefs();
  set_dialog_test_hook(photograph("14-replace-sheet"));
  AskReplace("/home/ada/Documents/letter.pdf", "/home/ada/Documents/letter-1.pdf");
  // Left in place, the last hook would save any later dialog over 14-replace-sheet.
  set_dialog_test_hook({});

  // The file choosers, over a folder of files of every kind and size, so that each column
  // of the detail view has something long to show.
  const std::pair<const char*, std::size_t> documents[] = {
      {"figure.eps", 264},         {"Annual Report 2024 cover.eps", 48213},
      {"plot-final.eps", 1310720}, {"letter.ps", 12001},
      {"book.pdf", 2 << 20},       {"notes.txt", 17}};
  // The contents are only '%' repeated to the wanted size, from 17 bytes for notes.txt to 2 << 20
  // = 2097152 for book.pdf.
  for (auto [name, size] : documents)
    test_support::write_file(folder.file("Documents/") + name, std::string(size, '%'));
  std::filesystem::create_directory(folder.file("Documents/drafts"));
  platform::set_file_dialog_test_hook([&](QFileDialog* d) {
    d->setDirectory(QString::fromStdString(folder.file("Documents")));
    shoot("20-input-chooser");
  });
  get_input_file(in_file, ".eps");
  platform::set_file_dialog_test_hook([&](QFileDialog* d) {
    d->setDirectory(QString::fromStdString(folder.file("Documents")));
    shoot("21-save-chooser");
  });
  char path[512];
  put_file("Save console output as", "console.log", path, sizeof path);
  // Starts one level up from the other two choosers, so that there is a folder, Documents, to be
  // seen in the list.
  platform::set_file_dialog_test_hook([&](QFileDialog* d) {
    d->setDirectory(QString::fromStdString(folder.path()));
    shoot("22-folder-chooser");
  });
  get_working_folder(path, "Select a working folder");
  platform::set_file_dialog_test_hook({});

  // The wait sheet of a slow job (the script stands in for a long conversion).
  test_support::write_file(folder.file("gs.script"), "#!/bin/sh\nsleep 3\nkill -USR1 \"$2\"\n");
  // Without the execute permission the search along PATH would pass over this script.
  std::filesystem::permissions(folder.file("gs.script"), std::filesystem::perms::owner_all);
  // The temporary folder goes first, so its gs.script is found before any other on PATH.
  std::string p = folder.path() + ":" + std::getenv("PATH");
  setenv("PATH", p.c_str(), 1);
  inBackground = false;
  // Set before the job starts, since run_script_job holds main up. The grab comes at about 1600 +
  // 150 = 1750 ms, well inside the script's 3 second sleep.
  QTimer::singleShot(1600, [] { shoot("30-wait-sheet"); });
  // The script sees ps2pdf as $1 and appPID as $2, so its closing USR1 goes to this process; the
  // remaining words only fill the places of real arguments.
  compose_command(command_line, sizeof command_line, "gs.script ps2pdf %d log out in opts", appPID);
  run_script_job(ScriptJob{.announce = "Converting /home/ada/Documents/Annual Report 2024/"
                                       "drafts/report-final.ps to /home/ada/Documents/Annual "
                                       "Report 2024/drafts/report-final.pdf.\n"});
  FlushOutput();
  shoot("31-console-after-job");

  // A PostScript file dragged over the console, as Qt delivers a drag to the window.
  InstallDragHandlers();
  // The drag events point to this object without owning it, so it has to outlive them.
  QMimeData dragged;
  const std::string letter = folder.file("Documents/letter.ps");
  dragged.setUrls({QUrl::fromLocalFile(QString::fromStdString(letter))});
  // The events go to the console's window, so a point inside the text area is turned into the
  // console's coordinates.
  QPoint over = theConsole->findChild<QPlainTextEdit*>()->mapTo(theConsole, QPoint(300, 200));
  QDragEnterEvent enter(over, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
  // The enter event must come before the move, as Qt chooses the widget under the drag on
  // entering. sendEvent returns only once the event is handled, so events on the stack will do.
  QCoreApplication::sendEvent(theConsole->windowHandle(), &enter);
  QDragMoveEvent move(over, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(theConsole->windowHandle(), &move);
  shoot("32-console-drop-highlight");
  QDragLeaveEvent leave;
  // Ends the drag before dragged goes out of scope.
  QCoreApplication::sendEvent(theConsole->windowHandle(), &leave);
  return 0;
}
