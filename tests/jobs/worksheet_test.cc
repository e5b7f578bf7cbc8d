// The tools' log as the console shows it: whole, or its first and last parts with the whole
// log kept aside.
#include "jobs/worksheet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "base/state.h"
#include "test_support.h"

namespace {
using test_support::read_file;
using test_support::RecordingSink;
using test_support::write_file;

// Numbered lines of 24 bytes, up to size bytes (the last line may be cut short).
std::string numbered_lines(std::size_t size) {
  std::string log;
  log.reserve(size + 32);
  char line[32];
  for (int i = 0; log.size() < size; ++i) {
    std::snprintf(line, sizeof line, "gs: line %08d of 99\n", i);
    log += line;
  }
  log.resize(size);
  return log;
}

std::string with_carriage_returns(std::string s) {
  for (char& c : s)
    if (c == '\n') c = '\r';
  return s;
}

class LogCopy : public testing::Test {
 protected:
  void SetUp() override {
    test_support::use_private_state(folder);
    userCancel = false;
  }

  // What the console showed of the log, split at the line about what was left out.
  struct Cut {
    std::string head, tail, kept;
    long long left_out = -1;
  };
  Cut shown_cut() const {
    const std::string& text = console.text();
    const std::string says = " bytes of this log are left out here; the whole log is kept in ";
    Cut cut;
    EXPECT_EQ(text.substr(0, 1), "\r") << "the log follows one empty line";
    std::size_t middle = text.find(says), open = text.rfind("\r[", middle);
    std::size_t close = text.find("]\r", middle);
    if (middle == std::string::npos || open == std::string::npos || close == std::string::npos) {
      ADD_FAILURE() << "no line about what was left out";
      return cut;
    }
    cut.head = text.substr(1, open);  // with its last line end
    cut.left_out = std::stoll(text.substr(open + 2, middle - open - 2));
    cut.kept = text.substr(middle + says.size(), close - middle - says.size());
    cut.tail = text.substr(close + 2);
    return cut;
  }

  std::vector<std::string> kept_logs() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      if (entry.path().filename().string().rfind("worksheet-", 0) == 0)
        names.push_back(entry.path());
    return names;
  }

  test_support::TempFolder folder;
  RecordingSink console;
};

TEST_F(LogCopy, ALogUpToTheBoundIsShownWholeAndDeleted) {
  std::string log = numbered_lines(kLogShownWhole);
  write_file(worksheet, log);
  CopyWorksheet();
  EXPECT_EQ(console.text(), "\r" + with_carriage_returns(log));
  EXPECT_NE(access(worksheet, F_OK), 0);
  EXPECT_TRUE(kept_logs().empty());
}

TEST_F(LogCopy, ALongerLogShowsWholeLinesFromItsStartAndEndAndKeepsTheWholeLog) {
  std::string logs[2] = {numbered_lines(kLogShownWhole + 1), numbered_lines(20 << 20)};
  std::string kept_first;
  for (const std::string& log : logs) {
    console.reset();
    write_file(worksheet, log);
    CopyWorksheet();
    Cut cut = shown_cut();
    SCOPED_TRACE(log.size());
    // Whole lines, as much as fits.
    EXPECT_EQ(cut.head, with_carriage_returns(log.substr(0, cut.head.size())));
    EXPECT_EQ(cut.head.back(), '\r');
    EXPECT_LE(cut.head.size(), kLogHead);
    EXPECT_GT(cut.head.size(), kLogHead - 24);
    std::string end = log.substr(log.size() - cut.tail.size());
    EXPECT_EQ(cut.tail, with_carriage_returns(end));
    EXPECT_EQ(log[log.size() - cut.tail.size() - 1], '\n') << "the tail starts a line";
    EXPECT_LE(cut.tail.size(), kLogTail);
    EXPECT_GT(cut.tail.size(), kLogTail - 24);
    EXPECT_EQ(cut.head.size() + cut.left_out + cut.tail.size(), log.size());
    // The whole log is kept under a name of its own in the private folder; the log is gone.
    std::string folder_part = std::string(tmpPath) + "/";
    EXPECT_EQ(cut.kept.rfind(folder_part, 0), 0u) << cut.kept;
    EXPECT_TRUE(std::regex_match(cut.kept.substr(folder_part.size()),
                                 std::regex("worksheet-\\d{8}-\\d{6}(-\\d+)?\\.log")))
        << cut.kept;
    EXPECT_EQ(read_file(cut.kept), log);
    EXPECT_NE(access(worksheet, F_OK), 0);
    EXPECT_NE(cut.kept, kept_first) << "a second long log does not replace the first";
    if (kept_first.empty()) kept_first = cut.kept;
  }
  EXPECT_EQ(read_file(kept_first), logs[0]);
}

