// The file choosers on the real (non-native) dialogs: the popup and the filter it drives,
// the recorded folder, the detail view's columns, the save chooser's new file and its
// "Untitled", the folder chooser, and paths that do not fit.
#include "ui/file_choosers.h"

#include <sys/stat.h>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>

#include "convert/ps2pdf.h"
#include "prefs/pref_keys.h"
#include "ui_test_support.h"

namespace {
using namespace ui_test;
namespace fs = std::filesystem;

using FileChoosers = UiTest;

// A null extension and an empty one count as the same case: both leave "All files" as the sole
// item, so index 0 then means no filtering. With ".pdf" index 0 is the extension item and "All
// files" moves to index 1.
TEST_F(FileChoosers, ThePopupOffersTheExtensionFirstThenAllFiles) {
  struct Case {
    const char* extension;
    QStringList items;
  };
  for (const Case& c : {Case{".pdf", {"All files with .pdf extension", "All files"}},
                        Case{nullptr, {"All files"}}, Case{"", {"All files"}}}) {
    FileAnswers answers;
    QStringList items;
    int current = -1;
    answers.then([&](QFileDialog* d) {
      items = popup_items(d);
      current = popup(d)->currentIndex();
      EXPECT_TRUE(popup(d)->isVisible());
    });
    // A stale value on purpose. The chooser must put selector back to 0 when it opens, or the
    // filter would start from an item picked in an earlier chooser while the popup shows its first
    // one.
    selector = 3;
    char path[512];
    EXPECT_FALSE(get_file(path, sizeof path, c.extension));
    EXPECT_EQ(items, c.items) << (c.extension ? c.extension : "null");
    EXPECT_EQ(current, 0);
    EXPECT_EQ(selector, 0);
    EXPECT_TRUE(didCancel);
  }
}

TEST_F(FileChoosers, TheExtensionItemHidesOtherNamesAndAllFilesShowsThem) {
  // The names probe the edges of the suffix rule. "B.PDF" passes because case is ignored,
  // "d.pdf.txt" has the extension but not at its end, and "pdf" lacks the dot. With the folder
  // sub.ps that makes three names under the filter (B.PDF, a.pdf, sub.ps) and six without it.
  fs::create_directory(folder.file("docs"));
  for (const char* name : {"a.pdf", "B.PDF", "c.ps", "d.pdf.txt", "pdf"})
    make_file(std::string("docs/") + name, "x");
  fs::create_directory(folder.file("docs/sub.ps"));  // folders are always listed
  QStringList with_extension, all_files, back_again;
  FileAnswers answers;
  answers.then([&](QFileDialog* d) {
    d->setDirectory(QString::fromStdString(folder.file("docs")));
    // The dialog's file model fills in from the event loop, so the list is read once it has the
    // expected length. Reading straight after setDirectory could catch a partial list.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed_names(d).size() == 3; }))
        << "listed_names(d).size() == 3";
    with_extension = listed_names(d);
    choose_popup_item(d, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed_names(d).size() == 6; }))
        << "listed_names(d).size() == 6";
    all_files = listed_names(d);
    EXPECT_EQ(selector, 1);
    // Going back to the first item shows that the filter follows the popup in both directions and
    // not just when it is loosened.
    choose_popup_item(d, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed_names(d).size() == 3; }))
        << "listed_names(d).size() == 3";
    back_again = listed_names(d);
    d->reject();
  });
  char path[512];
  get_file(path, sizeof path, ".pdf");
  EXPECT_EQ(with_extension, (QStringList{"B.PDF", "a.pdf", "sub.ps"}));
  EXPECT_EQ(all_files, (QStringList{"B.PDF", "a.pdf", "c.ps", "d.pdf.txt", "pdf", "sub.ps"}));
  EXPECT_EQ(back_again, with_extension);
}

TEST_F(FileChoosers, TheFilterRuleKeepsThePopupStateOfTheLastInputChooser) {
  FileAnswers answers;
  answers.cancel();
  char path[512];
  // Even a cancelled chooser leaves its extension and selector behind, and myFilterProc1 reads
  // them. Here that is ".eps" with selector 0, which the direct calls below rely on.
  get_file(path, sizeof path, ".eps");
  // As the folder chooser will see it.
  EXPECT_TRUE(myFilterProc1("/x/a.EPS", false));
  // The match is on the end of the name with its dot: ".epsf" only begins like ".eps", and "eps"
  // has no dot. A folder passes whatever its name, since the second argument says what it is.
  EXPECT_FALSE(myFilterProc1("/x/a.epsf", false));
  EXPECT_FALSE(myFilterProc1("/x/eps", false));
  EXPECT_TRUE(myFilterProc1("/x/folder", true));
  selector = 1;  // "All files" chosen last
  EXPECT_TRUE(myFilterProc1("/x/a.pdf", false));
}

