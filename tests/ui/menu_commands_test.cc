// The menu bar loaded from the real interface file, and its commands chosen as the user
// chooses them: the check marks of the font, size and debug items, the enabling rules while
// a job runs, and the Convert dispatch with its messages.
#include "ui/menu_commands.h"

#include <algorithm>
#include <set>

#include <QAction>
#include <QFontDatabase>
#include <QMenu>
#include <QMenuBar>

#include "platform/menus.h"
#include "prefs/pref_keys.h"
#include "ui/file_choosers.h"
#include "ui/prefs_dialog.h"
#include "ui/recent_files.h"
#include "ui_test_support.h"

namespace {
using namespace ui_test;

// The fixture builds the menu bar for each test and puts a counter in place of the real quit. Its
// helpers take item numbers counted from 1, as the commands do, while Qt's actions() counts from
// 0. Separators hold a number too.
class MenuCommands : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    SetUpMenus();
    InstallMenuEventHandler();
    platform::set_standard_quit([this] { ++quits; });
  }

  // Chooses the item as the menu would deliver it.
  static void choose(QMenu* menu, int item) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the expectations
    // after a choose() still run.
    ASSERT_NE(menu, nullptr);
    ASSERT_GE(item, 1);
    ASSERT_LE(item, menu->actions().size());
    // trigger() runs the command before it returns, including its choosers, dialogs and job.
    // Answers must therefore be queued before choose() is called. An item that has been disabled
    // ignores the trigger.
    menu->actions()[item - 1]->trigger();
  }
  // Gives the marked items' numbers in rising order, so one comparison shows both that the right
  // item is marked and that no other is.
  static std::vector<int> checked_items(QMenu* menu) {
    std::vector<int> items;
    for (int i = 1; i <= platform::count_menu_items(menu); ++i)
      if (platform::menu_item_checked(menu, i)) items.push_back(i);
    return items;
  }
  // Opens the menu (its enabling runs) and reports which items are enabled.
  static std::vector<bool> enabled_when_shown(QMenu* menu) {
    // popup() returns at once, unlike exec(), but the menu announces that it is about to show
    // first. The enabling rules have therefore run by the time the actions are read.
    menu->popup(QPoint(0, 0));
    std::vector<bool> enabled;
    // Separators are left out, so a position in the result is not an item number: the Edit menu's
    // nine items give eight entries.
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) enabled.push_back(a->isEnabled());
    menu->hide();
    return enabled;
  }

  int quits = 0;
};

// Commands are found by menu number and item position, so an item added to or moved in the
// interface file would shift the ones after it onto other commands. The counts and numbers here
// catch that.
TEST_F(MenuCommands, TheMenuBarHasEveryMenuAndItemWhereTheCommandsLookForThem) {
  // These menus are dereferenced further down, so a missing one has to end the test here.
  ASSERT_NE(appleMenu, nullptr);
  ASSERT_NE(fileMenu, nullptr);
  ASSERT_NE(editMenu, nullptr);
  ASSERT_NE(convertMenu, nullptr);
  ASSERT_NE(optionsMenu, nullptr);
  EXPECT_EQ(platform::menu_id(recentMenu), 137);
  EXPECT_EQ(platform::menu_id(ConsoleFontMenu), 164);
  EXPECT_EQ(platform::menu_id(ConsoleFontSizeMenu), 165);
  // The counts include separators, which take up item numbers as well.
  EXPECT_EQ(platform::count_menu_items(convertMenu), 17);
  EXPECT_EQ(platform::count_menu_items(editMenu), 9);

  ASSERT_EQ(platform::count_menu_items(ConsoleFontSizeMenu), 4);
  const char* sizes[] = {"9 points", "10 points", "12 points", "14 points"};
  for (int i = 1; i <= 4; ++i)
    EXPECT_EQ(platform::menu_item_text(ConsoleFontSizeMenu, i), sizes[i - 1]);

  // The Linux shortcuts, on the items that carry the commands.
  struct Shortcut {
    QMenu* menu;
    int item;
    const char* keys;
  };
  for (const Shortcut& s : {Shortcut{appleMenu, 2, "Ctrl+,"}, Shortcut{appleMenu, 4, "Ctrl+Q"},
                            Shortcut{fileMenu, 1, "Ctrl+O"}, Shortcut{fileMenu, 4, "Ctrl+S"},
                            Shortcut{editMenu, 6, "Ctrl+L"}}) {
    // toString() gives the portable form of the keys by default, so the comparison does not depend
    // on the desktop's language.
    EXPECT_EQ(s.menu->actions()[s.item - 1]->shortcut().toString().toStdString(), s.keys)
        << s.menu->title().toStdString() << " item " << s.item;
  }
  // Preferences and Quit are told apart by this property and not by position: do_menus(128, 2)
  // does nothing, yet choosing item 2 opens the dialog.
  EXPECT_EQ(appleMenu->actions()[1]->property("commandID").toString(), "pref");
  EXPECT_EQ(appleMenu->actions()[3]->property("commandID").toString(), "quit");

  // Every installed font, in the font menu.
  std::vector<std::string> fonts = platform::installed_font_names();
  // One item for each font and nothing besides, so an item's number is its place in the list plus
  // one.
  ASSERT_EQ(platform::count_menu_items(ConsoleFontMenu), static_cast<int>(fonts.size()));
  if (!fonts.empty()) {
    EXPECT_EQ(platform::menu_item_text(ConsoleFontMenu, 1), fonts[0]);
  }
}

