// The viewer against a stand-in gv that records its call and its folder: the console lines,
// the command, the folder, the viewer's errors, and that viewers are never waited for and
// never left as zombies. The real gv on a desktop is tried in the scripting tests.
#include "convert/viewer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QTest>

#include "convert/job_queue.h"
#include "convert_test_support.h"
#include "platform/processes.h"
#include "prefs/pref_keys.h"
#include "ui/recent_files.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Each test gets a recording gv in place of the real one. do_view and doOpenDoc return while the
// viewer may still be starting, so the tests poll for the recorded calls and for console text that
// arrives later.
class Viewer : public ConvertJobTest {
 protected:
  void SetUp() override {
    ConvertJobTest::SetUp();
    use_bundle_prefs();
    have105 = true;
    // The list is global and outlives a test, so it is emptied here. The tests read the newest
    // file from slot 1.
    for (auto& slot : RecentFile) slot[0] = '\0';
    // gv records its words and its folder; "stay" makes it run until it is ended.
    install_stand_in("gv", "case \"$*\" in *stay*) exec sleep 60 ;; esac\n",
                     "\"$@\" \"cwd:$(pwd)\"");
  }
  void TearDown() override {
    // Descendants are killed, not just direct children, because a viewer may have started
    // processes of its own. They are collected before the base class tears down.
    for (pid_t p : platform::descendants_of(getpid())) kill(p, SIGKILL);
    settle();
    ConvertJobTest::TearDown();
  }
  // Lets the main loop collect ended viewers.
  static void settle() { QTest::qWait(200); }
  bool console_gets(const std::string& text) {
    // Polls while the event loop runs, since a viewer's end is reported from there; gives false
    // after 5 seconds.
    return QTest::qWaitFor([&] { return console.lines().find(text) != std::string::npos; }, 5000);
  }
  // Returns as soon as one call is recorded, or with an empty list after 5 seconds, which then
  // fails in the caller's assertion. A test that expects several calls has to wait for their
  // number itself.
  std::vector<Call> gv_calls() {
    (void)QTest::qWaitFor([&] { return !calls("gv").empty(); }, 5000);
    return calls("gv");
  }
};

TEST_F(Viewer, TheCommandHasTheOptionsUnquotedAndThePathQuoted) {
  std::string docs = folder.file("my docs");
  std::filesystem::create_directory(docs);
  // A space, double quotes, a dollar sign and backquotes: except for the space, a shell treats
  // these specially even inside double quotes, so the command must escape them.
  std::string odd = write_file("my docs/a \"$HOME\" `x`.ps", "%!PS\n");
  struct Case {
    const char* options;  // GV_PARAM_STR; null: absent
    std::string command;
    // The words gv received, then its folder. In the last case the double space stays in the
    // printed command but yields no empty word.
    Call words;
  } cases[] = {
      {nullptr, "gv \"" + docs + "/a \\\"\\$HOME\\\" \\`x\\`.ps\"", {odd, "cwd:" + docs}},
      {"", "gv \"" + docs + "/a \\\"\\$HOME\\\" \\`x\\`.ps\"", {odd, "cwd:" + docs}},
      {"-scale 2  -nocenter",
       "gv -scale 2  -nocenter \"" + docs + "/a \\\"\\$HOME\\\" \\`x\\`.ps\"",
       {"-scale", "2", "-nocenter", odd, "cwd:" + docs}},
  };
  for (const Case& c : cases) {
    // Old records must go first, or gv_calls() would return at once with the previous case's call.
    forget_calls();
    console.reset();
    // The absent case has to run first, because a preference set by one case is still set for the
    // next.
    if (c.options) set_pref(GV_PARAM_STR, c.options);
    do_view(odd.c_str());
    EXPECT_EQ(console.lines(),
              "Current directory is " + docs + ".\nProcessing: " + c.command + "\n");
    EXPECT_THAT(gv_calls(), ElementsAre(c.words)) << (c.options ? c.options : "(absent)");
    EXPECT_STREQ(in_file, odd.c_str());
    EXPECT_STREQ(RecentFile[1], odd.c_str());
  }
  // Gives the last viewer time to end and be reported, so that finding no error means something.
  // The console was reset in each round, so this covers the last case.
  settle();
  EXPECT_EQ(console.lines().find("error"), std::string::npos) << console.lines();
}