// The file ends in .ps although the chooser was opened for .pdf, so the extension steers what is
// listed and does not decide what may be taken. TEXDIR gets the folder x and not the path of the
// file.
TEST_F(FileChoosers, AChosenInputFileIsTakenAndItsFolderRecorded) {
  fs::create_directory(folder.file("x"));
  std::string file = make_file("x/a.ps", kTinyPs);
  FileAnswers answers;
  answers.choose(file, true);
  EXPECT_TRUE(get_input_file(in_file, ".pdf"));
  EXPECT_EQ(in_file, file);
  EXPECT_EQ(pref(TEXDIR), folder.file("x"));
  EXPECT_FALSE(didCancel);
}

TEST_F(FileChoosers, ACancelledInputChooserEmptiesTheBufferAndRecordsNothing) {
  // TEXDIR and in_file both start with recognisable old values. That way the test can tell a
  // buffer that was emptied from one left alone, and a preference left alone from one overwritten.
  set_str_resource(TEXDIR, "/before");
  FileAnswers answers;
  answers.then([](QFileDialog* d) { QTest::keyClick(name_field(d), Qt::Key_Escape); });
  std::strcpy(in_file, "/old.ps");
  EXPECT_FALSE(get_input_file(in_file, ".ps"));
  EXPECT_STREQ(in_file, "");
  EXPECT_EQ(pref(TEXDIR), "/before");
  EXPECT_TRUE(didCancel);
}

TEST_F(FileChoosers, AnInputPathLongerThanTheChooserHoldsIsRefusedNotCut) {
  std::string deep = folder.path();
  // Each pass adds 101 bytes and one real folder, since create_directory makes a single level at a
  // time. From a base of 30 bytes the length goes 131, 232, 333, 434, 535 and stops. The 100-byte
  // names stay within the usual limit for one name, so only the whole path is too long.
  while (deep.size() < 520) {
    deep += "/" + std::string(100, 'd');
    fs::create_directory(deep);
  }
  std::string file = deep + "/a.ps";
  // The file really exists, so the refusal can come from the length of its path and not from a
  // missing file.
  write_file(file, "x");
  FileAnswers answers;
  answers.choose(file);
  std::strcpy(in_file, "/old.ps");
  // A path cut to fit could name some other file, so the chooser returns false, empties the buffer
  // and says why on the console. The old "/old.ps" must not survive, or a caller could go on with
  // it.
  EXPECT_FALSE(get_input_file(in_file, ".ps"));
  EXPECT_STREQ(in_file, "");
  EXPECT_NE(console.lines().find("is too long (at most 510 bytes)"), std::string::npos)
      << console.lines();
}

TEST_F(FileChoosers, TheSaveChooserStartsWithTheDefaultNameOrUntitled) {
  struct Case {
    const char* default_name;
    QString shown;
  };
  for (const Case& c :
       {Case{"console.log", "console.log"}, Case{"", "Untitled"}, Case{nullptr, "Untitled"}}) {
    FileAnswers answers;
    QString shown, title;
    // Starts as true so that the later EXPECT_FALSE fails if the answer never ran. The pointer is
    // tested before isVisible because a save dialog may have no such popup at all.
    bool type_popup_shown = true;
    answers.then([&](QFileDialog* d) {
      shown = name_field(d)->text();
      title = d->windowTitle();
      type_popup_shown = popup(d) && popup(d)->isVisible();
      d->reject();
    });
    // The old text shows that a cancelled save empties the path, as a cancelled input chooser
    // does.
    char path[512] = "/old";
    EXPECT_FALSE(put_output_file(path, "Save pdf file as", c.default_name));
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(title, "Save pdf file as");
    EXPECT_FALSE(type_popup_shown);
    EXPECT_STREQ(path, "");
  }
}