TEST_F(MenuCommands, AMenuBarThatCannotBeReadIsSaid) {
  std::filesystem::create_directory(folder.file("damaged"));
  write_file(folder.file("damaged/MainMenu.ui"),
             "<?xml version=\"1.0\"?><ui version=\"4.0\"><widget");
  platform::set_interface_folder(folder.file("damaged"));
  // This window lives only as long as the test body, so theConsole has to point back at the old
  // one before the end. That is why the checks in between are EXPECTs: an ASSERT would return with
  // theConsole left on a destroyed window and the damaged folder still set.
  QMainWindow bare;
  QWidget* console_before = theConsole;
  theConsole = &bare;
  // SetUp has already loaded the good menus; emptying the console leaves only what the second load
  // says.
  console.reset();
  SetUpMenus();
  EXPECT_EQ(console.lines(), "The menus could not be read from " + folder.file("damaged") +
                                 "/MainMenu.ui; only the console is shown.\n");
  // menuBar() makes an empty bar when the window has none, so the call works whether or not the
  // failed load got as far as creating one.
  EXPECT_TRUE(bare.menuBar()->actions().isEmpty());
  theConsole = console_before;
  platform::set_interface_folder(kBundle + "/Resources/Folioscope");
}

// The sizes 9, 10 and 12 mark their own items. Any other number tried falls to the last item, so
// 11 and 72 both mark item 4, while an absent or non-numeric value marks item 2, the 10 points.
TEST_F(MenuCommands, TheSizeMenuMarksTheStoredSize) {
  struct Case {
    const char* stored;  // null: absent
    int marked;
  };
  for (const Case& c : {Case{nullptr, 2}, Case{"9", 1}, Case{"10", 2}, Case{"12", 3}, Case{"14", 4},
                        Case{"11", 4}, Case{"72", 4}, Case{"big", 2}}) {
    set_str_resource(FONTSIZE, c.stored ? c.stored : "");
    platform::check_menu_item(ConsoleFontSizeMenu, 1, true);  // a stale mark goes
    CheckConsoleFontSize();
    EXPECT_EQ(checked_items(ConsoleFontSizeMenu), std::vector<int>{c.marked})
        << "FONTSIZE " << (c.stored ? c.stored : "absent");
  }
}

TEST_F(MenuCommands, TheFontMenuMarksTheStoredNameWhateverItsCaseAndAccents) {
  // Both names are appended, so they sit at n - 1 and n however many fonts the system has.
  platform::append_menu_item(ConsoleFontMenu, "Geneva");
  platform::append_menu_item(ConsoleFontMenu, "Genève Sans");
  int n = platform::count_menu_items(ConsoleFontMenu);
  struct Case {
    const char* stored;
    int marked;  // 0: none
  };
  // Case and accents are ignored, so "GENEVE sans" finds "Genève Sans", and a foundry tag at the
  // end is dropped. The whole name must match: "Gen" is only a beginning, and "Geneva [" has no
  // closed tag to drop, so neither marks anything.
  for (const Case& c : {Case{"geneva", n - 1}, Case{"GENEVE sans", n}, Case{"Gen", 0},
                        Case{"Geneva [URW ]", n - 1}, Case{"Geneva [", 0}}) {
    // CheckFontMenu leaves old marks alone, so the previous case's mark must be cleared here or it
    // would be counted again.
    for (int i = 1; i <= n; ++i) platform::check_menu_item(ConsoleFontMenu, i, false);
    set_str_resource(FONTNAME, c.stored);
    CheckFontMenu();
    EXPECT_EQ(checked_items(ConsoleFontMenu),
              c.marked ? std::vector<int>{c.marked} : std::vector<int>{})
        << c.stored;
  }
  // It only adds its mark.
  platform::check_menu_item(ConsoleFontMenu, 1, true);
  // Item 1 keeps its mark beside the new one. Whoever changes the font has to clear the old mark,
  // as choosing from the menu does.
  set_str_resource(FONTNAME, "geneva");
  CheckFontMenu();
  EXPECT_EQ(checked_items(ConsoleFontMenu), (std::vector<int>{1, n - 1}));
}

