/*
 * Checks what the console shows and where its window opens, first through plain functions and then
 * through the real Qt window. A RecordingSink catches what text_printf and WriteCharsToConsole put
 * out, while the placement and font tests pass stored strings straight in, null included. The
 * window tests share the process-wide theConsole, console sink and preference store, so their
 * fixture prepares a private store first and clears the globals afterwards. Those that compare the
 * whole text call FlushOutput first.
 */
#include "console/console_window.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "console/console_output.h"
#include "core/fixed_text.h"
#include "core/state.h"
#include "platform/desktop.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"
#include "test_support.h"

namespace {
using platform::Screen;
using platform::ScreenRect;
using test_support::RecordingSink;

TEST(ConsoleOutput, TurnsLineFeedsIntoCarriageReturnsAndCutsLongMessages) {
  RecordingSink console;
  text_printf("\nProcessing complete.\n");
  EXPECT_EQ(console.text(), "\rProcessing complete.\r");

  console.reset();
  std::string long_message(3000, 'm');
  // The count returned is that of the cut message, 2047, and not the 3000 characters asked for.
  EXPECT_EQ(text_printf("%s", long_message.c_str()), 2047);
  EXPECT_EQ(console.text(), std::string(2047, 'm'));

  console.reset();
  text_printf("cr\rstays, crlf\r\nbecomes two");
  // Line feeds are changed one at a time, so the CR of a CRLF stays and its LF becomes a second
  // CR.
  EXPECT_EQ(console.text(), "cr\rstays, crlf\r\rbecomes two");
}

TEST(ConsoleOutput, StreamedOutputStopsAtANul) {
  RecordingSink console;
  // All 5 characters count as written although only the 2 before the NUL are shown, so a caller
  // comparing counts sees no short write.
  EXPECT_EQ(WriteCharsToConsole("ab\0cd", 5), 5);
  EXPECT_EQ(console.text(), "ab");
  WriteCharsToConsole("x\ny", 3);
  EXPECT_EQ(console.text(), "abx\ry");
}

TEST(ConsolePlacement, UsesTheSavedRectangleOnlyWhenItsTitleStripIsOnAScreen) {
  // Edges go top, left, bottom, right, as in the saved text, and the flag marks the screen with
  // the menu bar.
  const std::vector<Screen> screens = {{{0, 0, 800, 1280}, true}, {{0, 1280, 1024, 2560}, false}};
  const ScreenRect fallback{45, 10, 300, 600};
  const struct {
    const char* saved;
    ScreenRect expected;
  } cases[] = {
      {"100 50 400 650", {100, 50, 400, 650}},
      {"200 1400 500 1900", {200, 1400, 500, 1900}},  // on the second screen
      {"100 50 400", fallback},                      // three numbers
      {"-3000 50 -2800 650", fallback},              // far above every screen
      {"20 50 400 650", fallback},                   // title strip under the menu bar
      {"21 50 400 650", {21, 50, 400, 650}},         // strip reaches below the menu bar
      {"10 1300 300 1600", {10, 1300, 300, 1600}},   // second screen has no menu bar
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

TEST(ConsoleFont, FallsBackToMonacoForFontsThatAreNotInstalled) {
  std::string system = platform::system_font_name();
  EXPECT_EQ(console_font_choice(nullptr), system);
  EXPECT_STREQ(console_font_choice("No Such Font Anywhere"), "Monaco");
  EXPECT_EQ(console_font_choice(system.c_str()), system);
  std::vector<std::string> installed = platform::installed_font_names();
  ASSERT_FALSE(installed.empty());
  EXPECT_EQ(console_font_choice(installed.front().c_str()), installed.front());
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
    // theConsole outlives each test, so it is nulled after the deletion; otherwise the next test
    // would start with a dangling pointer.
    delete theConsole;
    theConsole = nullptr;
    set_console_sink(nullptr);
  }
  QWidget* open_console() {
    QWidget* w = SetUpTextWindow("Folioscope");
    EXPECT_NE(w, nullptr);
    return w;
  }
  test_support::TempFolder folder;
};

TEST_F(ConsoleWindowTest, ShowsMessagesAndClears) {
  QWidget* w = open_console();
  EXPECT_EQ(w->windowTitle(), "Folioscope");
  EXPECT_EQ(w->minimumSize(), QSize(100, 100));
  text_printf("first\n");
  // "first" has not been flushed yet, so the clear must also drop any text still waiting for the
  // window.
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
  QTest::keyClicks(w->focusWidget() ? w->focusWidget() : w, "more");
  EXPECT_STREQ(console_text(), "log\r");
}

TEST_F(ConsoleWindowTest, SizeAndPositionComeFromTheStore) {
  set_str_resource(FONTSIZE, "9");
  set_str_resource(GSWINDOW, "120 60 420 660");
  QWidget* w = open_console();
  EXPECT_EQ(consoleFontSize, 9);
  // The saved edges become x 60, y 120, a width of 660 - 60 = 600 and a height of 420 - 120 = 300.
  EXPECT_EQ(w->geometry(), QRect(60, 120, 600, 300));
  set_str_resource(FONTSIZE, "abc");
  SetFontAndSize();
  EXPECT_EQ(consoleFontSize, 12);
}

TEST_F(ConsoleWindowTest, QuitAndRestartReopensWhereItWas) {
  QWidget* w = open_console();
  w->setGeometry(70, 90, 500, 250);
  TextCleanUp();
  // The other way round, bottom is 90 + 250 = 340 and right is 70 + 500 = 570.
  EXPECT_STREQ(get_str_resource(GSWINDOW), "90 70 340 570");
  delete theConsole;
  theConsole = nullptr;
  QWidget* again = open_console();
  EXPECT_EQ(again->geometry(), QRect(70, 90, 500, 250));
}

TEST_F(ConsoleWindowTest, SavedTextHasCarriageReturnsAndFailuresAreReported) {
  open_console();
  text_printf("line one\nline two\n");
  std::string saved = folder.file("console.log");
  // The old text is longer than the new, so a save that did not truncate the file would leave its
  // tail behind.
  test_support::write_file(saved, "an older and much longer text that must go away");
  ASSERT_TRUE(write_console_text(saved.c_str()));
  EXPECT_EQ(test_support::read_file(saved), "line one\rline two\r");

  std::string nowhere = folder.file("no/such/folder/console.log");
  EXPECT_FALSE(write_console_text(nowhere.c_str()));
  EXPECT_NE(std::string(console_text()).find("could not be saved to " + nowhere), std::string::npos);
}

}  // namespace
