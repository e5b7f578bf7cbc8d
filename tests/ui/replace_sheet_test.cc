// The sheet that asks before a menu conversion replaces a file, on the real interface file,
// with the real gs.script and Ghostscript: Convert > PostScript to PDF on r.ps while r.pdf is
// a file of the user's. Each answer, by button and by key, and what is on disk afterwards;
// the cases that must not ask.
#include <gmock/gmock.h>

#include <QMenu>
#include <QPushButton>

#include "convert/conversion_support.h"
#include "platform/events/event.h"
#include "prefs/pref_keys.h"
#include "scripting/apple_event_suite.h"
#include "ui/menu_commands.h"
#include "ui_test_support.h"

namespace {
using namespace ui_test;
using testing::HasSubstr;
using testing::Not;

constexpr int kReplace = 1, kCancel = 2, kKeepBoth = 7, kQuestion = 10, kDetail = 11;

bool is_pdf(const std::string& path) { return read_file(path).rfind("%PDF-", 0) == 0; }

// The key as a person presses it in the sheet: to the button that has the focus.
void press(QWidget* sheet, Qt::Key key) {
  QWidget* target = sheet->focusWidget() ? sheet->focusWidget() : sheet;
  QTest::keyClick(target, key);
}

class ReplaceSheet : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    SetUpMenus();
    InstallMenuEventHandler();
    set_replace_question(AskReplace);
    input = make_file("r.ps", kTinyPs);
    output = folder.file("r.pdf");
  }
  void TearDown() override {
    set_replace_question(nullptr);
    UiTest::TearDown();
  }

  // Convert > PostScript to PDF… (item 11) on r.ps, its chooser answered.
  void convert_from_menu() {
    FileAnswers files;
    files.choose(input, true);
    convertMenu->actions()[10]->trigger();
  }

  std::string input, output;
};

TEST_F(ReplaceSheet, EachAnswerDoesWhatItSaysOnDisk) {
  struct Case {
    const char* name;
    std::function<void(QWidget*)> answer;
    bool replaced;     // r.pdf is the new PDF
    bool kept_both;    // r-1.pdf is the new PDF, r.pdf the user's
    const char* says;  // in the console
  } cases[] = {
      {"Replace", [](QWidget* w) { click(w, kReplace); }, true, false, "Processing complete."},
      {"Keep Both", [](QWidget* w) { click(w, kKeepBoth); }, false, true, "Processing complete."},
      {"Enter", [](QWidget* w) { press(w, Qt::Key_Return); }, false, true, "Processing complete."},
      {"Cancel", [](QWidget* w) { click(w, kCancel); }, false, false,
       " exists; it was kept, and the conversion was cancelled.\n"},
      {"Escape", [](QWidget* w) { press(w, Qt::Key_Escape); }, false, false,
       " exists; it was kept, and the conversion was cancelled.\n"},
  };
  std::string other = folder.file("r-1.pdf");
  for (const Case& c : cases) {
    write_file(output, "the user's own r.pdf");
    std::filesystem::remove(other);
    console.reset();
    DialogAnswers sheets;
    sheets.then(c.answer);
    convert_from_menu();
    EXPECT_EQ(sheets.shown, 1) << c.name;
    EXPECT_EQ(is_pdf(output), c.replaced) << c.name;
    if (!c.replaced) {
      EXPECT_EQ(read_file(output), "the user's own r.pdf") << c.name;
    }
    EXPECT_EQ(std::filesystem::exists(other), c.kept_both) << c.name;
    if (c.kept_both) {
      EXPECT_TRUE(is_pdf(other)) << c.name;
      EXPECT_THAT(console.lines(), HasSubstr("Converting " + input + " to " + other + ".\n"))
          << c.name;
    }
    EXPECT_THAT(console.lines(), HasSubstr(c.says)) << c.name;
    EXPECT_FALSE(inRun);
  }
}

