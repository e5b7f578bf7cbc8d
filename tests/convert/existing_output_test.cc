// An output that exists already: replaced, kept (no-clobber) or asked about, each rule on
// a file of the user's, and the file a conversion made itself, which is not asked about
// again until someone changes it. A stand-in gs.script writes the output; the question is a
// stand-in of the sheet.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "base/state.h"
#include "convert/conversion_support.h"
#include "convert/pdf2ps.h"
#include "convert/pdf_utilities.h"
#include "convert/pict.h"
#include "convert/ps2eps.h"
#include "convert/ps2pdf.h"
#include "convert/raster.h"
#include "convert_test_support.h"
#include "jobs/job_report.h"
#include "prefs/pref_keys.h"

namespace {

using testing::HasSubstr;

// What the stand-in sheet was asked, and what it answers.
struct Asked {
  std::string path, free_name;
};
std::vector<Asked> asked;
ReplaceAnswer answer = ReplaceAnswer::replace;

ReplaceAnswer stand_in_sheet(const char* path, const char* free_name) {
  asked.push_back({path, free_name});
  EXPECT_TRUE(replace_question_open()) << "the busy test sees the question";
  return answer;
}

class ExistingOutputs : public ConvertJobTest {
 protected:
  void SetUp() override {
    ConvertJobTest::SetUp();
    use_bundle_prefs();
    have103 = false;
    asked.clear();
    answer = ReplaceAnswer::replace;
    set_replace_question(stand_in_sheet);
    // Writes "made by gs" as its output ($4) and reports completion.
    install_stand_in("gs.script", "printf 'made by gs' >\"$4\"\nkill -USR1 \"$2\"\n");
  }
  void TearDown() override {
    set_replace_question(nullptr);
    ConvertJobTest::TearDown();
  }
};

TEST_F(ExistingOutputs, EachRuleDoesWhatItSaysWithAFileOfTheUsers) {
  std::string mine = write_file("r.pdf", "the user's own");
  struct Case {
    const char* name;
    ExistingOutput rule;
    ReplaceAnswer answer;
    const char* asks;  // "" when the question is not asked
    bool goes_on;
    std::string output;  // the buffer afterwards
    JobResult report;
    std::string report_text, console;
  } cases[] = {
      {"replace", ExistingOutput::replace, ReplaceAnswer::cancel, "", true, mine,
       JobResult::Completed, "", ""},
      {"keep", ExistingOutput::keep, ReplaceAnswer::replace, "", false, mine, JobResult::Failed,
       "doc.ps: " + mine + " exists; it was kept (no-clobber).",
       "\n" + mine + " exists; it was kept (no-clobber). Nothing was converted.\n"},
      {"ask, replace", ExistingOutput::ask, ReplaceAnswer::replace, "r-1.pdf", true, mine,
       JobResult::Completed, "", ""},
      {"ask, keep both", ExistingOutput::ask, ReplaceAnswer::keep_both, "r-1.pdf", true,
       folder.file("r-1.pdf"), JobResult::Completed, "", ""},
      {"ask, cancel", ExistingOutput::ask, ReplaceAnswer::cancel, "r-1.pdf", false, mine,
       JobResult::Cancelled, "doc.ps: cancelled by the user.",
       "\n" + mine + " exists; it was kept, and the conversion was cancelled.\n"},
  };
  for (const Case& c : cases) {
    begin_job_report();
    console.reset();
    asked.clear();
    answer = c.answer;
    char output[512];
    ASSERT_TRUE(text_copy(output, mine));
    ExistingOutputRule rule(c.rule);
    EXPECT_EQ(may_write_output(output, "doc.ps"), c.goes_on) << c.name;
    EXPECT_EQ(output, c.output) << c.name;
    ASSERT_EQ(asked.size(), *c.asks ? 1u : 0u) << c.name;
    if (*c.asks) {
      EXPECT_EQ(asked[0].path, mine) << c.name;
      EXPECT_EQ(asked[0].free_name, folder.file(c.asks)) << c.name;
    }
    EXPECT_EQ(job_report_result(), c.report) << c.name;
    EXPECT_EQ(job_report_text(), c.report_text) << c.name;
    EXPECT_EQ(console.lines(), c.console) << c.name;
    EXPECT_FALSE(replace_question_open());
    EXPECT_EQ(read_bytes(mine), "the user's own") << c.name << ": deciding writes nothing";
  }
  EXPECT_FALSE(std::filesystem::exists(folder.file("r-1.pdf")));
}

TEST_F(ExistingOutputs, NothingThereIsNeverAskedAboutNorKept) {
  for (ExistingOutput rule : {ExistingOutput::keep, ExistingOutput::ask}) {
    ExistingOutputRule scope(rule);
    char output[512];
    ASSERT_TRUE(text_copy(output, folder.file("new.pdf")));
    EXPECT_TRUE(may_write_output(output, "doc.ps"));
    EXPECT_EQ(output, folder.file("new.pdf"));
  }
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(job_report_result(), JobResult::Completed);
}

TEST_F(ExistingOutputs, KeepBothTakesTheFirstFreeNameInTheFilesOwnFolder) {
  std::filesystem::create_directory(folder.file("v1.2"));
  std::string taken = write_file("v1.2/r.ps", "1");
  write_file("v1.2/r-1.ps", "2");
  // A dangling link takes its name too.
  ASSERT_EQ(symlink("nowhere", folder.file("v1.2/r-2.ps").c_str()), 0);
  std::string hidden = write_file("v1.2/.profile", "3");
  std::string bare = write_file("v1.2/README", "4");
  struct Case {
    std::string path, free_name;
  } cases[] = {
      {taken, folder.file("v1.2/r-3.ps")},
      {hidden, folder.file("v1.2/.profile-1")},
      {bare, folder.file("v1.2/README-1")},
  };
  answer = ReplaceAnswer::keep_both;
  ExistingOutputRule rule(ExistingOutput::ask);
  for (const Case& c : cases) {
    char output[512];
    ASSERT_TRUE(text_copy(output, c.path));
    EXPECT_TRUE(may_write_output(output, "doc.ps")) << c.path;
    EXPECT_EQ(output, c.free_name);
  }

  // A free name that does not fit the buffer is refused, not cut.
  std::string longest = write_file(std::string(197 - folder.path().size(), 'x') + ".ps", "5");
  char small[202];
  ASSERT_TRUE(text_copy(small, longest));
  console.reset();
  EXPECT_FALSE(may_write_output(small, "doc.ps"));
  EXPECT_THAT(console.lines(),
              HasSubstr("is too long (at most 201 bytes). Nothing was converted."));
}

TEST_F(ExistingOutputs, ThePreferenceOrAMissingSheetLetsTheMenusReplaceWithoutAsking) {
  std::string mine = write_file("r.pdf", "the user's own");
  ExistingOutputRule rule(ExistingOutput::ask);
  for (const char* value : {"0", "1", ""}) {
    set_pref(ASK_REPLACE, value);
    asked.clear();
    char output[512];
    ASSERT_TRUE(text_copy(output, mine));
    EXPECT_TRUE(may_write_output(output, "doc.ps"));
    // An empty value reads as absent: the question stays on, as for a store from before.
    EXPECT_EQ(asked.size(), value[0] == '0' ? 0u : 1u) << value;
    EXPECT_EQ(asks_before_replacing(), value[0] != '0') << value;
  }
  set_replace_question(nullptr);
  asked.clear();
  char output[512];
  ASSERT_TRUE(text_copy(output, mine));
  EXPECT_TRUE(may_write_output(output, "doc.ps"));
  EXPECT_TRUE(asked.empty());
}

// Converting the same file again replaces what the conversion made before without a word;
// once anyone changes or replaces that file, or another document's conversion would write
// over it, the question comes back.
TEST_F(ExistingOutputs, TheFileThisConversionMadeLastIsReplacedWithoutAsking) {
  std::string ps = write_file("r.ps", "%!PS\nshowpage\n");
  std::string eps = write_file("r.eps", "%!PS\nshowpage\n");
  std::string pdf = folder.file("r.pdf");
  ExistingOutputRule rule(ExistingOutput::ask);
  EXPECT_EQ(do_ps2pdf(ps.c_str()), 0);
  EXPECT_EQ(read_bytes(pdf), "made by gs");
  EXPECT_TRUE(asked.empty()) << "nothing was there";
  EXPECT_EQ(do_ps2pdf(ps.c_str()), 0);
  EXPECT_TRUE(asked.empty()) << "the conversion's own file";
  EXPECT_EQ(calls().size(), 2u);

  // Another document whose PDF has the same name.
  EXPECT_EQ(do_ps2pdf2(eps.c_str(), pdf.c_str()), 0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].path, pdf);
  asked.clear();
  // Now the other one made it.
  EXPECT_EQ(do_ps2pdf(ps.c_str()), 0);
  EXPECT_EQ(asked.size(), 1u);
  asked.clear();

