#include "jobs/job_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/startup.h"
#include "base/document_password.h"
#include "base/fixed_text.h"
#include "base/state.h"
#include "console/tool_commands.h"
#include "convert/viewer.h"
#include "jobs/job_report.h"
#include "jobs/wait_sheet.h"
#include "jobs/worksheet.h"
#include "platform/controls.h"
#include "platform/desktop.h"
#include "platform/processes.h"
#include "platform/windows.h"
#include "test_support.h"

namespace {
using test_support::RecordingSink;
using test_support::TempFolder;

// Runs the job skeleton on a shell command of the test's own, with the program's handlers.
class JobRunner : public testing::Test {
 protected:
  static void SetUpTestSuite() { install_completion_notice(); }
  void SetUp() override {
    test_support::use_private_state(folder);
    inBackground = false;
    theConsole = nullptr;
    use_wait_sheet();
  }
  void TearDown() override {
    platform::kill_process_tree(-1, -1);
    test_support::end_leftover_processes();
  }
  void run(const std::string& command, const char* tool = "gs") {
    ASSERT_TRUE(compose_command(command_line, sizeof command_line, "%s", command.c_str()));
    run_script_job(ScriptJob{.announce = "Converting a to b.\n", .tool = tool});
  }
  std::string notify() { return "kill -USR1 " + std::to_string(getpid()); }
  // Into command_line: a tool that waits `wait`, then reads 41 % of input (10000 bytes,
  // written here) and keeps it open for a second before the notice.
  void compose_reader(const std::string& input, const char* wait) {
    test_support::write_file(input, std::string(10000, 'x'));
    ASSERT_TRUE(compose_command(command_line, sizeof command_line,
                                "sleep %s; exec 3<'%s'; dd bs=4100 count=1 <&3 of=/dev/null "
                                "2>/dev/null; sleep 1; %s",
                                wait, input.c_str(), notify().c_str()));
  }

  // The wait sheet, once a job shows it.
  static QWidget* wait_sheet() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (platform::window_refcon(w) == 145 && w->isVisible()) return w;
    return nullptr;
  }
  // Runs action as soon as the sheet is up.
  static void when_sheet_shows(std::function<void(QWidget*)> action) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
      if (QWidget* sheet = wait_sheet()) {
        poll->stop();
        poll->deleteLater();
        action(sheet);
      }
    });
    poll->start(10);
  }

  TempFolder folder;
  RecordingSink console;
};

TEST_F(JobRunner, CompletesAndReportsTheLog) {
  run("echo 'tool says hi' > \"" + shell_quote(worksheet) + "\"; " + notify());
  std::string out = console.lines();
  EXPECT_EQ(
      out.rfind("Converting a to b.\n\ntool says hi\n\nProcessing complete.\nElapsed time = ", 0),
      0u)
      << out;
  EXPECT_EQ(out.substr(out.size() - 7), " sec.\n\n");
  EXPECT_FALSE(inRun);
  EXPECT_FALSE(inScript);
  EXPECT_STREQ(unixTool, "gs");
  EXPECT_NE(access(worksheet, F_OK), 0) << "the log is deleted";
}

long long now_ns() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

TEST_F(JobRunner, TheWaitEndsWhenTheScriptEndsNotAtItsNoticeNorAtTheNextTimerFiring) {
  std::string notified = folder.file("notified"), ended = folder.file("ended");
  // The script notes its notice, goes on for a while as a script could, and notes its end
  // just after a 250 ms timer firing. A runner that waited for the next firing is never
  // within 150 ms of the end; a loaded machine (sanitizers, parallel tests) may make a sound
  // one miss it once, so it has three tries.
  long long to_report = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    run("sleep 0.1; date +%s%N > '" + notified + "'; " + notify() +
        "; sleep 0.17; echo after the notice > \"" + shell_quote(worksheet) + "\"; date +%s%N > '" +
        ended + "'");
    long long done = now_ns();
    long long noticed_at = std::stoll(test_support::read_file(notified));
    long long ended_at = std::stoll(test_support::read_file(ended));
    EXPECT_GE((done - noticed_at) / 1000000, 170) << "ms from the notice to the report";
    EXPECT_NE(console.lines().find("\nafter the notice\n\nProcessing complete.\n"),
              std::string::npos)
        << console.lines();
    to_report = (done - ended_at) / 1000000;
    if (to_report < 150) break;
  }
  EXPECT_LT(to_report, 150) << "ms from the script's end to the report";
}

