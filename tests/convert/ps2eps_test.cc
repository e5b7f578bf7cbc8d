// PostScript to EPS: the EPS that do_ps2eps writes, against a gs.script of the test's own that
// leaves a chosen box file (tests/convert/fixtures/ps2eps: NAME.ps beside NAME.expected), the
// refusals and failures that must write nothing, and the real gs.script with Ghostscript.
#include "convert/ps2eps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <QTimer>

#include "base/fixed_text.h"
#include "base/state.h"
#include "convert/file_info.h"
#include "convert_test_support.h"
#include "jobs/job_report.h"
#include "jobs/job_runner.h"
#include "platform/processes.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// No %%PageSize line here, so a run with this box is not cut. The whole numbers are the ones that
// kHeaderLf repeats; the finer line differs on purpose, so an EPS that took its numbers from there
// would not match.
const char kBox[] = "%%BoundingBox: 10 20 300 400\n%%HiResBoundingBox: 10.5 20.5 299.5 399.5\n";

// The header and trailer around the body, with LF ends, as the fixtures spell them out.
const char kHeaderLf[] =
    "%!PS-Adobe-2.0 EPSF-2.0\n%%Pages: 1\n%%BoundingBox: 10 20 300 400\nsave\n"
    "count array astore aload userdict /FolioscopeStack 3 -1 roll put\n"
    "countdictstack array dictstack userdict /FolioscopeDicts 3 -1 roll put\n"
    "newpath\n/showpage {} def\n/setpagedevice {pop} def\n"
    "userdict /showpage {} put userdict /setpagedevice {pop} put\n%%EndProlog\n%%Page 1 1\n";
// Undoes what the header saved. cleardictstack drops the body's dictionaries, which could
// otherwise make restore fail. countdictstack then tells how many permanent ones remain: with 3
// left and 5 saved, getinterval takes 2 from index 3 and begins those again. The saved operands
// come back last with the header's save object on top, where restore expects it.
const char kTrailerLf[] =
    "%%Trailer\ncleardictstack\nclear\nuserdict /FolioscopeDicts get countdictstack dup 2 index "
    "length exch sub getinterval { begin } forall\nuserdict /FolioscopeStack get aload pop\n"
    "restore\n%%EOF\n";

// Swaps one character for one, so it can give LF or CR ends but not CRLF; the CRLF case is covered
// by a fixture pair instead.
std::string with_ends(std::string text, char e) {
  for (char& ch : text)
    if (ch == '\n') ch = e;
  return text;
}

std::string fixture(const std::string& name) {
  return std::string(FOLIOSCOPE_SOURCE_DIR) + "/tests/convert/fixtures/ps2eps/" + name;
}

// Sorted because a directory iterator gives names in no set order, while the tests compare with a
// fixed list. Names that begin with a dot are included, so a forgotten temporary file shows up;
// folders are listed by name but not entered.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Ps2EpsTest : public ConvertJobTest {
 protected:
  void SetUp() override {
    ConvertJobTest::SetUp();
    fs::create_directory(folder.file("docs"));
  }
  // Processes come first: a script may still be asleep after a cancelled job, and it should be
  // ended and reaped before the base class takes down what the script was using.
  void TearDown() override {
    platform::kill_process_tree(-1, -1);
    platform::reap_ended_children();
    ConvertJobTest::TearDown();
  }
  std::string doc(const std::string& name) const { return folder.file("docs/" + name); }
  // Replaces a file of that name, which the loops rely on to start each round afresh. The bytes
  // come as a std::string, so NUL bytes are kept when the caller builds the string with a length.
  // Returns the full path, ready to pass on.
  std::string write_doc(const std::string& name, const std::string& bytes) {
    test_support::write_file(doc(name), bytes);
    return doc(name);
  }
  // The path that do_ps2eps is expected to hand to the script as its third argument. It lies
  // outside docs, and the tests check that it is gone after a run.
  std::string box_file() const { return folder.file("tmp.bbox"); }
};

// A gs.script that records each call's arguments, says something on standard error (into
// the log, for eps2eps), copies fakebin/box into the box file when there is one, runs
// fakebin/action when there is one, and then reports completion.
class Ps2Eps : public Ps2EpsTest {
 protected:
  void SetUp() override {
    Ps2EpsTest::SetUp();
    // The arguments are the mode, the process to signal, the box file or log, and then the file
    // names. The action is sourced, not run as a child, so it sees the same $2 and $4 and its exit
    // ends the script itself. It runs after the box is in place and before the completion signal,
    // which is the gap the tests use to cancel, fail or change the input.
    install_stand_in("gs.script",
                     "if [ \"$1\" = eps2eps ]; then exec 2>>\"$3\"; fi\n"
                     "echo 'the tool said hello' >&2\n"
                     "if [ \"$1\" = ps2eps ] && [ -f \"$here/box\" ]; then\n"
                     "  cp \"$here/box\" \"$3\"\n"
                     "fi\n"
                     "if [ -f \"$here/action\" ]; then . \"$here/action\"; fi\n"
                     "kill -USR1 \"$2\"\n");
    // Each test starts with a usable box, so one that wants a failure has to ask for it with
    // set_box or no_box.
    set_box(kBox);
  }
  // Stays in force for later runs of the same test, until it is replaced or removed with no_box.
  void set_box(const std::string& box) {
    test_support::write_file(folder.file("fakebin/box"), box);
  }
  // The script then copies nothing, so a box found by the conversion could only be left over from
  // an earlier run.
  void no_box() { fs::remove(folder.file("fakebin/box")); }
  // Stays in force until it is replaced or the file is removed. A test that goes on to a different
  // situation must remove it, or the old action runs again.
  void set_action(const std::string& action) {
    test_support::write_file(folder.file("fakebin/action"), action);
  }
};

