// PDF to PostScript: the command lines against a recording gs.script, and the real
// gs.script with Ghostscript and pdftops for the PostScript itself and for bad PDFs.
#include "convert/pdf2ps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/fixed_text.h"
#include "base/state.h"
#include "jobs/job_report.h"
#include "pdf_test_support.h"
#include "prefs/pref_keys.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;

// The recorded calls show the exact argument list that reaches gs.script. No conversion takes
// place, so paths such as /x/in.pdf need not exist.
class Pdf2PsCommand : public pdf_test::PdfJobTest {
 protected:
  void SetUp() override {
    PdfJobTest::SetUp();
    use_recording_script();
  }
};

TEST_F(Pdf2PsCommand, TheToolAndItsOptionsFollowTheSettings) {
  struct Case {
    bool pdftops;
    const char* options;  // PDF2PS_OPTION_STR; null: absent
    std::vector<std::string> args;
    const char* tool;
  } cases[] = {
      {false, nullptr, {"pdf2ps", "", "", "/x/in.pdf", ""}, "gs"},
      {false, "", {"pdf2ps", "", "", "/x/in.pdf", ""}, "gs"},
      {false,
       "-dLanguageLevel=2 -r600",
       {"pdf2ps", "", "", "/x/in.pdf", "-dLanguageLevel=2 -r600"},
       "gs"},
      {true, "-dLanguageLevel=2", {"pdftops", "", "", "/x/in.pdf"}, "pdftops"},
  };
  for (const Case& c : cases) {
    forget_calls();
    console.reset();
    usePDFTOPS = c.pdftops;
    // Nothing here removes a preference once it is set, so the case with an absent one must come
    // first. The last case sets options with pdftops to show that they are not passed on.
    if (c.options) set_pref(PDF2PS_OPTION_STR, c.options);
    ASSERT_TRUE(text_copy(out_file, "/y/out file.ps"));
    EXPECT_EQ(pdf_to_ps("/x/in.pdf"), 0);
    std::vector<std::string> want = c.args;
    // The process id and the log's path are known only at run time, so the table leaves them
    // blank. The first case ends up as pdf2ps, the id, the log, /y/out file.ps, /x/in.pdf, an
    // empty argument and the working folder.
    want[1] = pid();
    want[2] = worksheet;
    want.insert(want.begin() + 3, "/y/out file.ps");
    want.push_back("cwd:" + saved_cwd.string());
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_THAT(calls()[0], ElementsAreArray(want)) << (c.options ? c.options : "(absent)");
    EXPECT_STREQ(unixTool, c.tool);
    EXPECT_STREQ(in_file, "/x/in.pdf");
    EXPECT_THAT(console.lines(), testing::StartsWith("Converting /x/in.pdf to /y/out file.ps\n"
                                                     "\nthe tool said hello\n"));
    EXPECT_THAT(console.lines(), HasSubstr("\nProcessing complete.\nElapsed time = "));
  }
  // command_line still holds the loop's last command, the pdftops one, so this check has to come
  // before the next run.
  EXPECT_EQ(std::string(command_line), "gs.script pdftops " + pid() + " \"" + worksheet +
                                           "\" \"/y/out file.ps\" \"/x/in.pdf\"");
  usePDFTOPS = false;
  set_pref(PDF2PS_OPTION_STR, "");
  // A null input keeps the paths already in in_file and out_file, as the command below shows. The
  // empty preference must still be quoted, or the shell would drop the argument.
  do_pdf2ps(nullptr);
  EXPECT_EQ(std::string(command_line), "gs.script pdf2ps " + pid() + " \"" + worksheet +
                                           "\" \"/y/out file.ps\" \"/x/in.pdf\" \"\"")
      << "an empty preference is an empty argument";
}

