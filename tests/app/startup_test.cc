/*
 * Checks how the program works out its system flags, bundle paths, search path and Ghostscript
 * settings when it starts. The flags and the composed path strings are compared as plain results
 * of their arguments. The other tests go through state of the whole process: locate_bundle fills
 * contentsPath and appPath, change_env rebuilds the environment, and SetBinaryPath reads
 * contentsPath and sets the variables the tools see. A test of SetBinaryPath therefore sets
 * contentsPath and clears GS_LIB before the call, so that nothing from an earlier test decides its
 * result.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "base/state.h"
#include "test_support.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

// The version is written in hexadecimal digits that read as decimal: 0x1039 is 10.3.9. When ok is
// false the number must be ignored, so even 0x1060 gives no flag.
struct VersionCase {
  bool ok;
  long version;
  bool have103, have105, appearance;
};

TEST(SystemFlags, FollowTheRelease) {
  const VersionCase cases[] = {
      {true, 0x1039, true, false, true},    // 10.3.9
      {true, 0x1050, true, true, true},     // 10.5
      {true, 0x0750, false, false, false},  // 7.5
      {true, 0x102F, false, false, true},   // the last version before 10.3
      {true, 0x1060, true, true, true},     // what Linux answers
      {false, 0x1060, false, false, false},
  };
  for (const auto& c : cases) {
    SystemFlags f = system_flags_for(c.ok, c.version);
    EXPECT_EQ(f.have103, c.have103) << std::hex << c.version;
    EXPECT_EQ(f.have105, c.have105) << std::hex << c.version;
    EXPECT_EQ(f.appearance_client, c.appearance) << std::hex << c.version;
  }
}

TEST(SearchPath, PutsTheBundleFirstAndCutsAtTheFirstLineEnd) {
  EXPECT_EQ(compose_search_path("/A/Contents", "/usr/bin:/bin"),
            "/A/Contents/Resources/bin:/A/Contents/Resources/bings:/usr/local/bin:/usr/texbin:"
            "/sw/bin:/usr/bin:/bin");
  // Everything from the line end on is dropped, the later "/bin" too, while the fixed folders in
  // front stay. A carriage return counts as a line end as well.
  EXPECT_EQ(compose_search_path("/A/Contents", "/opt/x\n/evil:/bin"),
            "/A/Contents/Resources/bin:/A/Contents/Resources/bings:/usr/local/bin:/usr/texbin:"
            "/sw/bin:/opt/x");
  EXPECT_EQ(compose_search_path("/A/Contents", "/opt/y\r/bin"),
            "/A/Contents/Resources/bin:/A/Contents/Resources/bings:/usr/local/bin:/usr/texbin:"
            "/sw/bin:/opt/y");
  // Without an inherited PATH the fixed part still stands, its last colon included.
  EXPECT_EQ(compose_search_path("/A/Contents", nullptr),
            "/A/Contents/Resources/bin:/A/Contents/Resources/bings:/usr/local/bin:/usr/texbin:"
            "/sw/bin:");
}

TEST(GsLib, NamesTheVersionWithTwoDecimals) {
  EXPECT_EQ(compose_gs_lib("/C", 9.5),
            "%rom%Resource/Init/:%rom%lib/:/C/Resources/ghostscript/9.50/Resource/Init:"
            "/C/Resources/ghostscript/9.50/lib:/C/Resources/ghostscript/9.50/Resource/Font:"
            "/C/Resources/ghostscript/fonts:.");
  // Version 0, which GetGSversion gives when it finds no number, still yields a well-formed path
  // with "0.00".
  EXPECT_NE(compose_gs_lib("/C", 0).find("/ghostscript/0.00/lib"), std::string::npos);
}

TEST(GsVersion, IsTheThirdWordOfTheOutput) {
  EXPECT_DOUBLE_EQ(GetGSversion("echo 'GPL Ghostscript 8.61 (2007-11-21)'"), 8.61);
  EXPECT_DOUBLE_EQ(GetGSversion("echo 'only two'"), 0);
  EXPECT_DOUBLE_EQ(GetGSversion("exit 1"), 0);
}

TEST(Bundle, PathsComeFromTheExecutable) {
  // The last two parts of the path are cut to get contentsPath, and two more to get appPath.
  locate_bundle("/Applications/Name.app/Contents/MacOS/Name");
  EXPECT_STREQ(contentsPath, "/Applications/Name.app/Contents");
  EXPECT_STREQ(appPath, "/Applications");
  locate_bundle("/home/u/build/Folioscope/Contents/bin/folioscope");
  EXPECT_STREQ(contentsPath, "/home/u/build/Folioscope/Contents");
  EXPECT_STREQ(appPath, "/home/u/build");
}

TEST(Environment, EachNameOnceWithItsFirstValue) {
  // putenv with a second entry of the same name: glibc's setenv would replace, not add.
  static char first[] = "FOLIOSCOPE_TWICE=1";
  // putenv stores the pointer and not a copy, so these arrays have to outlive the test.
  static char second_holder[] = "FOLIOSCOPE_OTHER=x";
  putenv(first);
  putenv(second_holder);
  // Make a second FOLIOSCOPE_TWICE entry by hand, as an inherited environment may hold.
  int n = 0;
  while (environ[n]) ++n;
  static std::string twice = "FOLIOSCOPE_TWICE=2";
  // Static, so that environ stays valid until the environment is restored after the test;
  // filled anew, so that a repeated run grows this run's environment.
  static std::vector<char*> grown;
  // Copies the n entries without their closing null, which is added again after the duplicate.
  grown.assign(environ, environ + n);
  grown.push_back(twice.data());
  grown.push_back(nullptr);
  environ = grown.data();

  change_env();
  // Counted in the table itself, since getenv would show the first entry only and hide a second.
  int count = 0;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("FOLIOSCOPE_TWICE=", 0) == 0) ++count;
  EXPECT_EQ(count, 1);
  EXPECT_STREQ(std::getenv("FOLIOSCOPE_TWICE"), "1");
  EXPECT_STREQ(std::getenv("FOLIOSCOPE_OTHER"), "x");
}

TEST(ToolEnvironment, NoBundledGhostscriptMeansNoGsLibAndADebugLine) {
  test_support::RecordingSink console;
  std::snprintf(contentsPath, sizeof contentsPath, "/nonexistent/Folioscope/Contents");
  unsetenv("GS_LIB");
  // Fixed because the PATH printed below ends with it.
  setenv("PATH", "/usr/bin:/bin", 1);
  setenv("DISPLAY", ":7", 1);
  doDebug = true;
  SetBinaryPath();
  // Cleared at once, so that later tests print no debug lines.
  doDebug = false;
  EXPECT_EQ(std::getenv("GS_LIB"), nullptr);
  EXPECT_STREQ(std::getenv("DISPLAY"), ":7");
  EXPECT_STREQ(std::getenv("GenericResourceDir"), "/usr/bin/");
  EXPECT_EQ(appPID, getpid());
  EXPECT_EQ(console.lines(),
            "/nonexistent/Folioscope/Contents/Resources/bings/gs not found. Using system "
            "ghostscript.\n"
            "PATH = /nonexistent/Folioscope/Contents/Resources/bin:/nonexistent/Folioscope/"
            "Contents/Resources/bings:/usr/local/bin:/usr/texbin:/sw/bin:/usr/bin:/bin\n\n");
}

TEST(ToolEnvironment, TheBundledGhostscriptIsAskedItsVersionWhateverTheBundlesPath) {
  test_support::TempFolder folder;
  // Each character the shell reads specially between double quotes.
  std::string contents = folder.file("Fo \"lio\" $HOME `id` \\scope/Contents");
  std::filesystem::create_directories(contents + "/Resources/bings");
  std::string gs = contents + "/Resources/bings/gs";
  // Answers only when its sole argument is -v. Called in any other way it prints nothing, and the
  // version in GS_LIB would not be 9.56.
  test_support::write_file(
      gs, "#!/bin/sh\n[ \"$*\" = -v ] && echo 'GPL Ghostscript 9.56.1 (2022-04-04)'\n");
  std::filesystem::permissions(gs, std::filesystem::perms::owner_all);
  ASSERT_TRUE(text_copy(contentsPath, contents));
  unsetenv("GS_LIB");
  SetBinaryPath();
  const char* gs_lib = std::getenv("GS_LIB");
  ASSERT_NE(gs_lib, nullptr);
  // "9.56.1" counts as 9.56, as the number ends at its second point.
  EXPECT_EQ(gs_lib, compose_gs_lib(contents.c_str(), 9.56));
}

}  // namespace
