// The conversion verbs of folioscope --batch on real files with the real gs.script and tools:
// every verb and option, standard input and output, many files side by side with one broken
// among them, and an interrupt of such a run.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "base/state.h"
#include "batch_support.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

const std::string kCorpus = std::string(FOLIOSCOPE_SOURCE_DIR) + "/tests/corpus/files/";
const std::string kFixtures = std::string(FOLIOSCOPE_SOURCE_DIR) + "/tests/convert/fixtures/";

// Ends the reply of each refusal or failed conversion below. Only a missing input (error -43) and
// a missing output folder (error -120) end with a number of their own.
constexpr char kFailed[] = "error -10000 (the request failed)\n";

// What a tool says of a file: its page count, its size.
int pdf_pages(const std::string& path) {
  // The path goes to the shell between single quotes, so it must hold none itself. What pdfinfo
  // complains of is dropped: a file it cannot read gives no "Pages:" and so 0, which fails a
  // comparison with the wanted count.
  std::string info = test_support::command_output("pdfinfo '" + path + "' 2>/dev/null");
  std::size_t at = info.find("Pages:");
  // "Pages:" has six characters, and atoi skips the blanks after them, so "Pages:    4" gives 4.
  return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6);
}

// identify prints the format once for each image with nothing between, so an equal string such as
// "168 x 109" also means that the file holds a single image. An unreadable file gives an empty
// string.
std::string image_size(const std::string& path) {
  return test_support::command_output("identify -format '%w x %h' '" + path + "' 2>/dev/null");
}

// Gives each test fresh folders in/ and out/ with its own copies of the inputs. Copies are needed
// because a verb without -o or -O writes beside its input, as in/ls.ps becomes in/ls.pdf.
// Arguments are relative to the test's folder, while the program's messages name absolute paths,
// which in() and out() build.
class BatchVerbs : public Batch {
 protected:
  void SetUp() override {
    Batch::SetUp();
    for (const char* sub : {"in", "out"}) std::filesystem::create_directory(dir.file(sub));
    // A PostScript document of four pages with text, an EPS of 168 x 109 points, a PDF of one
    // page, a DOS EPS.
    for (auto [from, to] : {std::pair{kCorpus + "groff-ls.ps", "in/ls.ps"},
                            {kCorpus + "cairo.eps", "in/fig.eps"},
                            {kCorpus + "cairo.pdf", "in/one.pdf"},
                            {kFixtures + "dos_eps.eps", "in/dos.eps"}})
      std::filesystem::copy_file(from, dir.file(to));
  }

  std::string in(const std::string& name) const { return base + "/in/" + name; }
  std::string out(const std::string& name) const { return base + "/out/" + name; }

  // The PDF of four pages that the other cases read, made by the pdf verb.
  void make_document() {
    // Must run before any case that names in/doc.pdf. The four pages are what later figures rest
    // on: merged with the one page of in/one.pdf they give 5, and "%%Pages: 4" is expected after
    // ps.
    Outcome made = batch({"pdf", "-q", "-o", "in/doc.pdf", "in/ls.ps"});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(pdf_pages(in("doc.pdf")), 4);
  }
};