TEST_F(Ps2Eps, WritesTheEpsByteForByteForEachLineEnd) {
  for (const char* name : {"pic_lf", "pic_cr", "pic_crlf"}) {
    console.reset();
    forget_calls();
    std::string input = write_doc("pic.ps", read_bytes(fixture(std::string(name) + ".ps")));
    std::string output = doc("pic.eps");
    EXPECT_EQ(do_ps2eps(input.c_str()), 0) << name;
    EXPECT_EQ(read_bytes(output), read_bytes(fixture(std::string(name) + ".expected"))) << name;
    EXPECT_THAT(calls(), ElementsAre(ElementsAre("ps2eps", pid(), box_file(), input, ""))) << name;
    EXPECT_THAT(console.lines(),
                testing::StartsWith("Converting \"" + input + "\" to \"" + output + "\".\n"));
    EXPECT_THAT(console.lines(), HasSubstr("\nthe tool said hello\n")) << "the tool's messages";
    EXPECT_THAT(console.lines(), HasSubstr("\nProcessing complete.\n"));
    EXPECT_FALSE(fs::exists(box_file()));
    EXPECT_EQ(names_in(dir + "/docs"), (std::vector<std::string>{"pic.eps", "pic.ps"}))
        << "nothing but the EPS is left beside the input";
  }
  EXPECT_EQ(job_report_result(), JobResult::Completed);
  EXPECT_EQ(a, 10);
  EXPECT_EQ(d, 400);
  EXPECT_EQ(fs::status(doc("pic.eps")).permissions(), fs::perms(0666 &
                                                                ~[] {
                                                                  mode_t m = umask(0);
                                                                  umask(m);
                                                                  return m;
                                                                }()))
      << "a new EPS gets a new file's permissions";
}

TEST_F(Ps2Eps, LinesAreKeptOrDroppedWholeWithTheirBytes) {
  struct Case {
    const char* what;
    std::string input;
    char e;
    std::string body;
  };
  std::string long_code = std::string(1019, 'a') + "%%" + std::string(1000, 'b') + "\n";
  std::string nul_line("(a\0b) pop\n", 10);
  std::string filler = std::string((128 << 10) - 5 - 2, 'f') + "\n";
  Case cases[] = {
      {"a long comment goes whole, a long line of code stays whole",
       "%!PS\n%%Title: " + std::string(3000, 't') + "\n" + long_code + nul_line + "showpage\n",
       '\n', long_code + nul_line + "showpage\n"},
      {"a first line of 1,019 bytes or more chooses CR",
       "% " + std::string(1017, 'x') + "\nshowpage\n", '\r',
       "% " + std::string(1017, 'x') + "\nshowpage\n"},
      // The input is read 128 KiB at a time: lines that begin at the last byte of a read.
      {"a comment across a read", "%!PS\n" + filler + "%%Title: x\nshowpage\n", '\n',
       filler + "showpage\n"},
      {"a \"%\" line across a read", "%!PS\n" + filler + "%x\nshowpage\n", '\n',
       filler + "%x\nshowpage\n"},
      {"a comment across a read at the end", "%!PS\n" + filler + "%!", '\n', filler},
      {"no line end at all", "showpage", '\r', "showpage"},
      {"a last line of one \"%\"", "showpage\n%", '\n', "showpage\n%"},
  };
  for (const Case& c : cases) {
    std::string input = write_doc("in.ps", c.input);
    do_ps2eps(input.c_str());
    EXPECT_EQ(read_bytes(doc("in.eps")),
              with_ends(kHeaderLf, c.e) + c.body + with_ends(kTrailerLf, c.e))
        << c.what;
  }
  // An empty file holds nothing to make an EPS of.
  std::string empty = write_doc("in.ps", "");
  fs::remove(doc("in.eps"));
  EXPECT_EQ(do_ps2eps(empty.c_str()), -1);
  EXPECT_FALSE(fs::exists(doc("in.eps")));
}

// The header's page reaches the script as its PAGE, read here as the script would read it:
// the first pair of positive numbers after the medium's name, else the paper's name.
TEST_F(Ps2Eps, TheHeadersPageIsHandedToTheScript) {
  struct Case {
    const char* what;
    std::string header;
    const char* page;
  } cases[] = {
      {"DSC media", "%!PS-Adobe-3.0\n%%DocumentMedia: Plain 500 600 0 () ()\n", "500 600"},
      {"a medium's name with blanks, sizes with points",
       "%!PS\n%%DocumentMedia:(My own) paper 595.28 841.89 80 white ()\n", "595.28 841.89"},
      {"a medium of no size, then one",
       "%!PS\n%%DocumentMedia: A 0 10 0 () ()\n"
       "%%DocumentMedia: B 300 400 0 () ()\n",
       "300 400"},
      {"a name alone", "%!PS\n%%DocumentMedia: Plain\n", ""},
      {"a name that is a number", "%!PS\n%%DocumentMedia: 612 792 0 () ()\n", ""},
      {"a paper's name", "%!PS\n%%DocumentPaperSizes:\tA4 Letter\n", "a4"},
      {"a paper's name of digits alone, then one",
       "%!PS\n%%DocumentPaperSizes: 1234\n%%DocumentPaperSizes: a4\n", ""},
      {"the media before the paper",
       "%!PS\n%%DocumentPaperSizes: Letter\n"
       "%%DocumentMedia: Plain 500 600 0 () ()\n",
       "500 600"},
      {"CR line ends", "%!PS\r%%DocumentMedia: Plain 500 600 0 () ()\r", "500 600"},
      {"after the comments' end", "%!PS\n%%EndComments\n%%DocumentPaperSizes: a4\n", ""},
      {"beyond the first 64 KiB",
       "%!PS\n" + std::string(65536, '%') + "\n%%DocumentPaperSizes: a4\n", ""},
      {"none", "%!PS\n%%Title: a4\n", ""},
  };
  for (const Case& c : cases) {
    forget_calls();
    std::string input = write_doc("pic.ps", c.header + "showpage\n");
    do_ps2eps(input.c_str());
    EXPECT_THAT(calls(), ElementsAre(ElementsAre("ps2eps", pid(), box_file(), input, c.page)))
        << c.what;
  }
}

// The dot is looked for in the whole path, not just in the file name, so "d.ir/plain" gives
// "d.eps" beside the folder. The 251-letter name makes an output name of 255 bytes, the usual
// limit for one name, so a temporary name made by lengthening the output's would not fit.
TEST_F(Ps2Eps, TheOutputIsTheInputCutAtItsLastDotPlusEps) {
  struct Case {
    std::string input;
    std::string output;
  } cases[] = {
      {"pic.ps", "pic.eps"},
      {"a.b.ps", "a.b.eps"},
      {"plain", "plain.eps"},
      {"pic.epsf", "pic.eps"},
      {"d.ir/plain", "d.eps"},
      {std::string(251, 'n') + ".ps", std::string(251, 'n') + ".eps"},  // the longest file name
  };
  fs::create_directory(doc("d.ir"));
  for (const Case& c : cases) {
    std::string input = write_doc(c.input, "%!PS\nshowpage\n");
    // With a null argument do_ps2eps takes its input from in_file. It puts the output's path in
    // out_file and must leave in_file as it was, which the checks below confirm.
    ASSERT_TRUE(text_copy(in_file, input));
    EXPECT_EQ(do_ps2eps(nullptr), 0) << c.input;
    EXPECT_STREQ(out_file, doc(c.output).c_str());
    EXPECT_THAT(read_bytes(doc(c.output)), testing::StartsWith("%!PS-Adobe-2.0 EPSF-2.0\n"))
        << c.input;
    EXPECT_STREQ(in_file, input.c_str());
  }
}

