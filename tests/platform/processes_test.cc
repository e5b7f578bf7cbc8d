// A short program run to its end: what it is given (standard input, descriptor 3), what it
// gives back, the bound on its time, and the core dump it may not write.
#include "platform/processes.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "test_support.h"

namespace {

using testing::HasSubstr;

platform::ProgramRun shell(const std::string& script) {
  platform::ProgramRun run;
  run.argv = {"sh", "-c", script};
  return run;
}

TEST(RunProgram, GivesBackItsOutputAndStatus) {
  platform::ProgramRun run = shell("echo out; echo err >&2; read line; echo \"[$line]\"; exit 3");
  ASSERT_TRUE(platform::run_program(run));
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 3);
  EXPECT_EQ(run.output, "out\nerr\n[]\n") << "standard input is empty without one";

  test_support::TempFolder folder("folioscope-run-program");
  test_support::write_file(folder.file("in"), "from the file\n");
  int input = open(folder.file("in").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(input, 0);
  platform::ProgramRun cat = shell("cat; cat /dev/fd/3");
  cat.input = input;
  cat.descriptor3 = "the secret\n";
  ASSERT_TRUE(platform::run_program(cat));
  close(input);
  EXPECT_EQ(cat.output, "from the file\nthe secret\n");
  EXPECT_EQ(cat.argv.size(), 3u);

  platform::ProgramRun missing;
  missing.argv = {"/nonexistent/program"};
  EXPECT_FALSE(platform::run_program(missing));
  EXPECT_EQ(missing.status, -1);
}

TEST(RunProgram, WritesNoCoreDumpAndLeavesOurLimitAsItWas) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &before), 0);
  platform::ProgramRun run = shell("ulimit -c");
  ASSERT_TRUE(platform::run_program(run));
  EXPECT_EQ(run.output, "0\n");
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_cur);
  EXPECT_EQ(after.rlim_max, before.rlim_max);
}

// Also one that has closed its output and lives on: the bound holds, and nothing is left.
TEST(RunProgram, IsKilledAtItsTimeout) {
  for (const char* script : {"sleep 30", "exec >&- 2>&-; sleep 30"}) {
    platform::ProgramRun run = shell(script);
    run.timeout_ms = 200;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::run_program(run)) << script;
    EXPECT_EQ(errno, ETIMEDOUT) << script;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << script;
    EXPECT_EQ(run.status, -1);
    EXPECT_THAT(test_support::live_children_named("sleep", getpid()), testing::IsEmpty());
    EXPECT_THAT(test_support::live_children_named("sh", getpid()), testing::IsEmpty());
  }
}

}  // namespace