// The font database names families of one name from several foundries "Family [Foundry]".
TEST(FontMenu, ShowsEachFamilyOnceByItsPlainName) {
  using Names = std::vector<std::string>;
  // Ten names become six. A tag is dropped only when it closes the name and has a name before it,
  // so "[Odd]", "Brackets [in] Name" and "Open]" stay whole. Names that then differ only in case
  // count as one, and the first spelling stays: "nimbus sans [UKWN]" joins "Nimbus Sans".
  EXPECT_EQ(platform::plain_font_families({"C059 [UKWN]", "C059 [urw]", "DejaVu Sans",
                                           "Nimbus Sans [urw]", "Nimbus Sans [URW ]",
                                           "nimbus sans [UKWN]", "dejavu sans", "[Odd]",
                                           "Brackets [in] Name", "Open]"}),
            (Names{"C059", "DejaVu Sans", "Nimbus Sans", "[Odd]", "Brackets [in] Name", "Open]"}));

  // On this system's fonts (Ghostscript's URW fonts come from two foundries).
  Names shown = platform::installed_font_names();
  std::set<std::string> once;
  for (const std::string& name : shown) {
    // Taking the plain name of a shown name must change nothing; if it did, a tag would have been
    // left on.
    EXPECT_EQ(platform::plain_font_family(name), name) << "shown with its foundry";
    // insert() reports false for a name already in the set. The names are case-folded first, so
    // two spellings of one family count as a repeat.
    EXPECT_TRUE(once.insert(QString::fromStdString(name).toCaseFolded().toStdString()).second)
        << name << " shown twice";
    EXPECT_GT(platform::font_number(name), 0) << name;
  }
  // The other direction: each family Qt knows must be in the list exactly once under its plain
  // name, and its tagged name must still lead to a font.
  for (const QString& tagged : QFontDatabase::families()) {
    std::string plain = platform::plain_font_family(tagged.toStdString());
    EXPECT_EQ(std::count(shown.begin(), shown.end(), plain), 1) << tagged.toStdString();
    EXPECT_GT(platform::font_number(tagged.toStdString()), 0) << tagged.toStdString();
  }
}

TEST_F(MenuCommands, ChoosingAFontOrSizeStoresItAndMovesTheMark) {
  // Qt takes a single "&" in an item's text as the mark of an access key. The preference must
  // nevertheless receive the name with its ampersand exactly as given.
  platform::append_menu_item(ConsoleFontMenu, "Fancy & Co");
  int n = platform::count_menu_items(ConsoleFontMenu);
  // A mark on another item, which the choice has to take away, since CheckFontMenu alone only adds
  // one.
  platform::check_menu_item(ConsoleFontMenu, 1, true);
  choose(ConsoleFontMenu, n);
  EXPECT_EQ(pref(FONTNAME), "Fancy & Co");
  EXPECT_EQ(checked_items(ConsoleFontMenu), std::vector<int>{n});

  const char* stored[] = {"9", "10", "12", "14"};
  // The order moves the mark both up and down and never picks the same item twice running. What is
  // stored is the bare number: item 3, "12 points", stores "12".
  for (int item : {3, 1, 4, 2}) {
    choose(ConsoleFontSizeMenu, item);
    EXPECT_EQ(pref(FONTSIZE), stored[item - 1]);
    EXPECT_EQ(checked_items(ConsoleFontSizeMenu), std::vector<int>{item});
  }
}

TEST_F(MenuCommands, TheDebugSwitchToggledTwiceEndsAsItBeganWithTheKeyWritten) {
  for (bool start : {false, true}) {
    // With the key emptied first, the value read after the first toggle can only have come from
    // that toggle.
    set_str_resource(DEBUG1, "");
    // Set before SetUpMenus, because the item's first mark is taken from it.
    doDebug = start;
    SetUpMenus();
    InstallMenuEventHandler();
    EXPECT_EQ(platform::menu_item_checked(optionsMenu, 1), start);
    choose(optionsMenu, 1);
    EXPECT_EQ(doDebug, !start);
    EXPECT_EQ(platform::menu_item_checked(optionsMenu, 1), !start);
    // The key holds the new state, not the old one: starting from false, the first choice writes
    // "1" and the second "0".
    EXPECT_EQ(pref(DEBUG1), start ? "0" : "1");
    choose(optionsMenu, 1);
    EXPECT_EQ(doDebug, start);
    EXPECT_EQ(platform::menu_item_checked(optionsMenu, 1), start);
    EXPECT_EQ(pref(DEBUG1), start ? "1" : "0");
  }
}