// Runs the table in order in one folder. Each case must end with status 0, an empty standard
// output and a last console line that names the made file, and only then is the file itself looked
// at.
TEST_F(BatchVerbs, EveryVerbMakesItsOutputAndPrintsNothingOnStandardOutput) {
  make_document();
  using Check = std::function<void(const std::string& path)>;
  // Compares the first bytes, which tell the format whatever the file's name: "II*" begins a
  // little-endian TIFF, "P6" a binary colour PNM. The text is captured by value because the check
  // runs long after this call has returned.
  auto starts_with = [](const std::string& head) {
    return Check([head](const std::string& path) {
      EXPECT_EQ(test_support::read_file(path).substr(0, head.size()), head) << path;
    });
  };
  auto pages = [](int n) {
    return Check([n](const std::string& path) { EXPECT_EQ(pdf_pages(path), n) << path; });
  };
  // At 72 dpi a pixel is a point, so the EPS of 168 x 109 points keeps its figures. At 144 they
  // double to 336 x 218, and at 36 they halve to 84 x 55, the 54.5 going up.
  auto size = [](const std::string& wanted) {
    return Check([wanted](const std::string& path) { EXPECT_EQ(image_size(path), wanted); });
  };
  auto holds = [](const std::string& text) {
    return Check([text](const std::string& path) {
      EXPECT_THAT(test_support::read_file(path), HasSubstr(text)) << path;
    });
  };
  // Shows that a page range really cuts. The whole text of the document holds both "list directory
  // contents" and "AUTHOR", while pages 1-1 must hold the first and lack the second.
  auto lacks = [](const std::string& text) {
    return Check([text](const std::string& path) {
      EXPECT_THAT(test_support::read_file(path), Not(HasSubstr(text))) << path;
    });
  };
  struct Case {
    std::vector<std::string> args;
    std::string made;  // below the test's folder
    std::vector<Check> checks;
  } cases[] = {
      // Beside the input, named after it.
      {{"pdf", "in/ls.ps"}, "in/ls.pdf", {starts_with("%PDF-"), pages(4)}},
      {{"pdf", "-O", "out", "in/fig.eps"}, "out/fig.pdf", {[](const std::string& p) {
         // The page takes the size of the EPS's own box in points, not that of a sheet of paper.
         EXPECT_EQ(pdf_size(p), "168 x 109");
       }}},
      {{"pdf", "--pages", "2-3", "-o", "out/two.pdf", "in/ls.ps"}, "out/two.pdf", {pages(2)}},
      {{"pdf", "--gs-options", "-dCompatibilityLevel=1.3", "-o", "out/old.pdf", "in/ls.ps"},
       "out/old.pdf",
       {starts_with("%PDF-1.3")}},
      {{"eps", "-o", "out/ls.eps", "in/ls.ps"},
       "out/ls.eps",
       {starts_with("%!PS-Adobe-2.0 EPSF-2.0"), holds("%%BoundingBox: ")}},
      {{"eps", "in/fig.eps"}, "in/fig-rewritten.eps", {starts_with("%!PS-Adobe-3.0 EPSF-3.0")}},
      {{"ps", "in/doc.pdf"}, "in/doc.ps", {starts_with("%!PS-Adobe-3.0"), holds("%%Pages: 4")}},
      {{"ps", "--pages", "2-3", "-o", "out/part.ps", "in/doc.pdf"},
       "out/part.ps",
       {holds("%%Pages: 2")}},
      {{"tiff", "-r", "72", "-O", "out", "in/fig.eps"},
       "out/fig.tiff",
       {starts_with("II*"), size("168 x 109")}},
      {{"png", "-r", "144", "-O", "out", "in/fig.eps"},
       "out/fig.png",
       {starts_with("\x89PNG"), size("336 x 218")}},
      {{"pnm", "--resolution=36", "-O", "out", "in/fig.eps"},
       "out/fig.pnm",
       {starts_with("P6"), size("84 x 55")}},
      {{"pict", "-r", "72", "-O", "out", "in/fig.eps"}, "out/fig.pict", {size("168 x 109")}},
      {{"pict", "-r", "72", "-o", "out/one.pict", "in/one.pdf"},
       "out/one.pict",
       {size("180 x 120")}},
      {{"pict", "-r", "36", "-o", "out/ls.pict", "in/ls.ps"}, "out/ls.pict", {size("298 x 421")}},
      {{"text", "-o", "out/ls.txt", "in/ls.ps"},
       "out/ls.txt",
       {holds("list directory contents"), holds("AUTHOR")}},
      {{"text", "--pages", "1-1", "-o", "out/first.txt", "in/doc.pdf"},
       "out/first.txt",
       {holds("list directory contents"), lacks("AUTHOR")}},
      {{"dsc", "-O", "out", "in/doc.pdf"},
       "out/doc.dsc",
       {starts_with("%!PS-Adobe"), holds(base + "/in/doc.pdf")}},
      {{"rewrite", "in/doc.pdf"}, "in/doc-rewritten.pdf", {starts_with("%PDF-"), pages(4)}},
      {{"rewrite", "--gs-options", "-dCompatibilityLevel=1.4", "--pages", "4-4", "-o",
        "out/last.pdf", "in/doc.pdf"},
       "out/last.pdf",
       {starts_with("%PDF-1.4"), pages(1)}},
      {{"merge", "out/all.pdf", "in/doc.pdf", "in/one.pdf"}, "out/all.pdf", {pages(5)}},
  };
  for (const Case& c : cases) {
    std::string name = testing::PrintToString(c.args);
    Outcome r = batch(c.args);
    EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
    EXPECT_EQ(r.out, "") << name;
    // Only the end is compared, since the tools' console output comes before it. The path is
    // absolute although the arguments were relative.
    EXPECT_THAT(r.err, EndsWith("Made " + base + "/" + c.made + ".\n")) << name;
    // Ends the test when the file is missing, because the checks read it and would only add
    // failures that follow from this one.
    ASSERT_TRUE(std::filesystem::exists(dir.file(c.made))) << name;
    for (const Check& check : c.checks) check(dir.file(c.made));
  }
  EXPECT_THAT(batch_folders(), testing::IsEmpty());
}