// A stray notice (a 'done' from elsewhere) ends nothing: the report says what the script did.
TEST_F(JobRunner, AStrayNoticeLeavesTheReportToTheScriptsOwnEnd) {
  struct Case {
    const char* tail;
    const char* expected;
    JobResult result;
  } cases[] = {
      {"exit 0", "\nProcessing complete.\n", JobResult::Completed},
      // After a notice, 127 is gs.script's "tool not found", not the shell's failure.
      {"exit 127", "\nThe tools reported an error (exit status 127); see the messages above.\n",
       JobResult::Failed},
      {"exit 3", "\nThe tools reported an error (exit status 3); see the messages above.\n",
       JobResult::Failed},
  };
  for (const Case& c : cases) {
    console.reset();
    std::string command = "sleep 0.3; echo wrote > \"" + shell_quote(worksheet) + "\"; " + c.tail;
    ASSERT_TRUE(compose_command(command_line, sizeof command_line, "%s", command.c_str()));
    QTimer::singleShot(100, [] { NoteCompletion(); });
    begin_job_report();
    JobResult result =
        run_script_job(ScriptJob{.announce = "Converting a to b.\n", .document = "a"});
    EXPECT_EQ(result, c.result) << c.tail;
    EXPECT_EQ(job_report_result(), c.result) << c.tail;
    EXPECT_NE(console.lines().find("\nwrote\n" + std::string(c.expected)), std::string::npos)
        << console.lines();
  }
  EXPECT_EQ(job_report_text(), "a: the tools reported an error (exit status 3).");
}

TEST_F(JobRunner, AShellThatCannotStartTheCommandIsAFailureNotACompletion) {
  test_support::write_file(worksheet, "partial log\n");
  run("/nonexistent/gs.script ps2pdf 1 a b c d");
  std::string out = console.lines();
  EXPECT_NE(out.find("An error occurred when running gs.script.\n"
                     "The shell's message went to Folioscope's standard error: the terminal it "
                     "was started from, or the desktop session's log.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\npartial log\n"), std::string::npos);
  EXPECT_EQ(out.find("Processing complete"), std::string::npos);
  EXPECT_NE(out.find("could not be started"), std::string::npos);
}

// A job that needs the password runs only once the password is in its work folder.
TEST_F(JobRunner, APasswordThatCannotBeHandedOnRunsNothing) {
  set_document_password("folio");
  char kept[sizeof tmpPath];
  text_copy(kept, tmpPath);
  text_copy(tmpPath, folder.file("gone"));
  ASSERT_TRUE(compose_command(command_line, sizeof command_line, "touch '%s'; %s",
                              folder.file("ran").c_str(), notify().c_str()));
  JobResult result = run_script_job(ScriptJob{.document = "/d/x.pdf", .password = true});
  text_copy(tmpPath, kept);
  set_document_password("");
  EXPECT_EQ(result, JobResult::Failed);
  EXPECT_NE(console.lines().find("\nThe password cannot be handed to the tools (there is no work "
                                 "folder for it). Nothing was converted.\n"),
            std::string::npos)
      << console.lines();
  EXPECT_FALSE(std::filesystem::exists(folder.file("ran")));
  EXPECT_FALSE(inScript);
  EXPECT_FALSE(inRun);
}

