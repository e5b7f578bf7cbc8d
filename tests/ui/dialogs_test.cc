// The about box, the command-line and merge dialogs, loaded from the real interface file
// and answered by clicking and typing; the I-beam over edit fields; the wait sheet's Cancel.
#include "ui/dialogs.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include "jobs/wait_sheet.h"
#include "platform/dialog_controls.h"
#include "prefs/pref_keys.h"
#include "ui_test_support.h"

namespace {
using namespace ui_test;
namespace fs = std::filesystem;

// The folder chooser answered with folder, through its Choose button.
FileAnswers::Answer choose_folder(const std::string& folder) {
  // The lambda keeps its own copy of folder, because it runs later, when the chooser opens, and by
  // then a caller's temporary string is gone. "buttonBox" is the object name inside Qt's own file
  // dialog, so this relies on the chooser not being the platform's native one.
  return [folder](QFileDialog* d) {
    d->setDirectory(QString::fromStdString(folder));
    d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open)->click();
  };
}

// What the dialog says keeps it from acting ("" when it says nothing), and whether the field
// to mend has the focus and carries the same words for a screen reader.
std::string problem_at(QWidget* w, int field_id) {
  // Control 7 is the message line. A missing or hidden label counts as silence, whatever text it
  // may still hold.
  QWidget* label = platform::control_by_id(w, 7);
  if (!label || !label->isVisible()) return "";
  std::string said = platform::control_text(w, 7);
  QWidget* f = field(w, field_id);
  // A message with the focus elsewhere, or with a different accessible description, comes back
  // with a prefix. The caller's comparison with the plain words then fails but still shows what
  // was said: "(not at field 4) Name the output file."
  if (!f || w->focusWidget() != f || f->accessibleDescription().toStdString() != said)
    return "(not at field " + std::to_string(field_id) + ") " + said;
  return said;
}

// Gives each test a home folder of its own, an empty "work" folder to choose, and marker values in
// the two globals that GetCommandLine fills.
class Dialogs : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    fs::create_directory(folder.file("work"));
    fs::create_directory(home);
    setenv("HOME", home.c_str(), 1);
    // The markers let a test tell a buffer that was left alone from one that was written, as after
    // Cancel.
    std::strcpy(command_line, "before");
    std::strcpy(curr_dir, "/before");
  }

  // Constructed with the fixture, so it sees HOME before SetUp replaces it.
  KeptEnvironment kept_home{"HOME"};
  std::string home = folder.file("home");
};

TEST_F(Dialogs, TheCommandLineDialogRefusesAnEmptyCommandThenTakesATypedOne) {
  DialogAnswers dialogs;
  bool stayed_open = false;
  QString shown_folder;
  std::string said_before, said;
  // The answer is queued first, because GetCommandLine does not return until its dialog is closed.
  // The lambda runs inside that call, so it records what it sees in locals that the checks below
  // read.
  dialogs.then([&](QWidget* w) {
    EXPECT_EQ(platform::window_refcon(w), kCommandLineRefcon);
    shown_folder = field(w, 5)->text();
    said_before = problem_at(w, 4);
    QTest::keyClick(field(w, 4), Qt::Key_Return);  // empty: the dialog says so and stays
    stayed_open = w->isVisible();
    said = problem_at(w, 4);
    type(w, 4, "gs -q -dBATCH -o out.png in.pdf");
    QTest::keyClick(field(w, 4), Qt::Key_Return);  // the default button
  });
  ASSERT_TRUE(GetCommandLine());
  EXPECT_TRUE(stayed_open);
  EXPECT_EQ(said_before, "");
  EXPECT_EQ(said, "Type the command to run.");
  EXPECT_EQ(shown_folder.toStdString(), home);
  EXPECT_STREQ(command_line, "gs -q -dBATCH -o out.png in.pdf");
  // The folder field was never touched: the home folder it showed by default is handed back and
  // also stored.
  EXPECT_EQ(curr_dir, home);
  EXPECT_EQ(pref(GSCOMMAND), "gs -q -dBATCH -o out.png in.pdf");
  EXPECT_EQ(pref(GSDIR), home);
  // The refusal of an empty command appears in the dialog alone, unlike that of an overlong one,
  // which also reaches the console.
  EXPECT_EQ(console.lines(), "");
}