TEST_F(MenuCommands, WhileAJobRunsFileConvertAndOptionsAreDisabledAndTheRestIsNot) {
  SaveRecentFile("/docs/a.ps");  // an empty recent-files submenu is never enabled
  inRun = true;
  for (QMenu* m : {fileMenu, convertMenu, optionsMenu})
    for (bool on : enabled_when_shown(m)) EXPECT_FALSE(on) << m->title().toStdString();
  EXPECT_FALSE(platform::menu_item_enabled(fileMenu, 2));  // the recent files with it
  // The result is dropped on purpose: opening the menu is what runs the rules, and the items are
  // then read by number.
  enabled_when_shown(editMenu);
  for (int item : {6, 8, 9}) EXPECT_FALSE(platform::menu_item_enabled(editMenu, item)) << item;
  for (bool on : enabled_when_shown(appleMenu)) EXPECT_TRUE(on);

  // Changing inRun does not touch the items by itself; they follow when their menu is next opened.
  inRun = false;
  for (QMenu* m : {fileMenu, convertMenu, optionsMenu})
    for (bool on : enabled_when_shown(m)) EXPECT_TRUE(on) << m->title().toStdString();
  enabled_when_shown(editMenu);
  for (int item : {6, 8, 9}) EXPECT_TRUE(platform::menu_item_enabled(editMenu, item)) << item;
}

TEST_F(MenuCommands, DuringARealJobTheMenusOfNewWorkAreDisabled) {
  use_recording_script("20");
  std::string ps = make_file("long.ps", kTinyPs);
  inBackground = false;
  std::vector<bool> file, convert, options, edit, apple;
  // choose() does not return until the job is over, so the menus have to be looked at from inside
  // it. The timer can fire because the wait for the job keeps processing events.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // Only the first tick within the job takes the readings; ticks before it starts, or after the
    // lists are filled, do nothing.
    if (!inRun || !file.empty()) return;
    file = enabled_when_shown(fileMenu);
    convert = enabled_when_shown(convertMenu);
    options = enabled_when_shown(optionsMenu);
    edit = enabled_when_shown(editMenu);
    apple = enabled_when_shown(appleMenu);
    // Ends the job early, which lets choose() return.
    WaitSheetCancel();
  });
  poll.start(20);
  FileAnswers answers;
  answers.choose(ps);
  choose(convertMenu, 11);
  poll.stop();
  // Without readings the loops below would run over empty lists and pass without having checked
  // anything.
  ASSERT_FALSE(file.empty());
  for (const auto* items : {&file, &convert, &options})
    for (bool on : *items) EXPECT_FALSE(on);
  EXPECT_EQ(edit, (std::vector<bool>{false, false, false, false, false, false, false, false}));
  EXPECT_EQ(apple, (std::vector<bool>{true, true, true}));
  EXPECT_NE(console.lines().find("\nUser cancelled processing.\n"), std::string::npos);
  // Afterwards the next menu shown is enabled again.
  for (bool on : enabled_when_shown(convertMenu)) EXPECT_TRUE(on);
}

TEST_F(MenuCommands, AShortcutFollowsTheEnablingRulesAsTheMenuDoes) {
  QMainWindow* window = console_window();
  window->show();
  QApplication::setActiveWindow(window);
  // Qt delivers a window's shortcuts only while that window is active, so a missing activation
  // would look just like a disabled item.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  FileAnswers answers;  // the preview's chooser, cancelled
  inRun = true;
  // No menu is opened here, so the rules have to run on the key press itself, before Qt decides
  // whether the shortcut's item is enabled.
  QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(answers.shown, 0);
  inRun = false;  // the item was disabled by the last rule; the next key press re-enables it
  QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(answers.shown, 1);
  EXPECT_EQ(console.lines(), "");
  window->hide();
}

// The start of a JPEG file: its start-of-image and JFIF marker segments.
constexpr char kJfifStart[] = "\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0\xFF\xD9";