// Runs each case twice, plainly and with -q. The same expected text serves both: it is the tail of
// the full console in the first run and the whole of standard error in the second.
TEST_F(BatchVerbs, RefusalsAndFailuresSayWhyInWordsAndNumbers) {
  make_document();
  // Stands in the way of the -n case, whose output is this very path. Its text is compared again
  // after both runs of that case.
  write("out/mine.pdf", "the user's own");
  struct Case {
    std::vector<std::string> args;
    // Has no line feed in front, so that it can equal the whole output of a -q run.
    std::string err_end;
  } cases[] = {
      {{"pdf", "in/doc.pdf"},
       in("doc.pdf") +
           ": it is a PDF file; pdf converts PostScript and EPS to PDF (rewrite rewrites a "
           "PDF).\n" +
           kFailed},
      {{"ps", "in/ls.ps"},
       in("ls.ps") + ": it is a PostScript file; ps converts PDF to PostScript.\n" + kFailed},
      {{"png", "in/doc.pdf"},
       in("doc.pdf") + ": it is a PDF file; png converts EPS to PNG.\n" + kFailed},
      {{"dsc", "in/fig.eps"},
       in("fig.eps") + ": it is an EPS file; dsc writes a DSC file for a PDF.\n" + kFailed},
      {{"rewrite", "in/fig.eps"},
       in("fig.eps") +
           ": it is an EPS file; rewrite rewrites a PDF (pdf converts PostScript and EPS to "
           "PDF).\n" +
           kFailed},
      {{"pdf", "in/gone.ps"},
       "The file " + in("gone.ps") + " does not exist. Nothing was run.\nerror -43 (file not " +
           "found)\n"},
      {{"pdf", "-o", "none/x.pdf", "in/ls.ps"},
       "The folder " + base + "/none of " + base +
           "/none/x.pdf does not exist. Nothing was run.\nerror -120 (folder not found)\n"},
      {{"pdf", "-n", "-o", "out/mine.pdf", "in/ls.ps"},
       in("ls.ps") + ": " + out("mine.pdf") + " exists; it was kept (no-clobber).\n" + kFailed},
      {{"pdf", "-o", "out/bad.pdf", "in/bad.eps"},
       in("bad.eps") + ": the tools reported an error (exit status 1).\n" + kFailed},
  };
  // The table above only names this file; it has to exist before the loop starts, or the last case
  // would be refused as a missing file instead of failing in the tools.
  write("in/bad.eps", kBrokenEps);
  for (const Case& c : cases) {
    std::string name = testing::PrintToString(c.args);
    Outcome r = batch(c.args);
    EXPECT_EQ(r.status, 1) << name << "\n" << r.err;
    EXPECT_EQ(r.out, "") << name;
    // The added line feed ties the expected text to the start of a line, so anything printed
    // before it on the same line fails the case.
    EXPECT_THAT(r.err, EndsWith("\n" + c.err_end)) << name;
    // -q leaves the reply alone.
    std::vector<std::string> quiet = c.args;
    // Goes in right after the verb: {"pdf", "in/doc.pdf"} becomes {"pdf", "-q", "in/doc.pdf"}.
    quiet.insert(quiet.begin() + 1, "-q");
    Outcome q = batch(quiet);
    EXPECT_EQ(q.status, 1) << name;
    EXPECT_EQ(q.err, c.err_end) << name;
  }
  EXPECT_EQ(test_support::read_file(dir.file("out/mine.pdf")), "the user's own");
  // A conversion that fails in the tools must not leave a partial file under the wanted name.
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/bad.pdf")));
  Outcome quiet = batch({"pdf", "-q", "-o", "out/ok.pdf", "in/ls.ps"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out + quiet.err, "") << "nothing but errors";
  Outcome usage = batch({"pdf", "-r", "72", "in/ls.ps"});
  // Status 2 marks a command line that was not understood, as against 1 for a request that was
  // refused or failed.
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, usage_error("-r is for tiff, png, pnm and pict, not for pdf"));
  EXPECT_THAT(batch_folders(), testing::IsEmpty());
}

