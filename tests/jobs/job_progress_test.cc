// How far a job has come: the log follower on pieces of Ghostscript's log, and the read
// position of a stand-in tool's open input, as only the job's own processes show it.
#include "jobs/job_progress.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/processes.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

TEST(LogFollower, FollowsPagesAndTheRangeThroughPiecesOfTheLog) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    int page, last_page;
  } cases[] = {
      {"the range, then pages",
       {"GPL Ghostscript 10.0.0\nProcessing pages 1 through 12.\nPage 1\nLoading font\nPage 2\n"},
       2,
       12},
      {"a page line split across two reads",
       {"Processing pages 1 through 38.\nPag", "e 1", "7\n"},
       17,
       38},
      {"a line not yet ended is not taken",
       {"Processing pages 1 through 5.\nPage 3\nPage 4"},
       3,
       5},
      {"carriage returns end lines too", {"Processing pages 1 through 5.\rPage 2\r"}, 2, 5},
      {"pages without a range", {"Page 1\nPage 2\n"}, 2, 0},
      {"look-alikes are not pages",
       {"Processing pages 1 through 9.\nPage 3 of the manual\nPages 7\n  Page 5\nPage x\nPage 4\n"},
       4,
       9},
      {"a range that is no number", {"Processing pages 1 through many.\nPage 1\n"}, 1, 0},
      {"a number too long to be a page", {"Processing pages 1 through 99999999999.\n"}, 0, 0},
      {"a log without line ends stays bounded", {std::string(100000, 'x'), "\nPage 6\n"}, 6, 0},
  };
  for (const Case& c : cases) {
    LogFollower f;
    for (const std::string& piece : c.pieces) f.feed(piece);
    EXPECT_EQ(f.page(), c.page) << c.name;
    EXPECT_EQ(f.last_page(), c.last_page) << c.name;
  }
}

class JobProgressTest : public testing::Test {
 protected:
  void TearDown() override {
    for (pid_t p : started) {
      kill(-p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  }
  std::string file(const std::string& name, std::size_t size) {
    test_support::write_file(folder.file(name), std::string(size, 'x'));
    return folder.file(name);
  }
  // A tool that has read `bytes` of path through a descriptor it keeps open, in a process
  // group of its own (as a job's shell leads one).
  pid_t reader(const std::string& path, std::size_t bytes) {
    std::string command = "exec 3<'" + path + "'; dd bs=" + std::to_string(bytes) +
                          " count=1 <&3 of=/dev/null 2>/dev/null; exec sleep 30";
    pid_t pid = platform::spawn_shell(command.c_str());
    started.push_back(pid);
    // Until it sleeps, the descriptor's position is not yet where it will stay.
    for (int i = 0; i < 250 && platform::process_name(pid) != "sleep"; ++i)
      std::this_thread::sleep_for(10ms);
    return pid;
  }

  test_support::TempFolder folder{"folioscope-progress"};
  std::vector<pid_t> started;
};

TEST_F(JobProgressTest, TheShareReadComesFromTheJobsOwnToolOnly) {
  std::string input = file("in.ps", 10000), other = file("other.ps", 10000);
  JobProgress progress;
  progress.start(input.c_str(), input.c_str(), "");
  EXPECT_EQ(progress.look(-1, -1), "") << "no job, nothing known";
  pid_t stranger = reader(input, 9000);  // not the job's: never looked at
  pid_t job = reader(input, 4100);
  pid_t job_reads_other = reader(other, 7000);
  (void)stranger;
  (void)job_reads_other;
  EXPECT_EQ(progress.look(job, job), "41 % read");
  EXPECT_EQ(progress.look(job_reads_other, job_reads_other), "") << "another file";
}

TEST_F(JobProgressTest, NothingIsSaidWhenTheFigureWouldBeAGuess) {
  std::string input = file("in.ps", 10000);
  {  // a tool that had all of its input at the first look, as one that reads it at once
    JobProgress progress;
    progress.start(input.c_str(), input.c_str(), "");
    pid_t job = reader(input, 10000);
    EXPECT_EQ(progress.look(job, job), "");
  }
  {  // the input replaced after the tool opened it: the tool's own file still counts
    JobProgress progress;
    progress.start(input.c_str(), input.c_str(), "");
    pid_t job = reader(input, 2500);
    test_support::write_file(folder.file("new.ps"), std::string(500, 'y'));
    std::filesystem::rename(folder.file("new.ps"), input);
    EXPECT_EQ(progress.look(job, job), "25 % read");
    // A job started on the new file does not count the old one's reader.
    JobProgress later;
    later.start(input.c_str(), input.c_str(), "");
    EXPECT_EQ(later.look(job, job), "");
  }
  {  // a tool that has closed its input
    std::string again = file("again.ps", 10000);
    JobProgress progress;
    progress.start(again.c_str(), again.c_str(), "");
    pid_t job = platform::spawn_shell("exec sleep 30");
    started.push_back(job);
    EXPECT_EQ(progress.look(job, job), "");
  }
  {  // no input to follow: a typed command, a missing file
    JobProgress progress;
    progress.start("ls -l", nullptr, "");
    EXPECT_EQ(progress.look(getpid(), -1), "");
    progress.start(folder.file("gone.ps").c_str(), folder.file("gone.ps").c_str(), "");
    EXPECT_EQ(progress.look(getpid(), -1), "");
  }
}

TEST_F(JobProgressTest, APdfIsFollowedByItsPagesInTheLogWhichIsReadOnce) {
  std::string log = folder.file("worksheet");
  JobProgress progress;
  progress.start("/x/doc.PDF", "/x/doc.PDF", log.c_str());
  EXPECT_EQ(progress.look(-1, -1), "") << "no log yet";
  test_support::write_file(log, "Processing pages 1 through 12.\nPage 1\nPage 2\nPage 3\n");
  EXPECT_EQ(progress.look(-1, -1), "Page 3 of 12");
  // What was followed is not read again: bytes changed behind the follower stay unread.
  std::FILE* f = std::fopen(log.c_str(), "r+");
  ASSERT_NE(f, nullptr);
  std::fputs("Processing pages 1 through 99.\n", f);
  std::fseek(f, 0, SEEK_END);
  std::fputs("Page 4\n", f);
  std::fclose(f);
  EXPECT_EQ(progress.look(-1, -1), "Page 4 of 12");
  // A log that shrinks belongs to a new job: followed from its start.
  test_support::write_file(log, "Processing pages 1 through 2.\nPage 1\n");
  EXPECT_EQ(progress.look(-1, -1), "Page 1 of 2");
  // A page past the range is no figure to show.
  test_support::write_file(log, "Processing pages 1 through 2.\nPage 1\nPage 7\n");
  JobProgress fresh;
  fresh.start("/x/doc.pdf", "/x/doc.pdf", log.c_str());
  EXPECT_EQ(fresh.look(-1, -1), "");
}

}  // namespace