TEST_F(Dialogs, AFolderChosenBeforeCancelStaysStoredAndTheCommandDoesNot) {
  set_str_resource(GSCOMMAND, "gs -h");
  DialogAnswers dialogs;
  FileAnswers files;
  files.then(choose_folder(folder.file("work")));
  QString after_choice, command_shown, selected;
  dialogs.then([&](QWidget* w) {
    command_shown = field(w, 4)->text();
    selected = field(w, 4)->selectedText();
    // Control 3 opens the folder chooser, which the queued choose_folder answers, so field 5 can
    // be read as soon as the click returns.
    click(w, 3);
    after_choice = field(w, 5)->text();
    type(w, 4, "gs -v");
    click(w, 2);
  });
  EXPECT_FALSE(GetCommandLine());
  EXPECT_EQ(command_shown, "gs -h");
  EXPECT_EQ(selected, "gs -h");
  EXPECT_EQ(after_choice.toStdString(), folder.file("work"));
  // The folder is stored at the moment it is chosen, so Cancel does not undo it, while curr_dir
  // keeps its marker because only an accepted dialog fills it.
  EXPECT_EQ(pref(GSDIR), folder.file("work"));
  EXPECT_EQ(pref(GSCOMMAND), "gs -h");
  EXPECT_STREQ(command_line, "before");
  EXPECT_STREQ(curr_dir, "/before");
  EXPECT_TRUE(cancelDialog);
}

// Not to the folder that holds the application, where an installed one lets the user write
// nothing.
TEST_F(Dialogs, TheWorkingFolderFallsBackToTheHomeFolder) {
  // A path that exists but is a regular file, so a check for mere existence would not be enough to
  // pass the second case.
  std::string plain = make_file("plain", "x");
  struct Case {
    std::string stored;  // GSDIR, or the merge preset
    std::string shown;
  };
  for (const Case& c : {Case{"", home}, Case{plain, home}, Case{"/no/such/folder", home},
                        Case{folder.file("work"), folder.file("work")}}) {
    // Both dialogs: GSDIR for the command line, the preset for the merge.
    const std::string& stored = c.stored;
    set_str_resource(GSDIR, stored.c_str());
    DialogAnswers dialogs;
    QString command_folder, merge_folder;
    // The answers are used in order: the first for the command-line dialog, the second for the
    // merge dialog. Neither presses OK, and the merge call is expected to report a cancel.
    dialogs.then([&](QWidget* w) { command_folder = field(w, 5)->text(); }).then([&](QWidget* w) {
      merge_folder = field(w, 5)->text();
    });
    GetCommandLine();
    char in[512] = "", out[256] = "", dir[256];
    text_copy(dir, stored);
    EXPECT_FALSE(GetPdfMergeFiles(in, out, dir));
    EXPECT_EQ(command_folder.toStdString(), c.shown) << stored;
    EXPECT_EQ(merge_folder.toStdString(), c.shown) << stored;
    EXPECT_STREQ(dir, stored.c_str());  // cancelled: the preset is left as it was
  }
}

TEST_F(Dialogs, TheMergeDialogNeedsBothNamesAndHandsBackTheAnswers) {
  DialogAnswers dialogs;
  FileAnswers files;
  files.then(choose_folder(folder.file("work")));
  QString in_shown, in_selected, out_shown;
  // Counts the first and third refusals, the two with just one name missing, so 2 means the dialog
  // stayed open after both.
  int open_after_half = 0;
  std::vector<std::string> said;
  dialogs.then([&](QWidget* w) {
    EXPECT_EQ(platform::window_refcon(w), kPdfMergeRefcon);
    in_shown = field(w, 4)->text();
    in_selected = field(w, 4)->selectedText();
    out_shown = field(w, 6)->text();
    field(w, 6)->clear();
    // Return is pressed in field 4 while field 6 is the empty one, so problem_at(w, 6) also proves
    // that the focus was moved to the field to mend.
    QTest::keyClick(field(w, 4), Qt::Key_Return);  // no output name
    open_after_half += w->isVisible();
    said.push_back(problem_at(w, 6));
    field(w, 4)->clear();
    QTest::keyClick(field(w, 6), Qt::Key_Return);  // neither
    // With both names missing, the focus belongs in the first field, the input names.
    said.push_back(problem_at(w, 4));
    type(w, 6, "all.pdf");
    click(w, 1);  // no input names
    open_after_half += w->isVisible();
    said.push_back(problem_at(w, 4));
    click(w, 3);
    // The quotes around a name with a space must come back exactly as typed; the dialog does not
    // split or rewrite the list.
    type(w, 4, "one.pdf \"two 2.pdf\"");
    click(w, 1);
  });
  char in[512] = "a.pdf b.pdf", out[256] = "ab.pdf", dir[256] = "";
  ASSERT_TRUE(GetPdfMergeFiles(in, out, dir));
  EXPECT_EQ(in_shown, "a.pdf b.pdf");
  EXPECT_EQ(in_selected, "a.pdf b.pdf");
  EXPECT_EQ(out_shown, "ab.pdf");
  EXPECT_EQ(open_after_half, 2);
  EXPECT_EQ(said, (std::vector<std::string>{"Name the output file.",
                                            "Name the files to merge and the output file.",
                                            "Name the files to merge."}));
  EXPECT_STREQ(in, "one.pdf \"two 2.pdf\"");
  EXPECT_STREQ(out, "all.pdf");
  EXPECT_EQ(dir, folder.file("work"));
  EXPECT_EQ(pref(TEXDIR), folder.file("work"));  // stored when chosen
}

