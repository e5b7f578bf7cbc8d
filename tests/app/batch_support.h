// What the tests of folioscope --batch share: runs of the real program in a folder of their
// own, with its own home, settings and private folder, and the looks at what a run left.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/batch_options.h"
#include "test_support.h"

inline const std::string kBin = std::string(FOLIOSCOPE_BUNDLE_CONTENTS) + "/bin/";

// An EPS file whose page is 100 + n by 200 points, so that each PDF shows whose it is.
inline std::string boxed_eps(int n) {
  return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 " + std::to_string(110 + n) +
         " 220\n%%EndComments\n10 20 50 100 rectfill\nshowpage\n%%EOF\n";
}
inline constexpr char kBrokenEps[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%EndComments\n/foo bar baz\n";

// What a usage error ends with: nothing ran.
inline std::string usage_error(const std::string& problem) {
  return "folioscope --batch: " + problem + ".\n" + batch_usage_lines() +
         "Try \"folioscope --help\".\n";
}

// "W x H" of page 1, "" when pdfinfo cannot read the file.
inline std::string pdf_size(const std::string& path) {
  std::string info = test_support::command_output("pdfinfo '" + path + "' 2>/dev/null");
  std::size_t at = info.find("Page size:");
  std::size_t pages = info.find("Pages:");
  if (at == std::string::npos || pages == std::string::npos ||
      std::atoi(info.c_str() + pages + 6) != 1)
    return "";
  std::size_t start = info.find_first_not_of(' ', at + 10), end = info.find(" pts", at);
  return info.substr(start, end - start);
}

// Every process whose command line names the folder: what a job could have left running.
inline std::vector<std::string> processes_naming(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = test_support::read_file(entry.path().string() + "/cmdline");
    for (char& c : cmdline)
      if (c == '\0') c = ' ';
    if (cmdline.find(folder) != std::string::npos) found.push_back(name + ": " + cmdline);
  }
  return found;
}

struct Outcome {
  int status = -1;  // exit status, or -1
  int signal = 0;   // the signal that ended it
  std::string out, err;
};

class Batch : public testing::Test {
 protected:
  void SetUp() override {
    base = std::filesystem::canonical(dir.path()).string();
    for (const char* sub : {"home", "config", "run", "logs", "files"})
      std::filesystem::create_directory(dir.file(sub));
    chmod(dir.file("run").c_str(), 0700);
  }

  void TearDown() override { EXPECT_THAT(processes_naming(base), testing::IsEmpty()); }

  std::string write(const std::string& name, const std::string& bytes) {
    test_support::write_file(dir.file(name), bytes);
    return base + "/" + name;
  }

  // The folders each run makes in the private folder; none outlives its run.
  std::vector<std::string> batch_folders() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("run/folioscope"), error))
      if (e.path().filename().string().rfind("batch-", 0) == 0)
        names.push_back(e.path().filename().string());
    return names;
  }

  std::vector<std::string> environment() const {
    std::vector<std::string> env = test_support::environment_without(
        {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
         "QT_QPA_PLATFORM", "TMPDIR", "DISPLAY", "MAKEFLAGS", "MFLAGS"});
    env.push_back("HOME=" + dir.file("home"));
    env.push_back("XDG_CONFIG_HOME=" + dir.file("config"));
    env.push_back("XDG_RUNTIME_DIR=" + dir.file("run"));
    env.push_back("TMPDIR=" + dir.file("run"));
    env.push_back("FOLIOSCOPE=" + kBin + "folioscope");
    // No display, and a bus only for the application: --batch needs neither.
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" +
                  (bus_address.empty() ? "unix:path=/nonexistent/bus" : bus_address));
    return env;
  }

  // Starts argv in folder with standard output and error to files, or error to a terminal.
  pid_t spawn(const std::vector<std::string>& argv, const std::string& tag,
              const std::string& folder, int terminal = -1) {
    return test_support::spawn_program(argv, environment(), folder,
                                       dir.file("logs/" + tag + ".out"),
                                       dir.file("logs/" + tag + ".err"), terminal);
  }

  Outcome finish(pid_t pid, const std::string& tag,
                 std::chrono::milliseconds limit = std::chrono::seconds(300)) {
    Outcome r;
    int status = 0;
    if (!test_support::wait_exit(pid, limit, &status)) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      ADD_FAILURE() << tag << " did not end";
    } else if (WIFEXITED(status)) {
      r.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      r.signal = WTERMSIG(status);
    }
    r.out = test_support::read_file(dir.file("logs/" + tag + ".out"));
    r.err = test_support::read_file(dir.file("logs/" + tag + ".err"));
    return r;
  }

  // The shell command line in folder (the test's own when empty), "$FOLIOSCOPE" naming the
  // program.
  Outcome shell(const std::string& command, const std::string& folder = "") {
    std::string tag = "sh" + std::to_string(++runs);
    return finish(spawn({"/bin/sh", "-c", command}, tag, folder.empty() ? base : folder), tag);
  }

  Outcome batch(const std::vector<std::string>& args, const std::string& folder = "") {
    std::vector<std::string> argv = {kBin + "folioscope", "--batch"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string tag = "batch" + std::to_string(++runs);
    return finish(spawn(argv, tag, folder.empty() ? base : folder), tag);
  }

  // Writes count EPS files into files/, the broken one among them when asked.
  void many_files(int count, bool with_broken) {
    for (int i = 0; i < count; ++i) write("files/f" + std::to_string(i) + ".eps", boxed_eps(i));
    if (with_broken) write("files/f13.eps", kBrokenEps);
  }

  // Each PDF is there and shows its own input's box, but the broken one's, which is absent.
  void expect_pdfs(int count, bool with_broken) {
    for (int i = 0; i < count; ++i) {
      std::string pdf = base + "/files/f" + std::to_string(i) + ".pdf";
      if (with_broken && i == 13)
        EXPECT_FALSE(std::filesystem::exists(pdf)) << "no PDF for the broken file";
      else
        EXPECT_EQ(pdf_size(pdf), std::to_string(100 + i) + " x 200") << pdf;
    }
  }

  // Waits until Ghostscript is at work on a file below the test's folder.
  bool ghostscript_at_work() const {
    for (int i = 0; i < 1000; ++i) {
      for (const std::string& p : processes_naming(base))
        if (p.find("gs -") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // What a cancelled run may leave: nothing.
  void expect_nothing_left(const std::string& output) {
    EXPECT_THAT(processes_naming(base), testing::IsEmpty());
    EXPECT_THAT(batch_folders(), testing::IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(dir.file(output)));
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_THAT(e.path().filename().string(), testing::Not(testing::HasSubstr(".part")));
  }

  test_support::TempFolder dir{"folioscope-batch"};
  std::string base;
  std::string bus_address;
  int runs = 0;
};