TEST_F(JobRunner, AScriptThatDiesWithoutItsNoticeEndsTheWait) {
  run("kill -9 $$");
  std::string out = console.lines();
  EXPECT_NE(out.find("\nThe script ended without reporting completion.\n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("Processing complete"), std::string::npos);
  EXPECT_FALSE(inRun);
}

TEST_F(JobRunner, AFailingToolIsNotReportedAsSuccess) {
  run(notify() + "; exit 3");
  std::string out = console.lines();
  EXPECT_NE(out.find("exit status 3"), std::string::npos) << out;
  EXPECT_EQ(out.find("Processing complete"), std::string::npos);
}

TEST_F(JobRunner, CancelEndsTheScriptAndItsToolsBeforeTheNextJob) {
  std::string late = folder.file("late");
  // A script whose tool would go on writing the log and then send a late notice.
  when_sheet_shows(
      [](QWidget* sheet) { QTest::mouseClick(platform::control_by_id(sheet, 1), Qt::LeftButton); });
  run("(sleep 1; echo late >> \"" + shell_quote(worksheet) + "\"; touch '" + late + "'; " +
      notify() + ") & sleep 30 & wait");
  std::string out = console.lines();
  EXPECT_NE(out.find("\nUser cancelled processing.\n"), std::string::npos) << out;
  EXPECT_TRUE(userCancel);
  EXPECT_TRUE(platform::descendants_of(getpid()).empty()) << "the script's processes are gone";
  EXPECT_NE(access(worksheet, F_OK), 0);

  // The next job runs its whole course: no notice of the cancelled one ends its wait.
  console.reset();
  run("sleep 1.5; echo second > \"" + shell_quote(worksheet) + "\"; " + notify());
  EXPECT_NE(console.lines().find("\nsecond\n\nProcessing complete.\n"), std::string::npos)
      << console.lines();
  EXPECT_NE(access(late.c_str(), F_OK), 0) << "the cancelled script's tool never ran on";
}

TEST_F(JobRunner, AKeyPressKillsOnlyTheRunningJobsToolOfThatName) {
  // Another program of the user named sleep, not started by us.
  ASSERT_EQ(system("setsid sh -c 'exec sleep 77' >/dev/null 2>&1 < /dev/null &"), 0);
  pid_t stranger = 0;
  for (int i = 0; i < 100 && !stranger; ++i) {
    FILE* p = popen("pgrep -x -f 'sleep 77'", "r");
    if (p && std::fscanf(p, "%d", &stranger) != 1) stranger = 0;
    if (p) pclose(p);
    if (!stranger) usleep(10000);
  }
  ASSERT_GT(stranger, 0);
  // One of ours outside the job, as a viewer is: started first, so listed first.
  ASSERT_TRUE(InvokeToolView("sleep 79", nullptr));
  pid_t viewer = 0;
  for (int i = 0; i < 100 && !viewer; ++i) {
    for (pid_t p : platform::descendants_of(getpid()))
      if (platform::process_name(p) == "sleep") viewer = p;
    if (!viewer) usleep(10000);
  }
  ASSERT_GT(viewer, 0);
  when_sheet_shows([](QWidget* sheet) { QTest::keyClick(sheet, Qt::Key_K); });
  run("sleep 78", "sleep");
  EXPECT_NE(console.lines().find("\nUser cancelled processing.\n"), std::string::npos);
  EXPECT_EQ(kill(stranger, 0), 0) << "the other program named sleep still runs";
  EXPECT_EQ(kill(viewer, 0), 0) << "our own sleep outside the job still runs";
  kill(stranger, SIGKILL);
  kill(viewer, SIGKILL);
}

TEST_F(JobRunner, InTheBackgroundTheJobWaitsOnTheMainLoopWithoutASheet) {
  inBackground = true;
  // Timers, bus calls and signals go on being handled while the job runs.
  int ticks = 0;
  bool sheet_seen = false;
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    ++ticks;
    if (wait_sheet()) sheet_seen = true;
  });
  beat.start(20);
  run("sleep 0.5; echo bg > \"" + shell_quote(worksheet) + "\"; " + notify());
  inBackground = false;
  EXPECT_NE(console.lines().find("\nbg\n\nProcessing complete.\n"), std::string::npos)
      << console.lines();
  EXPECT_GE(ticks, 10) << "the main loop ran during the job";
  EXPECT_FALSE(sheet_seen);
}