// A sheet over the console that holds the console's input, says which file and what Keep
// Both would write, and counts as a job being prepared: a request meanwhile is refused as
// busy, and runs nothing.
TEST_F(ReplaceSheet, TheSheetHangsOverTheConsoleAndHoldsBackOtherRequests) {
  write_file(output, "the user's own r.pdf");
  write_file(folder.file("r-1.pdf"), "another of the user's");
  std::string other = make_file("other.ps", kTinyPs);
  DialogAnswers sheets;
  sheets.then([&](QWidget* w) {
    EXPECT_EQ(platform::window_refcon(w), kReplaceRefcon);
    EXPECT_EQ(w->parentWidget(), theConsole);
    EXPECT_EQ(w->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(platform::control_text(w, kQuestion), "“r.pdf” already exists. Replace it?");
    EXPECT_EQ(platform::control_text(w, kDetail),
              "It is in " + folder.path() +
                  ". Replace writes over it; Keep Both writes the new file as “r-2.pdf” "
                  "beside it.");
    auto* keep_both = qobject_cast<QPushButton*>(platform::control_by_id(w, kKeepBoth));
    ASSERT_NE(keep_both, nullptr);
    EXPECT_TRUE(keep_both->isDefault()) << "Enter keeps both: nothing is lost by it";

    platform::Event conv(platform::four_char_code("TRVN"), platform::four_char_code("conv"),
                         {{platform::kKeyDirectObject,
                           platform::Descriptor::list({platform::Descriptor::file(other)})}});
    platform::Reply reply(true);
    EXPECT_EQ(HandlePS2PDF(conv, reply, 0), platform::kEventNotHandled);
    ASSERT_EQ(reply.parameters().size(), 1u);
    EXPECT_EQ(reply.parameters()[0].second.data, "Folioscope is busy with another request.");
    click(w, kCancel);
  });
  convert_from_menu();
  EXPECT_EQ(sheets.shown, 1);
  EXPECT_FALSE(std::filesystem::exists(folder.file("other.pdf")));
  EXPECT_FALSE(replace_question_open());
}

TEST_F(ReplaceSheet, NotAskedAboutItsOwnFileNorWhenTurnedOff) {
  DialogAnswers sheets;
  convert_from_menu();
  ASSERT_TRUE(is_pdf(output)) << console.lines();
  convert_from_menu();
  EXPECT_EQ(sheets.shown, 0) << "the file this conversion made last, replaced without a word";
  EXPECT_TRUE(is_pdf(output));

  // Once the user has changed it, it is theirs.
  std::string edited = read_file(output) + "% a note of the user's\n";
  write_file(output, edited);
  sheets.then([](QWidget* w) { click(w, kCancel); });
  convert_from_menu();
  EXPECT_EQ(sheets.shown, 1);
  EXPECT_EQ(read_file(output), edited);

  set_str_resource(ASK_REPLACE, "0");
  write_file(output, "the user's own r.pdf");
  console.reset();
  convert_from_menu();
  EXPECT_EQ(sheets.shown, 1) << "turned off: no sheet";
  EXPECT_TRUE(is_pdf(output));
  EXPECT_THAT(console.lines(), Not(HasSubstr("cancelled")));
}

// The save chooser asks before it names an existing file (Qt's own question): the
// conversion then replaces it without asking again.
TEST_F(ReplaceSheet, AFileTheSaveChooserConfirmedIsNotAskedAboutAgain) {
  convert_from_menu();
  ASSERT_TRUE(is_pdf(output));
  std::string ps = make_file("mine.ps", "the user's own mine.ps");
  DialogAnswers sheets;
  FileAnswers files;
  files.choose(output, true).then([&](QFileDialog* d) {
    answer_next_message_box(QMessageBox::Yes);
    type_and_confirm(d, ps);
  });
  convertMenu->actions()[6]->trigger();  // PDF to PostScript…
  EXPECT_EQ(files.shown, 2);
  EXPECT_EQ(sheets.shown, 0);
  EXPECT_EQ(read_file(ps).rfind("%!PS", 0), 0u) << read_file(ps).substr(0, 40);
}

}  // namespace