// The options override the preferences for the run only: the store is read, never written.
TEST_F(BatchVerbs, OptionsOverrideThePreferencesWithoutWritingThem) {
  // The store is written here through this process's own state, which is put back after.
  struct Restore {
    // The two paths are copied as text, since the originals are overwritten in place. The
    // destructor puts them back even when an ASSERT leaves the test early.
    std::string prefs = prefsPath, contents = contentsPath;
    bool had = havePrefs;
    ~Restore() {
      text_copy(prefsPath, prefs);
      text_copy(contentsPath, contents);
      havePrefs = had;
    }
  } restore;
  ASSERT_TRUE(test_support::make_preferences_in(dir.file("config")));
  // The png verb takes its resolution from this key as well: the first case gives no -r and
  // expects 84 x 55, half of 168 x 109.
  ASSERT_EQ(set_str_resource(TIFF_OPTION_STR, "36"), 1);
  ASSERT_EQ(set_str_resource(PS2PDF_OPTION_STR, "-dCompatibilityLevel=1.3"), 1);
  ASSERT_EQ(set_str_resource(PDFTOPS_STR, "1"), 1);
  // Read once the three settings are stored and compared after the last of the six runs, so a
  // write by any of them that changes the store shows.
  std::string before = test_support::read_file(dir.file("config/Folioscope5Prefs"));
  struct Case {
    std::vector<std::string> args;
    std::string made;
    std::function<void(const std::string&)> check;
  } cases[] = {
      {{"png", "-o", "out/stored.png", "in/fig.eps"},
       "out/stored.png",
       [](const std::string& p) { EXPECT_EQ(image_size(p), "84 x 55") << "the stored 36 dpi"; }},
      {{"png", "-r", "72", "-o", "out/given.png", "in/fig.eps"},
       "out/given.png",
       [](const std::string& p) { EXPECT_EQ(image_size(p), "168 x 109"); }},
      {{"pdf", "-o", "out/stored.pdf", "in/ls.ps"},
       "out/stored.pdf",
       [](const std::string& p) {
         EXPECT_EQ(test_support::read_file(p).substr(0, 8), "%PDF-1.3");
       }},
      {{"pdf", "--gs-options", "-dCompatibilityLevel=1.5", "-o", "out/given.pdf", "in/ls.ps"},
       "out/given.pdf",
       [](const std::string& p) {
         EXPECT_EQ(test_support::read_file(p).substr(0, 8), "%PDF-1.5");
       }},
  };
  for (const Case& c : cases) {
    Outcome r = batch(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    c.check(dir.file(c.made));
  }
  // The preferences choose pdftops; Ghostscript's options call for Ghostscript.
  ASSERT_EQ(batch({"ps", "-o", "out/a.ps", "in/one.pdf"}).status, 0);
  EXPECT_THAT(test_support::read_file(dir.file("out/a.ps")), HasSubstr("poppler pdftops"));
  ASSERT_EQ(batch({"ps", "--gs-options", "-dNOCACHE", "-o", "out/b.ps", "in/one.pdf"}).status, 0);
  EXPECT_THAT(test_support::read_file(dir.file("out/b.ps")),
              HasSubstr("%%Creator: GPL Ghostscript"));
  EXPECT_EQ(test_support::read_file(dir.file("config/Folioscope5Prefs")), before);
}

// Standard input is read into the private folder first, its kind found from its first
// bytes; a result for standard output is written there whole, and the console goes to
// standard error.
TEST_F(BatchVerbs, ReadsStandardInputAndWritesStandardOutput) {
  make_document();
  // Compressed so that the first case can feed the program through a real pipe, which cannot be
  // rewound or asked its size as a file can.
  ASSERT_EQ(shell("gzip -c in/ls.ps > in/man.ps.gz").status, 0);
  struct Case {
    std::string command;
    // Either the program makes this file, or the shell does by redirecting standard output. The
    // checks read it the same way in both cases.
    std::string made;
    std::function<void(const std::string&)> check;
  } cases[] = {
      {"zcat in/man.ps.gz | \"$FOLIOSCOPE\" --batch pdf - -o - > out/man.pdf", "out/man.pdf",
       [](const std::string& p) { EXPECT_EQ(pdf_pages(p), 4); }},
      {"\"$FOLIOSCOPE\" --batch ps - -o out/doc.ps < in/doc.pdf", "out/doc.ps",
       [](const std::string& p) {
         EXPECT_THAT(test_support::read_file(p), HasSubstr("%%Pages: 4"));
       }},
      {"cat in/fig.eps | \"$FOLIOSCOPE\" --batch pdf -o - - > out/fig.pdf", "out/fig.pdf",
       [](const std::string& p) { EXPECT_EQ(pdf_size(p), "168 x 109") << "as EPS, to its box"; }},
      {"cat in/dos.eps | \"$FOLIOSCOPE\" --batch png -r 72 - -o out/dos.png", "out/dos.png",
       [](const std::string& p) { EXPECT_EQ(image_size(p), "100 x 200") << "its section's box"; }},
      {"\"$FOLIOSCOPE\" --batch text -o - in/ls.ps > out/ls.txt", "out/ls.txt",
       [](const std::string& p) {
         EXPECT_THAT(test_support::read_file(p), HasSubstr("list directory contents"));
       }},
      {"\"$FOLIOSCOPE\" --batch merge - in/doc.pdf in/one.pdf > out/all.pdf", "out/all.pdf",
       [](const std::string& p) { EXPECT_EQ(pdf_pages(p), 5); }},
  };
  for (const Case& c : cases) {
    Outcome r = shell(c.command);
    EXPECT_EQ(r.status, 0) << c.command << "\n" << r.err;
    // The last line depends on where the result went: the first form is for "-" as the output, the
    // second for a named file.
    EXPECT_THAT(r.err, testing::AnyOf(EndsWith("\nWrote the result to standard output.\n"),
                                      EndsWith("\nMade " + base + "/" + c.made + ".\n")))
        << c.command;
    c.check(dir.file(c.made));
  }
  write("in/hello.txt", "hello\n");
  struct Refusal {
    std::string command;
    std::string err_end;
  } refusals[] = {
      {"\"$FOLIOSCOPE\" --batch pdf - -o out/x.pdf < /dev/null",
       "standard input: it is empty.\n" + std::string(kFailed)},
      {"\"$FOLIOSCOPE\" --batch pdf - -o out/x.pdf < in/hello.txt",
       "standard input: it holds no PostScript, EPS or PDF (it begins with neither %!, %PDF nor "
       "a DOS EPS header).\n" +
           std::string(kFailed)},
      {"printf '%s' '" + std::string(kBrokenEps) +
           "' | \"$FOLIOSCOPE\" --batch pdf - -o - > out/broken.pdf",
       "standard input: the tools reported an error (exit status 1).\n" + std::string(kFailed)},
  };
  for (const Refusal& c : refusals) {
    Outcome r = shell(c.command);
    // The program is the last command of each pipeline here, so the status is its own and not that
    // of printf.
    EXPECT_EQ(r.status, 1) << c.command;
    EXPECT_THAT(r.err, EndsWith("\n" + c.err_end)) << c.command;
  }
  // The shell creates this file before the program starts, so it exists even after a failure. It
  // must be empty, which holds only if no byte is written before the conversion has succeeded.
  EXPECT_EQ(test_support::read_file(dir.file("out/broken.pdf")), "") << "nothing of a failure";
  EXPECT_FALSE(std::filesystem::exists(dir.file("out/x.pdf")));
  EXPECT_THAT(batch_folders(), testing::IsEmpty());

  // A reader of the result that stops after a byte: the run ends, leaving nothing.
  Outcome head = shell("\"$FOLIOSCOPE\" --batch pdf -q in/ls.ps -o - | head -c 1 >/dev/null");
  // By default a pipeline has the status of its last command, here head, so 0 says little of the
  // conversion. The checks for leftover processes and folders carry the weight.
  EXPECT_EQ(head.status, 0);
  EXPECT_THAT(processes_naming(base), testing::IsEmpty());
  EXPECT_THAT(batch_folders(), testing::IsEmpty());
}

// -j: each file by a run of its own, side by side; the broken one says why, the others are
// made, the status is 1 and the summary names it.
TEST_F(BatchVerbs, ManyFilesSideBySideOneBrokenAmongThem) {
  constexpr int kFiles = 64;
  // With true, one of the files, f13.eps, is broken; the other 63 must still be converted.
  many_files(kFiles, true);
  std::vector<std::string> args = {"pdf", "-j", "8"};
  for (int i = 0; i < kFiles; ++i) args.push_back("f" + std::to_string(i) + ".eps");
  Outcome r = batch(args, base + "/files");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("\n" + base +
                               "/files/f13.eps: the tools reported an error (exit "
                               "status 1).\n" +
                               kFailed));
  EXPECT_THAT(r.err, EndsWith("\nConverted 63 of 64 files; 1 failed: f13.eps.\n"));
  expect_pdfs(kFiles, true);
  // Each run's console whole: from its first line to its last, nothing of another's.
  for (int i = 0; i < kFiles; ++i) {
    if (i == 13) continue;
    std::string file = base + "/files/f" + std::to_string(i);
    // The ".eps to " after the name keeps f1 from matching the lines of f10 to f19.
    std::size_t start = r.err.find("Converting " + file + ".eps to ");
    ASSERT_NE(start, std::string::npos) << i;
    // Takes the first "Made" line after this run's start. If the consoles of two runs were mixed,
    // it could be another file's and the comparison would fail.
    std::size_t made = r.err.find("\nMade ", start);
    // "\nMade " and ".pdf.\n" have six characters each, hence the file's length plus 12.
    EXPECT_EQ(r.err.substr(made, file.size() + 12), "\nMade " + file + ".pdf.\n") << i;
  }
  Outcome quiet = batch({"pdf", "-q", "-j", "3", "f1.eps", "f2.eps", "f3.eps"}, base + "/files");
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  // With -q the summary is left out too when every file was converted.
  EXPECT_EQ(quiet.err, "");
  EXPECT_THAT(batch_folders(), testing::IsEmpty());
}

