#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "convert/file_info.h"
#include "jobs/worksheet.h"
#include "platform/apple_double.h"
#include "platform/desktop.h"
#include "platform/interface_file.h"
#include "platform/menus.h"
#include "platform/resource_file.h"
#include "platform/text_view.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"
#include "test_support.h"
#include "ui/console_window.h"
#include "ui/menu_commands.h"
#include "ui_test_support.h"

namespace {
using platform::Screen;
using platform::ScreenRect;
using test_support::RecordingSink;

// Every character is converted by itself: a line feed becomes a carriage return and a carriage
// return stays, so the pair CR LF comes out as two carriage returns, not one.
TEST(ConsoleOutput, TurnsLineFeedsIntoCarriageReturnsAndCutsLongMessages) {
  RecordingSink console;
  text_printf("\nProcessing complete.\n");
  EXPECT_EQ(console.text(), "\rProcessing complete.\r");

  console.reset();
  std::string long_message(3000, 'm');
  // Of 3000 characters 2047 reach the sink, and the result counts those, where printf would have
  // returned the full 3000.
  EXPECT_EQ(text_printf("%s", long_message.c_str()), 2047);
  EXPECT_EQ(console.text(), std::string(2047, 'm'));

  console.reset();
  text_printf("cr\rstays, crlf\r\nbecomes two");
  EXPECT_EQ(console.text(), "cr\rstays, crlf\r\rbecomes two");
}

// The result is the length passed in, 5, although only the two characters before the NUL arrive.
// The NUL ends that one call: the next piece is written as usual.
TEST(ConsoleOutput, StreamedOutputStopsAtANul) {
  RecordingSink console;
  EXPECT_EQ(WriteCharsToConsole("ab\0cd", 5), 5);
  EXPECT_EQ(console.text(), "ab");
  WriteCharsToConsole("x\ny", 3);
  EXPECT_EQ(console.text(), "abx\ry");
}

TEST(ConsolePlacement, UsesTheSavedRectangleOnlyWhenItsTitleStripIsOnAScreen) {
  // Rectangles are top, left, bottom, right, in the same order as the saved text. The first screen
  // is 800 high and 1280 wide and has the menu bar; the second begins at its right edge, so a left
  // of 1400 lies on the second. The cases with a top of 20 and 21 pin down the exact limit under
  // the menu bar.
  const std::vector<Screen> screens = {{{0, 0, 800, 1280}, true}, {{0, 1280, 1024, 2560}, false}};
  const ScreenRect fallback{45, 10, 300, 600};
  const struct {
    const char* saved;
    ScreenRect expected;
  } cases[] = {
      {"100 50 400 650", {100, 50, 400, 650}},
      {"200 1400 500 1900", {200, 1400, 500, 1900}},  // on the second screen
      {"100 50 400", fallback},                       // three numbers
      {"-3000 50 -2800 650", fallback},               // far above every screen
      {"20 50 400 650", fallback},                    // title strip under the menu bar
      {"21 50 400 650", {21, 50, 400, 650}},          // strip reaches below the menu bar
      {"10 1300 300 1600", {10, 1300, 300, 1600}},    // second screen has no menu bar
      {"garbage", fallback},
      {nullptr, fallback},
  };
  for (const auto& c : cases) {
    ScreenRect r = console_placement(c.saved, screens);
    EXPECT_EQ(std::tie(r.top, r.left, r.bottom, r.right),
              std::tie(c.expected.top, c.expected.left, c.expected.bottom, c.expected.right))
        << (c.saved ? c.saved : "(absent)");
  }
}

// Two fallbacks are kept apart: no stored name gives the system font, while a stored name that is
// not installed gives Monaco, whether or not Monaco itself is there.
TEST(ConsoleFont, FallsBackToMonacoForFontsThatAreNotInstalled) {
  std::string system = platform::system_font_name();
  EXPECT_EQ(console_font_choice(nullptr), system);
  EXPECT_STREQ(console_font_choice("No Such Font Anywhere"), "Monaco");
  EXPECT_EQ(console_font_choice(system.c_str()), system);
  std::vector<std::string> installed = platform::installed_font_names();
  ASSERT_FALSE(installed.empty());
  EXPECT_EQ(console_font_choice(installed.front().c_str()), installed.front());
  // A family the database knows from several foundries, by its plain name (as the font menu
  // stores it now) and with the foundry tag (as it was stored before).
  for (const QString& family : QFontDatabase::families()) {
    std::string tagged = family.toStdString();
    std::string plain = platform::plain_font_family(tagged);
    // Only families whose name carries a foundry tag have two forms to compare; on a machine
    // without such fonts this loop checks nothing.
    if (plain == tagged) continue;
    EXPECT_EQ(console_font_choice(plain.c_str()), plain);
    EXPECT_EQ(console_font_choice(tagged.c_str()), tagged);
  }
}

// The console window itself, with a store of its own.
class ConsoleWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    test_support::use_private_state(folder);
    text_copy(contentsPath, FOLIOSCOPE_BUNDLE_CONTENTS);
    check_config();
    make_config();
    ASSERT_TRUE(havePrefs);
  }
  void TearDown() override {
    delete theConsole;
    theConsole = nullptr;
    set_console_sink(nullptr);
  }
  QWidget* open_console() {
    QWidget* w = SetUpTextWindow("Folioscope");
    EXPECT_NE(w, nullptr);
    return w;
  }
  ui_test::KeptEnvironment environment{"TMPDIR", "PATH"};
  test_support::TempFolder folder;
};