TEST_F(Pdf2PsCommand, EveryArgumentReachesTheScriptLiterally) {
  // Dollar signs, backquotes, double quotes and backslashes keep a meaning inside double quotes,
  // the quoting that command_line uses. If a substitution ran, touch would leave a file named
  // PWNED.
  std::string odd = folder.file("we$ird \"name\" `touch PWNED` \\ $(touch PWNED)");
  // Left as it is, the backslash at the end would escape the closing quote and join the options to
  // whatever follows.
  std::string options = "-dFoo=$(touch PWNED) \"q\" `touch PWNED` \\";
  set_pref(PDF2PS_OPTION_STR, options.c_str());
  ASSERT_TRUE(text_copy(out_file, odd + ".ps"));
  do_pdf2ps((odd + ".pdf").c_str());
  ASSERT_TRUE(text_copy(out_file, odd + ".2.ps"));
  do_pdftops((odd + ".pdf").c_str());
  std::vector<Call> got = calls();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_THAT(got[0], ElementsAre("pdf2ps", pid(), worksheet, odd + ".ps", odd + ".pdf", options,
                                  "cwd:" + saved_cwd.string()));
  EXPECT_THAT(got[1], ElementsAre("pdftops", pid(), worksheet, odd + ".2.ps", odd + ".pdf",
                                  "cwd:" + saved_cwd.string()));
  // The embedded commands name PWNED without a folder, so it is looked for in the working folder
  // as well as in the private one.
  EXPECT_FALSE(std::filesystem::exists(folder.file("PWNED")));
  EXPECT_FALSE(std::filesystem::exists("PWNED"));
}

TEST_F(Pdf2PsCommand, WhatDoesNotFitOrWouldDestroyTheInputIsRefused) {
  std::string pdf = write_file("doc.pdf", "%PDF-1.4 the user's own");
  const std::string long_input = "/x/" + std::string(600, 'p') + ".pdf";
  // Each of these characters takes two bytes once quoted.
  const std::string dollars = "/" + std::string(509, '$'), quotes = "/" + std::string(510, '"');
  // The paths in dollars and quotes have 510 and 511 bytes and pass the limit on a single path, so
  // only the whole command can be refused. Quoted, they take 1 + 2 * 509 = 1019 and 1 + 2 * 510 =
  // 1021 bytes.
  struct Case {
    const char* name;
    bool pdftops;
    std::string input, output, options, line, reason;
  } cases[] = {
      {"long input", false, long_input, "/x/out.ps", "",
       "is too long (at most 511 bytes). Nothing was converted.", "the path is too long"},
      {"long input", true, long_input, "/x/out.ps", "",
       "is too long (at most 511 bytes). Nothing was converted.", "the path is too long"},
      {"long options", false, "/x/in.pdf", "/x/out.ps", std::string(512, 'o'),
       "The PDF-to-PostScript options are too long (512 characters, at most 511). Nothing was "
       "converted.",
       "the PDF-to-PostScript options are too long"},
      {"onto the input", false, pdf, pdf, "", "is the input itself. Nothing was converted.",
       "the output is the input itself"},
      {"onto the input", true, pdf, pdf, "", "is the input itself. Nothing was converted.",
       "the output is the input itself"},
      {"long command", false, dollars, quotes, std::string(511, '\\'),
       "The command is too long to run", "the command is too long to run"},
      {"long command", true, dollars, quotes, "", "The command is too long to run",
       "the command is too long to run"},
  };
  for (const Case& c : cases) {
    std::string name = std::string(c.name) + (c.pdftops ? ", pdftops" : ", gs");
    console.reset();
    begin_job_report();
    // Set again for each case, so that the 512-character options of one case do not make a later
    // one fail for the wrong reason.
    set_pref(PDF2PS_OPTION_STR, c.options.c_str());
    ASSERT_TRUE(text_copy(out_file, c.output));
    usePDFTOPS = c.pdftops;
    // A refusal has to show in four places: the return value, the console, the report's text and
    // the report's result.
    EXPECT_EQ(pdf_to_ps(c.input.c_str()), -1) << name;
    EXPECT_THAT(console.lines(), HasSubstr(c.line)) << name;
    EXPECT_THAT(job_report_text(), HasSubstr(c.reason)) << name;
    EXPECT_EQ(job_report_result(), JobResult::Failed) << name;
  }
  // This test never calls forget_calls, so one look at the end covers every case.
  EXPECT_TRUE(calls().empty()) << "nothing ran";
  EXPECT_EQ(read_bytes(pdf), "%PDF-1.4 the user's own");
}