TEST_F(Viewer, AFolderThatCannotBeEnteredKeepsThePreviousOne) {
  std::string a = write_file("a.ps", "%!PS\n");
  do_view(a.c_str());
  // Besides checking the count, this waits for the first record; arriving after forget_calls(), it
  // would be taken for the second viewer's.
  ASSERT_EQ(gv_calls().size(), 1u);
  forget_calls();
  console.reset();
  do_view("/no/such/folder/b.ps");
  EXPECT_EQ(console.lines(),
            "Current directory is /no/such/folder.\nProcessing: gv \"/no/such/folder/b.ps\"\n");
  // The console names the folder taken from the path, while gv's own record shows it ran in the
  // folder of a.ps.
  EXPECT_THAT(gv_calls(), ElementsAre(Call{"/no/such/folder/b.ps", "cwd:" + dir}));
}

// A folder that cannot be entered: the viewer starts in the last one that could, here one of
// this test's own (an earlier test's may be gone).
TEST_F(Viewer, ANameWithoutAFolderIsItsOwnFolder) {
  do_view(write_file("a.ps", "%!PS\n").c_str());
  ASSERT_EQ(gv_calls().size(), 1u);
  forget_calls();
  console.reset();
  do_view("plain.ps");
  EXPECT_EQ(console.lines(), "Current directory is plain.ps.\nProcessing: gv \"plain.ps\"\n");
  EXPECT_THAT(gv_calls(), ElementsAre(Call{"plain.ps", "cwd:" + dir}));
}

// Nothing starts and the recent files stay as they were.
TEST_F(Viewer, WhatCannotBePreviewedIsSaidAndStartsNothing) {
  std::string a = write_file("a.ps", "%!PS\n");
  // One slash, 520 letters and ".ps" make the 524 bytes named in the message.
  std::string too_long = "/" + std::string(520, 'x') + ".ps";
  do_view(too_long.c_str());
  EXPECT_EQ(console.lines(),
            "\nThe path " + too_long +
                " is too long to preview (524 bytes, at most 511). Nothing was opened.\n");

  console.reset();
  // The path is short this time, so the refusal comes from the 2040 bytes of options. They are
  // emptied again below, or the next case would stop here too.
  set_pref(GV_PARAM_STR, std::string(2040, 'o').c_str());
  do_view(a.c_str());
  EXPECT_THAT(console.lines(), HasSubstr("too long"));
  EXPECT_THAT(console.lines(), testing::Not(HasSubstr("Processing")));
  set_pref(GV_PARAM_STR, "");

  console.reset();
  setenv("PATH", folder.file("nowhere").c_str(), 1);
  do_view(a.c_str());
  EXPECT_EQ(console.lines(), "Current directory is " + dir + ".\nProcessing: gv \"" + a +
                                 "\"\ngv was not found on the search path (PATH=" +
                                 folder.file("nowhere") + "), so " + a + " was not opened.\n");
  // A gv started by mistake needs time to leave its record before its absence proves anything;
  // gv_calls() would spend its full 5 seconds here.
  settle();
  EXPECT_TRUE(calls("gv").empty());
  EXPECT_STREQ(RecentFile[1], "");
}

TEST_F(Viewer, AViewerThatFailsSaysSoWithItsMessageAndOneThatIsEndedSaysNothing) {
  std::string a = write_file("a.ps", "%!PS\n");
  install_stand_in("gv", "echo 'gv: Unable to open the display.' >&2; exit 1\n");
  do_view(a.c_str());
  ASSERT_TRUE(
      console_gets("The viewer of " + a +
                   " ended with an error (exit status 1):\ngv: Unable to open the display.\n"))
      << console.lines();

  console.reset();
  install_stand_in("gv", "exit 3\n");
  do_view(a.c_str());
  EXPECT_TRUE(console_gets("The viewer of " + a +
                           " ended with an error (exit status 3) and said nothing.\n"))
      << console.lines();

  // Closed by the user or ended with the session: no error.
  console.reset();
  // With exec the shell becomes sleep, so the process found by that name below is the viewer
  // itself and the signal reaches it directly.
  install_stand_in("gv", "exec sleep 60\n");
  do_view(a.c_str());
  pid_t viewer = 0;
  // Polled because the new process carries another name until it has reached the exec.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (pid_t p : platform::descendants_of(getpid()))
      if (platform::process_name(p) == "sleep") viewer = p;
    return viewer > 0;
  }));
  kill(viewer, SIGTERM);
  settle();
  // Both error messages above contain "ended", so its absence rules out either form.
  EXPECT_EQ(console.lines().find("ended"), std::string::npos) << console.lines();
}