TEST_F(ConsoleWindowTest, ShowsMessagesAndClears) {
  QWidget* w = open_console();
  EXPECT_EQ(w->windowTitle(), "Folioscope");
  EXPECT_EQ(w->minimumSize(), QSize(100, 100));
  text_printf("first\n");
  // The first message has not been flushed yet, so this also checks that clearing drops text still
  // on its way to the window.
  ClearTextWindow();
  text_printf("second\n");
  FlushOutput();
  EXPECT_STREQ(console_text(), "second\r");
}

TEST_F(ConsoleWindowTest, TypingChangesNothingWhenNoJobRuns) {
  QWidget* w = open_console();
  text_printf("log\n");
  FlushOutput();
  QTest::keyClicks(w, "typed");
  // QTest hands keys to the widget it is given and does not look for the focus, so the window and
  // its focused child are tried one after the other.
  QTest::keyClicks(w->focusWidget() ? w->focusWidget() : w, "more");
  EXPECT_STREQ(console_text(), "log\r");
}

// Without a job the console is a text to read: the keys of a reading view scroll it, and its
// text can be selected and copied with the Edit menu, as a person without a mouse does it.
TEST_F(ConsoleWindowTest, KeysScrollItAndTheEditMenuCopiesItWhenNoJobRuns) {
  platform::set_interface_folder(std::string(FOLIOSCOPE_BUNDLE_CONTENTS) + "/Resources/Folioscope");
  QWidget* w = open_console();
  SetUpMenus();
  InstallMenuEventHandler();
  QApplication::setActiveWindow(w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  Text_Activate(w, true);
  auto* view = qobject_cast<QPlainTextEdit*>(w->focusWidget());
  ASSERT_NE(view, nullptr) << "the console's text has the focus";
  // Where the view is: the first character shown, and whether the last one is.
  auto top = [&] { return view->cursorForPosition(QPoint(1, 1)).position(); };
  auto at_end = [&] {
    QPoint corner(view->viewport()->width() - 1, view->viewport()->height() - 1);
    return view->cursorForPosition(corner).position() == view->document()->characterCount() - 1;
  };
  for (int i = 1; i <= 300; ++i) text_printf("line %d of the log\n", i);
  FlushOutput();
  ASSERT_TRUE(QTest::qWaitFor(at_end)) << "a job's log ends in sight";

  // Through the window system, as a real key reaches the window's focus.
  auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::sendKeyEvent(QTest::Click, w->windowHandle(), key, QString(), modifiers);
    QTest::qWait(20);
  };
  const int last_page = top();
  press(Qt::Key_PageUp);
  EXPECT_LT(top(), last_page) << "PageUp";
  EXPECT_FALSE(at_end()) << "PageUp";
  press(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(top(), 0) << "Ctrl+Home";
  EXPECT_EQ(view->verticalScrollBar()->value(), 0) << "Ctrl+Home";
  press(Qt::Key_PageDown);
  const int second_page = top();
  EXPECT_GT(second_page, 0) << "PageDown";
  for (int i = 0; i < 40; ++i) press(Qt::Key_Down);
  EXPECT_GT(top(), second_page) << "Down";
  text_printf("more while the reader is back\n");
  FlushOutput();
  QTest::qWait(50);
  EXPECT_FALSE(at_end()) << "a reader who went back keeps the place";
  press(Qt::Key_End, Qt::ControlModifier);
  EXPECT_TRUE(at_end()) << "Ctrl+End";
  text_printf("one more line\n");
  FlushOutput();
  EXPECT_TRUE(QTest::qWaitFor(at_end)) << "at the end again, new text scrolls into view";

  // Edit › Select All by its mnemonics, then Edit › Copy through the menu bar's own keys
  // (Alt alone, then the arrows), each item enabled as the menu opens.
  const QString kept = QApplication::clipboard()->text();
  QApplication::clipboard()->clear();
  auto choose = [&](const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>& keys, int item,
                    Qt::Key mnemonic) {
    for (const auto& [key, modifiers] : keys) press(key, modifiers);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == editMenu; }));
    EXPECT_TRUE(platform::menu_item_enabled(editMenu, item)) << "Edit item " << item;
    QTest::keyClick(editMenu, mnemonic);
    QTest::qWait(20);
  };
  choose({{Qt::Key_E, Qt::AltModifier}}, 5, Qt::Key_A);
  choose({{Qt::Key_Alt, Qt::NoModifier},
          {Qt::Key_Right, Qt::NoModifier},
          {Qt::Key_Right, Qt::NoModifier},
          {Qt::Key_Down, Qt::NoModifier}},
         3, Qt::Key_C);
  const std::string shown = console_text();
  std::string lines = shown;
  std::replace(lines.begin(), lines.end(), '\r', '\n');
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), lines);
  text_printf("after the copy\n");
  EXPECT_EQ(console_text(), shown + "after the copy\r") << "the selection changes no output";
  QApplication::clipboard()->setText(kept);
}