// The real gs.script with Ghostscript and pdftops.
class Pdf2PsWithTools : public pdf_test::PdfJobTest {};

TEST_F(Pdf2PsWithTools, BothToolsMakePostScriptWithEveryPage) {
  std::string pdf = make_pdf(folder.file("three pages.pdf"), 3, "folio");
  ASSERT_EQ(pdf_test::pdf_pages(pdf), 3);
  for (bool pdftops : {false, true}) {
    std::string ps = folder.file(pdftops ? "by pdftops.ps" : "by gs.ps");
    // An old file stands at the output path first, so finding PostScript there afterwards shows
    // that it was replaced.
    write_file(pdftops ? "by pdftops.ps" : "by gs.ps", "an old file, replaced");
    ASSERT_TRUE(text_copy(out_file, ps));
    usePDFTOPS = pdftops;
    console.reset();
    EXPECT_EQ(pdf_to_ps(pdf.c_str()), 0);
    EXPECT_EQ(read_bytes(ps).rfind("%!PS-Adobe-", 0), 0u) << (pdftops ? "pdftops" : "gs");
    EXPECT_EQ(pdf_test::rendered_pages(ps), 3) << (pdftops ? "pdftops" : "gs");
    EXPECT_THAT(console.lines(), HasSubstr("\nProcessing complete.\n"));
  }
  EXPECT_EQ(job_report_result(), JobResult::Completed) << job_report_text();
}

// A damaged PDF, or PostScript where a PDF is expected: the tool's messages and a failure
// line; an encrypted one that needs its password: refused before either tool runs. Either
// way the old output as it was, and a failure in the job report.
TEST_F(Pdf2PsWithTools, ABadPdfLeavesTheOldOutputAlone) {
  std::string good = make_pdf(folder.file("good.pdf"), 2);
  std::string encrypted = folder.file("encrypted.pdf");
  output_of(
      "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOwnerPassword=owner "
      "-sUserPassword=user -dEncryptionR=3 -dKeyLength=128 -sOutputFile=" +
      pdf_test::sq(encrypted) + " " + pdf_test::sq(good) + " 2>&1");
  ASSERT_EQ(pdf_test::pdf_pages(encrypted), -1) << "not readable without the password";
  std::string pdf = read_bytes(good);
  struct Case {
    const char* name;
    std::string bytes;  // empty: the encrypted PDF
    bool pdftops;
  } cases[] = {
      {"damaged, gs", "%PDF-1.4\n1 0 obj << /Type /Catalog garbage\n", false},
      {"damaged, pdftops", "%PDF-1.4\n1 0 obj << /Type /Catalog garbage\n", true},
      {"cut short, gs", pdf.substr(0, 300), false},
      {"cut short, pdftops", pdf.substr(0, 300), true},
      {"encrypted, gs", "", false},
      {"encrypted, pdftops", "", true},
      {"PostScript, pdftops", "%!PS\nshowpage\n", true},
  };
  for (const Case& c : cases) {
    std::string input = c.bytes.empty() ? encrypted : write_file("bad.pdf", c.bytes);
    std::string ps = write_file("old.ps", "the user's old PostScript");
    ASSERT_TRUE(text_copy(out_file, ps));
    usePDFTOPS = c.pdftops;
    console.reset();
    begin_job_report();
    pdf_to_ps(input.c_str());
    EXPECT_TRUE(read_bytes(ps) == "the user's old PostScript") << c.name << ": replaced";
    if (c.bytes.empty()) {
      EXPECT_EQ(console.lines(),
                "\n" + input + " is encrypted and needs a password. Nothing was converted.\n")
          << c.name;
    } else {
      EXPECT_THAT(console.lines(), HasSubstr("\nThe tools reported an error")) << c.name;
      EXPECT_THAT(console.lines(), HasSubstr(c.pdftops ? "pdftops failed" : "gs failed")) << c.name;
    }
    EXPECT_EQ(job_report_result(), JobResult::Failed) << c.name;
    EXPECT_EQ(read_bytes(input), c.bytes.empty() ? read_bytes(encrypted) : c.bytes) << c.name;
  }
}

}  // namespace
