// The PDF utilities: DSC files, text extraction, PDF rewriting and merging. The command
// lines against a recording gs.script, the merge list's splitting and refusals with a
// stand-in for the merge dialog, and the real gs.script with Ghostscript for the results.
#include "convert/pdf_utilities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "base/state.h"
#include "convert/conversion_support.h"
#include "jobs/job_report.h"
#include "pdf_test_support.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

// The names in a folder.
std::set<std::string> names_in(const std::string& dir) {
  // The set sorts the names, so a comparison does not depend on the order in which the directory
  // iterator happens to deliver them.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// A null value comes back as "(absent)", which lets a test tell a preference that is not set from
// one that holds an empty text.
std::string stored(const char* key) {
  PrefValue value{get_string(key)};
  return value.value ? value.value : "(absent)";
}

// The merge dialog's stand-in: what it was shown, and what it answers.
struct MergeDialog {
  // When false, answer_merge returns before it writes to the buffers, as a user pressing Cancel
  // would leave them.
  bool confirm = true;
  std::string in, out, dir;
  // Counts cancelled calls as well as confirmed ones, because answer_merge increments it before it
  // looks at confirm.
  int asked = 0;
  // Taken from the buffers on entry, before the answers overwrite them, so these are the texts the
  // dialog would start from.
  std::string shown_in, shown_out, shown_dir;
};
// The callback has no context argument, so the test and answer_merge share this one object. SetUp
// replaces it with a fresh one, which keeps answers and counts from leaking between tests.
MergeDialog dialog;

// The three buffers work in both directions: on entry they hold the starting texts, and after a
// confirmed answer they hold what do_pdfmerge goes on to use.
bool answer_merge(char* in, std::size_t in_size, char* out, std::size_t out_size, char* dir,
                  std::size_t dir_size) {
  ++dialog.asked;
  dialog.shown_in = in;
  dialog.shown_out = out;
  dialog.shown_dir = dir;
  if (!dialog.confirm) return false;
  // The copies stop at the first that fails, and the dialog then answers false, which do_pdfmerge
  // sees as a cancel. A test must therefore give answers that the buffers can take.
  return text_copy(in, in_size, dialog.in) && text_copy(out, out_size, dialog.out) &&
         text_copy(dir, dir_size, dialog.dir);
}

class PdfUtilities : public pdf_test::PdfJobTest {
 protected:
  void SetUp() override {
    PdfJobTest::SetUp();
    // A test sets its answers after this reset; a derived fixture has to call this SetUp first, or
    // its own answers would be wiped.
    dialog = MergeDialog{};
    set_pdfmerge_asker(answer_merge);
  }
  void TearDown() override {
    // The callback is taken out before the base fixture is torn down, so no later test in the same
    // program finds a dialog it did not install.
    set_pdfmerge_asker(nullptr);
    PdfJobTest::TearDown();
  }
  // The recording script logs its working folder as the last item of a call. Jobs that do not
  // change folder are expected to run in saved_cwd; a merge runs in the folder named in the dialog
  // instead.
  std::string cwd_line() const { return "cwd:" + saved_cwd.string(); }
};

// Puts the recording script in place of the real one, so these tests check the command lines and
// messages without needing Ghostscript.
class PdfUtilitiesCommand : public PdfUtilities {
 protected:
  void SetUp() override {
    PdfUtilities::SetUp();
    use_recording_script();
  }
};

// --- DSC files ---------------------------------------------------------------------------

TEST_F(PdfUtilitiesCommand, TheDscScriptGetsBothPathsAndNothingIsCopied) {
  // Both folders hold a doc.pdf with different contents. A conversion that copied its input beside
  // the DSC file would overwrite B/doc.pdf, and the checks at the end would show it.
  fs::create_directory(folder.file("A"));
  fs::create_directory(folder.file("B"));
  std::string pdf = write_file("A/doc.pdf", "%PDF-1.4 the document");
  write_file("B/doc.pdf", "another file of the same name");
  std::string dsc = folder.file("B/doc.dsc");
  EXPECT_EQ(do_pdf2dsc(pdf.c_str(), dsc.c_str()), 0);
  ASSERT_EQ(calls().size(), 1u);
  // The input comes before the output here, while pdf2pdf, ps2ascii and pdfmerge take the output
  // first. Swapping the two would make the script write over the PDF.
  EXPECT_THAT(calls()[0], ElementsAre("pdf2dsc", pid(), worksheet, pdf, dsc, cwd_line()));
  // The command line has the paths in double quotes, while the recorded arguments above show them
  // after the shell has removed the quotes.
  EXPECT_EQ(std::string(command_line), "gs.script pdf2dsc " + pid() + " \"" + worksheet + "\" \"" +
                                           pdf + "\" \"" + dsc + "\"");
  EXPECT_THAT(console.lines(), testing::StartsWith("Processing: " + std::string(command_line) +
                                                   "\n\nthe tool said hello\n"));
  EXPECT_THAT(console.lines(), HasSubstr("\nProcessing complete.\n"));
  EXPECT_EQ(read_bytes(folder.file("B/doc.pdf")), "another file of the same name");
  // The recording script makes no doc.dsc, yet the call returned 0: the value says that the job
  // ran, not that an output exists.
  EXPECT_THAT(names_in(folder.file("B")), ElementsAre("doc.pdf"));
  EXPECT_THAT(names_in(folder.file("A")), ElementsAre("doc.pdf"));
}

TEST_F(PdfUtilitiesCommand, DscPathsThatAreNotAbsoluteOrDoNotFitAreRefused) {
  std::string pdf = write_file("doc.pdf", "%PDF-1.4 the document");
  // 3 + 600 + 4 = 607 bytes, well over the 511 that a path may have.
  std::string long_path = "/x/" + std::string(600, 'l') + ".pdf";
  struct Case {
    std::string input, output, line;
  } cases[] = {
      {"doc.pdf", folder.file("doc.dsc"), "A DSC file is made from an absolute path"},
      {"sub/doc.pdf", folder.file("doc.dsc"), "A DSC file is made from an absolute path"},
      {pdf, "doc.dsc", "A DSC file is made from an absolute path"},
      {long_path, folder.file("doc.dsc"), "is too long (at most 511 bytes)"},
      {pdf, long_path, "is too long (at most 511 bytes)"},
      {pdf, pdf, "is the input itself. Nothing was converted."},
  };
  // The console and the job report start afresh for each case, so a message or a failure left by
  // the case before cannot satisfy the checks.
  for (const Case& c : cases) {
    console.reset();
    begin_job_report();
    EXPECT_EQ(do_pdf2dsc(c.input.c_str(), c.output.c_str()), -1) << c.input << " " << c.output;
    EXPECT_THAT(console.lines(), HasSubstr(c.line)) << c.input << " " << c.output;
    EXPECT_EQ(job_report_result(), JobResult::Failed) << c.input << " " << c.output;
  }
  EXPECT_TRUE(calls().empty());
  // The last case names the PDF as its own output, so the refusal has to come before the file is
  // opened for writing.
  EXPECT_EQ(read_bytes(pdf), "%PDF-1.4 the document");
}

// --- Text and PDF rewriting ----------------------------------------------------------------

TEST_F(PdfUtilitiesCommand, TextExtractionShowsTheToolsMessages) {
  // The output name is read from the global out_file, while the input is passed as an argument;
  // the test gives both names characters that a shell would act on.
  ASSERT_TRUE(text_copy(out_file, "/y/out $x.txt"));
  EXPECT_EQ(do_ps2ascii("/x/in `q`.ps"), 0);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_THAT(calls()[0],
              ElementsAre("ps2ascii", pid(), "/y/out $x.txt", "/x/in `q`.ps", cwd_line()));
  // Inside double quotes the shell still expands $ and backquotes, so both are escaped with a
  // backslash. Without that, $x would vanish from the output name and q would be run as a command.
  // The worksheet is no argument of this tool; it receives the script's standard error.
  EXPECT_EQ(std::string(command_line), "gs.script ps2ascii " + pid() +
                                           " \"/y/out \\$x.txt\" \"/x/in \\`q\\`.ps\" 2>\"" +
                                           worksheet + "\"");
  EXPECT_THAT(console.lines(), testing::StartsWith("Processing: " + std::string(command_line) +
                                                   "\n\nthe tool said hello\n"));
  // The argument was also copied into the global in_file, unescaped.
  EXPECT_STREQ(in_file, "/x/in `q`.ps");
  EXPECT_STREQ(unixTool, "gs");
}

TEST_F(PdfUtilitiesCommand, ThePdfRewriteTakesThePostScriptToPdfOptions) {
  // The absent case has to come first, since the later cases set the preference and nothing here
  // removes it again. Absent and empty both reach the script as an empty argument, which keeps the
  // number of arguments the same.
  struct Case {
    const char* options;  // null: absent
    const char* argument;
  } cases[] = {{nullptr, ""},
               {"", ""},
               {"-dPDFSETTINGS=/screen $(x)", "-dPDFSETTINGS=/screen $(x)"}};
  ASSERT_TRUE(text_copy(in_file, "/x/in.pdf"));
  ASSERT_TRUE(text_copy(out_file, "/y/out.pdf"));
  for (const Case& c : cases) {
    forget_calls();
    console.reset();
    if (c.options) set_pref(PS2PDF_OPTION_STR, c.options);
    EXPECT_EQ(do_pdf2pdf(), 0);
    ASSERT_EQ(calls().size(), 1u);
    // The options arrive as one argument with the space and $(x) intact: the shell has neither
    // split nor expanded them.
    EXPECT_THAT(calls()[0], ElementsAre("pdf2pdf", pid(), worksheet, "/y/out.pdf", "/x/in.pdf",
                                        c.argument, cwd_line()));
    EXPECT_THAT(console.lines(), testing::StartsWith("Converting /x/in.pdf to /y/out.pdf\n"));
  }
  // 512 characters is one more than the limit, the smallest length that must be refused.
  set_pref(PS2PDF_OPTION_STR, std::string(512, 'o').c_str());
  forget_calls();
  console.reset();
  EXPECT_EQ(do_pdf2pdf(), -1);
  EXPECT_THAT(console.lines(), HasSubstr("The PostScript-to-PDF options are too long (512 "
                                         "characters, at most 511). Nothing was converted."));
  std::string pdf = write_file("own.pdf", "%PDF the user's own");
  ASSERT_TRUE(text_copy(in_file, pdf));
  ASSERT_TRUE(text_copy(out_file, pdf));
  // The overlong options have to go first, or they would be refused before the two paths were
  // compared.
  set_pref(PS2PDF_OPTION_STR, "");
  EXPECT_EQ(do_pdf2pdf(), -1);
  // With a null argument the input is taken from in_file, which is the same path as out_file here,
  // so this call is refused too.
  EXPECT_EQ(do_ps2ascii(nullptr), -1);
  EXPECT_THAT(console.lines(), HasSubstr("is the input itself. Nothing was converted."));
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(read_bytes(pdf), "%PDF the user's own");
}

// --- Merging -------------------------------------------------------------------------------

class PdfMergeCommand : public PdfUtilitiesCommand {
 protected:
  // The names cover a plain word, a space and an apostrophe. The file in elsewhere is a decoy:
  // zzz.pdf would turn up in a merge if *.pdf were expanded in the wrong folder.
  void SetUp() override {
    PdfUtilitiesCommand::SetUp();
    fs::create_directory(work);
    for (const char* name : {"a.pdf", "b c.pdf", "d.pdf", "it's.pdf"}) write_file(name, "%PDF");
    fs::create_directory(work + "/sub");
    fs::create_directory(folder.file("elsewhere"));
    write_file("elsewhere/zzz.pdf", "%PDF");
    // These answers hold for a test that does not set its own. They come after the base SetUp,
    // which resets the dialog.
    dialog.dir = work;
    dialog.out = "merged.pdf";
  }
  // Hides the write_file of the base fixture, so relative names in the merge tests are created in
  // the working folder.
  std::string write_file(const std::string& name, const std::string& bytes) {
    test_support::write_file(work + "/" + name, bytes);
    return work + "/" + name;
  }
  // The merge's input arguments of the last call.
  Call merged_inputs() {
    // There must be at least one recorded call, which is why the caller asserts the number of
    // calls first.
    Call call = calls().back();
    // Five items stand before the inputs (tool, process id, worksheet, options, output) and one
    // after them, the working folder.
    return Call(call.begin() + 5, call.end() - 1);
  }

  // The base fixture's folder already exists when this member is initialised. The space in the
  // name makes each merge test check the quoting of paths too.
  const std::string work = folder.file("work dir");
};

TEST_F(PdfMergeCommand, TheListIsSplitAsTheShellWouldInTheWorkingFolder) {
  fs::create_directory(folder.file("other"));
  test_support::write_file(folder.file("other/abs.pdf"), "%PDF");
  setenv("FOLIO_MERGE_DIR", folder.file("other").c_str(), 1);
  // The cases cover quotes of both kinds, a backslash before a space, a repeated name, wildcards,
  // an absolute path and a variable. Repeated names stay repeated, and a wildcard's matches come
  // in sorted order.
  struct Case {
    std::string text;
    std::vector<std::string> names;  // relative to the working folder unless absolute
  } cases[] = {
      {"a.pdf 'b c.pdf'   d.pdf", {"a.pdf", "b c.pdf", "d.pdf"}},
      {"\"b c.pdf\" b\\ c.pdf \"it's.pdf\"", {"b c.pdf", "b c.pdf", "it's.pdf"}},
      {"*.pdf", {"a.pdf", "b c.pdf", "d.pdf", "it's.pdf"}},
      {"[ab]*.pdf sub/../d.pdf", {"a.pdf", "b c.pdf", "sub/../d.pdf"}},
      {folder.file("other/abs.pdf") + " a.pdf", {folder.file("other/abs.pdf"), "a.pdf"}},
      {"$FOLIO_MERGE_DIR/abs.pdf", {folder.file("other/abs.pdf")}},
  };
  // Wildcards must not be read where the application happens to be.
  fs::current_path(folder.file("elsewhere"));
  for (const Case& c : cases) {
    forget_calls();
    console.reset();
    dialog.in = c.text;
    EXPECT_EQ(do_pdfmerge(), 0) << c.text;
    std::vector<std::string> want;
    // Relative names are joined to the folder as they are: sub/../d.pdf is expected as "work
    // dir/sub/../d.pdf", not shortened to d.pdf.
    for (const std::string& name : c.names)
      want.push_back(name[0] == '/' ? name : work + "/" + name);
    ASSERT_EQ(calls().size(), 1u) << c.text << console.lines();
    EXPECT_THAT(merged_inputs(), ElementsAreArray(want)) << c.text;
    Call call = calls()[0];
    // The fourth item is the PostScript-to-PDF options, which are not set in this test and so
    // arrive as an empty argument.
    EXPECT_THAT(Call(call.begin(), call.begin() + 5),
                ElementsAre("pdfmerge", pid(), worksheet, "", work + "/merged.pdf"));
    EXPECT_EQ(call.back(), "cwd:" + work);
    EXPECT_THAT(console.lines(), testing::StartsWith("Merging " + c.text +
                                                     " to merged.pdf.\n"
                                                     "Current directory -- " +
                                                     work + ".\n"));
  }
  // The merge reads its list in the dialog's folder, but the application's own current folder must
  // be the same afterwards.
  EXPECT_EQ(fs::current_path(), folder.file("elsewhere"));
  fs::current_path(saved_cwd);
  unsetenv("FOLIO_MERGE_DIR");
  // command_line still holds the last case, where the variable has become the full path. The shell
  // that runs it gets a plain quoted name and has nothing left to expand.
  EXPECT_EQ(std::string(command_line), "gs.script pdfmerge " + pid() + " \"" + worksheet +
                                           "\" \"\" \"" + work + "/merged.pdf\" \"" +
                                           folder.file("other/abs.pdf") + "\"");
  // What is stored is the text as typed, with the variable unexpanded, so the dialog can offer it
  // again unchanged.
  EXPECT_EQ(stored(PDFMERGE_INFILES), "$FOLIO_MERGE_DIR/abs.pdf");
  EXPECT_EQ(stored(PDFMERGE_OUTFILE), "merged.pdf");
  EXPECT_EQ(stored(PDFMERGE_DIR), work);
}

TEST_F(PdfMergeCommand, AListThatWouldRunSomethingOrNamesNoFileIsRefused) {
  // Double quotes do not protect $( ), so that case is refused like the unquoted one. A wildcard
  // without a match stays as it is and then fails as a missing file; a quoted '*.pdf' is a literal
  // name and fails the same way, although PDFs are there to match.
  struct Case {
    std::string text, out, line;
  } cases[] = {
      {"a.pdf $(touch PWNED)", "merged.pdf", "would run a command"},
      {"a.pdf `touch PWNED`", "merged.pdf", "would run a command"},
      {"\"$(touch PWNED)\"", "merged.pdf", "would run a command"},
      {"a.pdf; touch PWNED", "merged.pdf", "holds a shell operator outside quotes"},
      {"a.pdf | touch PWNED", "merged.pdf", "holds a shell operator outside quotes"},
      {"a.pdf > PWNED", "merged.pdf", "holds a shell operator outside quotes"},
      {"a.pdf & touch PWNED", "merged.pdf", "holds a shell operator outside quotes"},
      {"'a.pdf", "merged.pdf", "has a quote that is not closed"},
      {"", "merged.pdf", "There are no files to merge."},
      {"   ", "merged.pdf", "There are no files to merge."},
      {"a.pdf missing.pdf", "merged.pdf", "/missing.pdf cannot be merged (No such file"},
      {"nomatch*.pdf", "merged.pdf", "/nomatch*.pdf cannot be merged (No such file"},
      {"'*.pdf'", "merged.pdf", "/*.pdf cannot be merged (No such file"},
      {"a.pdf sub", "merged.pdf", "/sub cannot be merged (not a plain file)"},
      {"a.pdf d.pdf", "d.pdf", "the output " + work + "/d.pdf is the input itself"},
      {"a.pdf", "", "No output file was named."},
  };
  for (const Case& c : cases) {
    console.reset();
    begin_job_report();
    dialog.in = c.text;
    dialog.out = c.out;
    EXPECT_EQ(do_pdfmerge(), -1) << c.text;
    EXPECT_THAT(console.lines(), HasSubstr(c.line)) << c.text;
    EXPECT_THAT(console.lines(), HasSubstr("Nothing was")) << c.text;
    EXPECT_EQ(job_report_result(), JobResult::Failed) << c.text;
    // The texts are stored before the list is checked. An empty list clears the preference, so the
    // case after an unclosed quote is expected to read "(absent)" and not the previous text.
    EXPECT_EQ(stored(PDFMERGE_INFILES), c.text.empty() ? "(absent)" : c.text)
        << "the answers are kept for the next try";
  }
  EXPECT_TRUE(calls().empty()) << "nothing ran";
  // A command in the list could have run in the merge folder or in the folder the test was started
  // from, so both are searched.
  EXPECT_FALSE(fs::exists(work + "/PWNED"));
  EXPECT_FALSE(fs::exists(saved_cwd / "PWNED"));
  EXPECT_EQ(read_bytes(work + "/d.pdf"), "%PDF");

  // The names are good again, so only the folder can be the reason for the next two refusals.
  dialog.in = "a.pdf";
  dialog.out = "merged.pdf";
  dialog.dir = "relative/folder";
  console.reset();
  EXPECT_EQ(do_pdfmerge(), -1);
  EXPECT_THAT(console.lines(), HasSubstr("is not an absolute path. Nothing was merged."));
  dialog.dir = folder.file("no such folder");
  console.reset();
  EXPECT_EQ(do_pdfmerge(), -1);
  EXPECT_THAT(console.lines(), HasSubstr("cannot be entered (No such file or directory). "
                                         "Nothing was merged."));
  EXPECT_TRUE(calls().empty());
}

TEST_F(PdfMergeCommand, TheDialogStartsFromTheStoredTextsAndStoresOnlyWhatIsConfirmed) {
  set_pref(PDFMERGE_INFILES, "a.pdf d.pdf");
  // 300 bytes is over the 255 that the output name may have. The other two texts fit and must
  // still be shown.
  set_pref(PDFMERGE_OUTFILE, std::string(300, 'o').c_str());
  set_pref(PDFMERGE_DIR, work.c_str());
  dialog.confirm = false;
  EXPECT_EQ(do_pdfmerge(), -1);
  EXPECT_EQ(dialog.shown_in, "a.pdf d.pdf");
  EXPECT_EQ(dialog.shown_out, "") << "a stored text that does not fit is left out";
  EXPECT_EQ(dialog.shown_dir, work);
  EXPECT_EQ(console.lines(),
            "\nThe stored PDFMERGE_OUTFILE is too long (300 bytes, at most 255); the merge "
            "dialog starts without it.\n");
  EXPECT_EQ(stored(PDFMERGE_OUTFILE), std::string(300, 'o')) << "cancelled: nothing stored";
  EXPECT_TRUE(calls().empty());

  // With a text that fits, the notice about the long one is gone, so the console has to be empty.
  set_pref(PDFMERGE_OUTFILE, "merged.pdf");
  console.reset();
  EXPECT_EQ(do_pdfmerge(), -1);
  EXPECT_EQ(console.lines(), "") << "a cancelled dialog prints nothing";

  dialog.confirm = true;
  // The order is the reverse of the stored one, to show that the pages are merged in the order
  // typed and not sorted.
  dialog.in = "d.pdf a.pdf";
  dialog.out = "out.pdf";
  set_pref(PS2PDF_OPTION_STR, "-dCompatibilityLevel=1.4");
  EXPECT_EQ(do_pdfmerge(), 0);
  EXPECT_EQ(stored(PDFMERGE_INFILES), "d.pdf a.pdf");
  EXPECT_EQ(stored(PDFMERGE_OUTFILE), "out.pdf");
  EXPECT_THAT(calls().back(),
              ElementsAre("pdfmerge", pid(), worksheet, "-dCompatibilityLevel=1.4",
                          work + "/out.pdf", work + "/d.pdf", work + "/a.pdf", "cwd:" + work));
  // Two cancelled dialogs and one confirmed one; cancelling started no script, so the call count
  // further down is still 1.
  EXPECT_EQ(dialog.asked, 3);

  // Without a dialog the merge must stop with a message and not go on with the stored texts.
  set_pdfmerge_asker(nullptr);
  console.reset();
  EXPECT_EQ(do_pdfmerge(), -1);
  EXPECT_THAT(console.lines(), HasSubstr("The merge dialog is not available"));
  EXPECT_EQ(calls().size(), 1u);
}

// --- With the real tools -------------------------------------------------------------------

class PdfUtilitiesWithTools : public PdfUtilities {};

TEST_F(PdfUtilitiesWithTools, TheDscFileLeadsToThePdfAndNothingBesideItChanges) {
  fs::create_directory(folder.file("A"));
  fs::create_directory(folder.file("B"));
  std::string pdf = make_pdf(folder.file("A/doc.pdf"), 2);
  std::string pdf_bytes = read_bytes(pdf);
  write_file("B/doc.pdf", "another file of the input's name");
  // The DSC file goes first into another folder and then beside the PDF. The first one is still in
  // B during the second case, so B has both names each time.
  struct Case {
    std::string dsc;
    std::set<std::string> a, b;  // the folders' names afterwards
  } cases[] = {
      {folder.file("B/doc.dsc"), {"doc.pdf"}, {"doc.dsc", "doc.pdf"}},
      {folder.file("A/doc.dsc"), {"doc.dsc", "doc.pdf"}, {"doc.dsc", "doc.pdf"}},
  };
  for (const Case& c : cases) {
    console.reset();
    EXPECT_EQ(do_pdf2dsc(pdf.c_str(), c.dsc.c_str()), 0);
    std::string dsc = read_bytes(c.dsc);
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(dsc.rfind("%!PS-Adobe-3.0\n", 0), 0u) << dsc;
    EXPECT_THAT(dsc, HasSubstr("\n%%Pages: 2\n"));
    // A DSC file names its PDF and does not contain it. Rendering it from elsewhere works only if
    // it has the absolute path.
    EXPECT_EQ(pdf_test::rendered_pages(c.dsc), 2) << "read from another folder";
    EXPECT_EQ(read_bytes(pdf), pdf_bytes);
    EXPECT_EQ(read_bytes(folder.file("B/doc.pdf")), "another file of the input's name");
    EXPECT_EQ(names_in(folder.file("A")), c.a);
    EXPECT_EQ(names_in(folder.file("B")), c.b);
  }
  EXPECT_EQ(job_report_result(), JobResult::Completed) << job_report_text();
}

TEST_F(PdfUtilitiesWithTools, ThreePdfsMergeIntoOneWithEveryPage) {
  std::string work = folder.file("work");
  fs::create_directory(work);
  make_pdf(work + "/one.pdf", 1);
  make_pdf(work + "/two pages.pdf", 2);
  make_pdf(folder.file("three.pdf"), 3);
  // One plain name, one quoted name with a space and one path that leaves the working folder; 1 +
  // 2 + 3 pages must give 6.
  dialog.in = "one.pdf \"two pages.pdf\" ../three.pdf";
  dialog.out = "merged.pdf";
  dialog.dir = work;
  EXPECT_EQ(do_pdfmerge(), 0);
  EXPECT_EQ(pdf_test::pdf_pages(work + "/merged.pdf"), 6) << console.lines();
  EXPECT_THAT(console.lines(), HasSubstr("\nProcessing complete.\n"));
  EXPECT_EQ(job_report_result(), JobResult::Completed) << job_report_text();
}

TEST_F(PdfUtilitiesWithTools, TextAndRewrittenPdfsCarryTheDocument) {
  std::string pdf = make_pdf(folder.file("doc.pdf"), 2, "quince marmalade");
  // As groff sets a heading: words placed one by one, the spaces widened by widthshow, which
  // Ghostscript's txtwrite reads as "UserCommands". An en dash of the standard encoding.
  std::string ps =
      write_file("doc.ps",
                 "%!PS\n/Times-Roman findfont 10 scalefont setfont\n"
                 "72 700 moveto 174.7 0 32 (LS\\(1\\) User) widthshow 2.5 0 rmoveto\n"
                 "174.7 0 32 (Commands LS\\(1\\)) widthshow\n"
                 "72 680 moveto (second) show 2.5 0 rmoveto (line, a\\261b) show showpage\n");
  for (const std::string& input : {ps, pdf}) {
    ASSERT_TRUE(text_copy(out_file, folder.file("doc.txt")));
    EXPECT_EQ(do_ps2ascii(input.c_str()), 0);
    std::string text = read_bytes(folder.file("doc.txt"));
    if (input == ps) {
      EXPECT_THAT(text, testing::ContainsRegex("LS\\(1\\) +User Commands +LS\\(1\\)"));
      EXPECT_THAT(text, HasSubstr("\nsecond line, a\xE2\x80\x93"
                                  "b\n"))
          << "UTF-8";
    } else {
      EXPECT_THAT(text, HasSubstr("quince marmalade"));
    }
  }
  ASSERT_TRUE(text_copy(in_file, pdf));
  ASSERT_TRUE(text_copy(out_file, folder.file("rewritten.pdf")));
  EXPECT_EQ(do_pdf2pdf(), 0);
  EXPECT_EQ(pdf_test::pdf_pages(folder.file("rewritten.pdf")), 2);
  EXPECT_EQ(job_report_result(), JobResult::Completed) << job_report_text();
}

// Damaged input: the tool's messages and a failure line, the old output as it was.
TEST_F(PdfUtilitiesWithTools, ABadInputLeavesTheOldOutputAlone) {
  std::string damaged = write_file("damaged.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog garbage\n");
  std::string bad_ps = write_file("bad.ps", "%!PS\nno_such_operator\nshowpage\n");
  std::string good = make_pdf(folder.file("good.pdf"), 1);
  struct Case {
    const char* name;
    // The four jobs take their paths in different ways (globals, arguments or the dialog), so each
    // case brings its own call and receives just the output path.
    std::function<void(const std::string& output)> run;
    const char* message;  // of the tool
  } cases[] = {
      {"text of bad PostScript",
       [&](const std::string& out) {
         text_copy(out_file, out);
         do_ps2ascii(bad_ps.c_str());
       },
       "undefined"},
      {"rewrite of a damaged PDF",
       [&](const std::string& out) {
         text_copy(in_file, damaged);
         text_copy(out_file, out);
         do_pdf2pdf();
       },
       "gs failed"},
      {"DSC of a damaged PDF",
       [&](const std::string& out) { do_pdf2dsc(damaged.c_str(), out.c_str()); }, "gs failed"},
      {"merge with a damaged PDF",
       [&](const std::string& out) {
         // The paths are not quoted, so this relies on the test folder's path having no spaces.
         // The output name does have one, which is fine because that text is not split.
         dialog.in = good + " " + damaged;
         dialog.out = out;
         dialog.dir = dir;
         do_pdfmerge();
       },
       "gs failed"},
  };
  for (const Case& c : cases) {
    // Written again for each case, so that each job starts with an old output to lose.
    std::string out = write_file("old output", "the user's old output");
    console.reset();
    begin_job_report();
    c.run(out);
    // Comparing inside EXPECT_TRUE keeps the bytes of a replaced PDF out of the failure message.
    EXPECT_TRUE(read_bytes(out) == "the user's old output") << c.name << ": replaced";
    EXPECT_THAT(console.lines(), HasSubstr("\nThe tools reported an error")) << c.name;
    EXPECT_THAT(console.lines(), HasSubstr(c.message)) << c.name;
    EXPECT_EQ(job_report_result(), JobResult::Failed) << c.name;
  }
}

}  // namespace