TEST_F(ConsoleWindowTest, SizeAndPositionComeFromTheStore) {
  set_str_resource(FONTSIZE, "9");
  // Stored as top, left, bottom, right, while QRect takes x, y, width, height: x is 60, y is 120,
  // the width 660 - 60 = 600 and the height 420 - 120 = 300.
  set_str_resource(GSWINDOW, "120 60 420 660");
  QWidget* w = open_console();
  EXPECT_EQ(consoleFontSize, 9);
  EXPECT_EQ(w->geometry(), QRect(60, 120, 600, 300));
  // A size that is no number gives 12, and SetFontAndSize picks up the changed store in the open
  // window.
  set_str_resource(FONTSIZE, "abc");
  SetFontAndSize();
  EXPECT_EQ(consoleFontSize, 12);
}

TEST_F(ConsoleWindowTest, QuitAndRestartReopensWhereItWas) {
  QWidget* w = open_console();
  w->setGeometry(70, 90, 500, 250);
  // Writes the window's place to the store, so it has to run while the window exists: bottom is 90
  // + 250 = 340 and right is 70 + 500 = 570. The window is then deleted, which leaves the store as
  // the source of the second one's geometry.
  TextCleanUp();
  EXPECT_STREQ(get_str_resource(GSWINDOW), "90 70 340 570");
  delete theConsole;
  theConsole = nullptr;
  QWidget* again = open_console();
  EXPECT_EQ(again->geometry(), QRect(70, 90, 500, 250));
}

