// PostScript and EPS to PDF: the names and command lines against a recording gs.script,
// and the real gs.script with Ghostscript for the PDFs themselves.
#include "convert/ps2pdf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "base/state.h"
#include "convert/job_queue.h"
#include "convert/pict.h"
#include "convert/raster.h"
#include "convert_test_support.h"
#include "jobs/job_report.h"
#include "jobs/job_runner.h"
#include "platform/desktop.h"
#include "prefs/pref_keys.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// The box is 100 by 200 points with its lower left corner at 10 20, and the filled rectangle of 50
// by 100 starts at that same corner. Moved to the origin, the page therefore has the box 0 0 100
// 200 and the drawing 0 0 50 100, the numbers the tests below expect.
const char kEps[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 220\n%%EndComments\n"
    "10 20 50 100 rectfill\nshowpage\n%%EOF\n";

// Both the recording and the real-tool tests build on this set-up, so each test starts from the
// bundled preferences and not from values an earlier test stored.
class Ps2Pdf : public ConvertJobTest {
 protected:
  void SetUp() override {
    ConvertJobTest::SetUp();
    use_bundle_prefs();
    // have103 is a global that outlives a test, and TheChosenConverterRunsWithItsProcessName
    // leaves it true. Cleared here, each test starts with the Ghostscript route unless it asks for
    // the other one.
    have103 = false;
  }
};

// A gs.script that records each call: its arguments one a line, whether the output existed,
// the box line of the input.
class Ps2PdfCommand : public Ps2Pdf {
 protected:
  void SetUp() override {
    Ps2Pdf::SetUp();
    install_stand_in("gs.script",
                     "echo 'the tool said hello' >>\"$3\"\n"
                     "kill -USR1 \"$2\"\n",
                     "\"$@\" \"output:$([ -e \"$4\" ] && echo exists || echo absent)\""
                     " \"box:$(grep '^%%BoundingBox' \"$5\" 2>/dev/null)\"");
  }
};

TEST_F(Ps2PdfCommand, DerivesTheOutputFromTheLastDot) {
  // The search for the last dot does not stop at a slash: "/x/y.d/report" is cut inside its folder
  // name and becomes "/x/y.pdf". Without any dot the extension is simply added, and the case of
  // the old extension does not matter.
  struct Case {
    const char* input;
    const char* output;
  } cases[] = {
      {"/x/report.ps", "/x/report.pdf"},
      {"/x/y.d/report", "/x/y.pdf"},
      {"/x/report", "/x/report.pdf"},
      {"/x/a.b.c.PS", "/x/a.b.c.pdf"},
  };
  for (const Case& c : cases) {
    console.reset();
    forget_calls();
    // None of these inputs exists, yet the call returns 0 and the script runs: this route hands
    // the path on without looking at the file, which is why the recorded box is empty.
    EXPECT_EQ(do_ps2pdf(c.input), 0);
    ASSERT_EQ(calls().size(), 1u) << c.input;
    // The empty argument after the input is the option text, which is passed even when nothing is
    // set. The arguments thus keep their positions.
    EXPECT_THAT(calls()[0], ElementsAre("ps2pdf", pid(), worksheet, c.output, c.input, "",
                                        "output:absent", "box:"));
    // The announcement is compared up to the first blank line only, because what follows holds the
    // elapsed time, which differs from run to run.
    EXPECT_EQ(console.lines().substr(0, console.lines().find("\n\n")),
              std::string("Converting ") + c.input + " to " + c.output + ".")
        << "then the log";
    EXPECT_THAT(console.lines(), HasSubstr("\nthe tool said hello\n"));
    EXPECT_THAT(console.lines(), HasSubstr("\nProcessing complete.\nElapsed time = "));
    EXPECT_STREQ(unixTool, "gs");
  }
  // command_line still holds the last case of the loop. The worksheet, both paths and the options
  // stand in double quotes, and the process id does not.
  EXPECT_EQ(std::string(command_line), "gs.script ps2pdf " + pid() + " \"" + worksheet +
                                           "\" \"/x/a.b.c.pdf\" \"/x/a.b.c.PS\" \"\"");

  // A null input means the path in in_file, and the output is derived from it in the same way.
  ASSERT_TRUE(text_copy(in_file, "/from/the/chooser.ps"));
  do_ps2pdf(nullptr);
  EXPECT_THAT(calls().back(), ElementsAre("ps2pdf", pid(), worksheet, "/from/the/chooser.pdf",
                                          "/from/the/chooser.ps", "", "output:absent", "box:"));
}

TEST_F(Ps2PdfCommand, EveryArgumentReachesTheScriptLiterally) {
  // The name holds the four characters that stay special inside double quotes in a shell: the
  // dollar sign, the quote, the backquote and the backslash. If one of them went through
  // unescaped, either the recorded argument would differ or the embedded command would create a
  // file PWNED.
  std::string odd = folder.file("we$ird \"name\" `touch PWNED` \\ $(touch PWNED).ps");
  test_support::write_file(odd, "%!PS\nshowpage\n");
  std::string options = "-dFoo=$(touch PWNED) \"q\" `touch PWNED` \\";
  set_pref(PS2PDF_OPTION_STR, options.c_str());
  do_ps2pdf(odd.c_str());
  // Cuts the three characters of ".ps" and adds ".pdf", so the odd characters have to survive in
  // the derived name as well.
  std::string pdf = odd.substr(0, odd.size() - 3) + ".pdf";
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_THAT(calls()[0],
              ElementsAre("ps2pdf", pid(), worksheet, pdf, odd, options, "output:absent", "box:"));
  // The command would create its file in whatever folder the shell runs in, so both the test
  // folder and the current folder are checked.
  EXPECT_FALSE(std::filesystem::exists(folder.file("PWNED")));
  EXPECT_FALSE(std::filesystem::exists("PWNED"));
}

// Both conditions must hold. In these cases the value counts as chosen unless it is absent, empty
// or begins with 0: "10" and "yes" choose the system converter, "01" does not.
TEST(ConverterChoice, SystemConverterOnlyWhereItExistsAndIsChosen) {
  struct Case {
    bool have103;
    const char* value;
    bool system;
  } cases[] = {
      {true, "1", true},      {true, "yes", true}, {true, "10", true},
      {true, "0", false},     {true, "01", false}, {true, "", false},
      {true, nullptr, false}, {false, "1", false}, {false, nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(use_system_converter(c.have103, c.value), c.system)
        << c.have103 << " " << (c.value ? c.value : "(absent)");
}

// Three runs change one condition at a time: chosen but not present, chosen and present, present
// but not chosen. Only the middle one may use pstopdf, and unixTool must follow the choice, since
// it holds the process name.
TEST_F(Ps2PdfCommand, TheChosenConverterRunsWithItsProcessName) {
  set_pref(APPLE_PDF_STR, "1");
  set_pref(PS2PDF_OPTION_STR, "-dNOT_FOR_PSTOPDF");
  have103 = false;
  do_ps2pdf2("/x/in.ps", "/x/out.pdf");
  EXPECT_STREQ(unixTool, "gs");
  have103 = true;
  do_ps2pdf2("/x/in.ps", "/x/out.pdf");
  EXPECT_STREQ(unixTool, "pstopdf");
  // The command for pstopdf ends with the input. The Ghostscript options are left out altogether,
  // not passed as an empty argument, although the preference is still set.
  EXPECT_EQ(std::string(command_line),
            "gs.script pstopdf " + pid() + " \"" + worksheet + "\" \"/x/out.pdf\" \"/x/in.ps\"");
  set_pref(APPLE_PDF_STR, "0");
  do_ps2pdf("/x/in.ps");
  EXPECT_STREQ(unixTool, "gs");
  std::vector<Call> got = calls();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_THAT(got[0], ElementsAre("ps2pdf", pid(), worksheet, "/x/out.pdf", "/x/in.ps",
                                  "-dNOT_FOR_PSTOPDF", "output:absent", "box:"));
  EXPECT_THAT(got[1], ElementsAre("pstopdf", pid(), worksheet, "/x/out.pdf", "/x/in.ps",
                                  "output:absent", "box:"));
  // have103 is still true in this run, so the preference "0" alone brings Ghostscript back.
  EXPECT_EQ(got[2][0], "ps2pdf");
  EXPECT_THAT(console.lines(), Not(HasSubstr("Converting /x/in.ps to /x/out.pdf")))
      << "do_ps2pdf2 announces nothing";
}

// Each block goes over a different limit: the input path, the given output path, the option text,
// and last the whole command line, where every part fits by itself.
TEST_F(Ps2PdfCommand, WhatDoesNotFitIsRefusedAndNothingRuns) {
  std::string long_ps = "/x/" + std::string(600, 'p') + ".ps";
  EXPECT_EQ(do_ps2pdf(long_ps.c_str()), -1);
  EXPECT_THAT(console.lines(),
              HasSubstr("is too long (at most 511 bytes). Nothing was converted."));

  // The longest input that fits: its PDF name takes 511 bytes.
  std::string fits = "/" + std::string(506, 'f') + ".ps";
  // One slash, 506 letters and ".ps" make 510 bytes. Replacing ".ps" by ".pdf" adds one, which
  // gives exactly the 511 bytes allowed.
  ASSERT_EQ(fits.size(), 510u);
  EXPECT_EQ(do_ps2pdf(fits.c_str()), 0);

  // The EPS exists and its own path is short enough, so the refusal can only come from the output:
  // 3 + 1100 + 4 = 1107 bytes against the 1023 allowed on this route.
  std::string long_eps = folder.file(std::string(200, 'e') + ".eps");
  test_support::write_file(long_eps, kEps);
  std::string long_pdf = "/x/" + std::string(1100, 'o') + ".pdf";
  console.reset();
  EXPECT_EQ(epstopdf(long_eps.c_str(), long_pdf.c_str()), -1);
  EXPECT_THAT(console.lines(), HasSubstr("is too long (at most 1023 bytes)."));

  // One character over the limit is refused and not cut, for a shortened option text could mean
  // something else to Ghostscript. Both entry points make the check.
  set_pref(PS2PDF_OPTION_STR, std::string(512, 'o').c_str());
  console.reset();
  EXPECT_EQ(do_ps2pdf("/x/in.ps"), -1);
  EXPECT_THAT(
      console.lines(),
      HasSubstr("options are too long (512 characters, at most 511). Nothing was converted."));
  EXPECT_EQ(do_ps2pdf2("/x/in.ps", "/x/out.pdf"), -1);

  set_pref(PS2PDF_OPTION_STR, std::string(511, 'o').c_str());
  // Each path has 801 bytes and the options have 511, all within their own limits. Together they
  // are 2113 bytes, already more than the 2048 of the command line before the other words are
  // added.
  std::string half = "/" + std::string(800, 'h');
  console.reset();
  EXPECT_EQ(do_ps2pdf2(half.c_str(), half.c_str()), -1) << "2048 bytes of command line";
  EXPECT_THAT(console.lines(), HasSubstr("The command is too long to run"));

  // The calls are not cleared in this test, so a single record proves that none of the refused
  // conversions reached the script.
  ASSERT_EQ(calls().size(), 1u) << "only the path that fits ran";
  EXPECT_EQ(calls()[0][4], fits);
}

TEST_F(Ps2PdfCommand, CdocRoutesEpsNamesThroughThePreparation) {
  std::string eps = write_file("a.EPSF", kEps);
  std::string ps = write_file("b.ps", "%!PS\nshowpage\n");
  // The extension is matched without regard to case and also in its four-letter form, so "a.EPSF"
  // takes the EPS route, which announces the conversion. The plain PostScript file below goes
  // straight to the converter without that line.
  do_ps2pdf1(eps.c_str(), folder.file("out1.pdf").c_str());
  EXPECT_THAT(console.lines(), HasSubstr("Converting " + eps + " to " + folder.file("out1.pdf")));
  console.reset();
  do_ps2pdf1(ps.c_str(), folder.file("out2.pdf").c_str());
  EXPECT_THAT(console.lines(), Not(HasSubstr("Converting")));
  std::vector<Call> got = calls();
  ASSERT_EQ(got.size(), 2u);
  // The EPS runs as it is, after the frame that sets its page.
  EXPECT_THAT(got[0], ElementsAre("ps2pdf", pid(), worksheet, folder.file("out1.pdf"),
                                  folder.file("tmp1.ps"), "", eps, "output:absent",
                                  "box:%%BoundingBox: 0 0 100 200"));
  EXPECT_THAT(got[1], ElementsAre("ps2pdf", pid(), worksheet, folder.file("out2.pdf"), ps, "",
                                  "output:absent", "box:"));
  EXPECT_FALSE(std::filesystem::exists(folder.file("tmp1.ps"))) << "deleted after the job";
}

// A copy where the EPS cannot run as it is, or the converter takes one file only.
TEST_F(Ps2PdfCommand, TheSystemConverterAndOddEpsFilesGetThePreparedCopy) {
  // The first file could run as it is, but pstopdf takes a single input, so there is no room for a
  // frame before it. The second has a stray control byte ahead of its "%!" line, and the third has
  // code between that line and its box comment.
  struct Case {
    const char* name;
    std::string text;
    bool system_converter;
    const char* subcommand;
  } cases[] = {
      {"plain.eps", kEps, true, "pstopdf"},
      {"junk.eps", std::string("\x04\n") + kEps, false, "ps2pdf"},
      {"code.eps", "%!PS-Adobe-3.0 EPSF-3.0\n1 pop\n%%BoundingBox: 0 0 100 200\nshowpage\n", false,
       "ps2pdf"},
  };
  for (const Case& c : cases) {
    set_pref(APPLE_PDF_STR, c.system_converter ? "1" : "0");
    have103 = c.system_converter;
    std::string eps = write_file(c.name, c.text);
    epstopdf(eps.c_str(), folder.file("out.pdf").c_str());
    std::vector<Call> all = calls();
    // Calls add up over the loop, so the expected count is the position of the case in the array
    // plus one: the third case must be the third call.
    ASSERT_EQ(all.size(), std::size_t(&c - cases + 1)) << c.name;
    Call got = all.back();
    EXPECT_EQ(got[0], c.subcommand) << c.name;
    // The copy is named tmp1.eps and the frame tmp1.ps, so the name shows which way the EPS was
    // prepared.
    EXPECT_EQ(got[4], folder.file("tmp1.eps")) << c.name;
    // The first two boxes are moved from 10 20 110 220 to the origin, while the third starts there
    // already.
    EXPECT_EQ(got.back(), "box:%%BoundingBox: 0 0 100 200") << c.name;
    // The user's own path must not be among the arguments, or the EPS would run a second time
    // after its copy.
    EXPECT_THAT(got, Not(testing::Contains(eps))) << c.name;
  }
}

TEST_F(Ps2PdfCommand, EpstopdfDeletesTheOldTargetFirst) {
  std::string eps = write_file("a.eps", kEps);
  write_file("a.pdf", "an old PDF");
  // With doDebug set the console also names the temporary file when it is created and when it is
  // deleted, which the checks at the end rely on.
  doDebug = true;
  EXPECT_EQ(epstopdf(eps.c_str(), nullptr), 0);
  // Cleared before the first assertion that can leave the test, since the flag is global and would
  // otherwise stay on for later tests.
  doDebug = false;
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_EQ(calls()[0][3], folder.file("a.pdf"));
  // The file a.pdf was there before the call, so "absent" shows that it was deleted before the
  // script started and cannot be taken for a new result.
  EXPECT_EQ(calls()[0][7], "output:absent");
  std::string tmp1 = folder.file("tmp1.ps");
  EXPECT_THAT(console.lines(),
              testing::StartsWith("Converting " + eps + " to " + folder.file("a.pdf") +
                                  ".\nCreating temporary file " + tmp1 + ".\n"));
  EXPECT_THAT(console.lines(),
              testing::EndsWith(" sec.\n\nDeleting temporary file " + tmp1 + ".\n"));
  EXPECT_FALSE(std::filesystem::exists(tmp1));
}

TEST_F(Ps2PdfCommand, EpstopdfWithoutInputOrBoxConvertsNothing) {
  std::string missing = folder.file("missing.eps");
  // This route returns 0 for a missing file and for a missing box as well. The console text and
  // the empty list of calls are what show that nothing was converted.
  EXPECT_EQ(epstopdf(missing.c_str(), nullptr), 0);
  EXPECT_EQ(console.text(), console_text("%s: File not found!\n", missing));

  std::string boxless = write_file("boxless.eps", "%!PS-Adobe-3.0 EPSF-3.0\nshowpage\n");
  write_file("boxless.pdf", "an old PDF");
  console.reset();
  EXPECT_EQ(epstopdf(boxless.c_str(), nullptr), 0);
  EXPECT_EQ(console.lines(), "Converting " + boxless + " to " + folder.file("boxless.pdf") +
                                 ".\nBounding Box comment not found in " + boxless + "!\n");
  // The old PDF is deleted before the preparation looks for the box, so a failure there leaves no
  // outdated PDF under the target's name.
  EXPECT_FALSE(std::filesystem::exists(folder.file("boxless.pdf"))) << "deleted before";
  EXPECT_TRUE(calls().empty());
}

// Without the private temporary folder the EPS routes refuse before an old output goes.
TEST_F(Ps2PdfCommand, WithoutAPrivateFolderTheOldOutputsStay) {
  std::string eps = write_file("a.eps", kEps);
  // tmpPath is a global array. All its bytes are saved, since an empty first character is what
  // stands for "no private folder", and the later tests need the path back.
  char saved[sizeof tmpPath];
  std::memcpy(saved, tmpPath, sizeof saved);
  tmpPath[0] = '\0';
  struct Case {
    const char* output;
    int (*convert)(const char*, const char*);
    int refused;  // what the route returns for a refusal
  } cases[] = {{"a.pdf", epstopdf, -1}, {"a.tiff", epstotiff, -1}, {"a.pict", epstopict, -1}};
  for (const Case& c : cases) {
    write_file(c.output, "an old output");
    console.reset();
    // A new report for each route, so that the exact comparison of the report text below cannot
    // pick up the message of the route before.
    begin_job_report();
    EXPECT_EQ(c.convert(eps.c_str(), nullptr), c.refused) << c.output;
    EXPECT_EQ(console.lines(),
              "\nThere is no private temporary folder for tmp1.eps, so nothing was converted.\n")
        << c.output;
    EXPECT_EQ(job_report_text(), eps + ": there is no private temporary folder.") << c.output;
    EXPECT_EQ(read_bytes(folder.file(c.output)), "an old output") << c.output;
  }
  // The loop uses only EXPECT checks, which go on after a failure, so this restoring line is
  // reached whatever the loop finds.
  std::memcpy(tmpPath, saved, sizeof saved);
  EXPECT_TRUE(calls().empty());
}

// Two ways lead to the same file: an output given as the input's own path, and an input already
// named ".pdf", whose derived output is itself. The refusal must come before the old target is
// deleted, or the user's file would be lost.
TEST_F(Ps2PdfCommand, AFileIsNeverConvertedOntoItself) {
  std::string eps = write_file("same.eps", kEps);
  EXPECT_EQ(epstopdf(eps.c_str(), eps.c_str()), -1);
  EXPECT_EQ(read_bytes(eps), kEps);
  std::string pdf = write_file("named.pdf", "%PDF-1.4 the user's own");
  EXPECT_EQ(do_ps2pdf(pdf.c_str()), -1);
  EXPECT_EQ(read_bytes(pdf), "%PDF-1.4 the user's own");
  EXPECT_THAT(console.lines(), HasSubstr("is the input itself. Nothing was converted."));
  EXPECT_TRUE(calls().empty());
}

// Builds the linked list that doOpenConvert reads. The head is the global myJobs itself, so only
// the second and later entries are allocated. An empty list of paths sets the count to 0 and
// leaves the head as it was.
void queue(const std::vector<std::string>& paths) {
  numberOfJobs = 0;
  JobEntry* last = nullptr;
  for (const std::string& p : paths) {
    JobEntry* entry = last ? new JobEntry{} : &myJobs;
    // A failed ASSERT returns from this helper only, not from the test that called it, and leaves
    // the queue with the entries linked so far.
    ASSERT_TRUE(text_copy(entry->path, p));
    entry->next = nullptr;
    if (last) last->next = entry;
    last = entry;
    ++numberOfJobs;
  }
}

TEST_F(Ps2PdfCommand, ConvQueueRunsInOrderAndEmpties) {
  std::string ps = write_file("a.ps", "%!PS\nshowpage\n");
  std::string eps = write_file("b.eps", kEps);
  queue({ps, eps});
  doOpenConvert();
  // An emptied queue has both a zero count and no second entry. A leftover link would join old
  // jobs to the next queue.
  EXPECT_EQ(numberOfJobs, 0);
  EXPECT_EQ(myJobs.next, nullptr);
  std::vector<Call> got = calls();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0][4], ps);
  EXPECT_EQ(got[0][3], folder.file("a.pdf"));
  // For the EPS the frame stands at index 4, the options at 5 and the user's file at 6. The plain
  // PostScript file above has its own path at index 4.
  EXPECT_EQ(got[1][4], folder.file("tmp1.ps"));
  EXPECT_EQ(got[1][6], eps);
  EXPECT_EQ(got[1][3], folder.file("b.pdf"));

  queue({});
  // The head entry may still hold an old path, so the count must decide that there is nothing to
  // do.
  doOpenConvert();
  EXPECT_EQ(calls().size(), 2u) << "an empty queue converts nothing";
}

// The real gs.script and Ghostscript.
class Ps2PdfWithGhostscript : public Ps2Pdf {
 protected:
  // Single quotes keep a path with a blank, such as "a doc.pdf", in one piece. Errors join the
  // output, so a failed check shows what pdfinfo complained about.
  static std::string pdfinfo(const std::string& pdf) {
    return output_of("pdfinfo '" + pdf + "' 2>&1");
  }
  // The box of what the PDF draws, to the nearest point (the bbox device's integer box is
  // rounded outward).
  static std::string drawing_box(const std::string& pdf) {
    // The bbox device writes its result to standard error, so without the redirection there would
    // be nothing to search.
    std::string out = output_of("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox '" + pdf + "' 2>&1");
    std::smatch m;
    std::regex line("%%HiResBoundingBox: ([-0-9.]+) ([-0-9.]+) ([-0-9.]+) ([-0-9.]+)");
    // If no box is found the whole output is returned. It cannot equal an expected box, and the
    // failure message then shows Ghostscript's own words.
    if (!std::regex_search(out, m, line)) return out;
    std::string box;
    for (int i = 1; i <= 4; ++i)
      box += (i > 1 ? " " : "") + std::to_string(std::lround(std::stod(m[i].str())));
    return box;
  }
};

// Framed or copied, the same page: the box, the drawing at the origin, one page.
TEST_F(Ps2PdfWithGhostscript, AnEpsBecomesOnePageOfItsBoxWithTheDrawingAtTheOrigin) {
  // This drawing never calls showpage, so the second case checks that the page still comes out,
  // and the others that it comes out only once.
  const std::string body = "10 20 50 100 rectfill\n";
  struct Case {
    const char* what;
    std::string eps;
  } cases[] = {
      {"framed", kEps},
      {"framed, no showpage",
       "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 220\n%%EndComments\n" + body},
      {"copied: (atend)", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n%%EndComments\n" +
                              body + "showpage\n%%Trailer\n%%BoundingBox: 10 20 110 220\n%%EOF\n"},
      {"copied: no end of the header",
       "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 220\n" + body + "showpage\n"},
  };
  for (const Case& c : cases) {
    std::string eps = write_file("box.eps", c.eps);
    // The old file is not a PDF, so pdfinfo would fail on it if the conversion left it in place.
    write_file("box.pdf", "not a PDF");
    console.reset();
    epstopdf(eps.c_str(), nullptr);
    std::string info = pdfinfo(folder.file("box.pdf"));
    EXPECT_THAT(info, testing::ContainsRegex("Pages: +1\n")) << c.what;
    EXPECT_THAT(info, testing::ContainsRegex("Page size: +100 x 200 pts")) << c.what;
    // The rectangle at 10 20 moves by the box corner to 0 0 and keeps its size of 50 by 100.
    EXPECT_EQ(drawing_box(folder.file("box.pdf")), "0 0 50 100") << c.what;
    EXPECT_THAT(console.lines(), HasSubstr("\nProcessing complete.\n")) << c.what;
    EXPECT_THAT(console.lines(), Not(HasSubstr("Warning"))) << c.what;
    EXPECT_FALSE(std::filesystem::exists(folder.file("tmp1.eps"))) << c.what;
    EXPECT_FALSE(std::filesystem::exists(folder.file("tmp1.ps"))) << c.what;
  }
}

TEST_F(Ps2PdfWithGhostscript, QueuedPsAndEpsBecomePdfsInTheForeground) {
  // Run as in front: asynchronously, with the wait sheet and the script's SIGUSR1.
  inBackground = false;
  // Two showpage calls give two pages, and the page size set in the file must reach the PDF. The
  // blank in the name has to survive the quoting of the real script.
  std::string ps = write_file("a doc.ps",
                              "%!PS\n<< /PageSize [300 400] >> setpagedevice\n"
                              "newpath 0 0 moveto 300 400 lineto stroke showpage\n"
                              "newpath 0 400 moveto 300 0 lineto stroke showpage\n");
  std::string eps = write_file("b.eps", kEps);
  queue({ps, eps});
  doOpenConvert();
  EXPECT_EQ(numberOfJobs, 0);
  std::string a = pdfinfo(folder.file("a doc.pdf")), b = pdfinfo(folder.file("b.pdf"));
  EXPECT_THAT(a, testing::ContainsRegex("Pages: +2\n"));
  EXPECT_THAT(a, testing::ContainsRegex("Page size: +300 x 400 pts"));
  EXPECT_THAT(b, testing::ContainsRegex("Page size: +100 x 200 pts"));
  EXPECT_EQ(drawing_box(folder.file("b.pdf")), "0 0 50 100");
  std::string text = console.lines();
  // The positions of the two announcements in the console show the order in which the jobs ran.
  std::size_t first = text.find("Converting " + ps), second = text.find("Converting " + eps);
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  // The script ends its run by a signal, and that must not be reported as if the user had stopped
  // the job.
  EXPECT_THAT(text, Not(HasSubstr("cancelled")));
}

}  // namespace
