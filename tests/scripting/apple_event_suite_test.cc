// The handlers of the scripting suite, dispatched as the bus would dispatch them: the busy
// test, the queue, the reads and their errors, the long-path refusal. Conversions through
// the real tools are in scripting_app_test.
#include "scripting/apple_event_suite.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/fixed_text.h"
#include "base/state.h"
#include "convert/job_queue.h"
#include "platform/events/handler_table.h"
#include "test_support.h"

namespace {

using platform::Descriptor;
using platform::four_char_code;
using platform::Parameters;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// The key of a request's main parameter: the documents, or the command text for 'exec'.
constexpr platform::FourCharCode kDirect = platform::kKeyDirectObject;
// 'exec' and 'dscs' read this key, as the working folder and as the output file; other requests
// here carry it only as a parameter that nobody reads.
constexpr platform::FourCharCode kDest = four_char_code("dest");

// What one request gave back: the handler's result and the reply parameters by value, so that a
// test can look at them after the Reply itself is gone.
struct Answer {
  int result;
  Parameters reply;
  // Returns the first error string in the reply. "(none)" stands for a reply without one, so a
  // failed comparison shows readable text.
  std::string errs() const {
    for (const auto& [k, d] : reply)
      if (k == platform::kKeyErrorString) return d.data;
    return "(none)";
  }
};

// The handlers work on process-wide state: the flags inRun and inScript, the job list myJobs with
// its count numberOfJobs, and the handler table. SetUp puts that state into a known condition and
// TearDown checks that a request left no job behind, so the tests do not depend on their order.
class AppleEventSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() { install_completion_notice(); }
  void SetUp() override {
    // The fatal form matters: with an empty folder path the names built from it would lie outside
    // the test's own folder, and gtest skips the test body when SetUp fails fatally.
    ASSERT_FALSE(folder.path().empty());
    test_support::use_private_state(folder);
    // Installing over an existing entry replaces it and keeps its place, so the table has to be
    // emptied first for the order test to see the order of this installation.
    platform::remove_all_event_handlers();
    DoAEInstallation();
    inRun = false;
    inScript = 0;
    numberOfJobs = 0;
    doc = file("doc.ps");
  }
  void TearDown() override {
    // The busy test leaves inRun set, and a test that stops at a failed assertion may do so too.
    inRun = false;
    EXPECT_EQ(numberOfJobs, 0) << "the queue is empty after every request";
    EXPECT_EQ(myJobs.next, nullptr);
    // use_private_state pointed TMPDIR and PATH into the folder, which goes with the test.
    setenv("PATH", saved_path.c_str(), 1);
    // An unset variable is not the same as an empty one, so TMPDIR is removed again when it was
    // not there at the start.
    if (saved_tmpdir)
      setenv("TMPDIR", saved_tmpdir->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

  // Writes a small PostScript document and returns its path. The content is the same whatever the
  // extension, and it has no bounding box, which is why 'epic' refuses such a file further down.
  std::string file(const std::string& name) {
    // Names may hold folders, as those from long_path do.
    std::filesystem::create_directories(std::filesystem::path(folder.file(name)).parent_path());
    test_support::write_file(folder.file(name), "%!PS\nshowpage\n");
    return folder.file(name);
  }
  // Sends one request by way of the handler table, so a class and ID without a handler is answered
  // by the table and not by a handler. Event and Reply live only for this call, and what the tests
  // need is copied into the Answer.
  Answer send(const char* cls, const char* id, Parameters params, bool reply_wanted = true) {
    platform::FourCharCode c = 0, i = 0;
    platform::parse_four_char_code(cls, &c);
    platform::parse_four_char_code(id, &i);
    platform::Event event(c, i, std::move(params));
    // With false the reply drops whatever a handler puts into it, and the answer's parameters stay
    // empty.
    platform::Reply reply(reply_wanted);
    int result = platform::dispatch_event(event, reply);
    return Answer{result, reply.parameters()};
  }
  // Builds a direct parameter that is a list of file descriptors. No paths give an empty list,
  // which is not the same as no parameter: 'odoc' accepts the first with 0 and refuses the second
  // with -1701.
  static Parameters files(const std::vector<std::string>& paths) {
    std::vector<Descriptor> items;
    for (const auto& p : paths) items.push_back(Descriptor::file(p));
    return {{kDirect, Descriptor::list(items)}};
  }
  // A path of about `length` bytes whose file exists (folder names of at most 100 bytes).
  std::string long_path(std::size_t length) {
    // The length is spread over folders of 100 letters because common file systems take at most
    // 255 bytes for one name. With a folder path of 40 bytes and a length of 300 the loop adds two
    // folders, 202 bytes with their slashes, and stops because 40 + 202 + 110 is not below 300.
    std::string rel;
    while (folder.path().size() + rel.size() + 110 < length) rel += std::string(100, 'd') + "/";
    // The 4 stands for the slash after the test's folder and for ".ps". In the example 300 - 40 -
    // 202 - 4 gives 54 letters, and 40 + 1 + 202 + 54 + 3 is 300 again. The loop's margin of 110
    // keeps this count above zero and the name short.
    rel += std::string(length - folder.path().size() - rel.size() - 4, 'f') + ".ps";
    return file(rel);
  }

  // Taken while the fixture is constructed, thus before SetUp changes the environment, and as a
  // copy, because the pointer from getenv need not survive a later setenv.
  const std::string saved_path = std::getenv("PATH");
  const std::optional<std::string> saved_tmpdir =
      std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
  test_support::TempFolder folder{"folioscope-suite"};
  // Collects the console text of all requests in a test until reset(). A test therefore compares
  // the whole text after a reset, or only the end of it when several requests have written.
  test_support::RecordingSink console;
  std::string doc;
};

// ElementsAre compares count and order together, so a handler that is added, dropped or moved has
// to be entered here as well.
TEST_F(AppleEventSuite, InstallsTheThirteenHandlersInTheirOrder) {
  std::vector<std::string> order;
  for (const auto& h : platform::installed_event_handlers())
    order.push_back(platform::four_char_string(h.event_class) + " " +
                    platform::four_char_string(h.event_id));
  EXPECT_THAT(order,
              testing::ElementsAre("aevt oapp", "aevt odoc", "aevt pdoc", "aevt quit", "TRVN done",
                                   "TRVN exec", "TRVN dscs", "TRVN epsf", "TRVN etif", "TRVN epic",
                                   "TRVN conv", "TRVN pdfp", "TRVN cdoc"));
  // The handlers get nothing from their refcon that would tell one event from another.
  for (const auto& h : platform::installed_event_handlers()) EXPECT_EQ(h.refcon, 0);
}

// The requests that start work look at inRun before they read a parameter. 'exec' and 'dscs'
// answer with kBusyWithPrevious, the others with kBusyWithAnother.
TEST_F(AppleEventSuite, RefusesWorkWhileAJobRuns) {
  struct Case {
    const char* cls;
    const char* id;
    Parameters params;
    const char* message;
  } cases[] = {
      {"aevt", "odoc", files({doc}), kBusyWithAnother},
      {"TRVN", "conv", files({doc}), kBusyWithAnother},
      {"TRVN", "cdoc", files({doc}), kBusyWithAnother},
      {"TRVN", "epsf", files({doc}), kBusyWithAnother},
      {"TRVN", "etif", files({doc}), kBusyWithAnother},
      {"TRVN", "epic", files({doc}), kBusyWithAnother},
      {"TRVN", "pdfp", files({doc}), kBusyWithAnother},
      {"TRVN", "exec", {{kDirect, Descriptor::text("-h")}}, kBusyWithPrevious},
      {"TRVN", "dscs", {{kDirect, Descriptor::file(doc)}}, kBusyWithPrevious},
      // Even a malformed request gets the busy answer first.
      {"TRVN", "conv", {}, kBusyWithAnother},
  };
  // The flag is set by hand and no job is running, so a request that got past the check would
  // really start its work here.
  inRun = true;
  for (const Case& c : cases) {
    Answer a = send(c.cls, c.id, c.params);
    // The busy answer has the same result as an event without a handler, so only the error string
    // tells a caller which of the two it was.
    EXPECT_EQ(a.result, -1708) << c.id;
    EXPECT_EQ(a.errs(), c.message) << c.id;
    EXPECT_EQ(a.reply.size(), 1u) << c.id;
    // The same request without a wanted reply: the result alone must still show the refusal.
    Answer quiet = send(c.cls, c.id, c.params, false);
    EXPECT_EQ(quiet.result, -1708) << c.id;
    EXPECT_THAT(quiet.reply, IsEmpty()) << c.id;
  }
  EXPECT_EQ(std::string(kBusyWithPrevious), "Folioscope is busy with a previous request.");
  EXPECT_EQ(std::string(kBusyWithAnother), "Folioscope is busy with another request.");
  EXPECT_THAT(console.lines(), IsEmpty()) << "the running job is not disturbed";

  // The four without the test.
  EXPECT_EQ(send("aevt", "oapp", {}).result, 0);
  EXPECT_EQ(send("aevt", "pdoc", {}).errs(), "Folioscope does not print documents ('pdoc').");
  // 'done' has to get through during a job. It clears inScript and leaves inRun alone, since that
  // flag belongs to the job still running.
  inScript = 1;
  EXPECT_EQ(send("TRVN", "done", {}).result, 0);
  EXPECT_EQ(inScript, 0);
  EXPECT_TRUE(inRun);
}

TEST_F(AppleEventSuite, RequiredEventsAnswerWithoutWork) {
  EXPECT_EQ(send("aevt", "oapp", {}).result, 0);
  EXPECT_EQ(send("aevt", "oapp", {{kDirect, Descriptor::text("x")}}).result, -1708)
      << "a parameter nobody read";
  // Printing is refused in the idle state too, so this answer does not depend on inRun.
  EXPECT_EQ(send("aevt", "pdoc", files({doc})).result, -1708);
  inScript = 1;
  Answer done = send("TRVN", "done", {});
  EXPECT_EQ(done.result, 0);
  EXPECT_THAT(done.reply, IsEmpty());
  EXPECT_EQ(inScript, 0);
  EXPECT_EQ(send("TRVN", "done", {}).result, 0) << "outside a job it only clears the flag";
  // The unread parameter is what makes it possible to send 'quit' from a test at all: the check
  // fails first, and the test process goes on.
  EXPECT_EQ(send("aevt", "quit", {{kDest, Descriptor::text("x")}}).result, -1708)
      << "quit checks for missed parameters before it quits";
  // No handler is installed for this ID, so the result comes from the dispatcher.
  EXPECT_EQ(send("TRVN", "none", {}).result, -1708);
}

// The check looks at which parameters were read, not at what they hold. The same event fails
// before the list is fetched and passes after it, and an event without parameters has nothing to
// miss.
TEST_F(AppleEventSuite, RequiredCheckTellsWhetherEveryParameterWasRead) {
  platform::Event event(four_char_code("aevt"), four_char_code("odoc"),
                        {{kDirect, Descriptor::list({})}});
  EXPECT_EQ(RequiredCheck(event), -1708);
  Descriptor d;
  event.parameter(kDirect, platform::kTypeList, &d);
  EXPECT_EQ(RequiredCheck(event), 0);
  EXPECT_EQ(RequiredCheck(platform::Event(0, 0)), 0);
}

TEST_F(AppleEventSuite, OpenDocumentsPreviewsThemAndEmptiesTheQueue) {
  have105 = true;

  // The name with a space shows that the path reaches the viewer command in quotes.
  std::string b = file("b.eps"), c = file("c d.pdf");
  Answer a = send("aevt", "odoc", files({doc, b, c}));
  EXPECT_EQ(a.result, 0);
  EXPECT_THAT(a.reply, IsEmpty()) << "odoc puts nothing into the reply";
  // The handlers report paths with their folder resolved, and the temporary folder may itself be
  // reached through a link, so the expected text starts from the canonical path.
  std::string real = std::filesystem::canonical(doc).string();
  std::string where = std::filesystem::path(real).parent_path().string();
  // The text for one document. The folder line is repeated for each document, even when the folder
  // has not changed.
  auto previewed = [&](const std::string& path) {
    return "Current directory is " + where + ".\nProcessing: gv \"" + path + "\"\n";
  };
  EXPECT_EQ(console.lines(),
            previewed(real) + previewed(where + "/b.eps") + previewed(where + "/c d.pdf"));
  console.reset();
  // Just the one document may show up now; a job left from the first request would be previewed
  // again.
  EXPECT_EQ(send("aevt", "odoc", files({doc})).result, 0);
  EXPECT_EQ(console.lines(), previewed(real));
  console.reset();
  // An empty list is a valid request with nothing to do, not an error.
  EXPECT_EQ(send("aevt", "odoc", files({})).result, 0);
  EXPECT_THAT(console.lines(), IsEmpty());
  // A single document instead of a list is read as a list of one.
  EXPECT_EQ(send("aevt", "odoc", {{kDirect, Descriptor::file(doc)}}).result, 0);
  EXPECT_EQ(console.lines(), previewed(real));
}

TEST_F(AppleEventSuite, ThousandsOfDocumentsAreQueuedAndFreed) {
  // The same path 5000 times: duplicates are not merged, so 50 are opened and 5000 - 50 = 4950 are
  // reported. The result stays 0 although most were not opened, and TearDown checks that the long
  // list was emptied.
  std::vector<std::string> many(5000, doc);
  EXPECT_EQ(send("aevt", "odoc", files(many)).result, 0);
  std::string real = std::filesystem::canonical(doc).string();
  // The refusal names the first document that was not opened. As all paths are equal, the test
  // shows the count and the wording but not which entry was named.
  std::string lines = console.lines(), refusal =
                                           "\nA request opens at most 50 viewers, so 4950 "
                                           "more documents, from " +
                                           real + " on, were not opened.\n";
  EXPECT_THAT(lines, testing::EndsWith(refusal));
  std::size_t previews = 0;
  // Each search starts one character after the last hit, so the loop counts every preview once and
  // ends at npos.
  for (std::size_t at = lines.find("Processing: gv"); at != std::string::npos;
       at = lines.find("Processing: gv", at + 1))
    ++previews;
  EXPECT_EQ(previews, 50u);
}

TEST_F(AppleEventSuite, BadDocumentListsAreRefusedAndNothingIsQueued) {
  std::string other = file("other.ps");
  // The results tell the causes apart: -1701 for an absent parameter, -1700 for a value of the
  // wrong type or a relative path, -43 for a file that does not exist, -1708 for a parameter left
  // unread. In that last row the list is empty, which by itself would be accepted, so the refusal
  // can only come from 'dest'.
  struct Case {
    const char* name;
    Parameters params;
    int result;
  } cases[] = {
      {"no direct parameter", {}, -1701},
      {"a parameter nobody reads",
       {{kDirect, Descriptor::list({})}, {kDest, Descriptor::file(doc)}},
       -1708},
      {"text instead of a list", {{kDirect, Descriptor::text(doc)}}, -1700},
      {"an integer item",
       {{kDirect, Descriptor::list({Descriptor::file(doc), Descriptor::integer(1)})}},
       -1700},
      {"a text item", {{kDirect, Descriptor::list({Descriptor::text(doc)})}}, -1700},
      {"a nested list",
       {{kDirect, Descriptor::list({Descriptor::list({Descriptor::file(doc)})})}},
       -1700},
      {"a missing file after good ones", files({doc, other, folder.file("missing.ps")}), -43},
      {"a file in a missing folder", files({folder.file("no/such.ps")}), -43},
      {"a relative path", files({"doc.ps"}), -1700},
  };
  // Both requests must treat a bad list alike, so the whole table runs for each.
  for (const char* id : {"odoc", "conv"})
    for (const Case& c : cases) {
      // The two IDs belong to different classes, and the first letter is enough to pick the right
      // one.
      Answer a = send(id[0] == 'o' ? "aevt" : "TRVN", id, c.params);
      EXPECT_EQ(a.result, c.result) << id << ": " << c.name;
      // Checked after each request and not just in TearDown, so that the failing row is named. The
      // row with two good files before the absent one is the telling case: those two must not stay
      // queued.
      EXPECT_EQ(numberOfJobs, 0) << id << ": " << c.name;
      EXPECT_EQ(myJobs.next, nullptr) << id << ": " << c.name;
      ASSERT_EQ(a.reply.size(), 1u) << id << ": " << c.name << ": no status reply";
      EXPECT_THAT(a.errs(), HasSubstr("Nothing was run.")) << id << ": " << c.name;
      EXPECT_THAT(console.lines(), testing::EndsWith("\n" + a.errs() + "\n"))
          << id << ": " << c.name << ": the console says the same";
    }
  EXPECT_THAT(console.lines(), Not(HasSubstr("Processing"))) << "nothing was opened";
  EXPECT_THAT(console.lines(), Not(HasSubstr("Converting"))) << "nothing was converted";
}

TEST_F(AppleEventSuite, PathsLongerThanTheirBuffersAreRefusedNotCut) {
  std::string p300 = long_path(300);
  // The two lengths lie on either side of the limits: 300 is over 255 but under 511, and 600 is
  // over both.
  std::string p600 = long_path(600);
  ASSERT_TRUE(std::filesystem::exists(p600));
  // A known value that a refused request must not overwrite; it is compared at the end of the
  // test.
  ASSERT_TRUE(text_copy(in_file, "/chosen/before.ps"));
  // The path is the one the message has to name, and the limit is the longest length accepted.
  // 'conv' reports 255 for the path of 300 bytes and 511 for that of 600. The last output is 300 +
  // 800 = 1100 bytes long, over 1023; it need not exist, because a file spec asks only for its
  // folder.
  struct Case {
    const char* cls;
    const char* id;
    Parameters params;
    std::string path;
    std::size_t limit;
  } cases[] = {
      {"aevt", "odoc", files({doc, p300}), p300, 255},
      {"TRVN", "conv", files({p300}), p300, 255},
      {"TRVN", "conv", files({doc, doc, p600}), p600, 511},
      {"TRVN",
       "cdoc",
       {{kDirect, Descriptor::list({Descriptor::file(p600), Descriptor::file_spec(doc)})}},
       p600,
       511},
      {"TRVN",
       "cdoc",
       {{kDirect, Descriptor::list({Descriptor::file(doc), Descriptor::file_spec(p600)})}},
       p600,
       511},
      {"TRVN", "epsf", files({p600}), p600, 511},
      {"TRVN",
       "dscs",
       {{kDirect, Descriptor::file(doc)},
        {kDest, Descriptor::file_spec(p300 + std::string(800, 'x'))}},
       p300 + std::string(800, 'x'),
       1023},
  };
  for (const Case& c : cases) {
    console.reset();
    Answer a = send(c.cls, c.id, c.params);
    std::filesystem::path p(c.path);
    // Only the parent is made canonical, because the output of the 'dscs' row does not exist and
    // canonical() fails on such a path.
    std::string real =
        std::filesystem::canonical(p.parent_path()).string() + "/" + p.filename().string();
    std::string why = "The path " + real + " is too long (" + std::to_string(c.path.size()) +
                      " bytes, at most " + std::to_string(c.limit) + "). Nothing was run.";
    EXPECT_EQ(a.result, -10000) << c.id << " " << c.path.size();
    EXPECT_EQ(console.lines(), "\n" + why + "\n") << c.id;
    EXPECT_EQ(a.errs(), why) << c.id;
    EXPECT_EQ(numberOfJobs, 0);
  }
  EXPECT_STREQ(in_file, "/chosen/before.ps") << "a refused path leaves the chosen input alone";
}

TEST_F(AppleEventSuite, ConvertReadsAnInputAndAnOutputItem) {
  // The input has to exist (-43), while the output needs only an existing folder (-120). A list
  // with fewer than two items fails with -1719, the result for an item number outside the list. In
  // the last row the list is empty as well, yet the answer is -1708: the check for unread
  // parameters comes before the items are read.
  struct Case {
    const char* name;
    Parameters params;
    int result;
  } cases[] = {
      {"no direct parameter", {}, -1701},
      {"one item", files({doc}), -1719},
      {"empty list", files({}), -1719},
      {"input missing",
       {{kDirect, Descriptor::list({Descriptor::file(folder.file("no.ps")),
                                    Descriptor::file_spec(folder.file("o.pdf"))})}},
       -43},
      {"output folder missing",
       {{kDirect, Descriptor::list(
                      {Descriptor::file(doc), Descriptor::file_spec(folder.file("no/o.pdf"))})}},
       -120},
      {"output as text",
       {{kDirect,
         Descriptor::list({Descriptor::file(doc), Descriptor::text(folder.file("o.pdf"))})}},
       -1700},
      {"unread parameter",
       {{kDirect, Descriptor::list({})}, {kDest, Descriptor::integer(0)}},
       -1708},
  };
  for (const Case& c : cases) {
    Answer a = send("TRVN", "cdoc", c.params);
    EXPECT_EQ(a.result, c.result) << c.name;
    // The console is not reset between the rows, so only the end of its text belongs to this
    // request.
    EXPECT_THAT(console.lines(), testing::EndsWith("\n" + a.errs() + "\n")) << c.name;
  }
  EXPECT_THAT(console.lines(), Not(HasSubstr("Converting")));
}

// What the first-document requests answer before any job runs (their jobs are tested with
// the real application).
TEST_F(AppleEventSuite, FirstDocumentRequestsReadTheirFirstDocument) {
  for (const char* id : {"epsf", "etif", "epic", "pdfp"}) {
    Answer empty = send("TRVN", id, files({}));
    EXPECT_EQ(empty.result, 0) << id << ": an empty list converts nothing";
    EXPECT_EQ(send("TRVN", id, files({folder.file("none.ps")})).result, -43) << id;
    EXPECT_EQ(send("TRVN", id, {}).result, -1701) << id;
  }
  // The second file does not exist, and reading it would have given -43.
  EXPECT_EQ(send("TRVN", "epic", files({doc, folder.file("none.ps")})).result, -10000)
      << "only the first is read, and it has no box to make a picture of";
}

// A stand-in gs.script on the search path records each call: its working folder, then its
// arguments a line each, then "--".
std::string install_recording_script(const test_support::TempFolder& folder) {
  std::filesystem::create_directory(folder.file("fakebin"));
  std::string record = folder.file("calls");
  // The record is only ever appended to, so a test that compares it removes it before each
  // request. The second argument is the process ID of the application, to which the script sends
  // SIGUSR1 as its last step; by default that signal ends a process, so the fixture's completion
  // notice has to be installed before such a script runs.
  test_support::write_file(folder.file("fakebin/gs.script"),
                           "#!/bin/sh\npwd >> '" + record + "'\nprintf '%s\\n' \"$@\" >> '" +
                               record + "'\necho -- >> '" + record + "'\nkill -USR1 \"$2\"\n");
  std::filesystem::permissions(folder.file("fakebin/gs.script"), std::filesystem::perms::owner_all);
  // The folder goes in front of the search path so that this gs.script is found before another
  // one. TearDown restores the variable.
  setenv("PATH", (folder.file("fakebin") + ":" + std::getenv("PATH")).c_str(), 1);
  return record;
}

TEST_F(AppleEventSuite, ExecRunsTheTextInItsFolder) {
  std::string calls = install_recording_script(folder);
  std::string here = folder.file("here"), there = folder.file("there");
  std::filesystem::create_directories(here);
  std::filesystem::create_directories(there);
  // Without a 'dest' parameter a command runs in appPath, so the rows with an empty folder expect
  // the test's own folder in the record.
  text_copy(appPath, folder.path());
  std::string log = worksheet, pid = std::to_string(appPID);
  // A text that starts with an option is run as gs with those options. "-@ FOLDER" wins over
  // 'dest' and is taken out of the arguments, and with nothing after it 'dest' applies again. A
  // redirection changes the subcommand from exec to exec1 and does not show up among the
  // arguments.
  struct Case {
    std::string text;
    std::string dest;  // the 'dest' folder, or ""
    std::string run;   // the recorded call: folder, subcommand, ..., "--"
  } cases[] = {
      {"-q -h", "", folder.path() + "\nexec\n" + pid + "\n" + log + "\ngs\n-q\n-h\n--\n"},
      {"ls -l", here, here + "\nexec\n" + pid + "\n" + log + "\nls\n-l\n--\n"},
      {"ls -@ " + there, here, there + "\nexec\n" + pid + "\n" + log + "\nls\n--\n"},
      {"ls -@ ", here, here + "\nexec\n" + pid + "\n" + log + "\nls\n--\n"},
      {"ls > out.txt", "", folder.path() + "\nexec1\n" + pid + "\n" + log + "\nls\n--\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(calls);
    Parameters params{{kDirect, Descriptor::text(c.text)}};
    if (!c.dest.empty()) params.push_back({kDest, Descriptor::file_spec(c.dest)});
    Answer a = send("TRVN", "exec", params);
    EXPECT_EQ(a.result, 0) << c.text << console.lines();
    // The record is read right after the request, so this also needs the script to have finished
    // before the handler returns.
    EXPECT_EQ(test_support::read_file(calls), c.run) << c.text;
  }
  EXPECT_THAT(console.lines(),
              HasSubstr("Processing: gs -q -h\nCurrent directory -- " + folder.path() + "\n"));
}

TEST_F(AppleEventSuite, ExecAndDscReadTheirParameters) {
  install_recording_script(folder);
  EXPECT_EQ(send("TRVN", "exec", {}).result, -1701);
  EXPECT_EQ(send("TRVN", "exec", {{kDirect, Descriptor::integer(4)}}).result, -1700);
  EXPECT_EQ(send("TRVN", "exec", {{kDirect, Descriptor::text("-h")}}).result, 0);
  // The stored text is what the caller sent; the gs put in front of options is not part of it.
  EXPECT_STREQ(tmpcomline, "-h");
  console.reset();
  EXPECT_EQ(send("TRVN", "exec", {{kDirect, Descriptor::text(std::string(3000, 'c'))}}).result,
            -10000);
  EXPECT_THAT(console.lines(),
              HasSubstr("The command is too long to run (3000 bytes; at most 2047). Nothing was "
                        "run."));
  EXPECT_EQ(send("TRVN", "exec",
                 {{kDirect, Descriptor::text("ls")},
                  {kDest, Descriptor::file_spec(folder.file("no/dir"))}})
                .result,
            -120);
  console.reset();
  // The folder after "-@" has 1 + 600 = 601 bytes. It is held to the limit for paths, although the
  // command as a whole is short enough.
  std::string far = "ls -@ /" + std::string(600, 'f');
  EXPECT_EQ(send("TRVN", "exec", {{kDirect, Descriptor::text(far)}}).result, -10000);
  EXPECT_THAT(console.lines(), HasSubstr("is too long (601 bytes, at most 511)"));
  console.reset();
  EXPECT_EQ(
      send("TRVN", "exec",
           {{kDirect, Descriptor::text("ls")}, {four_char_code("xtra"), Descriptor::text("")}})
          .result,
      -1708);
  EXPECT_EQ(console.lines(),
            "I missed something.\n\nThe request holds the parameter 'xtra', "
            "which it does not take. Nothing was run.\n");

  console.reset();
  // 'dscs' needs both its parameters, and leaving out either one gives the same result.
  EXPECT_EQ(send("TRVN", "dscs", {{kDirect, Descriptor::file(doc)}}).result, -1701);
  EXPECT_EQ(send("TRVN", "dscs", {{kDest, Descriptor::file_spec(doc)}}).result, -1701);
  EXPECT_EQ(send("TRVN", "dscs",
                 {{kDirect, Descriptor::file(folder.file("none.pdf"))},
                  {kDest, Descriptor::file_spec(doc)}})
                .result,
            -43);
  EXPECT_THAT(console.lines(), HasSubstr("The file " + folder.file("none.pdf") +
                                         " does not exist. Nothing was run.\n"));
  console.reset();
  EXPECT_EQ(send("TRVN", "dscs",
                 {{kDirect, Descriptor::file(doc)},
                  {kDest, Descriptor::file_spec(doc)},
                  {four_char_code("xtra"), Descriptor::text("")}})
                .result,
            -1708);
  EXPECT_THAT(console.lines(), testing::StartsWith("I missed something.\n"));
}

// Scripts expect a conversion to replace its output, as ps2pdf does, and never to ask;
// 'keep' (--no-clobber) keeps it instead, and every other request refuses the parameter.
TEST_F(AppleEventSuite, TheConversionRequestsReplaceOrWithKeepKeepAnExistingOutput) {
  std::string calls = install_recording_script(folder);
  constexpr platform::FourCharCode kKeep = four_char_code("keep");
  // Unlike the files from file(), this one has a bounding box, which 'epic' needs before it starts
  // a tool.
  test_support::write_file(folder.file("fig.eps"),
                           "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 20\nshowpage\n");
  test_support::write_file(folder.file("book.pdf"), "%PDF-1.4\n");
  std::string eps = folder.file("fig.eps"), pdf = folder.file("book.pdf");
  // 'cdoc' and 'dscs' name their output themselves. For the others it is the input's name with a
  // new extension in the same folder, as fig.eps becomes fig.tiff for 'etif'.
  struct Case {
    const char* id;
    Parameters params;
    std::string document, output;
  } cases[] = {
      {"conv", files({doc}), doc, folder.file("doc.pdf")},
      {"cdoc",
       {{kDirect, Descriptor::list(
                      {Descriptor::file(doc), Descriptor::file_spec(folder.file("named.pdf"))})}},
       doc,
       folder.file("named.pdf")},
      {"dscs",
       {{kDirect, Descriptor::file(pdf)}, {kDest, Descriptor::file_spec(folder.file("b.dsc"))}},
       pdf,
       folder.file("b.dsc")},
      {"epsf", files({doc}), doc, folder.file("doc.eps")},
      {"etif", files({eps}), eps, folder.file("fig.tiff")},
      {"epic", files({eps}), eps, folder.file("fig.pict")},
      {"pdfp", files({pdf}), pdf, folder.file("book.ps")},
  };
  for (Case& c : cases) {
    // The output has to exist beforehand, with content that no tool would write, so that both
    // keeping it and touching it can be seen.
    test_support::write_file(c.output, "the user's own");
    Parameters keep = c.params;
    keep.push_back({kKeep, Descriptor::integer(1)});
    // With the old record gone, the mere existence of the file tells whether a tool was called.
    std::filesystem::remove(calls);
    Answer kept = send("TRVN", c.id, keep);
    EXPECT_EQ(kept.result, -10000) << c.id;
    EXPECT_EQ(kept.errs(), c.document + ": " + c.output + " exists; it was kept (no-clobber).")
        << c.id;
    EXPECT_EQ(test_support::read_file(c.output), "the user's own") << c.id;
    EXPECT_FALSE(std::filesystem::exists(calls)) << c.id << ": no tool ran";

    // keep 0, and no 'keep' at all: the job runs, nothing is asked.
    Parameters zero = c.params;
    zero.push_back({kKeep, Descriptor::integer(0)});
    for (const Parameters& params : {zero, c.params}) {
      std::filesystem::remove(calls);
      // The script writes no output file, so only the call is checked here and not the result of
      // the request.
      send("TRVN", c.id, params);
      EXPECT_TRUE(std::filesystem::exists(calls)) << c.id << ": the tool ran";
    }
  }

  // 'keep' is read as an integer. A text is refused and not taken as a yes.
  Parameters text_keep = files({doc});
  text_keep.push_back({kKeep, Descriptor::text("yes")});
  EXPECT_EQ(send("TRVN", "conv", text_keep).result, -1700);
  console.reset();
  struct Refusing {
    const char* cls;
    const char* id;
    Parameters params;
  } refusing[] = {
      {"aevt", "odoc", files({doc})},
      {"aevt", "oapp", {}},
      {"TRVN", "exec", {{kDirect, Descriptor::text("ls")}}},
  };
  for (Refusing& r : refusing) {
    r.params.push_back({kKeep, Descriptor::integer(1)});
    Answer a = send(r.cls, r.id, r.params);
    EXPECT_EQ(a.result, -1708) << r.id;
    EXPECT_EQ(a.errs(),
              "The request holds the parameter 'keep', which it does not take. Nothing was run.")
        << r.id;
  }
}

}  // namespace