// Convert items on chosen files. The script is a recording stand-in; jobs run at once.
// What a file holds decides where it can (an EPS named .ps is EPS); its name, between EPS
// and PostScript.
TEST_F(MenuCommands, ConvertItemsRouteEachFileByItsContentAndName) {
  use_recording_script();
  std::string eps = make_file("x.EPSF", kTinyEps), ps = make_file("a.ps", kTinyPs),
              eps2 = make_file("b.eps", kTinyEps), PS = make_file("a.PS", kTinyPs),
              txt = make_file("a.txt", "text"), pdf_in = make_file("c.pdf", "%PDF-1.4\n");
  // Names that contradict the contents, to show that the contents win. The JPEG bytes include
  // zeros, so the string is built with a length, and the minus 1 leaves out the literal's final
  // zero.
  std::string eps_named_ps = make_file("fig.ps", kTinyEps),
              pdf_named_ps = make_file("doc.ps", "%PDF-1.4\n"),
              jpeg_named_ps = make_file("photo.ps", std::string(kJfifStart, sizeof kJfifStart - 1)),
              ps_gz = make_file("m.ps", kTinyPs) + ".gz";
  // gzip replaces m.ps with m.ps.gz, the path already put together in ps_gz. The printed exit
  // status shows that it worked.
  ASSERT_EQ(test_support::command_output("gzip '" + folder.file("m.ps") + "'; echo $?"), "0\n");
  std::string tmp1 = std::string(tmpPath) + "/tmp1.eps", log = worksheet;
  std::string pid = std::to_string(appPID);
  // The script's call: its subcommand, our PID, then the given arguments, a line each.
  auto call = [&](const char* subcommand, std::vector<std::string> args) {
    std::string text = std::string(subcommand) + "\n" + pid + "\n";
    for (const std::string& a : args) text += a + "\n";
    return text;
  };
  struct Case {
    int item;
    std::string file;
    std::string output;   // the save chooser's answer, or "" when the item asks for none
    std::string console;  // how the console begins, "" for nothing at all, "*" unchecked
    std::string run;      // part of the recorded call, or "" for none
  };
  std::string out = folder.file("out");
  // In these cases an EPS mostly reaches the script as tmp1.eps, whereas PostScript and PDF go
  // under their own path. Item 15 picks its route by content: PostScript to a temporary PDF, EPS
  // through a PNM, PDF straight to PICT. In the EPS call, 40 pixels at 144 to the inch are 20
  // points on each side.
  std::vector<Case> cases = {
      {11, eps, "", "Converting " + eps + " to " + folder.file("x.pdf") + ".\n",
       call("ps2pdf", {log, folder.file("x.pdf"), tmp1})},
      {11, ps, "", "Converting " + ps + " to " + folder.file("a.pdf") + ".\n",
       call("ps2pdf", {log, folder.file("a.pdf"), ps})},
      {2, ps, "", "", ""},
      {2, eps2, "", "Converting " + eps2 + " to " + folder.file("b.pdf") + ".\n",
       call("ps2pdf", {log, folder.file("b.pdf"), tmp1})},
      {3, ps, "", ps + " is not an eps file.\n", ""},
      {4, txt, "",
       "\n" + txt + " is ASCII text, not PostScript, EPS or PDF. Nothing was converted.\n", ""},
      {3, eps2, "", "*", call("eps2png", {log, folder.file("b.png"), tmp1})},
      {4, eps2, "", "*", call("eps2tiff", {log, folder.file("b.tiff"), tmp1})},
      {1, eps2, out, "*", call("eps2eps", {log, out, eps2})},
      {6, pdf_in, out, "*", call("pdf2pdf", {log, out, pdf_in})},
      {7, pdf_in, out, "*", call("pdf2ps", {log, out, pdf_in})},
      {9, ps, out, "*", call("ps2ascii", {out, ps})},
      {10, ps, "", "*", call("ps2eps", {std::string(tmpPath) + "/tmp.bbox", ps})},
      {15, txt, "",
       "\n" + txt + " is ASCII text, not PostScript, EPS or PDF. Nothing was converted.\n", ""},
      {15, PS, "", "Converting " + PS + " to " + std::string(tmpPath) + "/xxx.pdf.\n",
       call("ps2pdf", {log, std::string(tmpPath) + "/xxx.pdf", PS})},
      {15, eps2, "", "Converting " + eps2 + " to " + folder.file("b.pict") + ".\n",
       call("eps2pnm", {log, std::string(tmpPath) + "/tmp1.pnm", tmp1,
                        " -r144 -g40x40 -dFirstPage=1 -dLastPage=1"})},
      {15, pdf_in, "", "Converting " + pdf_in + " to " + folder.file("c.pict") + ".\n",
       call("pdf2pict", {log, folder.file("c.pict"), pdf_in, "-r 144"})},
      {3, eps_named_ps, "", "*", call("eps2png", {log, folder.file("fig.png"), tmp1})},
      {11, eps_named_ps, "", "Converting " + eps_named_ps + " to " + folder.file("fig.pdf") + ".\n",
       call("ps2pdf", {log, folder.file("fig.pdf"), tmp1})},
      {15, pdf_named_ps, "",
       "Converting " + pdf_named_ps + " to " + folder.file("doc.pict") + ".\n",
       call("pdf2pict", {log, folder.file("doc.pict"), pdf_named_ps, "-r 144"})},
      {11, jpeg_named_ps, "",
       "\n" + jpeg_named_ps +
           " is a JPEG image, not PostScript, EPS or PDF. Nothing was converted.\n",
       ""},
      // A compressed file is converted as what it holds and named after it.
      {11, ps_gz, "", "Converting " + ps_gz + " to " + folder.file("m.pdf") + ".\n",
       call("ps2pdf", {log, folder.file("m.pdf")})},
  };
  for (const Case& c : cases) {
    console.reset();
    // The log is removed so that calls() shows this case alone, and the output because several
    // cases choose the same path.
    std::filesystem::remove(folder.file("calls.log"));
    std::filesystem::remove(out);
    FileAnswers answers;
    answers.choose(c.file, true);
    // Answers are used in order, the input first. Queued only for items that ask for an output, so
    // the count below is one or two choosers.
    if (!c.output.empty()) answers.choose(c.output);
    choose(convertMenu, c.item);
    std::string where = "item " + std::to_string(c.item) + " on " + c.file;
    EXPECT_EQ(answers.shown, c.output.empty() ? 1 : 2) << where;
    EXPECT_EQ(in_file, c.file);
    if (!c.output.empty()) {
      EXPECT_EQ(out_file, c.output) << where;
    }
    std::string shown = console.lines();
    // Compares only the beginning, since the job's own lines may follow.
    if (c.console != "*") {
      EXPECT_EQ(shown.substr(0, c.console.size()), c.console) << where;
    }
    // An empty beginning fits any text, so "nothing at all" needs a check of its own.
    if (c.console.empty()) {
      EXPECT_EQ(shown, "") << where;
    }
    // find() succeeds at once for an empty string, so a case that must not run the script is
    // settled by the next check instead.
    EXPECT_NE(calls().find(c.run), std::string::npos) << where << "\n" << calls();
    if (c.run.empty()) {
      EXPECT_EQ(calls(), "") << where;
    }
  }
}