TEST_F(Ps2Eps, AnInputThatWouldBeItsOwnOutputIsRefusedAndLeftAlone) {
  const std::string bytes = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\nshowpage\n";
  std::vector<std::string> inputs;
  // The plain case: cutting at the last dot and adding .eps gives back the same path.
  inputs.push_back(write_doc("pic.eps", bytes));
  // Named .ps, but its EPS name is the same file.
  write_doc("linked.eps", bytes);
  // Here the two paths differ as text. linked.ps leads to linked.eps through the symbolic link,
  // while hard.ps and hard.eps are two names of one file, which neither comparing the paths nor
  // resolving links would show. Writing the output in place would destroy the input.
  fs::create_symlink(doc("linked.eps"), doc("linked.ps"));
  fs::create_hard_link(doc("linked.eps"), doc("hard.eps"));
  fs::create_hard_link(doc("linked.eps"), doc("hard.ps"));
  inputs.push_back(doc("linked.ps"));
  inputs.push_back(doc("hard.ps"));

  for (const std::string& input : inputs) {
    console.reset();
    // A fresh report for each input, so that a failure recorded for an earlier one cannot satisfy
    // the checks below.
    begin_job_report();
    EXPECT_EQ(do_ps2eps(input.c_str()), -1) << input;
    EXPECT_THAT(console.lines(), HasSubstr("Nothing was converted.\n")) << input;
    EXPECT_EQ(job_report_result(), JobResult::Failed) << input;
    EXPECT_THAT(job_report_text(), testing::StartsWith(input + ": ")) << input;
  }
  // The console was reset in each round, so this looks at the last input, hard.ps, whose clash is
  // visible neither in its name nor in a symbolic link.
  EXPECT_THAT(console.lines(), HasSubstr("is the input itself"));
  // These two names cover all the inputs, since linked.ps, hard.eps and hard.ps lead to the
  // contents of linked.eps.
  for (const char* name : {"pic.eps", "linked.eps"})
    EXPECT_EQ(read_bytes(doc(name)), bytes) << name;
  EXPECT_TRUE(calls().empty()) << "nothing ran";
}

// Letter case makes another name here: UP.EPS gets its EPS UP.eps beside it.
TEST_F(Ps2Eps, AnUpperCaseEpsNameIsAnotherFile) {
  // Needs a file system that tells upper from lower case. Where UP.EPS and UP.eps are one file,
  // this input would be its own output.
  const std::string bytes = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 1 1\nshowpage\n";
  for (const char* name : {"UP.EPS", "mixed.Eps"}) {
    std::string input = write_doc(name, bytes);
    begin_job_report();
    EXPECT_EQ(do_ps2eps(input.c_str()), 0) << name;
    EXPECT_EQ(job_report_result(), JobResult::Completed) << name << ": " << job_report_text();
    EXPECT_EQ(read_bytes(input), bytes) << name << " is left as it was";
  }
  EXPECT_THAT(read_bytes(doc("UP.eps")), HasSubstr("%%BoundingBox: "));
  EXPECT_THAT(read_bytes(doc("mixed.eps")), HasSubstr("%%BoundingBox: "));
}

TEST_F(Ps2Eps, PathsThatDoNotFitAreRefusedAndNothingRuns) {
  // Folders deep enough that names reach the 511-byte limit.
  std::string deep = dir + "/docs";
  // Each step adds a slash and at most 100 letters, which keeps every folder name well under the
  // limit for one name. The path ends at 400 or 401 bytes: from 350, for example, a slash and 50
  // letters give 401.
  while (deep.size() < 400) {
    deep += "/" + std::string(std::min<std::size_t>(100, 400 - deep.size()), 'd');
    fs::create_directory(deep);
  }
  // The letters are counted so that the stem is 507 bytes whatever the length of the folders.
  // Adding ".ps" makes 510 and ".eps" makes 511, the longest path that is accepted.
  std::string stem = deep + "/" + std::string(511 - 4 - deep.size() - 1, 'f');
  std::string fits = stem + ".ps";  // its EPS name takes the whole 511 bytes
  test_support::write_file(fits, "%!PS\nshowpage\n");
  EXPECT_EQ(do_ps2eps(fits.c_str()), 0);
  EXPECT_TRUE(fs::exists(stem + ".eps"));

  std::string no_dot = stem + "xx";  // 510 bytes, but its EPS name would take 514
  test_support::write_file(no_dot, "%!PS\nshowpage\n");
  std::string too_long = "/x/" + std::string(600, 'p') + ".ps";
  // The second path does not exist, yet both must give the message about length. The length is
  // thus judged before the file is looked for.
  for (const std::string& input : {no_dot, too_long}) {
    console.reset();
    EXPECT_EQ(do_ps2eps(input.c_str()), -1);
    EXPECT_THAT(console.lines(),
                HasSubstr("is too long (at most 511 bytes). Nothing was converted."));
  }
  EXPECT_FALSE(fs::exists(no_dot + ".eps"));

  // The box file's path is made from the temporary folder's.
  char saved[sizeof tmpPath];
  // The whole array is kept, because the steps below overwrite its start twice and the later code
  // needs the real folder back.
  std::memcpy(saved, tmpPath, sizeof saved);
  // 506 bytes fit in tmpPath itself, but "/tmp.bbox" adds 9 and makes 515, over the limit of 511.
  ASSERT_TRUE(text_copy(tmpPath, "/" + std::string(505, 't')));
  console.reset();
  EXPECT_EQ(do_ps2eps(fits.c_str()), -1);
  EXPECT_THAT(console.lines(), HasSubstr("/tmp.bbox is too long (at most 511 bytes)."));
  // An empty folder name must be refused by itself: joined with the file name it would give
  // /tmp.bbox, in the root folder. The check after the restore makes sure that nothing was put
  // there.
  tmpPath[0] = '\0';
  EXPECT_EQ(do_ps2eps(fits.c_str()), -1);
  EXPECT_THAT(console.lines(), HasSubstr("There is no private temporary folder for tmp.bbox"));
  std::memcpy(tmpPath, saved, sizeof saved);
  EXPECT_FALSE(fs::exists("/tmp.bbox"));

  EXPECT_EQ(calls().size(), 1u) << "only the path that fits ran";
}