TEST_F(JobRunner, ACancelLetsTheScriptCleanUpBeforeItsProcessesAreEnded) {
  // gs.script's own clean-up on SIGTERM: its work folder and partial output go with it.
  std::string tmp = folder.file("tmp"), output = folder.file("out.pdf"),
              input = folder.file("slow.ps");
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  test_support::write_file(
      input, "%!PS\n/t0 realtime def { realtime t0 sub 20000 gt { exit } if } loop\nshowpage\n");
  std::string script = std::string(FOLIOSCOPE_BUNDLE_CONTENTS) + "/Resources/bin/gs.script";
  when_sheet_shows([](QWidget* sheet) {
    QTimer::singleShot(
        300, [sheet] { QTest::mouseClick(platform::control_by_id(sheet, 1), Qt::LeftButton); });
  });
  begin_job_report();
  run("TMPDIR='" + tmp + "' '" + script + "' ps2pdf " + std::to_string(getpid()) + " '" +
      worksheet + "' '" + output + "' '" + input + "' ''");
  EXPECT_EQ(job_report_result(), JobResult::Cancelled);
  EXPECT_NE(console.lines().find("\nUser cancelled processing.\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "a gs.script work folder was left behind";
  EXPECT_NE(access(output.c_str(), F_OK), 0) << "no partial output";
  EXPECT_TRUE(platform::descendants_of(getpid()).empty());
  // gs.script outlived its shell and became ours: it is reaped, not left a zombie.
  EXPECT_EQ(test_support::zombie_children(getpid()), 0);
}

TEST_F(JobRunner, ACommandRunsInItsFolderAndTheApplicationStaysWhereItIs) {
  char before[1024];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  std::string where = folder.file("where");
  std::string record = "pwd > '" + where + "'; " + notify();
  ASSERT_TRUE(compose_command(command_line, sizeof command_line, "%s", record.c_str()));
  run_script_job(ScriptJob{.folder = folder.path().c_str()});
  EXPECT_EQ(test_support::read_file(where), folder.path() + "\n");
  char after[1024];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(after, before) << "the application's own folder is unchanged";

  // A folder that cannot be entered: one line, and the command runs where the application is.
  console.reset();
  std::string missing = folder.file("missing");
  run_script_job(ScriptJob{.folder = missing.c_str()});
  EXPECT_EQ(test_support::read_file(where), std::string(before) + "\n");
  EXPECT_NE(console.lines().find("The folder " + missing +
                                 " cannot be entered (No such file or directory); "
                                 "the command runs in " +
                                 before + ".\n"),
            std::string::npos)
      << console.lines();
  EXPECT_NE(console.lines().find("Processing complete."), std::string::npos);
}

TEST_F(JobRunner, ALogIsShownInPiecesOfAThousandBytesAfterOneEmptyLine) {
  test_support::write_file(worksheet, std::string(2500, 'x'));
  console.reset();
  CopyWorksheet();
  EXPECT_EQ(console.pieces, 4);
  EXPECT_EQ(console.text(), "\r" + std::string(2500, 'x'));
  EXPECT_NE(access(worksheet, F_OK), 0);
  console.reset();
  CopyWorksheet();  // no log: nothing shown
  EXPECT_EQ(console.text(), "");
}

TEST_F(JobRunner, StreamedOutputArrivesInPiecesWithCarriageReturns) {
  InvokeTool3("printf 'one\\ntwo\\r\\nthree'");
  EXPECT_EQ(console.text(), "one\rtwo\r\rthree");
  console.reset();
  InvokeTool3("head -c 2500 /dev/zero | tr '\\0' y");
  EXPECT_EQ(console.text(), std::string(2500, 'y'));
  EXPECT_GE(console.pieces, 3);
}

TEST_F(JobRunner, MoveFileCopiesAndShowsTheCopysMessages) {
  std::string from = folder.file("a $b\"c"), to = folder.file("copy");
  test_support::write_file(from, "data");
  moveFile(from.c_str(), to.c_str());
  EXPECT_EQ(test_support::read_file(to), "data");
  EXPECT_EQ(console.text(), "");
  moveFile(folder.file("missing").c_str(), to.c_str());
  EXPECT_NE(console.text().find("missing"), std::string::npos);
}

TEST(Ticks, ElapsedTimeIsUnsignedTicksOverSixty) {
  EXPECT_DOUBLE_EQ(elapsed_seconds(1000, 1090), 1.5);
  EXPECT_DOUBLE_EQ(elapsed_seconds(0xFFFFFFF0u, 0x4Au), 1.5);
}

// How far the tool has come: in the sheet, below the job's name, and whenever the sheet is
// not in sight (a job begun in the background, or the application sent behind a preview
// while its sheet was up) in the console's title, which goes back when the job ends.
TEST_F(JobRunner, ProgressShowsInTheSheetOrInTheConsolesTitle) {
  // The wait sheet hangs from the console it first met for the rest of the process, as in
  // the application, whose console never goes: this one stays too.
  static QWidget& console_window = *new QWidget;
  console_window.setWindowTitle("Folioscope");
  theConsole = &console_window;
  ASSERT_TRUE(text_copy(ptitle, "Folioscope"));
  std::string input = folder.file("in.ps");
  compose_reader(input, "0");
  std::string command = command_line;
  const struct {
    const char* name;
    bool background;   // at the job's start
    bool sent_behind;  // once the sheet is up
    bool in_title, in_sheet;
  } cases[] = {
      {"in the background", true, false, true, false},
      {"in front", false, false, false, true},
      {"sent behind a preview", false, true, true, true},
  };
  for (const auto& c : cases) {
    inBackground = c.background;
    std::vector<std::string> titles, sheet_texts;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      titles.push_back(console_window.windowTitle().toStdString());
      if (QWidget* sheet = wait_sheet()) {
        sheet_texts.push_back(platform::control_text(sheet, 12));
        if (c.sent_behind) inBackground = true;
      }
    });
    look.start(50);
    ASSERT_TRUE(text_copy(command_line, command));
    run_script_job(
        ScriptJob{.announce = "Converting in.ps to in.pdf.\n", .document = input.c_str()});
    look.stop();
    bool in_title = std::any_of(titles.begin(), titles.end(), [](const std::string& t) {
      return t.rfind("Folioscope — Converting in.ps: 41 % read, ", 0) == 0 && t.back() == 's';
    });
    bool in_sheet =
        std::find(sheet_texts.begin(), sheet_texts.end(), "41 % read") != sheet_texts.end();
    EXPECT_EQ(in_title, c.in_title) << c.name << ", " << titles.size() << " looks";
    EXPECT_EQ(in_sheet, c.in_sheet) << c.name;
    EXPECT_EQ(console_window.windowTitle().toStdString(), "Folioscope") << c.name;
  }
  inBackground = false;
  theConsole = nullptr;
}

// The sheet's bar fills to the share of its input that the tool has read once that is known,
// and is a busy bar (no range) until then.
TEST_F(JobRunner, TheSheetsBarFillsToTheKnownShareAndIsBusyUntilThen) {
  std::string input = folder.file("in.ps");
  compose_reader(input, "1");             // nothing is known for a second
  std::vector<std::pair<int, int>> bars;  // the bar's maximum and value at each look
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (QWidget* sheet = wait_sheet())
      if (auto* bar = qobject_cast<QProgressBar*>(platform::control_by_id(sheet, 13)))
        bars.emplace_back(bar->maximum(), bar->value());
  });
  look.start(50);
  run_script_job(ScriptJob{.announce = "Converting in.ps to in.pdf.\n", .document = input.c_str()});
  look.stop();
  auto seen = [&](auto wanted) { return std::any_of(bars.begin(), bars.end(), wanted); };
  EXPECT_TRUE(seen([](auto b) { return b.first == 0; })) << "busy while nothing is known";
  EXPECT_TRUE(seen([](auto b) { return b == std::pair<int, int>(100, 41); }))
      << "41 of 100 once 41 % is read";
  EXPECT_FALSE(seen([](auto b) { return b.first != 0 && b.first != 100; }));
}

}  // namespace