TEST_F(Viewer, ViewersAreNeverWaitedForAndNoneIsLeftAZombie) {
  std::string a = write_file("a.ps", "%!PS\n");
  // A renderer of the viewer's own that outlives it, as gv's Ghostscript does when gv is
  // killed: it becomes ours, and is reaped when it ends.
  install_stand_in("gv", "sleep 0.5 & sleep 0.2\n");
  for (int i = 0; i < 3; ++i) do_view(a.c_str());
  EXPECT_FALSE(platform::descendants_of(getpid()).empty()) << "waited for the viewers";
  // Longer than the 0.5 seconds of the slowest process, and the event loop runs meanwhile, so all
  // of them can end and be collected.
  QTest::qWait(1000);
  EXPECT_EQ(test_support::zombie_children(getpid()), 0);
  EXPECT_TRUE(platform::descendants_of(getpid()).empty());
}

TEST_F(Viewer, OpenDocumentsPreviewsTheQueueInOrderAndEmptiesIt) {
  std::string a = write_file("a.ps", "%!PS\n"), b = write_file("b.eps", "%!PS\n"),
              c = write_file("c.pdf", "%PDF-1.4\n");
  // The first job lives in the global myJobs itself and the others hang from it on the heap, so
  // numberOfJobs is 3 with two allocated entries. The test does not delete them: the queue is
  // doOpenDoc()'s to empty.
  ASSERT_TRUE(text_copy(myJobs.path, a));
  JobEntry* second = new JobEntry{{}, nullptr};
  JobEntry* third = new JobEntry{{}, nullptr};
  ASSERT_TRUE(text_copy(second->path, b));
  ASSERT_TRUE(text_copy(third->path, c));
  myJobs.next = second;
  second->next = third;
  numberOfJobs = 3;
  doOpenDoc();
  EXPECT_EQ(numberOfJobs, 0);
  EXPECT_EQ(myJobs.next, nullptr);
  std::string lines;
  for (const std::string& p : {a, b, c})
    lines += "Current directory is " + dir + ".\nProcessing: gv \"" + p + "\"\n";
  EXPECT_EQ(console.lines(), lines);
  // Files are previewed as a, b, c and each goes to the front, so the last one ends up in slot 1.
  EXPECT_STREQ(RecentFile[1], c.c_str());
  EXPECT_STREQ(RecentFile[2], b.c_str());
  EXPECT_STREQ(RecentFile[3], a.c_str());
  // The three viewers run side by side and may record in any order, so their number is checked and
  // not their sequence.
  EXPECT_TRUE(QTest::qWaitFor([&] { return calls("gv").size() == 3; }, 5000));
}

TEST(X11, RunningMeansTheDisplayAcceptsAConnection) {
  const char* mine = std::getenv("DISPLAY");
  ASSERT_NE(mine, nullptr) << "the tests run on a virtual display";
  // A copy, because the setenv calls below may invalidate the pointer from getenv.
  std::string saved = mine;
  EXPECT_TRUE(IsX11Running());
  // A display number with no server, a host name that cannot resolve, and an empty value; the
  // unset variable is tried separately below.
  for (const char* other : {":987", "nohost.invalid:0", ""}) {
    setenv("DISPLAY", other, 1);
    EXPECT_FALSE(IsX11Running()) << other;
  }
  unsetenv("DISPLAY");
  EXPECT_FALSE(IsX11Running());
  // Later tests in this process need the display back. The checks above are EXPECTs, so a failure
  // still reaches this line.
  setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