// Enter in the save chooser writes the input's name with the output's extension beside the
// input, never a file named "Untitled"; an output of the input's own kind cannot be the input.
TEST_F(MenuCommands, TheSaveChooserProposesTheInputsNameWithTheOutputsExtension) {
  use_recording_script();
  // The folder's name has a dot on purpose. For "scan", which has no extension, cutting the path
  // at its last dot would hit the folder and give "my.ps" instead of "scan.ps".
  std::filesystem::create_directories(folder.file("my.docs"));
  std::string docs = folder.file("my.docs");
  make_file("my.docs/figure-1.eps", kTinyEps);  // taken: the next free name is proposed
  struct Case {
    int item;
    std::string input;  // in my.docs
    std::string proposed;
  };
  // Going from PDF to PostScript, or from PostScript to text, only changes the extension. Where
  // the kind stays the same, a number is added: "figure-1.eps" is taken, so "figure.eps" gives
  // "figure-2.eps", while "book.pdf" gives "book-1.pdf".
  for (const Case& c : {Case{7, "report.pdf", "report.ps"}, Case{9, "manual.ps", "manual.txt"},
                        Case{7, "scan", "scan.ps"}, Case{1, "figure.eps", "figure-2.eps"},
                        Case{6, "book.pdf", "book-1.pdf"}}) {
    // The contents suit the item, as the commands go by them: EPS for item 1, PostScript for item
    // 9 and PDF for the others, "scan" included.
    std::string input = make_file("my.docs/" + c.input, c.item == 1   ? kTinyEps
                                                        : c.item == 9 ? kTinyPs
                                                                      : "%PDF-1.4\n");
    QString proposed, opened_in;
    FileAnswers answers;
    // The second answer types no name, so Return accepts whatever the chooser proposed.
    answers.choose(input, true).then([&](QFileDialog* d) {
      proposed = name_field(d)->text();
      opened_in = d->directory().absolutePath();
      QTest::keyClick(name_field(d), Qt::Key_Return);
    });
    choose(convertMenu, c.item);
    std::string where = "item " + std::to_string(c.item) + " on " + c.input;
    EXPECT_EQ(answers.shown, 2) << where;
    EXPECT_EQ(proposed.toStdString(), c.proposed) << where;
    EXPECT_EQ(opened_in.toStdString(), docs) << where;
    EXPECT_EQ(out_file, docs + "/" + c.proposed) << where;
    // The line end in the searched text keeps a longer file name from passing as the proposed one.
    EXPECT_NE(calls().find(docs + "/" + c.proposed + "\n"), std::string::npos) << where << "\n"
                                                                               << calls();
    EXPECT_FALSE(std::filesystem::exists(docs + "/Untitled")) << where;
  }
}

