// gs.script on documents whose DSC comments promise more than they hold, for every subcommand
// that reads PostScript or EPS: the run fails with the words of what is missing, in the log
// and in the work folder's fault file, and the old output stays; what keeps its promises,
// with an EPS that leaves its page to its host among them, converts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "early_end_inputs.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// An EPS with the page count of a conforming one and no showpage, and the frame that the
// application runs before such an EPS to set its page.
constexpr char kEps[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n%%Pages: 1\n%%EndComments\n"
    "0 0 1 setrgbcolor 0 0 100 50 rectfill\n%%EOF\n";
// The same drawing from a producer that does not call it an EPS.
constexpr char kUnendedPage[] =
    "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 100 50\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
    "0 0 1 setrgbcolor 0 0 100 50 rectfill\n%%EOF\n";
constexpr char kFrame[] = "%!PS\n<< /PageSize [100 50] >> setpagedevice\n";
// A document that places an EPS with a trailer of its own, and that is cut before its own.
constexpr char kPlacing[] =
    "%!PS-Adobe-3.0\n%%BoundingBox: (atend)\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
    "%%BeginDocument: figure.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n"
    "%%EndComments\n0 0 1 setrgbcolor 10 10 80 80 rectfill\n%%Trailer\n"
    "%%BoundingBox: 10 10 90 90\n%%EOF\n%%EndDocument\nshowpage\n";
constexpr char kPlacingTrailer[] = "%%Trailer\n%%BoundingBox: 10 10 90 90\n%%EOF\n";

struct Row {
  const char* subcommand;
  const char* input;    // in the test's folder
  const char* options;  // for the subcommands that take them
  const char* fault;    // what the log and the fault file say is missing; null: it converts
};

constexpr char kNoPage[] = "ends early: its header promises 3 pages, none was made";
constexpr char kOnePage[] = "ends early: its header promises 3 pages, 1 was made";
constexpr char kNoTrailer[] = "ends early: its header promises a trailer that never comes";

const Row kRows[] = {
    {"ps2pdf", "cut-in-the-header.ps", "", kNoPage},
    {"ps2pdf", "cut-in-page-2.ps", "", kOnePage},
    {"ps2pdf", "cut-before-the-trailer.ps", "", kNoTrailer},
    {"ps2pdf", "whole.ps", "", nullptr},
    // The device counts the pages chosen, not the pages the document ended.
    {"ps2pdf", "whole.ps", "-dFirstPage=2 -dLastPage=2", nullptr},
    {"pstopdf", "cut-in-page-2.ps", "", kOnePage},
    {"eps2png", "cut-in-page-2.ps", "-r72", kOnePage},
    {"eps2eps", "cut-in-page-2.ps", "", kOnePage},
    {"ps2ascii", "cut-before-the-trailer.ps", "", kNoTrailer},
    // An EPS without showpage, after the frame that sets its page, and alone.
    {"ps2pdf", "frame.ps", "", nullptr},
    {"eps2eps", "figure.eps", "", nullptr},
    {"eps2png", "figure.eps", "-r72", nullptr},
    {"ps2pdf", "unended-page.ps", "", nullptr},
    // The placed EPS's trailer is not the document's.
    {"ps2pdf", "placing-cut-before-its-trailer.ps", "", kNoTrailer},
    {"ps2pdf", "placing.ps", "", nullptr},
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.subcommand << " " << row.input << " " << row.options;
}

class GsScriptEarlyEnd : public testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    base = fs::canonical(dir.path()).string();
    std::vector<test_support::CutDocument> cuts = test_support::cut_documents();
    ASSERT_EQ(cuts.size(), 3u) << "the corpus document is not the one these cuts expect";
    const std::pair<const char*, std::string> inputs[] = {
        {"cut-in-the-header.ps", cuts[0].bytes},
        {"cut-in-page-2.ps", cuts[1].bytes},
        {"cut-before-the-trailer.ps", cuts[2].bytes},
        {"whole.ps", test_support::whole_document()},
        {"frame.ps", kFrame},
        {"figure.eps", kEps},
        {"unended-page.ps", kUnendedPage},
        {"placing.ps", std::string(kPlacing) + kPlacingTrailer},
        {"placing-cut-before-its-trailer.ps", kPlacing},
    };
    for (const auto& [name, bytes] : inputs) test_support::write_file(file(name), bytes);
    for (const char* sub : {"tmp", "work"}) fs::create_directory(file(sub));
  }

  std::string file(const std::string& name) const { return base + "/" + name; }

  // gs.script SUBCOMMAND with the row's arguments, through the shell as the application runs
  // it, with FOLIOSCOPE_WORK when work is given; returns its exit status.
  int run(const Row& row, const std::string& output, const std::string& work) {
    std::string sub = row.subcommand;
    auto q = [](const std::string& text) { return "'" + text + "'"; };
    std::string log = q(file("log")), out = q(output), in = q(file(row.input));
    std::string args;
    if (sub == "ps2ascii")
      args = out + " " + in + " 2>" + log;
    else if (sub == "pstopdf" || sub == "eps2eps")
      args = log + " " + out + " " + in;
    else
      args = log + " " + out + " " + in + " " + q(row.options);
    // The framed EPS runs after its frame, as one document.
    if (std::string(row.input) == "frame.ps") args += " " + q(file("figure.eps"));
    std::vector<std::string> env = test_support::environment_without({"PATH", "TMPDIR"});
    env.push_back("PATH=" + std::string(FOLIOSCOPE_BUNDLE_CONTENTS) +
                  "/Resources/bin:" + std::getenv("PATH"));
    env.push_back("TMPDIR=" + file("tmp"));
    if (!work.empty()) env.push_back("FOLIOSCOPE_WORK=" + work);
    // The shell is the process notified, and takes no harm from it.
    pid_t pid = test_support::spawn_program(
        {"/bin/sh", "-c", "trap '' USR1; gs.script " + sub + " $$ " + args}, env, base,
        file("shell.out"), file("shell.err"));
    int status = 0;
    if (!test_support::wait_exit(pid, std::chrono::seconds(120), &status)) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      ADD_FAILURE() << "gs.script did not end";
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  test_support::TempFolder dir{"gs-script-early-end"};
  std::string base;
};