// Ctrl+C, SIGTERM or SIGHUP to the run of many, or its console's reader going: every run ends
// its tools, nothing is left (no process, folder or partial output), and the run ends by the
// signal.
TEST_F(BatchVerbs, AnInterruptOfManyEndsThemAllAndLeavesNothing) {
  // Six files with three runs at a time: while the first three are at work the other three wait,
  // which gives the "; 3 not started." expected below.
  std::vector<std::string> args = {"pdf", "-j", "3"};
  for (int i = 0; i < 6; ++i) {
    write("files/s" + std::to_string(i) + ".ps", test_support::slow_postscript(60000));
    args.push_back("s" + std::to_string(i) + ".ps");
  }
  // The folder began with the .ps inputs alone, so any other extension is a result or a partial
  // output left behind.
  auto nothing_left = [&] {
    EXPECT_THAT(processes_naming(base), testing::IsEmpty());
    EXPECT_THAT(batch_folders(), testing::IsEmpty());
    for (const auto& e : std::filesystem::directory_iterator(dir.file("files")))
      EXPECT_EQ(e.path().extension(), ".ps") << e.path();
  };
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    // Built by hand rather than through batch(), because the test needs the process id while the
    // run is still going.
    std::vector<std::string> argv = {kBin + "folioscope", "--batch"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string tag = "many" + std::to_string(sig);
    pid_t pid = spawn(argv, tag, base + "/files");
    // The signal must meet a conversion in progress. Sent earlier, it could end the run before
    // there were any tools to clean up.
    ASSERT_TRUE(ghostscript_at_work());
    // Reaches this one process only, unlike Ctrl+C on a terminal, which signals the whole
    // foreground group. The tools therefore end only if the run ends them.
    kill(pid, sig);
    Outcome r = finish(pid, tag, 30s);
    // Ending by the signal itself, and not with an ordinary exit status, lets a calling shell see
    // that the run was interrupted.
    EXPECT_EQ(r.signal, sig) << "exit status " << r.status << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr("error -128 (cancelled)"));
    EXPECT_THAT(r.err, HasSubstr("; 3 not started."));
    nothing_left();
  }
  int ends[2];
  // Close-on-exec keeps the read end out of the started program. If it held a copy, the pipe would
  // still have a reader after the test closes its own, and no SIGPIPE would come.
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  std::vector<std::string> argv = {kBin + "folioscope", "--batch"};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = spawn(argv, "reader", base + "/files", ends[1]);
  close(ends[1]);
  ASSERT_TRUE(ghostscript_at_work());
  // Takes away the console's only reader in mid-run, so the next write to it fails.
  close(ends[0]);
  Outcome r = finish(pid, "reader", 30s);
  EXPECT_EQ(r.signal, SIGPIPE) << "exit status " << r.status;
  nothing_left();
}