TEST_F(FileChoosers, TheSaveChooserMakesANewFileEmptyAndLeavesAnExistingOneAsItIs) {
  struct Case {
    std::string target;
    std::string bytes_after;
  };
  std::string existing = make_file("out.pdf", "precious bytes");
  // The existing file keeps its 14 bytes even though the user agreed to replace it; the chooser
  // just hands over the name. For new.txt it creates the file, with nothing in it, before any job
  // writes there.
  for (const Case& c : {Case{existing, "precious bytes"}, Case{folder.file("new.txt"), ""}}) {
    FileAnswers answers;
    answers.then([&](QFileDialog* d) {
      // The question about replacing appears while the confirm is still being handled and blocks
      // there, so its answer has to be arranged first. It is arranged just for the existing file,
      // as a new name raises no question.
      if (fs::exists(c.target)) answer_next_message_box(QMessageBox::Yes);  // replace it?
      type_and_confirm(d, c.target);
    });
    char path[512];
    ASSERT_TRUE(put_file("Save as", "x", path, sizeof path)) << c.target;
    EXPECT_EQ(path, c.target);
    ASSERT_TRUE(fs::exists(c.target));
    EXPECT_EQ(read_file(c.target), c.bytes_after);
  }
}

// The chooser leaves the input whole, so the job can see that it is its own output.
TEST_F(FileChoosers, TheInputChosenAsTheOutputIsRefusedByTheJobAndKeepsItsBytes) {
  // The recording script logs each call it gets, so the empty calls() at the end shows that the
  // job stopped before it started any conversion.
  use_recording_script();
  std::string input = make_file("in.ps", kTinyPs);
  text_copy(in_file, input);
  FileAnswers answers;
  answers.then([&](QFileDialog* d) {
    answer_next_message_box(QMessageBox::Yes);
    type_and_confirm(d, input);
  });
  ASSERT_TRUE(put_output_file(out_file, "Save pdf file as", nullptr));
  EXPECT_EQ(do_ps2pdf2(in_file, out_file), -1);
  EXPECT_NE(console.lines().find("is the input itself"), std::string::npos) << console.lines();
  EXPECT_EQ(read_file(input), kTinyPs);
  EXPECT_EQ(calls(), "");
}

TEST_F(FileChoosers, TheDetailColumnsFitWhatTheyShowAndTheNameTakesTheRest) {
  fs::create_directory(folder.file("docs"));
  // Sizes of 264 bytes and 1 MiB, next to a folder that has no size, give the size column cells of
  // different widths to fit.
  make_file("docs/figure.eps", std::string(264, '%'));
  make_file("docs/plot.eps", std::string(1 << 20, '%'));
  fs::create_directory(folder.file("docs/drafts"));
  FileAnswers answers;
  answers.then([&](QFileDialog* d) {
    d->setDirectory(QString::fromStdString(folder.file("docs")));
    auto* view = d->findChild<QTreeView*>("treeView");
    // A failed ASSERT in a lambda leaves the lambda alone. The test goes on after get_file
    // returns, so the count of shown choosers is checked separately below.
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 3; }));
    QHeaderView* header = view->header();
    const QAbstractItemView* items = view;  // where the widest cell's width is public
    // Starts at 1 because column 0, the name, has no width of its own to meet: it takes what the
    // others leave.
    for (int column = 1; column < header->count(); ++column) {
      // Sizes and kinds arrive after the names.
      EXPECT_TRUE(QTest::qWaitFor([&] {
        return header->sectionSize(column) >= items->sizeHintForColumn(column);
      })) << column
          << ": " << header->sectionSize(column) << " < " << items->sizeHintForColumn(column);
      EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << column;
    }
    // The sections add up to exactly the visible width, so there is neither a horizontal scroll
    // bar nor an unused strip at the right.
    EXPECT_EQ(header->length(), header->viewport()->width());
    EXPECT_GT(header->sectionSize(0), header->sectionSize(2));
    d->reject();
  });
  char path[512];
  EXPECT_FALSE(get_file(path, sizeof path, ".eps"));
  // Without this the test would pass even if no dialog had opened, because the width checks all
  // sit inside the answer.
  EXPECT_EQ(answers.shown, 1);
}

TEST_F(FileChoosers, ASavePathThatDoesNotFitIsRefusedAndNoFileIsMade) {
  std::string deep = folder.path();
  // The folder part ends at 500 bytes or more and the target adds 45 (a slash, 40 letters and
  // ".pdf"), which makes at least 545 for a buffer of 512.
  while (deep.size() < 500) {
    deep += "/" + std::string(100, 's');
    fs::create_directory(deep);
  }
  std::string target = deep + "/" + std::string(40, 'n') + ".pdf";
  FileAnswers answers;
  answers.choose(target);
  char path[512] = "/old";
  EXPECT_FALSE(put_output_file(path, "Save pdf file as", nullptr));
  EXPECT_STREQ(path, "");
  // The length has to be checked before the new empty file is made; in the other order a refused
  // save would leave a stray file behind.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_NE(console.lines().find("is too long"), std::string::npos);
}