TEST_F(Dialogs, TextsTooLongForTheirBuffersAreRefusedWithAMessage) {
  // A command longer than the dialog's buffer would run cut short: it is not taken.
  DialogAnswers dialogs;
  bool open = false;
  std::string said;
  dialogs.then([&](QWidget* w) {
    // 1100 ASCII characters make 1100 bytes, 77 over the limit of 1023.
    field(w, 4)->setText(QString(1100, 'x'));
    click(w, 1);
    open = w->isVisible();
    said = problem_at(w, 4);
    // The refused dialog is still open, so it has to be cancelled before GetCommandLine can
    // return.
    click(w, 2);
  });
  EXPECT_FALSE(GetCommandLine());
  EXPECT_TRUE(open);
  EXPECT_EQ(said, "The command is longer than 1023 bytes; shorten it and try again.");
  EXPECT_NE(console.lines().find("The command is longer than 1023 bytes"), std::string::npos);
  EXPECT_STREQ(command_line, "before");

  // A merge answer longer than the caller's buffer.
  console.reset();
  dialogs.then([&](QWidget* w) {
    field(w, 4)->setText(QString(300, 'f'));
    type(w, 6, "out.pdf");
    click(w, 1);
  });
  // A buffer of 256 bytes holds 255 and the terminating null, so the 300-byte answer cannot fit.
  // The refusal must leave "keep" whole instead of writing a shortened list.
  char in[256] = "keep", out[256] = "", dir[256] = "";
  EXPECT_FALSE(GetPdfMergeFiles(in, out, dir));
  EXPECT_STREQ(in, "keep");
  EXPECT_NE(console.lines().find("too long"), std::string::npos);
}

// The keyboard path through a dialog: the widgets Tab visits, from the first, in order.
QStringList tab_order(QWidget* w) {
  QStringList names;
  // Starts at the focused widget, so the list also shows which field has the focus when the dialog
  // opens.
  QWidget* start = w->focusWidget() ? w->focusWidget() : w->nextInFocusChain();
  QWidget* at = start;
  do {
    // Keeps only stops the keyboard can reach: a widget that takes focus by click alone lacks the
    // TabFocus bit, and names starting with "qt_" belong to Qt's internal helpers.
    if ((at->focusPolicy() & Qt::TabFocus) && at->isVisibleTo(w) && at->isEnabled() &&
        at->window() == w && !at->objectName().startsWith("qt_"))
      names << at->objectName();
    // The focus chain is a ring, so coming back to start ends the walk.
    at = at->nextInFocusChain();
  } while (at && at != start && names.size() < 40);
  return names;
}

TEST_F(Dialogs, EachDialogHasItsDefaultButtonATabOrderThroughItsFieldsAndAFixedSize) {
  struct Case {
    std::function<void()> open;
    QStringList order;  // starting with the field that has the focus
  };
  char in[512] = "", out[256] = "", dir[256] = "";
  std::vector<Case> cases = {
      {[] { aboutApp(); }, {"okButton"}},
      {[] { GetCommandLine(); }, {"command", "folder", "chooseFolder", "okButton", "cancelButton"}},
      {[&] { GetPdfMergeFiles(in, out, dir); },
       {"inputFiles", "outputFile", "folder", "chooseFolder", "okButton", "cancelButton"}},
  };
  for (const Case& c : cases) {
    DialogAnswers dialogs;
    QStringList order;
    bool ok_is_default = false;
    Qt::WindowFlags flags;
    QSize least, most, shown;
    dialogs.then([&](QWidget* w) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return w->isVisible(); }));
      order = tab_order(w);
      auto* ok = qobject_cast<QPushButton*>(platform::control_by_id(w, 1));
      // A missing or differently typed control 1 gives false here, and the check fails without
      // dereferencing null.
      ok_is_default = ok && ok->isDefault();
      flags = w->windowFlags();
      least = w->minimumSize();
      most = w->maximumSize();
      shown = w->size();
    });
    c.open();
    EXPECT_EQ(order, c.order);
    EXPECT_TRUE(ok_is_default);
    // A fixed-size dialog: a title and a close box, no minimise or maximise button.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog) << c.order.join(' ').toStdString();
    EXPECT_TRUE(flags & Qt::MSWindowsFixedSizeDialogHint) << c.order.join(' ').toStdString();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint) << c.order.join(' ').toStdString();
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))
        << c.order.join(' ').toStdString();
    // Equal minimum and maximum sizes are what stop the window from being resized, whatever the
    // window manager makes of the hints.
    EXPECT_EQ(least, most) << c.order.join(' ').toStdString();
    EXPECT_EQ(shown, most) << c.order.join(' ').toStdString();
  }
}