TEST_F(Ps2Eps, InputsThatAreNotReadablePostScriptAreRefused) {
  struct Case {
    const char* name;
    const char* line;
  } cases[] = {
      {"missing.ps", "cannot be read (No such file or directory). Nothing was converted."},
      {"folder.ps", "is a folder, not a regular file. Nothing was converted."},
      {"doc.ps", "is a PDF file, not PostScript. Nothing was converted."},
  };
  fs::create_directory(doc("folder.ps"));
  // The name says .ps, so only the content can give it away as a PDF.
  write_doc("doc.ps", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< >>\nendobj\n");
  for (const Case& c : cases) {
    console.reset();
    EXPECT_EQ(do_ps2eps(doc(c.name).c_str()), -1) << c.name;
    EXPECT_THAT(console.lines(), HasSubstr(doc(c.name) + " ")) << c.name;
    EXPECT_THAT(console.lines(), HasSubstr(c.line)) << c.name;
  }
  EXPECT_EQ(job_report_result(), JobResult::Failed);
  EXPECT_FALSE(fs::exists(doc("doc.eps")));
  // The script was not run for any of them. The return value of -1 stands for this kind of
  // refusal, whereas 0 says that the job was run, not that an EPS came of it.
  EXPECT_TRUE(calls().empty());
}

// The box of this run, or nothing: never the last job's, and never a partial EPS.
TEST_F(Ps2Eps, WithoutABoxOfItsOwnNothingIsWritten) {
  struct Case {
    const char* what;
    const char* box;  // null: no box file
  } cases[] = {
      {"no box file", nullptr},
      {"no %%BoundingBox line", "%%HiResBoundingBox: 1.5 2.5 3.5 4.5\n"},
      {"three numbers", "%%BoundingBox: 1 2 3\n"},
      {"no numbers", "%%BoundingBox: (atend)\n"},
      {"a number beyond 32 bits", "%%BoundingBox: 1 2 3 99999999999\n"},
  };
  std::string input = write_doc("pic.ps", "%!PS\nshowpage\n");
  // A good run first, so that there are old numbers which a later run without a box could wrongly
  // reuse.
  ASSERT_EQ(do_ps2eps(input.c_str()), 0);  // leaves 10 20 300 400 behind
  for (const Case& c : cases) {
    c.box ? set_box(c.box) : no_box();
    // An EPS from before is put in place each time: a failed run has to leave it alone, not empty
    // it, remove it or write over it.
    write_doc("pic.eps", "the previous EPS");
    console.reset();
    begin_job_report();
    EXPECT_EQ(do_ps2eps(input.c_str()), 0) << c.what;
    EXPECT_EQ(read_bytes(doc("pic.eps")), "the previous EPS") << c.what;
    EXPECT_THAT(console.lines(), testing::EndsWith("\nUnable to compute the bounding box.\n"))
        << c.what;
    EXPECT_EQ(job_report_text(), input + ": unable to compute the bounding box.") << c.what;
    EXPECT_FALSE(fs::exists(box_file())) << c.what;
    EXPECT_EQ(names_in(dir + "/docs"), (std::vector<std::string>{"pic.eps", "pic.ps"})) << c.what;
  }
  // The numbers of the good run still stand. Two of the bad boxes begin with the readable numbers
  // 1 2 3, which must not have been stored before the line was found wanting. Outside the loop, c
  // is the global again and not the Case.
  EXPECT_EQ(a, 10);
  EXPECT_EQ(b, 20);
  EXPECT_EQ(c, 300);
  EXPECT_EQ(d, 400);
}

TEST_F(Ps2Eps, ACancelledOrFailedScriptWritesNothing) {
  struct Case {
    const char* what;
    // By the time it runs a good box is already there, so the absence of an EPS is due to the
    // cancellation or the failure. The failing action first signals completion and then exits with
    // 3: the signal alone must not count as success.
    const char* action;  // run by the script after it has written the box file
    JobResult result;
    const char* line;
  } cases[] = {
      {"cancelled", "sleep 20\n", JobResult::Cancelled, "\nUser cancelled processing.\n"},
      {"failed", "kill -USR1 \"$2\"; exit 3\n", JobResult::Failed,
       "\nThe tools reported an error (exit status 3); see the messages above.\n"},
  };
  inBackground = false;
  std::string input = write_doc("pic.ps", "%!PS\nshowpage\n");
  for (const Case& c : cases) {
    set_action(c.action);
    write_doc("pic.eps", "the previous EPS");
    console.reset();
    begin_job_report();
    // The timer can fire only while do_ps2eps is waiting and handling events. The script's
    // 20-second sleep keeps it from reporting completion before the 300 ms are over.
    if (c.result == JobResult::Cancelled) QTimer::singleShot(300, [] { CancelRunningJob(); });
    EXPECT_EQ(do_ps2eps(input.c_str()), 0);
    EXPECT_EQ(job_report_result(), c.result) << c.what;
    EXPECT_THAT(console.lines(), HasSubstr(c.line)) << c.what;
    EXPECT_THAT(console.lines(), Not(HasSubstr("bounding box"))) << c.what;
    EXPECT_EQ(read_bytes(doc("pic.eps")), "the previous EPS") << c.what;
    EXPECT_FALSE(fs::exists(box_file())) << c.what;
    EXPECT_EQ(names_in(dir + "/docs"), (std::vector<std::string>{"pic.eps", "pic.ps"})) << c.what;
  }
}

TEST_F(Ps2Eps, AFailedReadOrWriteLeavesNoPartialEps) {
  // At least 1 MiB, so that the copy takes several reads and the output runs well past the size
  // limit set further down.
  std::string big;
  while (big.size() < (1 << 20)) big += "newpath 1 2 moveto 3 4 lineto stroke\n";
  std::string input = write_doc("pic.ps", "%!PS\n" + big + "showpage\n");

  // The input goes while the script runs.
  set_action("mv \"$4\" \"$4.gone\"\n");
  write_doc("pic.eps", "the previous EPS");
  do_ps2eps(input.c_str());
  EXPECT_THAT(console.lines(),
              HasSubstr("Could not read " + input +
                        " (No such file or directory). No EPS file was written.\n"));
  EXPECT_EQ(read_bytes(doc("pic.eps")), "the previous EPS");
  // Puts the input back and, on the next line, removes the action; otherwise the next part would
  // fail for the lack of an input and not in its write.
  fs::rename(input + ".gone", input);
  fs::remove(folder.file("fakebin/action"));

  // A write that fails half-way: the file-size limit stands in for a full disk.
  console.reset();
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again afterwards. 256 KiB is far
  // below the output's size but leaves ample room for the small box file, which the script writes
  // under the same limit.
  small.rlim_cur = 256 << 10;
  // Crossing the limit raises SIGXFSZ, which ends the process by default. With the signal ignored
  // the write fails with "File too large" instead. It must be ignored before the limit is lowered
  // and stay so until the limit is back.
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  do_ps2eps(input.c_str());
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_THAT(console.lines(), HasSubstr("Could not write " + doc("pic.eps") +
                                         " (File too large). No EPS file was written.\n"));
  // The write broke off part-way and the old EPS is still whole, so the new bytes must not go
  // straight into the existing file.
  EXPECT_EQ(read_bytes(doc("pic.eps")), "the previous EPS");

  // The output's name is taken by a folder: refused before anything runs.
  fs::remove(doc("pic.eps"));
  fs::create_directory(doc("pic.eps"));
  // A file inside shows that the folder was neither emptied nor replaced.
  test_support::write_file(doc("pic.eps/inside"), "kept");
  console.reset();
  EXPECT_EQ(do_ps2eps(input.c_str()), -1);
  EXPECT_THAT(console.lines(),
              HasSubstr("the output " + doc("pic.eps") + " is a folder, not a regular file."));
  EXPECT_EQ(read_bytes(doc("pic.eps/inside")), "kept");

  EXPECT_EQ(names_in(dir + "/docs"), (std::vector<std::string>{"pic.eps", "pic.ps"}))
      << "no temporary file is left";
  // No new report was begun between the parts, so the write error is still in the text although a
  // different refusal came after it.
  EXPECT_EQ(job_report_result(), JobResult::Failed);
  EXPECT_THAT(job_report_text(),
              HasSubstr(input + ": the EPS file could not be written (File too large)."));
}

// The box file's page cuts the box; without a page (an older script) the box stands as it is.
TEST_F(Ps2Eps, TheBoxIsCutToThePageItWasMeasuredOn) {
  struct Case {
    const char* box_file;
    const char* header_box;
    // Whether the console speaks of a cut. This can be true with an unchanged box: a
    // %%HiResBoundingBox whose left side is 0.000000 lies on the page's edge and is reported,
    // while one that starts at 1.2 is not.
    bool said;
  } cases[] = {
      {"%%PageSize: 595 842\n%%BoundingBox: -1 0 601 701\n", "0 0 595 701", true},
      {"%%PageSize: 612.0 792.0\n%%BoundingBox: 91 500 521 720\n", "91 500 521 720", false},
      {"%%PageSize: 595.276 841.89\n%%BoundingBox: 0 0 596 842\n", "0 0 596 842", false},
      {"%%BoundingBox: 0 0 150977 150977\n%%PageSize: 300 300\n", "0 0 300 300", true},
      {"%%BoundingBox: -5 -5 20 20\n", "-5 -5 20 20", false},
      {"%%PageSize: 612 792\n%%BoundingBox: 0 0 612 792\n"
       "%%HiResBoundingBox: 0.000000 0.000000 611.999981 791.999976\n",
       "0 0 612 792", true},
      {"%%PageSize: 612 792\n%%BoundingBox: 0 5 20 20\n"
       "%%HiResBoundingBox: 0.000000 5.5 19.5 19.5\n",
       "0 5 20 20", true},
      {"%%PageSize: 612 792\n%%BoundingBox: 1 5 20 20\n"
       "%%HiResBoundingBox: 1.2 5.5 19.5 19.5\n",
       "1 5 20 20", false},
  };
  std::string input = write_doc("pic.ps", "%!PS\nshowpage\n");
  // The header box is where box and page overlap: -1 0 601 701 on a page of 595 by 842 gives 0 0
  // 595 701. A fractional page is rounded up, so 595.276 allows 596 and nothing is cut. The
  // %%PageSize line may also come after the box.
  for (const Case& c : cases) {
    set_box(c.box_file);
    console.reset();
    EXPECT_EQ(do_ps2eps(input.c_str()), 0) << c.box_file;
    EXPECT_THAT(read_bytes(doc("pic.eps")),
                HasSubstr(std::string("\n%%BoundingBox: ") + c.header_box + "\n"))
        << c.box_file;
    EXPECT_EQ(console.lines().find("the box is cut to the page") != std::string::npos, c.said)
        << c.box_file << console.lines();
  }
  // The console was reset each round, so this speaks for the last one. None of these box files has
  // a %%MorePages line, hence nothing may be said about pages.
  EXPECT_THAT(console.lines(), Not(HasSubstr("pages")));
}

// The input is read by Ghostscript and then copied: another file by then gets no EPS.
TEST_F(Ps2Eps, AnInputThatChangesBetweenTheMeasureAndTheCopyGetsNoEps) {
  // Several thousand bytes, so that cutting the file to 70 bytes really shortens it and byte 10
  // lies inside the text.
  std::string body = "%!PS\n/Helvetica findfont 12 scalefont setfont\n";
  while (body.size() < 4000) body += "72 72 moveto (Some text on the page) show\n";
  body += "showpage\n";
  struct Case {
    const char* what;
    // Each leaves a different trace. Truncation changes the size. The copy moved over the input
    // has the same bytes but is another file, so comparing contents would miss it. The last
    // changes one byte at an unchanged size, and its short sleep lets the modification time move
    // on.
    const char* action;
  } cases[] = {
      {"truncated to 70 bytes", "truncate -s 70 \"$4\"\n"},
      {"replaced by another file", "cp \"$4\" \"$4.new\"; mv \"$4.new\" \"$4\"\n"},
      {"rewritten in place, same size",
       "sleep 0.01; printf x | dd of=\"$4\" bs=1 seek=10 "
       "conv=notrunc 2>/dev/null\n"},
  };
  for (const Case& c : cases) {
    // Written anew each round, since the action of the round before left it shortened or altered.
    std::string input = write_doc("pic.ps", body);
    write_doc("pic.eps", "the previous EPS");
    set_action(c.action);
    console.reset();
    begin_job_report();
    EXPECT_EQ(do_ps2eps(input.c_str()), 0) << c.what;
    EXPECT_THAT(console.lines(), HasSubstr(input + " changed while it was being converted. No "
                                                   "EPS file was written.\n"))
        << c.what;
    EXPECT_EQ(job_report_result(), JobResult::Failed) << c.what;
    EXPECT_EQ(job_report_text(), input + ": the file changed while it was being converted.")
        << c.what;
    EXPECT_EQ(read_bytes(doc("pic.eps")), "the previous EPS") << c.what;
    EXPECT_EQ(names_in(dir + "/docs"), (std::vector<std::string>{"pic.eps", "pic.ps"})) << c.what;
  }
}

// Documents of several pages (the script says a second page began): the DSC sections of the
// first page when they number the pages in order, else all of it with a word.
TEST_F(Ps2Eps, ADocumentOfSeveralPagesGivesItsFirstPageOrSaysItCannot) {
  // Its comments go, but the definition of p and the line width stay, because the first page needs
  // both to draw as it did.
  const std::string prolog =
      "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n/p {showpage} def\n"
      "%%EndProlog\n%%BeginSetup\n1 setlinewidth\n%%EndSetup\n";
  const std::string page1 = "%%Page: 1 1\n(one) pop p\n";
  // The inner %%Page must be skipped when pages are counted. Counted along, it would make four
  // pages against the three that %%Pages declares, and the numbers would no longer run in order.
  const std::string embedded =
      "%%BeginDocument: inner.eps\n%%Page: 1 1\n(inner) pop\n"
      "%%EndDocument\n";
  const std::string rest = "%%Page: 2 2\n(two) pop p\n%%Page: 3 3\n(three) pop p\n";
  const std::string trailer = "%%Trailer\n(trailer) pop\n%%EOF\n";
  struct Case {
    const char* what;
    std::string input;
    // An empty string marks the cases in which the pages cannot be told apart; the loop then works
    // out the expected body from the input.
    std::string body;  // null: the whole input's body
    const char* line;
  } cases[] = {
      {"numbered in order", prolog + page1 + rest + trailer,
       "/p {showpage} def\n1 setlinewidth\n(one) pop p\n(trailer) pop\n",
       "has 3 pages; its EPS holds the first."},
      {"an embedded document's page is not one of them",
       prolog + "%%Page: 1 1\n" + embedded + "p\n" + rest + trailer,
       "/p {showpage} def\n1 setlinewidth\n(inner) pop\np\n(trailer) pop\n",
       "has 3 pages; its EPS holds the first."},
      {"no trailer", prolog + page1 + rest, "/p {showpage} def\n1 setlinewidth\n(one) pop p\n",
       "has 3 pages; its EPS holds the first."},
      {"pages out of order",
       prolog + "%%Page: 1 1\n(one) pop p\n%%Page: 3 3\n(three) pop p\n" +
           "%%Page: 2 2\n(two) pop p\n" + trailer,
       "", "do not tell them apart"},
      {"a count that is not the pages'", "%!PS-Adobe-3.0\n%%Pages: 2\n" + page1 + rest, "",
       "do not tell them apart"},
      {"no DSC header", "%!\n" + page1 + rest, "", "do not tell them apart"},
      {"no page comments", "%!PS-Adobe-3.0\n(one) pop showpage (two) pop showpage\n", "",
       "do not tell them apart"},
  };
  // The %%MorePages line is what tells the converter that a second page began. The same box serves
  // all cases, so the outcome depends on the input's comments alone.
  set_box("%%PageSize: 612 792\n%%BoundingBox: 10 20 300 400\n%%MorePages\n");
  for (const Case& c : cases) {
    std::string input = write_doc("doc.ps", c.input);
    console.reset();
    begin_job_report();
    EXPECT_EQ(do_ps2eps(input.c_str()), 0) << c.what;
    EXPECT_EQ(job_report_result(), JobResult::Completed) << c.what;
    EXPECT_THAT(console.lines(),
                HasSubstr(input + (c.body.empty() ? " has more than one page" : " has 3 pages")))
        << c.what;
    EXPECT_THAT(console.lines(), HasSubstr(c.line)) << c.what;
    std::string body = c.body;
    // Getline removes each line's end and the loop adds it back, which is exact because these
    // inputs end in LF. What remains is everything except lines beginning with "%%" or "%!".
    if (body.empty()) {  // every line but the comments
      std::istringstream lines(c.input);
      for (std::string line; std::getline(lines, line);)
        if (line.rfind("%%", 0) != 0 && line.rfind("%!", 0) != 0) body += line + "\n";
    }
    EXPECT_EQ(read_bytes(doc("doc.eps")), kHeaderLf + body + kTrailerLf) << c.what;
  }
}

// The trailer puts the importer's stacks back whatever the body did to them; the same
// placement of an EPS whose body leaves the stacks alone is the reference.
TEST_F(Ps2Eps, APlacedEpsLeavesTheImportersStacksAsTheyWere) {
  const std::string drawing = "%!PS\n50 50 moveto 150 150 lineto stroke\n";
  std::string input = write_doc("pic.ps", drawing + "showpage\n");
  do_ps2eps(input.c_str());
  std::string reference = placed_render(read_bytes(doc("pic.eps")));
  // These are assertions because the rest compares against this text: if the reference itself had
  // failed, equally broken results would pass as equal.
  ASSERT_THAT(reference, HasSubstr("OUTER-OK")) << reference;
  // The line from 50 to 150 is moved by 100 and starts at 150; half its width of 1 reaches 149.5,
  // which rounds down to 149. The upper corner comes from the line that the importing page draws
  // afterwards.
  ASSERT_THAT(reference, HasSubstr("%%BoundingBox: 149 149 501 701")) << reference;
  // Each ending harms the stacks in its own way: emptying them, ending dictionaries that the body
  // did not begin, leaving operands or a dictionary behind, or popping the importer's operands.
  // The last one changes the graphics state, which must not leak out either.
  for (const char* ending :
       {"clear", "cleardictstack", "clear cleardictstack", "end", "end clear cleardictstack",
        "1 2 3 mark (left)", "/x 1 dict def x begin", "pop pop", "cleartomark",
        "showpage 1 0 0 setrgbcolor"}) {
    input = write_doc("pic.ps", drawing + "showpage\n" + ending + "\n");
    do_ps2eps(input.c_str());
    EXPECT_EQ(placed_render(read_bytes(doc("pic.eps"))), reference) << ending;
  }
}

// The AppleDouble companion "._NAME" with only Finder information: type, creator, zeros.
std::string apple_double(const char type[4], const char creator[4]) {
  // Lengths are given because the literals hold NUL bytes and would end at the first one. The
  // pieces add up to 70 bytes.
  std::string ad("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
  ad += std::string(16, '\0');
  ad += std::string("\x00\x01", 2);
  ad += std::string("\x00\x00\x00\x09\x00\x00\x00\x26\x00\x00\x00\x20", 12);
  // Takes exactly four characters from each argument, so neither may be shorter.
  ad += std::string(type, 4) + std::string(creator, 4) + std::string(24, '\0');
  return ad;
}

TEST_F(Ps2Eps, TheEpsTakesTheInputsTypeAndCreator) {
  std::string input = write_doc("pic.ps", "%!PS\nshowpage\n");
  // The companion has to lie beside the input before the conversion starts, since the codes are
  // taken over during that run.
  write_doc("._pic.ps", apple_double("TEXT", "ttxt"));
  do_ps2eps(input.c_str());
  OSType creator = 0, type = 0;
  ASSERT_EQ(get_full_info(doc("pic.eps").c_str(), &creator, &type), 1) << console.lines();
  // The four letters are packed with the first in the highest byte: "TEXT" becomes 0x54455854.
  EXPECT_EQ(type, OSType('T') << 24 | OSType('E') << 16 | OSType('X') << 8 | 'T');
  EXPECT_EQ(creator, OSType('t') << 24 | OSType('t') << 16 | OSType('x') << 8 | 't');

  std::string plain = write_doc("plain.ps", "%!PS\nshowpage\n");
  console.reset();
  do_ps2eps(plain.c_str());
  EXPECT_EQ(get_full_info(doc("plain.eps").c_str(), &creator, &type), 0)
      << "an input without codes gives none";
  // An input without codes is an ordinary case, so there must be no complaint that codes could not
  // be set.
  EXPECT_THAT(console.lines(), Not(HasSubstr("could not be set")));
}

TEST_F(Ps2Eps, Eps2EpsRunsTheScriptsConversion) {
  std::string in = write_doc("in.eps", "%!PS-Adobe-3.0 EPSF-3.0\nshowpage\n");
  ASSERT_TRUE(text_copy(in_file, in));
  ASSERT_TRUE(text_copy(out_file, doc("out.eps")));
  EXPECT_EQ(do_eps2eps(), 0);
  EXPECT_THAT(calls(), ElementsAre(ElementsAre("eps2eps", pid(), worksheet, doc("out.eps"), in)));
  EXPECT_THAT(console.lines(), testing::StartsWith("Converting " + in + " to " + doc("out.eps") +
                                                   "\n\nthe tool said hello\n"));
  EXPECT_THAT(console.lines(), HasSubstr("\nProcessing complete.\nElapsed time = "));

  ASSERT_TRUE(text_copy(out_file, in));
  console.reset();
  EXPECT_EQ(do_eps2eps(), -1);
  EXPECT_THAT(console.lines(), HasSubstr("is the input itself. Nothing was converted."));
  EXPECT_EQ(calls().size(), 1u);
}

// The real gs.script and Ghostscript.
class Ps2EpsWithGhostscript : public Ps2EpsTest {
 protected:
  // The %%BoundingBox line that Ghostscript's bbox device prints for a file.
  static std::string measured_box(const std::string& path, const std::string& extra = "") {
    // The bbox device prints on standard error, hence the redirection. The extra arguments come
    // after the file, so "-c showpage" ends a page that the file itself left open. The path stands
    // in single quotes and so must not contain one.
    std::string out = output_of("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox '" + path + "' " +
                                extra + " 2>&1");
    std::smatch m;
    // Without a match the tool's whole output is returned, so that a failed comparison shows its
    // error message. The search stops at the first match, so with several pages the result is the
    // first page's box.
    if (!std::regex_search(out, m, std::regex("%%BoundingBox: [-0-9 ]+"))) return out;
    return m.str();
  }
};

TEST_F(Ps2EpsWithGhostscript, TheBoxIsTheOneGhostscriptMeasures) {
  std::string page =
      "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 612 792\n%%Title: strokes\n%%EndComments\n"
      "<< /PageSize [612 792] >> setpagedevice\n2 setlinewidth\n";
  // The strokes start between 100 150 and 247 395, well inside the 612 by 792 that the file's own
  // comment claims. A converter that just copied that comment would be caught below.
  for (int i = 0; i < 50; ++i)
    page += "newpath " + std::to_string(100 + i * 3) + " " + std::to_string(150 + i * 5) +
            " moveto 40 25 rlineto stroke\n";
  page += "showpage\n%%EOF\n";
  std::string input = write_doc("strokes.ps", page);
  do_ps2eps(input.c_str());
  std::string eps = read_bytes(doc("strokes.eps"));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(eps, m, std::regex("\n(%%BoundingBox: [-0-9 ]+)\n"))) << eps;
  EXPECT_EQ(m[1].str(), measured_box(input));
  EXPECT_NE(m[1].str(), "%%BoundingBox: 0 0 612 792");
  // The EPS draws the same picture once it is shown.
  EXPECT_EQ(measured_box(doc("strokes.eps"), "-c showpage"), m[1].str());
  EXPECT_EQ(job_report_result(), JobResult::Completed) << console.lines();
}

TEST_F(Ps2EpsWithGhostscript, BadInputGetsTheToolsMessagesAndNoEps) {
  struct Case {
    const char* name;
    const char* bytes;
    const char* message;  // the tool's own, shown in the console
  } cases[] = {
      {"broken.ps", "%!PS\n/foo bar\nshowpage\n", "Error: /undefined in bar"},
      {"blank.ps", "%!PS\nshowpage\n", "gs reported no bounding box"},
  };
  for (const Case& c : cases) {
    std::string input = write_doc(c.name, c.bytes);
    console.reset();
    begin_job_report();
    do_ps2eps(input.c_str());
    EXPECT_THAT(console.lines(), HasSubstr(c.message)) << c.name;
    EXPECT_THAT(console.lines(), HasSubstr("\nThe tools reported an error (exit status 1)"))
        << c.name;
    EXPECT_EQ(job_report_result(), JobResult::Failed) << c.name;
    EXPECT_EQ(read_bytes(input), c.bytes) << c.name;
    EXPECT_FALSE(fs::exists(fs::path(input).replace_extension(".eps"))) << c.name;
  }
  EXPECT_EQ(names_in(dir + "/docs"), (std::vector<std::string>{"blank.ps", "broken.ps"}));
  EXPECT_FALSE(fs::exists(box_file()));
}

TEST_F(Ps2EpsWithGhostscript, AnEpsOfAFileEndingInClearCleardictstackPlacesAndRenders) {
  std::string input =
      write_doc("clears.ps",
                "%!PS\n/Helvetica findfont 20 scalefont setfont\n/d 3 dict def d begin\n"
                "60 60 moveto (placed) show 50 50 moveto 150 150 lineto stroke\nshowpage\n"
                "clear cleardictstack\n");
  do_ps2eps(input.c_str());
  ASSERT_EQ(job_report_result(), JobResult::Completed) << console.lines();
  std::string eps = read_bytes(doc("clears.eps"));
  // The EPS has its showpage switched off, so the page has to be shown from outside to get a
  // measurement.
  std::string alone = measured_box(doc("clears.eps"), "-c showpage");
  EXPECT_THAT(eps, HasSubstr("\n" + alone + "\n")) << "the EPS renders by itself";
  std::string shown = placed_render(eps);
  EXPECT_THAT(shown, HasSubstr("OUTER-OK")) << shown;
  EXPECT_THAT(shown, Not(HasSubstr("Error"))) << shown;
  // One page: the EPS's own box moved by the placement, and the outer line after it.
  std::smatch m;
  // The match refers to the characters of "alone", which must therefore stay unchanged while m is
  // in use. The first two numbers are the lower left corner, expected 100 further on each way once
  // placed.
  ASSERT_TRUE(std::regex_search(alone, m, std::regex("(-?\\d+) (-?\\d+) (-?\\d+) (-?\\d+)")));
  EXPECT_THAT(shown, HasSubstr("%%BoundingBox: " + std::to_string(std::stoi(m[1]) + 100) + " " +
                               std::to_string(std::stoi(m[2]) + 100) + " 501 701\n"))
      << shown;
  // One page gives a %%BoundingBox and a %%HiResBoundingBox line, with two percent signs each. A
  // showpage that got through from the EPS would add a second page and four more.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '%'), 4) << "one page of box lines: " << shown;
}

// The document's page: its own setpagedevice, its DSC media, else the default paper; a drawing
// sized from the page ends as quickly as one page renders (the bbox device's own page is
// 150977 points square).
TEST_F(Ps2EpsWithGhostscript, TheBoxIsMeasuredOnTheDocumentsPageAndCutToIt) {
  // The first line takes the corners of the clipping area and draws a diagonal right across the
  // page, so its extent follows the page's size. The second runs past the left side and up to 801
  // 901, beyond each page used here, so the box has to be cut.
  const std::string draw =
      "clippath pathbbox newpath moveto lineto stroke\n"
      "-0.4 10 moveto 801 901 lineto stroke\n";
  struct Case {
    const char* what;
    std::string head;
    const char* box;
  } cases[] = {
      {"setpagedevice", "%!PS\n<< /PageSize [300 400] >> setpagedevice\n", "0 0 300 400"},
      {"DSC media", "%!PS-Adobe-3.0\n%%DocumentMedia: Plain 500 600 0 () ()\n%%EndComments\n",
       "0 0 500 600"},
      {"a DSC paper name", "%!PS-Adobe-3.0\n%%DocumentPaperSizes: Letter\n%%EndComments\n",
       "0 0 612 792"},
  };
  for (const Case& c : cases) {
    std::string input = write_doc("page.ps", c.head + draw + "showpage\n");
    console.reset();
    do_ps2eps(input.c_str());
    EXPECT_THAT(read_bytes(doc("page.eps")),
                HasSubstr(std::string("\n%%BoundingBox: ") + c.box + "\n"))
        << c.what << console.lines();
    EXPECT_THAT(console.lines(), HasSubstr("the box is cut to the page.\n")) << c.what;
  }
  // No page of its own: the default paper, whatever it is here.
  std::string paper = output_of(
      "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage -c 'currentpagedevice /PageSize get "
      "{ cvi =only ( ) print } forall'");
  std::string input = write_doc("page.ps", "%!PS\n" + draw + "showpage\n");
  do_ps2eps(input.c_str());
  // The command prints a space after each number, such as "612 792 ", so the last character is
  // taken off before the comparison.
  EXPECT_THAT(read_bytes(doc("page.eps")),
              HasSubstr("\n%%BoundingBox: 0 0 " + paper.substr(0, paper.size() - 1) + "\n"));
  // Inside the page nothing is cut and nothing is said.
  input = write_doc("page.ps",
                    "%!PS\n<< /PageSize [300 400] >> setpagedevice\n"
                    "20 30 moveto 200 300 lineto stroke showpage\n");
  console.reset();
  do_ps2eps(input.c_str());
  EXPECT_THAT(read_bytes(doc("page.eps")), HasSubstr("\n" + measured_box(input) + "\n"));
  EXPECT_THAT(console.lines(), Not(HasSubstr("cut")));
}

TEST_F(Ps2EpsWithGhostscript, OnlyTheFirstPageIsMeasuredAndWritten) {
  std::string pages =
      "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n%%Page: 1 1\n"
      "10 10 moveto 50 50 lineto stroke showpage\n";
  // Pages 2 and 3 draw up to 400 400, far outside the first page's line, so either one being
  // measured or copied would show in the checks below.
  for (int i = 2; i <= 3; ++i)
    pages += "%%Page: " + std::to_string(i) + " " + std::to_string(i) +
             "\n100 100 moveto 400 400 lineto stroke showpage\n";
  pages += "%%Trailer\n%%EOF\n";
  std::string input = write_doc("pages.ps", pages);
  do_ps2eps(input.c_str());
  EXPECT_THAT(console.lines(), HasSubstr(input + " has 3 pages; its EPS holds the first.\n"));
  std::string eps = read_bytes(doc("pages.eps"));
  // The line runs from 10 to 50. Its width of 1 spreads it by less than a unit on each side, and
  // rounding outwards gives 9 and 51.
  EXPECT_THAT(eps, HasSubstr("\n%%BoundingBox: 9 9 51 51\n"));
  EXPECT_THAT(eps, Not(HasSubstr("400 400")));
  EXPECT_EQ(measured_box(doc("pages.eps"), "-c showpage"), "%%BoundingBox: 9 9 51 51");

  // Without page comments: all pages, and the console says so.
  std::string bare =
      "%!PS\n10 10 moveto 50 50 lineto stroke showpage\n"
      "100 100 moveto 400 400 lineto stroke showpage\n";
  input = write_doc("bare.ps", bare);
  console.reset();
  do_ps2eps(input.c_str());
  EXPECT_THAT(console.lines(), HasSubstr("EPS holds all of them, drawn over each other.\n"));
  // Although all the pages are copied here, the box is still that of the first page alone.
  EXPECT_THAT(read_bytes(doc("bare.eps")), HasSubstr("\n%%BoundingBox: 9 9 51 51\n"));
}

// An EPS need not end its page; as the input of epsf it gets a box all the same.
TEST_F(Ps2EpsWithGhostscript, AFileThatNeverEndsItsPageIsMeasured) {
  std::string input = write_doc("open.ps", "%!PS\n20 30 moveto 200 300 lineto stroke\n");
  do_ps2eps(input.c_str());
  EXPECT_EQ(job_report_result(), JobResult::Completed) << console.lines();
  // The reference needs "-c showpage" to get a box at all, because this file never shows its page.
  // The conversion must reach the same box by itself.
  EXPECT_THAT(read_bytes(doc("open.eps")),
              HasSubstr("\n" + measured_box(input, "-c showpage") + "\n"));
}

}  // namespace