TEST_F(MenuCommands, ACancelledChooserEndsTheCommandSilently) {
  use_recording_script();
  // Items 1, 6, 7 and 9 would ask for an output next; the count of one chooser shows that
  // cancelling the input stops them before that.
  for (int item : {1, 2, 3, 4, 6, 7, 9, 10, 11, 15}) {
    FileAnswers answers;
    answers.cancel();
    // A path left from an earlier command, to show that cancelling clears it and does not merely
    // leave it as it was.
    std::strcpy(in_file, "/old/path.ps");
    choose(convertMenu, item);
    EXPECT_EQ(answers.shown, 1) << item;
    EXPECT_STREQ(in_file, "") << item;
  }
  EXPECT_EQ(console.lines(), "");
  EXPECT_EQ(calls(), "");
}

TEST_F(MenuCommands, TheInputChooserOffersTheItemsExtension) {
  struct Case {
    int item;
    QStringList popup;
  };
  for (const Case& c :
       {Case{2, {"All files with .eps extension", "All files"}},
        Case{11, {"All files with .ps extension", "All files"}}, Case{15, {"All files"}}}) {
    FileAnswers answers;
    QStringList seen;
    QString title;
    // The title and popup are copied while the dialog is open, and rejecting it then ends the
    // command with nothing converted.
    answers.then([&](QFileDialog* d) {
      seen = popup_items(d);
      title = d->windowTitle();
      d->reject();
    });
    choose(convertMenu, c.item);
    EXPECT_EQ(seen, c.popup) << c.item;
    EXPECT_EQ(title, "Select an input file");
  }
}

// Any file may be previewed: the chooser has no extension item.
TEST_F(MenuCommands, PreviewAsksForAnyFileAndPreviewsIt) {
  std::string doc = make_file("notes.txt", "%!PS\n");
  QStringList popup;
  FileAnswers answers;
  // One answer for each of the two previews below: first the file, then a cancel.
  answers
      .then([&](QFileDialog* d) {
        popup = popup_items(d);
        type_and_confirm(d, doc);
      })
      .cancel();
  console.reset();
  choose(fileMenu, 1);
  EXPECT_EQ(popup, QStringList{"All files"});
  EXPECT_EQ(console.lines(),
            "Current directory is " + folder.path() + ".\nProcessing: gv \"" + doc + "\"\n");
  console.reset();
  choose(fileMenu, 1);
  EXPECT_EQ(console.lines(), "") << "a cancelled chooser previews nothing";
  EXPECT_EQ(answers.shown, 2);
}

