// Shared by the conversion tests: the process-wide state in a private folder, the console
// recorded, a job's set-up with stand-ins for the tools that record their calls, and small
// helpers for expected texts, DOS EPS headers and the output of shell commands.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "base/fixed_text.h"
#include "base/state.h"
#include "jobs/job_report.h"
#include "prefs/pref_store.h"
#include "test_support.h"

// One recorded call of a stand-in: the lines it wrote before its "--".
using Call = std::vector<std::string>;

// What a shell command prints on standard output.
inline std::string output_of(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char piece[4096];
  std::size_t n;
  while (pipe && (n = std::fread(piece, 1, sizeof piece, pipe.get())) > 0) out.append(piece, n);
  return out;
}

// Ghostscript's bbox lines (and any error) for the EPS placed in another document as an
// importing program places it: text inline, its own dictionary and values on the stacks
// below, a translation around it, and drawing of its own afterwards. The outer document
// prints "OUTER-OK" when its stacks are as it left them. The device is Ghostscript's.
inline std::string placed_render(const std::string& eps, const std::string& device = "bbox") {
  std::string outer =
      "%!PS-Adobe-3.0\n/outerdict 5 dict def outerdict begin\n(below) 42 mark 7\n"
      "gsave 100 100 translate\n%%BeginDocument: placed.eps\n" +
      eps +
      "%%EndDocument\ngrestore\n"
      "count 4 eq { 7 eq exch pop exch 42 eq and exch (below) eq and } { false } ifelse\n"
      "currentdict outerdict eq and countdictstack 4 eq and\n"
      "{ (OUTER-OK) } { (OUTER-WRONG) } ifelse = flush\n"
      "400 600 moveto 500 700 lineto stroke\nshowpage\n";
  test_support::TempFolder folder("placed");
  test_support::write_file(folder.file("outer.ps"), outer);
  return output_of("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device + " '" +
                   folder.file("outer.ps") + "' 2>&1");
}

// The console's form of a message: format with "%s" for the one argument, LF as CR.
inline std::string console_text(const std::string& format, const std::string& argument) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format.compare(i, 2, "%s") == 0) {
      out += argument;
      ++i;
    } else {
      out += format[i];
    }
  }
  for (char& c : out)
    if (c == '\n') c = '\r';
  return out;
}

// The 30-byte header of a DOS EPS file naming its PostScript section (no previews).
inline std::string dos_header(uint32_t offset, uint32_t length) {
  std::string head = "\xC5\xD0\xD3\xC6";
  for (uint32_t v : {offset, length, 0u, 0u, 0u, 0u})
    for (int i = 0; i < 4; ++i) head += char((v >> (8 * i)) & 0xFF);
  return head + "\xFF\xFF";
}

class TempFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    test_support::use_private_state(folder);
    doDebug = false;
  }
  // TMPDIR names this test's folder, which goes with it: the next test's folder is made where
  // the tests started.
  void TearDown() override {
    if (saved_tmpdir)
      setenv("TMPDIR", saved_tmpdir->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  std::string write_file(const std::string& name, const std::string& bytes) {
    test_support::write_file(folder.file(name), bytes);
    return folder.file(name);
  }
  static std::string read_bytes(const std::string& path) { return test_support::read_file(path); }
  // Those of names (files a job may leave in the private folder) that are there.
  std::vector<std::string> files_present(std::initializer_list<const char*> names) const {
    std::vector<std::string> present;
    for (const char* name : names)
      if (std::filesystem::exists(folder.file(name))) present.push_back(name);
    return present;
  }

  const std::optional<std::string> saved_tmpdir =
      std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
  test_support::TempFolder folder{"folioscope-convert"};
  const std::string& dir = folder.path();
  test_support::RecordingSink console;
};

// A job's test: the completion notice, a background run with a fresh job report and no job
// files named yet. PATH is restored after each test, and the working folder must not move.
class ConvertJobTest : public TempFolderTest {
 protected:
  static void SetUpTestSuite() { install_completion_notice(); }
  void SetUp() override {
    // Saved first: use_private_state changes PATH, and TearDown runs even when SetUp fails.
    saved_path = std::getenv("PATH");
    saved_cwd = std::filesystem::current_path();
    TempFolderTest::SetUp();
    inBackground = true;
    theConsole = nullptr;
    in_file[0] = out_file[0] = '\0';
    begin_job_report();
  }
  void TearDown() override {
    for (const std::string& name : modes) unsetenv(name.c_str());
    setenv("PATH", saved_path.c_str(), 1);
    inScript = 0;
    inRun = false;
    EXPECT_EQ(std::filesystem::current_path(), saved_cwd) << "the process's working folder moved";
    TempFolderTest::TearDown();
  }

  // A preference store made from the bundle's template; what making it printed is dropped.
  void use_bundle_prefs() {
    ASSERT_TRUE(text_copy(contentsPath, FOLIOSCOPE_BUNDLE_CONTENTS));
    check_config();
    make_config();
    ASSERT_TRUE(havePrefs) << "the preferences template is missing from the bundle";
    console.reset();
  }
  void set_pref(const char* key, const char* value) { ASSERT_EQ(set_str_resource(key, value), 1); }

  // Puts an executable stand-in for the tool NAME into fakebin/, which goes first on PATH.
  // It begins by recording its call in fakebin/NAME.calls: the words of `fields`, one a
  // line, then "--"; then it runs `body`. Both may use $here, the fakebin folder.
  void install_stand_in(const std::string& name, const std::string& body,
                        const std::string& fields = "\"$@\"") {
    if (std::filesystem::create_directory(fakebin()))
      setenv("PATH", (fakebin() + ":" + std::getenv("PATH")).c_str(), 1);
    std::string script = fakebin() + "/" + name;
    test_support::write_file(script, "#!/bin/sh\nhere=$(dirname \"$0\")\nprintf '%s\\n' " + fields +
                                         " -- >>\"$here/" + name + ".calls\"\n" + body);
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  // The calls that the stand-in NAME recorded, oldest first.
  std::vector<Call> calls(const std::string& name = "gs.script") const {
    std::vector<Call> out;
    std::istringstream in(test_support::read_file(fakebin() + "/" + name + ".calls"));
    Call call;
    for (std::string line; std::getline(in, line);) {
      if (line == "--") {
        out.push_back(call);
        call.clear();
      } else {
        call.push_back(line);
      }
    }
    return out;
  }
  // Every stand-in's record starts again.
  void forget_calls() const {
    if (!std::filesystem::is_directory(fakebin())) return;
    for (const auto& entry : std::filesystem::directory_iterator(fakebin()))
      if (entry.path().extension() == ".calls") std::filesystem::remove(entry.path());
  }
  // Sets the environment variable through which the stand-ins are told what to do, until the
  // test ends.
  void stand_in_mode(const char* name, const char* value) {
    setenv(name, value, 1);
    modes.push_back(name);
  }
  // The body of a gs.script stand-in run by FAKE_GS: "ok" runs ok_commands, "fail" logs an
  // error and exits 1, "slow" sleeps until cancelled; each sends the completion notice.
  static std::string script_body(const std::string& ok_commands) {
    return "case $FAKE_GS in\n"
           "  ok) " +
           ok_commands +
           " ;;\n"
           "  fail) echo 'gs: it went wrong' >>\"$3\"; kill -USR1 \"$2\"; exit 1 ;;\n"
           "  slow) sleep 30 ;;\n"
           "esac\n"
           "kill -USR1 \"$2\"\n";
  }
  std::string fakebin() const { return folder.file("fakebin"); }
  std::string pid() const { return std::to_string(getpid()); }

  std::string saved_path;
  std::filesystem::path saved_cwd;
  std::vector<std::string> modes;
};