  // Changed in place: same file, another size or time.
  EXPECT_EQ(do_ps2pdf(ps.c_str()), 0);
  ASSERT_TRUE(asked.empty());
  test_support::write_file(pdf, "made by gs, then edited");
  answer = ReplaceAnswer::cancel;
  EXPECT_EQ(do_ps2pdf(ps.c_str()), -1);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(read_bytes(pdf), "made by gs, then edited");

  // Replaced by another file of the same size and time: another inode.
  answer = ReplaceAnswer::replace;
  EXPECT_EQ(do_ps2pdf(ps.c_str()), 0);
  asked.clear();
  struct stat made;
  ASSERT_EQ(stat(pdf.c_str(), &made), 0);
  std::string other = write_file("other", "made by gs");
  timespec times[2] = {made.st_atim, made.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
  std::filesystem::rename(other, pdf);
  EXPECT_EQ(do_ps2pdf(ps.c_str()), 0);
  EXPECT_EQ(asked.size(), 1u);
}

// Each conversion asks before it deletes or writes anything: a cancel leaves the user's file
// as it was, runs no tool and is reported as a cancel.
TEST_F(ExistingOutputs, EveryConversionAsksBeforeItTouchesTheOutput) {
  std::string eps =
      write_file("fig.eps", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\nshowpage\n");
  std::string ps = write_file("doc.ps", "%!PS-Adobe-3.0\nshowpage\n");
  std::string pdf = write_file("book.pdf", "%PDF-1.4\n");
  struct Case {
    std::string input;
    const char* output;
    int (*convert)();
  } cases[] = {
      {eps, "fig.pdf", [] { return epstopdf(in_file, nullptr); }},
      {ps, "doc.pdf", [] { return do_ps2pdf(nullptr); }},
      {eps, "fig.png", [] { return epstopng(nullptr, nullptr); }},
      {eps, "fig.tiff", [] { return epstotiff(nullptr, nullptr); }},
      {eps, "fig.pict", [] { return epstopict(nullptr, nullptr); }},
      {pdf, "book.pict", [] { return do_pdf2pict(nullptr, nullptr); }},
      {ps, "doc.pict", [] { return do_ps2pict(in_file); }},
      {ps, "doc.eps", [] { return do_ps2eps(nullptr); }},
      {pdf, "book.ps",
       [] {
         derive_output_name(out_file, in_file, ".ps");
         return do_pdf2ps(nullptr);
       }},
      {pdf, "book.ps",
       [] {
         derive_output_name(out_file, in_file, ".ps");
         return do_pdftops(nullptr);
       }},
      {pdf, "book.out.pdf",
       [] {
         derive_output_name(out_file, in_file, ".out.pdf");
         return do_pdf2pdf();
       }},
      {eps, "fig.out.eps",
       [] {
         derive_output_name(out_file, in_file, ".out.eps");
         return do_eps2eps();
       }},
      {ps, "doc.txt",
       [] {
         derive_output_name(out_file, in_file, ".txt");
         return do_ps2ascii(nullptr);
       }},
      {pdf, "book.dsc",
       [] {
         char dsc[512];
         derive_output_name(dsc, in_file, ".dsc");
         return do_pdf2dsc(in_file, dsc);
       }},
  };
  answer = ReplaceAnswer::cancel;
  ExistingOutputRule rule(ExistingOutput::ask);
  for (const Case& c : cases) {
    std::string output = write_file(c.output, "the user's own");
    ASSERT_TRUE(text_copy(in_file, c.input));
    asked.clear();
    begin_job_report();
    EXPECT_EQ(c.convert(), -1) << c.output;
    ASSERT_EQ(asked.size(), 1u) << c.output;
    EXPECT_EQ(asked[0].path, output);
    EXPECT_EQ(job_report_result(), JobResult::Cancelled) << c.output;
    EXPECT_EQ(read_bytes(output), "the user's own") << c.output;
  }
  EXPECT_TRUE(calls().empty());
}

}  // namespace