TEST_F(Dialogs, EscapeIsCancel) {
  DialogAnswers dialogs;
  dialogs.then([](QWidget* w) { QTest::keyClick(field(w, 4), Qt::Key_Escape); });
  EXPECT_FALSE(GetCommandLine());
  EXPECT_TRUE(cancelDialog);
  // pref gives "(absent)" for a key that was not stored, so Escape left no command behind.
  EXPECT_EQ(pref(GSCOMMAND), "(absent)");
}

TEST_F(Dialogs, TheAboutBoxClosesOnOKAndStoresNothing) {
  // The whole preferences file is compared, so a change to any key would show.
  std::string before = read_file(folder.file("Folioscope5Prefs"));
  DialogAnswers dialogs;
  QString title;
  dialogs.then([&](QWidget* w) {
    title = w->windowTitle();
    QTest::keyClick(w, Qt::Key_Return);
  });
  aboutApp();
  EXPECT_EQ(dialogs.shown, 1);
  EXPECT_EQ(title, "About Folioscope");
  EXPECT_EQ(read_file(folder.file("Folioscope5Prefs")), before);
}

TEST_F(Dialogs, TheIBeamFollowsThePointerInAndOutOfTheEditField) {
  DialogAnswers dialogs;
  std::vector<int> seen;
  std::vector<bool> ibeam;
  dialogs.then([&](QWidget* w) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->isVisible(); }));
    platform::WindowRect f = platform::control_bounds(w, 4);
    ASSERT_GT(f.right, f.left);
    // Halfway down the field, so that only x decides whether the pointer is inside.
    int y = (f.top + f.bottom) / 2;
    auto at = [&](int x) {
      // Calls the handler directly with made-up positions, so the result does not depend on the
      // real pointer. The next test covers the delivery of real moves.
      dialogEventHandler(DialogEvent{DialogEventKind::mouse_moved, 0, x, y}, w);
      seen.push_back(currcurs);
      // overrideCursor is null when no override is set, so it is tested before its shape is read.
      ibeam.push_back(QApplication::overrideCursor() &&
                      QApplication::overrideCursor()->shape() == Qt::IBeamCursor);
    };
    // Outside on the left, twice inside, then outside on the right: currcurs should read 1, 5, 5,
    // 1, with the I-beam set only for the two 5s.
    at(f.left - 5);
    at(f.left + 2);
    at(f.left + 20);
    at(f.right + 5);
    click(w, 2);
  });
  currcurs = 1;
  GetCommandLine();
  EXPECT_EQ(seen, (std::vector<int>{1, 5, 5, 1}));
  EXPECT_EQ(ibeam, (std::vector<bool>{false, true, true, false}));
}

TEST_F(Dialogs, RealPointerMovesReachTheTracking) {
  DialogAnswers dialogs;
  int over_field = 0, over_label = 0;
  dialogs.then([&](QWidget* w) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->isVisible(); }));
    QLineEdit* f = field(w, 4);
    QTest::mouseMove(f, QPoint(10, f->height() / 2));
    // The move arrives through the event loop, so the test waits for the cursor to change instead
    // of reading it at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return currcurs == 5; })) << "currcurs == 5";
    over_field = currcurs;
    QWidget* label = w->findChild<QWidget*>("intro");
    QTest::mouseMove(label, QPoint(5, 5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return currcurs == 1; })) << "currcurs == 1";
    over_label = currcurs;
    click(w, 2);
  });
  currcurs = 1;
  GetCommandLine();
  EXPECT_EQ(over_field, 5);
  EXPECT_EQ(over_label, 1);
}

TEST_F(Dialogs, TheWaitSheetsCancelGoesToTheJobRunner) {
  use_recording_script("30");
  use_wait_sheet();
  set_wait_sheet_handler(dialog_control_hit);
  inBackground = false;
  // run_script_job blocks until the job ends, so the click has to come from a timer that fires
  // while it runs, looking every 10 ms for the sheet.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (platform::window_refcon(w) == kWaitSheetRefcon && w->isVisible()) {
        // Stopped before the click so that a later tick cannot press Cancel again, and freed with
        // deleteLater because its own timeout signal is still being delivered.
        poll->stop();
        poll->deleteLater();
        // On the wait sheet control 1 is Cancel, while in the other dialogs it is the OK button.
        click(w, 1);
      }
  });
  poll->start(10);
  ASSERT_TRUE(
      compose_command(command_line, sizeof command_line, "gs.script ps2pdf %d x y z w", appPID));
  run_script_job(ScriptJob{.announce = "Converting a to b.\n"});
  EXPECT_TRUE(userCancel);
  EXPECT_NE(console.lines().find("\nUser cancelled processing.\n"), std::string::npos);
}

}  // namespace