// A typed command runs through the script as its words, exec1 when it redirects its output;
// the viewer's options show without lines of their own.
TEST_F(MenuCommands, TypedCommandsAndTheViewersOptionsRunThroughTheScript) {
  use_recording_script();
  KeptEnvironment kept_home{"HOME"};
  std::string home = folder.file("home");
  std::filesystem::create_directory(home);
  // The typed command runs in the home folder, so a home inside the test's folder is where
  // version.txt lands.
  setenv("HOME", home.c_str(), 1);
  std::string pid = std::to_string(appPID), log = worksheet;
  DialogAnswers dialogs;
  dialogs.then([&](QWidget* w) {
    type(w, 4, "gs -v > version.txt");
    QTest::keyClick(field(w, 4), Qt::Key_Return);
  });
  choose(convertMenu, 17);
  // The words go one to a line. The redirection is not among them: it shows in the subcommand,
  // exec1, and in the file written.
  EXPECT_EQ(calls(), "exec1\n" + pid + "\n" + log + "\ngs\n-v\n---\n");
  // rfind() with position 0 can match only at the start, so this asks whether the console begins
  // with these lines.
  EXPECT_EQ(console.lines().rfind(
                "Processing: gs -v > version.txt\nCurrent directory -- " + home + "\n", 0),
            0u)
      << console.lines();
  EXPECT_NE(console.lines().find("\nProcessing complete.\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(home + "/version.txt"))
      << "the command ran in the dialog's folder";

  std::filesystem::remove(folder.file("calls.log"));
  console.reset();
  choose(optionsMenu, 2);
  // Nothing is redirected here, so the subcommand is plain exec.
  EXPECT_EQ(calls(), "exec\n" + pid + "\n" + log + "\ngv\n-help\n---\n");
  EXPECT_EQ(console.lines().find("Processing"), std::string::npos) << console.lines();
}

TEST_F(MenuCommands, ItemsWithoutACommandDoNothing) {
  // No answers are queued; the two objects are here to count whatever opens.
  FileAnswers files;
  DialogAnswers dialogs;
  // do_menus is called directly because a separator cannot be chosen and menu 999 does not exist.
  // The pair 128, 2 is Preferences, which does nothing by position because it goes by its command
  // ID.
  for (auto [menu, item] : {std::pair{133, 3},
                            {135, 5},
                            {135, 8},
                            {135, 16},
                            {131, 1},
                            {131, 7},
                            {128, 2},
                            {128, 3},
                            {999, 1}})
    do_menus(static_cast<int16_t>(menu), static_cast<uint16_t>(item));
  EXPECT_EQ(console.lines(), "");
  EXPECT_EQ(files.shown + dialogs.shown, 0);
}

TEST_F(MenuCommands, ClearConsoleEmptiesIt) {
  // The length counts the eight letters and space plus the carriage return, which is how the
  // console ends a line.
  console.append("old text\r", 9);
  choose(editMenu, 6);
  EXPECT_EQ(console.text(), "");
}

TEST_F(MenuCommands, QuitGoesToTheStandardQuitAndPreferencesOpensTheDialogFirst) {
  DialogAnswers dialogs;
  long refcon = 0;
  dialogs.then([&](QWidget* w) {
    refcon = platform::window_refcon(w);
    // Closes the dialog from within; choose() below would not return while it is open.
    dialog_control_hit(w, 2);
  });
  choose(appleMenu, 2);
  EXPECT_EQ(refcon, kPrefsRefcon);
  EXPECT_EQ(dialogs.shown, 1);  // and do_menus(128, 2) opened nothing more
  EXPECT_EQ(quits, 0);

  choose(appleMenu, 4);
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(dialogs.shown, 1);
  EXPECT_EQ(console.lines(), "");
}

TEST_F(MenuCommands, TheAboutBoxOpensFromItemOneAndClosesOnOK) {
  DialogAnswers dialogs;
  // Kept to show that opening and closing the box leaves the preferences file as it was.
  std::string before = read_file(folder.file("Folioscope5Prefs"));
  bool was_open = false;
  // Set to a known value, so that the check afterwards shows that OK does not count as a cancel.
  cancelDialog = false;
  dialogs.then([&](QWidget* w) {
    EXPECT_EQ(platform::window_refcon(w), kAboutRefcon);
    // Noted while the box is open, as its modal loop is over once choose() returns.
    was_open = platform::in_modal_loop(w);
    QTest::mouseClick(qobject_cast<QAbstractButton*>(platform::control_by_id(w, 1)),
                      Qt::LeftButton);
  });
  choose(appleMenu, 1);
  EXPECT_TRUE(was_open);
  EXPECT_FALSE(cancelDialog);
  EXPECT_EQ(read_file(folder.file("Folioscope5Prefs")), before);
}

// The handler returns the same value for each kind of event, also for those it acts on, so the
// menu layer still does its own handling afterwards.
TEST_F(MenuCommands, TheApplicationEventsTrackTheFrontAndAlwaysPassOn) {
  EXPECT_EQ(myAppHandler(AppEvent{AppEventKind::deactivated}), -9874);
  EXPECT_TRUE(inBackground);
  EXPECT_EQ(myAppHandler(AppEvent{AppEventKind::activated}), -9874);
  EXPECT_FALSE(inBackground);
  inRun = true;
  EXPECT_EQ(myAppHandler(AppEvent{AppEventKind::menu_enable_items}), -9874);
  // Read without opening the menu, since opening it would run the rules too and hide whether the
  // event did.
  EXPECT_FALSE(platform::menu_item_enabled(convertMenu, 11));
  EXPECT_EQ(myAppHandler(AppEvent{AppEventKind::process_command, "quit", 128, 4}), -9874);
  EXPECT_EQ(quits, 0);  // the standard handling is the menu layer's, after the handler
}

}  // namespace