TEST_P(GsScriptEarlyEnd, FailsWithWhatIsMissingOrConverts) {
  const Row& row = GetParam();
  std::string sub = row.subcommand;
  std::string output = file(sub == "ps2ascii"  ? "out.txt"
                            : sub == "eps2png" ? "out.png"
                            : sub == "eps2eps" ? "out.eps"
                                               : "out.pdf");
  // In the work folder that the application gives, and in one of the script's own.
  for (const std::string& work : {file("work"), std::string()}) {
    SCOPED_TRACE(work.empty() ? "in a work folder of its own" : "in Folioscope's work folder");
    test_support::write_file(output, "the old output");
    fs::remove(file("log"));
    int status = run(row, output, work);
    std::string log = test_support::read_file(file("log"));
    if (row.fault) {
      EXPECT_EQ(status, 1) << log;
      EXPECT_THAT(log, testing::HasSubstr("gs.script: " + file(row.input) + " " + row.fault + "; " +
                                          output + " was not written.\n"));
      EXPECT_EQ(test_support::read_file(output), "the old output");
      if (!work.empty()) {
        EXPECT_EQ(test_support::read_file(work + "/fault"), row.fault + std::string("\n"));
      }
    } else {
      EXPECT_EQ(status, 0) << log;
      EXPECT_THAT(log, testing::Not(testing::HasSubstr("ends early")));
      EXPECT_GT(fs::file_size(output), 100u);
      if (!work.empty()) {
        EXPECT_FALSE(fs::exists(work + "/fault"));
      }
    }
    EXPECT_TRUE(fs::is_empty(file("tmp"))) << "the script's own folder is gone";
    for (const auto& e : fs::directory_iterator(base))
      EXPECT_THAT(e.path().filename().string(), testing::Not(testing::HasSubstr(".part")));
    fs::remove_all(file("work"));
    fs::create_directory(file("work"));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, GsScriptEarlyEnd, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) {
                           std::string name = std::string(info.param.subcommand) + " " +
                                              info.param.input + " " + info.param.options;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
