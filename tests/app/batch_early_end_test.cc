// Inputs that end early or hold nothing, converted by folioscope --batch as a script runs it:
// each is refused with a line that says why, in the console and in the reply, and leaves the
// disk as it was; a good document and an EPS that leaves showpage to its host still convert.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "early_end_inputs.h"
#include "test_support.h"

namespace {

using testing::HasSubstr;

const std::string kFolioscope = std::string(FOLIOSCOPE_BUNDLE_CONTENTS) + "/bin/folioscope";
constexpr char kOldOutput[] = "the user's PDF of yesterday";

// Pages of the PDF at path; 0 when pdfinfo cannot read it.
int pdf_pages(const std::string& path) {
  std::string info = test_support::command_output("pdfinfo '" + path + "' 2>/dev/null");
  std::size_t at = info.find("Pages:");
  return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + 6);
}

struct Outcome {
  int status = -1;
  std::string reply, console;  // standard output and error
};

class BatchEarlyEnd : public testing::Test {
 protected:
  void SetUp() override {
    base = std::filesystem::canonical(dir.path()).string();
    for (const char* sub : {"home", "config", "run", "files"})
      std::filesystem::create_directory(dir.file(sub));
    chmod(dir.file("run").c_str(), 0700);
  }

  // folioscope --batch ARGS in the files folder, with a home, settings and private folder of
  // the test's own, and neither display nor bus.
  Outcome batch(const std::vector<std::string>& args) {
    std::vector<std::string> env = test_support::environment_without(
        {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR", "DISPLAY",
         "DBUS_SESSION_BUS_ADDRESS", "MAKEFLAGS", "MFLAGS"});
    env.insert(env.end(), {"HOME=" + dir.file("home"), "XDG_CONFIG_HOME=" + dir.file("config"),
                           "XDG_RUNTIME_DIR=" + dir.file("run"), "TMPDIR=" + dir.file("run"),
                           "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"});
    std::vector<std::string> argv = {kFolioscope, "--batch"};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = test_support::spawn_program(argv, env, base + "/files", dir.file("reply"),
                                            dir.file("console"));
    Outcome r;
    int status = 0;
    if (!test_support::wait_exit(pid, std::chrono::seconds(120), &status)) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      ADD_FAILURE() << "folioscope --batch did not end";
    } else if (WIFEXITED(status)) {
      r.status = WEXITSTATUS(status);
    }
    r.reply = test_support::read_file(dir.file("reply"));
    r.console = test_support::read_file(dir.file("console"));
    return r;
  }

  // The names in the files folder, the test's own and what a run left.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("files")))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test_support::TempFolder dir{"folioscope-early-end"};
  std::string base;
};

struct Input {
  std::string name;
  std::string bytes;
  int status;         // of both runs
  std::string fault;  // the words after the input's name in the console; "" for none
  int pages;          // of the PDF made, when it converts
  std::string reason = "it " + fault;  // and in the reply
  enum { kFile, kSparse, kFifo } kind = kFile;
};

TEST_F(BatchEarlyEnd, RefusesWhatEndsEarlyOrHoldsNothingAndLeavesTheDiskAsItWas) {
  std::vector<test_support::CutDocument> cuts = test_support::cut_documents();
  ASSERT_EQ(cuts.size(), 3u) << "the corpus document is not the one these cuts expect";
  const std::string kHollow = "holds no PostScript: it has nothing but comments";
  const std::vector<Input> inputs = {
      {"empty.ps", "", 1, "is empty", 0},
      {"magic-only.ps", "%!PS", 1, kHollow, 0},
      {"cut-in-the-header.ps", cuts[0].bytes, 1, kHollow, 0},
      {"cut-in-page-2.ps", cuts[1].bytes, 1, "ends early: its header promises 3 pages, 1 was made",
       0},
      {"cut-before-the-trailer.ps", cuts[2].bytes, 1,
       "ends early: its header promises a trailer that never comes", 0},
      // Two gigabytes that cost nothing: a file that was never written.
      {"sparse-zeros.ps", "", 1, "holds no PostScript: it begins with zero bytes", 0,
       "it holds no PostScript: it begins with zero bytes", Input::kSparse},
      // Ghostscript would wait for a writer for ever.
      {"fifo.ps", "", 1, "is a FIFO, not a regular file", 0,
       "the file is a FIFO, not a regular file", Input::kFifo},
      {"header-only.eps",
       "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%Pages: 1\n%%EndComments\n", 1,
       kHollow, 0},
      {"whole.ps", test_support::whole_document(), 0, "", 3},
      {"no-showpage.eps",
       test_support::read_file(FOLIOSCOPE_SOURCE_DIR "/tests/corpus/files/reqd_showpage.eps"), 0,
       "", 1},
  };
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    std::string path = base + "/files/" + input.name;
    if (input.kind == Input::kFifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else {
      test_support::write_file(path, input.bytes);
    }
    if (input.kind == Input::kSparse) {
      ASSERT_EQ(truncate(path.c_str(), off_t(2) << 30), 0);
    }
    std::string old = base + "/files/old.pdf";
    test_support::write_file(old, kOldOutput);
    std::string beside = path.substr(0, path.rfind('.')) + ".pdf";

    Outcome cdoc = batch({"cdoc", input.name, "old.pdf"});
    Outcome conv = batch({"conv", input.name});
    EXPECT_EQ(cdoc.status, input.status) << cdoc.console;
    EXPECT_EQ(conv.status, input.status) << conv.console;
    if (input.fault.empty()) {
      EXPECT_EQ(cdoc.reply, "0\n");
      EXPECT_THAT(cdoc.console, testing::EndsWith("\nMade " + old + ".\n"));
      EXPECT_EQ(pdf_pages(old), input.pages);
      EXPECT_EQ(pdf_pages(beside), input.pages);
    } else {
      for (const Outcome& r : {cdoc, conv}) {
        EXPECT_EQ(r.reply, "");
        // A refusal before the tools ends its line so; a document that ends early is said
        // after the tools' log.
        EXPECT_THAT(r.console, HasSubstr("\n" + path + " " + input.fault + "."));
        EXPECT_THAT(r.console,
                    testing::EndsWith("Nothing was made.\n" + path + ": " + input.reason +
                                      ".\nerror -10000 (the request failed)\n"));
      }
      EXPECT_EQ(test_support::read_file(old), kOldOutput) << "the old output stays";
      EXPECT_FALSE(std::filesystem::exists(beside));
    }
    std::filesystem::remove(path);
    std::filesystem::remove(old);
    std::filesystem::remove(beside);
    EXPECT_THAT(files(), testing::IsEmpty()) << "no part file or other output is left";
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("run/folioscope")));
  }
}

}  // namespace