TEST_F(FileChoosers, TheFolderChooserGivesTheChosenFolder) {
  fs::create_directory(folder.file("work"));
  FileAnswers answers;
  QString title;
  answers.then([&](QFileDialog* d) {
    title = d->windowTitle();
    d->setDirectory(QString::fromStdString(folder.file("work")));
    // "Choose" on the folder shown.
    auto* box = d->findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_NE(box, nullptr);
    box->button(QDialogButtonBox::Open)->click();
  });
  char chosen[1024];
  ASSERT_TRUE(get_working_folder(chosen, "Select a working folder"));
  EXPECT_EQ(chosen, folder.file("work"));
  EXPECT_EQ(title, "Select a working folder");

  // Unlike the file choosers, a cancelled folder chooser leaves the caller's buffer as it was, so
  // a caller may pass in the present folder and keep it.
  answers.cancel();
  std::strcpy(chosen, "/kept");
  EXPECT_FALSE(get_working_folder(chosen, "Select a working folder"));
  EXPECT_STREQ(chosen, "/kept");
}

TEST_F(FileChoosers, EveryChooserIsApplicationModalAndNamesTheClient) {
  FileAnswers answers;
  // Answers are used up in order, one for each chooser, so three equal ones serve the input, save
  // and folder choosers called below.
  for (int i = 0; i < 3; ++i)
    answers.then([](QFileDialog* d) {
      EXPECT_EQ(d->windowModality(), Qt::ApplicationModal);
      EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
      EXPECT_EQ(d->windowRole(), "Torvane");
      d->reject();
    });
  char path[1024];
  get_file(path, sizeof path, nullptr);
  put_file("t", "n", path, sizeof path);
  get_working_folder(path, "t");
  EXPECT_EQ(answers.shown, 3);
}

TEST_F(FileChoosers, WhatTheDialogsRememberStaysInTheFolderGivenOrNowhere) {
  fs::create_directory(folder.file("prefs"));
  // Looked at before and after, so that a /.config which was there already is not mistaken for one
  // made by these choosers.
  ASSERT_FALSE(fs::exists("/.config"));
  for (std::string memory : {folder.file("prefs"), std::string()}) {
    platform::set_file_dialog_memory_folder(memory);
    FileAnswers answers;
    answers.cancel();
    char path[512];
    get_file(path, sizeof path, nullptr);
    EXPECT_EQ(fs::exists(folder.file("prefs/QtProject.conf")), !memory.empty()) << memory;
    // Removed so that the second pass, with no memory folder, starts without the file that the
    // first pass made. Removing a file that is not there is no error.
    fs::remove(folder.file("prefs/QtProject.conf"));
  }
  EXPECT_FALSE(fs::exists("/.config"));
}

// The folder a chooser shows, and an answer that types a whole path into its name field
// and confirms, as a user who knows where the file is does.
std::string shown_folder(QFileDialog* d) { return d->directory().absolutePath().toStdString(); }
// setText replaces whatever the field holds, so the full path stands alone and does not depend on
// the folder the dialog shows.
void type_whole_path(QFileDialog* d, const std::string& path) {
  name_field(d)->setText(QString::fromStdString(path));
  QTest::keyClick(name_field(d), Qt::Key_Return);
}