TEST_F(LogCopy, OnlyTheLastFewWholeLogsAreKept) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < kKeptLogs + 2; ++i) {
    console.reset();
    write_file(worksheet, std::to_string(i) + "\n" + numbered_lines(kLogShownWhole + 1));
    CopyWorksheet();
    kept.push_back(shown_cut().kept);
  }
  std::vector<std::string> left = kept_logs();
  std::sort(left.begin(), left.end());
  std::vector<std::string> newest(kept.end() - kKeptLogs, kept.end());
  std::sort(newest.begin(), newest.end());
  EXPECT_EQ(left, newest);
}

TEST_F(LogCopy, ALogWithoutLineEndsIsCutBetweenCharacters) {
  // "é" is two bytes; the bounds fall in the middle of one.
  std::string log = "x";
  while (log.size() < kLogShownWhole + 1000) log += "\xC3\xA9";
  write_file(worksheet, log);
  CopyWorksheet();
  Cut cut = shown_cut();
  ASSERT_EQ(cut.head.back(), '\r') << "the line about it stands on its own";
  cut.head.pop_back();
  EXPECT_EQ(cut.head, log.substr(0, cut.head.size()));
  EXPECT_EQ(cut.head.size() % 2, 1u) << "the head ends after a whole character";
  EXPECT_GE(cut.head.size(), kLogHead - 1);
  EXPECT_EQ(cut.tail, log.substr(log.size() - cut.tail.size()));
  EXPECT_EQ(cut.tail.substr(0, 2), "\xC3\xA9") << "the tail starts with a whole character";
  EXPECT_GE(cut.tail.size(), kLogTail - 1);
  EXPECT_EQ(cut.head.size() + cut.left_out + cut.tail.size(), log.size());
}

TEST_F(LogCopy, ALogThatCannotBeKeptIsStillCutAndSaysSo) {
  write_file(worksheet, numbered_lines(kLogShownWhole + 100000));
  text_copy(tmpPath, folder.file("no-such-folder").c_str());
  CopyWorksheet();
  EXPECT_NE(
      console.text().find(" bytes of this log are left out here; the whole log could not be kept: "
                          "No such file or directory]\r"),
      std::string::npos);
  EXPECT_LT(console.text().size(), kLogHead + kLogTail + 200);
  EXPECT_NE(access(worksheet, F_OK), 0) << "the next job's log starts empty";
}

TEST_F(LogCopy, ACancelledJobsLogIsDeletedUnshownWhateverItsSize) {
  for (std::size_t size : {std::size_t{10}, kLogShownWhole + 10}) {
    write_file(worksheet, numbered_lines(size));
    userCancel = true;
    CopyWorksheet();
    EXPECT_EQ(console.text(), "");
    EXPECT_NE(access(worksheet, F_OK), 0);
  }
  EXPECT_TRUE(kept_logs().empty());
}

// Each instance has a log of its own: at start-up the logs of instances that have ended go
// (this one's own name too, left by an old process of the same number); a running
// instance's stays, and so does everything else in the folder.
TEST_F(LogCopy, TheLogsOfEndedInstancesGoAndThoseOfRunningOnesStay) {
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  waitpid(ended, nullptr, 0);
  std::string folder = tmpPath;
  auto log_of = [&](pid_t pid) { return folder + "/worksheet." + std::to_string(pid); };
  ASSERT_TRUE(text_copy(worksheet, log_of(getpid())));
  for (const std::string& name : {log_of(ended), log_of(getpid()), log_of(getppid()),
                                  folder + "/worksheet.x1", folder + "/tmp1.eps"})
    write_file(name, "old\n");
  forget_logs_of_ended_instances();
  EXPECT_FALSE(std::filesystem::exists(log_of(ended)));
  EXPECT_FALSE(std::filesystem::exists(log_of(getpid())));
  EXPECT_TRUE(std::filesystem::exists(log_of(getppid())));
  EXPECT_TRUE(std::filesystem::exists(folder + "/worksheet.x1"));
  EXPECT_TRUE(std::filesystem::exists(folder + "/tmp1.eps"));
}

}  // namespace