// On a terminal a long job shows the wait sheet's figures: the page of a PDF, the share read
// of PostScript; a run of many counts its files.
TEST_F(BatchVerbs, TheTerminalLineShowsThePageTheShareReadAndTheFilesDone) {
  // Slow pages, and a slow read through a large file.
  std::string heavy = "%!PS\n";
  // Each page fills 401 x 401 = 160,801 squares of one unit, as both loops include 0 and 400. That
  // makes the pages slow enough for their numbers to be shown.
  for (int page = 0; page < 6; ++page)
    heavy += "0 1 400 { /i exch def 0 1 400 { i exch 1 1 rectfill } for } for showpage\n";
  write("in/heavy.ps", heavy);
  // Makes in/heavy.pdf, the input of the first case below.
  ASSERT_EQ(batch({"pdf", "-q", "in/heavy.ps"}).status, 0);
  std::string slow = "%!PS\n";
  // Each part waits 100 ms and is followed by 300 comment lines of 203 bytes, 60,900 in all. The
  // 20 parts take at least 2 seconds over some 1.2 MB, so the share read grows in steps while the
  // job runs.
  for (int part = 0; part < 20; ++part) {
    slow += "/t0 realtime def { realtime t0 sub 100 gt { exit } if } loop\n";
    for (int line = 0; line < 300; ++line) slow += "% " + std::string(200, 'x') + "\n";
  }
  slow += "<< /PageSize [100 100] >> setpagedevice showpage\n";
  write("in/slow.ps", slow);
  many_files(4, false);
  struct Case {
    std::vector<std::string> args;
    std::string folder;
    // "\r" goes back to the start of the line and "\033[K" clears what an older, longer text left
    // after the new one. Including them ties the match to the line rewritten in place and not to
    // ordinary output.
    std::string shown;  // part of the line rewritten in place
  } cases[] = {
      {{"ps", "in/heavy.pdf"}, base, " of 6\033[K"},
      {{"pdf", "in/slow.ps"}, base, " % read\033[K"},
      {{"pdf", "-j", "2", "f0.eps", "f1.eps", "f2.eps", "f3.eps"},
       base + "/files",
       "\r4 of 4 files\033[K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    int master = -1, slave = -1;
    // A Linux pseudo-terminal has 0 columns and 0 rows unless it is given a size.
    winsize size{};
    size.ws_col = 300;
    size.ws_row = 24;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    std::vector<std::string> argv = {kBin + "folioscope", "--batch"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string tag = "tty" + std::to_string(++runs);
    pid_t pid = spawn(argv, tag, c.folder, slave);
    // The test's own copy has to go, or the read loop below would never end: reading the master
    // stops only when no process holds the slave open.
    close(slave);
    std::string screen;
    char buf[4096];
    // On Linux the read fails with EIO once the last holder of the slave has gone, so a negative
    // count is the normal end here. Reading comes before finish() because a run whose terminal
    // nobody reads would block when the buffer is full.
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) screen.append(buf, n);
    close(master);
    Outcome r = finish(pid, tag);
    EXPECT_EQ(r.status, 0) << screen;
    EXPECT_THAT(screen, HasSubstr(c.shown));
  }
}

}  // namespace