TEST_F(FileChoosers, EachChooserOpensWhereTheLastOneWasLeft) {
  fs::create_directory(folder.file("work"));
  fs::create_directory(folder.file("out"));
  std::string input = make_file("work/a.eps", kTinyEps);
  std::vector<std::string> opened;
  FileAnswers answers;
  // Six choosers of all three kinds share one remembered folder. Home comes first because nothing
  // is remembered yet, then work after the input and again after r1.eps. The next two open in out,
  // although the last input came from work, so the shared memory wins over the recorded input
  // folder. The last opens in the folder to which the fifth was moved before it was cancelled.
  answers
      .then([&](QFileDialog* d) {
        opened.push_back(shown_folder(d));
        type_whole_path(d, input);
      })
      .then([&](QFileDialog* d) {
        opened.push_back(shown_folder(d));
        QTest::keyClicks(name_field(d), "r1.eps");  // over the selected "Untitled"
        QTest::keyClick(name_field(d), Qt::Key_Return);
      })
      .then([&](QFileDialog* d) {
        opened.push_back(shown_folder(d));
        type_whole_path(d, folder.file("out/r2.eps"));
      })
      .then([&](QFileDialog* d) {
        opened.push_back(shown_folder(d));
        d->reject();
      })
      .then([&](QFileDialog* d) {
        opened.push_back(shown_folder(d));
        d->setDirectory(QString::fromStdString(folder.path()));
        d->reject();  // left where it was showing
      })
      .then([&](QFileDialog* d) {
        opened.push_back(shown_folder(d));
        d->reject();
      });
  ASSERT_TRUE(get_input_file(in_file, ".eps"));
  ASSERT_TRUE(put_output_file(out_file, "Save eps file as", nullptr));
  EXPECT_EQ(out_file, folder.file("work/r1.eps")) << "saved beside the input";
  char saved[512];
  ASSERT_TRUE(put_file("Save console output as", "console.log", saved, sizeof saved));
  char chosen[1024];
  EXPECT_FALSE(get_working_folder(chosen, "Select a working folder"));
  EXPECT_FALSE(get_input_file(in_file, nullptr));
  EXPECT_FALSE(get_file(in_file, sizeof in_file, nullptr));
  EXPECT_EQ(opened, (std::vector<std::string>{QDir::homePath().toStdString(), folder.file("work"),
                                              folder.file("work"), folder.file("out"),
                                              folder.file("out"), folder.path()}));
}

// A restart: the run's memory is gone, what the memory folder holds is not.
TEST_F(FileChoosers, AfterARestartTheChooserOpensWhereTheLastWasLeftElseInTheLastInputFolder) {
  for (const char* sub : {"prefs", "work", "inputs"}) fs::create_directory(folder.file(sub));
  make_file("plain", "x");
  // Stands for one restart: it sets the memory folder again, which drops what the run remembered,
  // then opens a chooser and returns the folder it shows.
  auto opens_in = [&](const std::string& memory) {
    platform::set_file_dialog_memory_folder(memory);  // as start-up does
    FileAnswers answers;
    std::string shown;
    answers.then([&](QFileDialog* d) { shown = shown_folder(d); });
    char path[512];
    get_file(path, sizeof path, nullptr);
    return shown;
  };
  platform::set_file_dialog_memory_folder(folder.file("prefs"));
  {
    FileAnswers answers;
    answers.then([&](QFileDialog* d) {
      d->setDirectory(QString::fromStdString(folder.file("work")));
      d->reject();
    });
    put_file("Save console output as", "console.log", in_file, sizeof in_file);
  }
  struct Case {
    const char* texdir;  // null: absent
    std::string memory;
    std::string opens;
  };
  const std::string home = QDir::homePath().toStdString();
  // A memory of "": nothing remembered beyond the run, as on a first start.
  for (const Case& c : {Case{"inputs", folder.file("prefs"), folder.file("work")},
                        Case{"inputs", "", folder.file("inputs")}, Case{"plain", "", home},
                        Case{"gone", "", home}, Case{nullptr, "", home}}) {
    if (c.texdir)
      set_str_resource(TEXDIR, folder.file(c.texdir).c_str());
    else
      set_str_resource(TEXDIR, "");
    EXPECT_EQ(opens_in(c.memory), c.opens)
        << (c.texdir ? c.texdir : "no TEXDIR") << ", memory " << c.memory;
  }
  // The memory in prefs still names work, which no longer exists. A remembered folder is therefore
  // checked before use, and the choice falls through to TEXDIR.
  fs::remove_all(folder.file("work"));
  set_str_resource(TEXDIR, folder.file("inputs").c_str());
  EXPECT_EQ(opens_in(folder.file("prefs")), folder.file("inputs")) << "the last folder is gone";
}

TEST_F(FileChoosers, UnixPathToFolderIsTrueForFoldersOnly) {
  fs::create_directory(folder.file("dir"));
  make_file("plain", "x");
  // Links are followed, so a link to a folder counts as a folder. A missing path and an empty one
  // give false like a plain file, not an error.
  fs::create_directory_symlink(folder.file("dir"), folder.file("link"));
  struct Case {
    std::string path;
    bool folder;
  };
  for (const Case& c :
       {Case{folder.file("dir"), true}, Case{folder.file("link"), true},
        Case{folder.file("plain"), false}, Case{folder.file("missing"), false}, Case{"", false}})
    EXPECT_EQ(UnixPathToFolder(c.path.c_str()), c.folder) << c.path;
}

}  // namespace