// The console's text with its line ends as a saved file has them.
std::string with_line_feeds(std::string text) {
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}

// A saved console reads as lines, as a person reads it with wc and grep; it takes the place
// of the chosen file whole, with that file's mode, and never writes through a link.
TEST_F(ConsoleWindowTest, SavedTextHasLineFeedsAndTakesThePlaceOfTheFile) {
  open_console();
  text_printf("line one\nline two\n");
  text_printf("progress 50 %%\rprogress 100 %%\n");  // a tool's own carriage return
  std::string saved = folder.file("console.log");
  test_support::write_file(saved, "an older and much longer text that must go away");
  ASSERT_EQ(chmod(saved.c_str(), 0640), 0);
  ASSERT_TRUE(write_console_text(saved.c_str()));
  EXPECT_EQ(test_support::read_file(saved), "line one\nline two\nprogress 50 %\nprogress 100 %\n");
  EXPECT_EQ(test_support::command_output("wc -l < '" + saved + "'"), "4\n");
  EXPECT_EQ(test_support::command_output("grep -c '^progress' '" + saved + "'"), "2\n");
  struct stat st;
  ASSERT_EQ(stat(saved.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the mode of the file it replaced";

  // A link planted where the file was to be: replaced, and what it points to left alone.
  std::string elsewhere = folder.file("elsewhere.txt"), planted = folder.file("planted.log");
  test_support::write_file(elsewhere, "not the console's");
  ASSERT_EQ(symlink(elsewhere.c_str(), planted.c_str()), 0);
  ASSERT_TRUE(write_console_text(planted.c_str()));
  ASSERT_EQ(lstat(planted.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(test_support::read_file(planted), test_support::read_file(saved));
  EXPECT_EQ(test_support::read_file(elsewhere), "not the console's");

  // A disk that fills up (a limit on file sizes stands for it): the old file stays whole.
  {
    struct rlimit limit, small;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    small = limit;
    small.rlim_cur = 8;
    void (*no_signal)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = write_console_text(elsewhere.c_str());
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, no_signal);
    EXPECT_FALSE(written);
    EXPECT_EQ(test_support::read_file(elsewhere), "not the console's");
    EXPECT_NE(std::string(console_text())
                  .find("could not be saved to " + elsewhere + ": " + std::strerror(EFBIG) + "."),
              std::string::npos);
  }

  std::string nowhere = folder.file("no/such/folder/console.log");
  EXPECT_FALSE(write_console_text(nowhere.c_str()));
  EXPECT_NE(std::string(console_text()).find("could not be saved to " + nowhere),
            std::string::npos);

  std::string fifo = folder.file("fifo.log");  // no reader: an open would wait for one
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(write_console_text(fifo.c_str()));
  EXPECT_NE(std::string(console_text())
                .find("could not be saved to " + fifo + ": it is a FIFO, not a regular file."),
            std::string::npos);
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    if (entry.path().filename().string().rfind(".console-", 0) == 0)
      left.push_back(entry.path().filename());
  EXPECT_TRUE(left.empty()) << "a temporary file was left: " << (left.empty() ? "" : left[0]);
}

TEST_F(ConsoleWindowTest, Utf8SplitBetweenAppendsShowsWholeAndBadBytesSpoilNoNeighbour) {
  open_console();
  // Bytes of an unfinished character wait for the next piece. If that piece does not complete it,
  // they turn into one U+FFFD (EF BF BD) and the piece itself is kept whole. One literal below is
  // split before its b, because b is a hex digit and would be read as part of the escape.
  const struct {
    std::vector<std::string> pieces;
    const char* shown;
  } cases[] = {
      {{"caf\xC3", "\xA9"}, "caf\xC3\xA9"},
      {{"\xE2", "\x82", "\xAC 5"}, "\xE2\x82\xAC 5"},
      {{"\xF0\x9F\x98", "\x80!"}, "\xF0\x9F\x98\x80!"},
      {{"a\xFF", "b"},
       "a\xEF\xBF\xBD"
       "b"},
      {{"\xC3", "x"}, "\xEF\xBF\xBDx"},  // the next piece breaks the character off
      {{"\xA9", "ok"}, "\xEF\xBF\xBDok"},
  };
  for (const auto& c : cases) {
    ClearTextWindow();
    for (const std::string& piece : c.pieces)
      WriteCharsToConsole(piece.data(), static_cast<int>(piece.size()));
    EXPECT_STREQ(console_text(), c.shown);
  }
  // The log's pieces of 1000 bytes, "é" across the first one's end.
  ClearTextWindow();
  // 996 x's and "caf" are 999 bytes, so C3 is the 1000th byte and A9 the first of the second
  // piece.
  test_support::write_file(worksheet, std::string(996, 'x') + "caf\xC3\xA9!\n");
  // The flag is global and may still be set from elsewhere, so the copy is given a known start.
  userCancel = false;
  CopyWorksheet();
  EXPECT_EQ(console_text(), "\r" + std::string(996, 'x') + "caf\xC3\xA9!\r");
}

// A view of small capacity stands for the console's own, which is megabytes.
TEST(ConsoleCapacity, OldestLinesGiveWayWithOneLineSayingHowMuch) {
  // The 700 lines come to 10 x 7 + 90 x 8 + 600 x 9 = 6190 characters, six times the capacity, so
  // the text is trimmed many times over.
  platform::TextView view(nullptr, 1000);
  std::string appended;
  for (int i = 0; i < 700; ++i) {
    std::string line = "line " + std::to_string(i) + "\r";
    view.append_text(line.data(), line.size());
    view.flush();  // each flush may trim again
    appended += line;
  }
  std::string text = view.text();
  // Steps past the two characters of "]\r", so that the notice and the kept text can be compared
  // separately.
  std::size_t notice_end = text.find("]\r") + 2;
  std::string notice = text.substr(0, notice_end), kept = text.substr(notice_end);
  EXPECT_LE(text.size(), 1000u);
  ASSERT_EQ(notice.rfind("[", 0), 0u) << text;
  std::size_t dropped = std::stoul(notice.substr(1));
  EXPECT_EQ(notice, "[" + std::to_string(dropped) +
                        " characters of older console text were dropped here]\r");
  // The notice counts everything dropped since the start, not just the last trim: with the kept
  // text it has to make up all 6190 characters. A count that started again at each trim, or
  // included the earlier notice, would fail here.
  EXPECT_EQ(dropped + kept.size(), appended.size()) << "dropped as said, the rest kept";
  EXPECT_EQ(appended.substr(dropped), kept);
  EXPECT_EQ(appended[dropped - 1], '\r') << "whole lines go";

  view.clear_text();
  view.append_text("fresh\r", 6);
  EXPECT_EQ(view.text(), "fresh\r") << "clearing starts the count again";
}

TEST(ConsoleCapacity, ALineLongerThanTheCapacityIsCutBetweenCharacters) {
  platform::TextView view(nullptr, 1000);
  std::string smiles;
  // 700 of them are 2800 bytes but 1400 UTF-16 units, above the capacity of 1000, and there is no
  // line end at which to cut.
  for (int i = 0; i < 700; ++i) smiles += "\xF0\x9F\x98\x80";  // two UTF-16 units each
  view.append_text(smiles.data(), smiles.size());
  std::string text = view.text();
  std::string kept = text.substr(text.find("]\r") + 2);
  // The capacity counts UTF-16 units, the text here is UTF-8. A smile takes 4 bytes for 2 units
  // and the notice 1 byte for each, so 1000 units are at most 2000 bytes.
  EXPECT_LE(text.size(), 2000u);
  EXPECT_FALSE(kept.empty());
  // Half a surrogate pair would come out as a replacement character of 3 bytes, and the length
  // would no longer divide by 4.
  EXPECT_EQ(kept.size() % 4, 0u) << "no character was split";
  EXPECT_EQ(smiles.substr(smiles.size() - kept.size()), kept);
}

TEST_F(ConsoleWindowTest, SavedTextIsWhatTheConsoleShows) {
  open_console();
  ClearTextWindow();
  std::string line(100, 'z');
  line += '\n';
  // Well past the console's capacity, so that the oldest text has given way.
  for (int i = 0; i < 100000; ++i) WriteCharsToConsole(line.data(), static_cast<int>(line.size()));
  text_printf("the end\n");
  std::string saved = folder.file("console.log");
  ASSERT_TRUE(write_console_text(saved.c_str()));
  std::string text = test_support::read_file(saved);
  EXPECT_EQ(text, with_line_feeds(console_text()));
  EXPECT_LT(text.size(), 100000u * line.size());
  EXPECT_EQ(text.rfind("[", 0), 0u);
  EXPECT_NE(text.find(" characters of older console text were dropped here]\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 8), "the end\n");
}

// Saved text is marked 'TEXT'/'ttxt' in its AppleDouble file; whatever else that file holds
// stays, and one that cannot be trusted is left alone with the text saved all the same.
TEST_F(ConsoleWindowTest, SavedConsoleIsMarkedAsTextAndItsCompanionKeepsTheRest) {
  using Bytes = std::vector<uint8_t>;
  const Bytes fork = {'a', ' ', 'f', 'o', 'r', 'k'};
  platform::AppleDouble with_fork;
  Bytes info(platform::kFinderInfoSize, 9);
  std::copy_n("EPSFMPS ", 8, info.begin());
  std::string problem;
  ASSERT_TRUE(with_fork.set_entry(platform::kAppleDoubleResourceFork, fork, &problem));
  ASSERT_TRUE(with_fork.set_entry(platform::kAppleDoubleFinderInfo, info, &problem));
  const std::string damaged = "not a companion";
  struct Case {
    const char* name;
    std::optional<std::string> companion;  // bytes of an existing file's companion
    bool marked;
  };
  const std::vector<Case> cases = {
      {"new.log", std::nullopt, true},
      {"forked.log", std::string(with_fork.bytes().begin(), with_fork.bytes().end()), true},
      {"damaged.log", damaged, false},
  };
  open_console();
  for (const Case& c : cases) {
    const std::string target = folder.file(c.name);
    const std::string companion = folder.file(std::string("._") + c.name);
    if (c.companion) {
      test_support::write_file(target, "older text");
      test_support::write_file(companion, *c.companion);
    }
    text_printf("saving %s\n", c.name);
    FlushOutput();
    const std::string shown = with_line_feeds(console_text());
    ui_test::FileAnswers answers;
    answers.then([&](QFileDialog* d) {
      if (c.companion) ui_test::answer_next_message_box(QMessageBox::Yes);  // replace it?
      ui_test::type_and_confirm(d, target);
    });
    SaveConsole();
    EXPECT_EQ(test_support::read_file(target), shown) << c.name;

    OSType creator = 0, type = 0;
    EXPECT_EQ(get_full_info(target.c_str(), &creator, &type), c.marked ? 1 : 0) << c.name;
    if (c.marked) {
      EXPECT_EQ(type, platform::resource_type("TEXT")) << c.name;
      EXPECT_EQ(creator, platform::resource_type("ttxt")) << c.name;
    } else {
      EXPECT_EQ(test_support::read_file(companion), *c.companion) << c.name;
      EXPECT_NE(std::string(console_text()).find("are not set: the AppleDouble file"),
                std::string::npos);
    }
    platform::Companion after = platform::read_companion(target);
    if (c.companion && c.marked) {
      ASSERT_EQ(after.status, platform::Companion::kRead) << c.name;
      auto kept = after.file.entry(platform::kAppleDoubleResourceFork);
      ASSERT_TRUE(kept) << c.name;
      EXPECT_EQ(Bytes(kept->begin(), kept->end()), fork) << c.name;
      auto finder = after.file.entry(platform::kAppleDoubleFinderInfo);
      ASSERT_TRUE(finder) << c.name;
      EXPECT_EQ(Bytes(finder->begin() + 8, finder->end()), Bytes(info.begin() + 8, info.end()));
    }
  }
}

}  // namespace

// The view follows new text while its end is in sight, wrapped lines too, and stays where
// the reader scrolled to otherwise.
TEST(ConsoleScrolling, TheEndStaysInSightUnlessTheReaderScrolledAway) {
  platform::TextView view(nullptr, 100000);
  view.resize(560, 230);
  view.show();
  // The view has to be on screen and laid out, or the scroll bar has no real range to compare
  // with.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QScrollBar* bar = view.verticalScrollBar();
  std::string words;
  // About 890 characters without a space, far wider than the 560 pixels of the view, so this one
  // line wraps over several rows.
  for (int i = 0; i < 60; ++i) words += "/some/folder" + std::to_string(i) + ":";
  const std::string pieces[] = {
      "\rProcessing: gs.script exec 1234 \"/tmp/folioscope-0/worksheet\"\r",
      "\rgs.script: " + words + " nothing was run.\r\r", "\rThe end.\r"};
  for (int round = 0; round < 4; ++round)
    for (const std::string& piece : pieces) {
      view.append_text(piece.data(), piece.size());
      // Lets the event loop run, so that the new text is laid out and the scroll bar moved before
      // the check.
      QTest::qWait(30);
      EXPECT_EQ(bar->value(), bar->maximum()) << "round " << round << ": " << piece.substr(0, 20);
    }
  // Halfway up plays the reader who scrolled back. The text stays far below the capacity of
  // 100000, so nothing is trimmed from the top and an unchanged value means an unchanged view.
  bar->setValue(bar->maximum() / 2);
  int read_at = bar->value();
  for (const std::string& piece : pieces) {
    view.append_text(piece.data(), piece.size());
    QTest::qWait(30);
  }
  EXPECT_EQ(bar->value(), read_at);
}

// What a screen reader is told of the console: a log of that name whose text has line feeds
// and whose lines are found around any offset. (Its announcements, which Qt sends only to a
// screen reader that listens, are heard in accessible_tree_test.py.)
TEST(ConsoleAccessibility, ALogOfItsNameWhoseLinesEndInLineFeeds) {
  platform::TextView view(nullptr, 8 << 20);
  view.setAccessibleName("Console");
  QAccessibleInterface* log = QAccessible::queryAccessibleInterface(&view);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->role(), QAccessible::Terminal);
  EXPECT_EQ(log->text(QAccessible::Name), "Console");
  EXPECT_TRUE(log->state().readOnly);
  EXPECT_TRUE(log->state().multiLine);

  std::string piece;
  for (int i = 0; i < 50; ++i) piece += "line " + std::to_string(i) + " of a piece\r";
  for (int i = 0; i < 100; ++i) view.append_text(piece.data(), piece.size());
  view.flush();
  QAccessibleTextInterface* text = log->textInterface();
  ASSERT_NE(text, nullptr);
  const int length = static_cast<int>(piece.size()) * 100;
  EXPECT_EQ(text->characterCount(), length);
  EXPECT_EQ(text->text(0, 28), "line 0 of a piece\nline 1 of ");
  EXPECT_EQ(text->text(length - 19, length), "line 49 of a piece\n");
  int start, end;
  EXPECT_EQ(text->textAtOffset(20, QAccessible::LineBoundary, &start, &end), "line 1 of a piece\n");
  EXPECT_EQ(start, 18);
  EXPECT_EQ(end, 36);
  EXPECT_EQ(text->textAfterOffset(20, QAccessible::LineBoundary, &start, &end),
            "line 2 of a piece\n");
  EXPECT_EQ(text->textBeforeOffset(20, QAccessible::LineBoundary, &start, &end),
            "line 0 of a piece\n");
  EXPECT_EQ(text->textAtOffset(5, QAccessible::WordBoundary, &start, &end), "0");
  // Selected, as a reader selects: what the view copies.
  text->setSelection(0, 18, 36);
  EXPECT_EQ(view.textCursor().selectedText(), "line 1 of a piece\u2028");
}
