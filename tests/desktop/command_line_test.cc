// The application's command line, read before Qt starts: what it answers itself, what it
// hands on, and when it refuses to start.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// What one run of read_command_line gave. A status of -1 means the start goes on; 0 or more is the
// exit status to end with.
struct Read {
  int status;
  StartOptions options;
  std::string out, err;
};

// Runs the parser with in-memory streams in place of stdout and stderr, so that both texts can be
// compared.
Read read(const std::vector<std::string>& args) {
  // The program's name comes first, as in argv; the arguments under test follow it.
  QStringList arguments{"folioscope"};
  for (const std::string& a : args) arguments << QString::fromStdString(a);
  Read r;
  char *out = nullptr, *err = nullptr;
  std::size_t out_size = 0, err_size = 0;
  std::FILE* o = open_memstream(&out, &out_size);
  std::FILE* e = open_memstream(&err, &err_size);
  r.status = read_command_line(arguments, &r.options, o, e);
  // The buffers and sizes of open_memstream can be relied on after a flush or close, so both
  // streams are closed before the texts are copied. The buffers then belong to the caller and are
  // freed below.
  std::fclose(o);
  std::fclose(e);
  r.out.assign(out, out_size);
  r.err.assign(err, err_size);
  std::free(out);
  std::free(err);
  return r;
}

TEST(CommandLine, HelpVersionAndUsageErrorsEndTheStartWithTheirStatus) {
  // out_start is compared as a prefix, so the help text may grow without breaking the test; err
  // must match in full.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_start, err;
  } cases[] = {
      {{"--help"}, 0, "Usage: folioscope [--echo-console] [FILE...]\n", ""},
      {{"-h", "a.ps"}, 0, "Usage: folioscope", ""},
      {{"--version"}, 0, "Folioscope " FOLIOSCOPE_VERSION "\n", ""},
      {{"-v"}, 0, "Folioscope " FOLIOSCOPE_VERSION "\n", ""},
      {{"--bogus", "a.ps"},
       2,
       "",
       "folioscope: Unknown option 'bogus'.\nTry \"folioscope --help\".\n"},
      {{"-x"}, 2, "", "folioscope: Unknown option 'x'.\nTry \"folioscope --help\".\n"},
      {{"a.ps", "-platform"},
       2,
       "",
       "folioscope: Missing value after '-platform'.\nTry \"folioscope --help\".\n"},
  };
  for (const Case& c : cases) {
    Read r = read(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start) << c.args[0];
    // An empty prefix matches any output, so cases that expect none need this exact check.
    if (c.out_start.empty()) {
      EXPECT_EQ(r.out, "") << c.args[0];
    }
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

TEST(CommandLine, FilesAndQtsOwnOptionsAreHandedOn) {
  // "-style fusion" and "-reverse" must not turn up among the files. "a:b.ps" looks like a URL
  // with the scheme "a" but stays a file name, the file URL becomes a path with %20 decoded, and
  // after "--" even an option's text is a file.
  Read r = read({"-platform", "offscreen", "-style", "fusion", "-reverse", "--echo-console", "a.ps",
                 "a:b.ps", "file:///tmp/two%20words.eps", "--", "--echo-console"});
  EXPECT_EQ(r.status, -1) << r.err;
  EXPECT_TRUE(r.options.echo_console);
  EXPECT_EQ(r.options.platform, "offscreen");
  EXPECT_EQ(r.options.files,
            QStringList({"a.ps", "a:b.ps", "/tmp/two words.eps", "--echo-console"}));
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(read({"a.ps"}).options.echo_console);
}

// A file manager without %F's copying may pass URLs: only local ones name a file here.
TEST(CommandLine, UrlsOfOtherPlacesAreNamedAndLeftOut) {
  // The second URL has the file scheme but names a host, so it is not local either. Neither stops
  // the start: the status stays -1 and c.pdf is kept.
  Read r = read({"https://example.org/a.ps", "file://elsewhere/b.pdf", "c.pdf"});
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.options.files, QStringList({"c.pdf"}));
  EXPECT_EQ(r.err,
            "folioscope: https://example.org/a.ps is not a local file; it was not opened.\n"
            "folioscope: file://elsewhere/b.pdf is not a local file; it was not opened.\n");
}

class PlatformChoice : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) saved.push_back(std::getenv(name) ? std::getenv(name) : "\x01");
  }
  void TearDown() override {
    for (std::size_t i = 0; i < std::size(kNames); ++i)
      if (saved[i] == "\x01")
        unsetenv(kNames[i]);
      else
        setenv(kNames[i], saved[i].c_str(), 1);
  }
  static void set_or_unset(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  static constexpr const char* kNames[] = {"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"};
  std::vector<std::string> saved;
};

// Without an X display that answers (those that do are the desktop tests' to show): the
// user's platform stands, an X one is refused with the reason, a Wayland session starts
// natively.
TEST_F(PlatformChoice, WithoutAWorkingXDisplayAWaylandSessionStartsNativelyAndXIsRefused) {
  int free_display = 90;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(free_display))) ++free_display;
  std::string gone = ":" + std::to_string(free_display);
  const std::string unset = "there is no display to show the console on (DISPLAY is not set)";
  const std::string refused = "the X display \"" + gone + "\" does not accept a connection";
  struct Case {
    const char* platform_variable;  // nullptr: unset
    const char* display;            // nullptr: unset
    const char* wayland_display;    // nullptr: unset
    QString platform_option, display_option;
    QString platform;     // what Qt is to start on
    std::string problem;  // empty: it starts
  } cases[] = {
      {"offscreen", nullptr, nullptr, "", "", "", ""},
      {nullptr, "", nullptr, "offscreen", "", "", ""},
      {"wayland", nullptr, "wayland-0", "", "", "", ""},
      {nullptr, nullptr, nullptr, "", "", "", unset},
      {"xcb", "", nullptr, "", "", "", unset},
      {"xcb:foo=1", gone.c_str(), nullptr, "", "", "", refused},
      {nullptr, gone.c_str(), nullptr, "xcb", "", "", refused},
      {nullptr, gone.c_str(), "", "", "", "", refused},
      // Qt opens the display that -display names itself, and says so when it cannot.
      {nullptr, nullptr, nullptr, "", ":0", "xcb", ""},
      {nullptr, nullptr, "wayland-0", "", ":0", "xcb", ""},
      {"xcb", nullptr, nullptr, "", ":0", "", ""},
      // A Wayland session without an X server, or with one that is gone.
      {nullptr, nullptr, "wayland-0", "", "", "wayland", ""},
      {nullptr, "", "wayland-0", "", "", "wayland", ""},
      {nullptr, gone.c_str(), "wayland-0", "", "", "wayland", ""},
      {"", gone.c_str(), "wayland-0", "", "", "wayland", ""},
      // One who asks for X gets X or the reason why not.
      {"xcb", nullptr, "wayland-0", "", "", "", unset},
      {nullptr, gone.c_str(), "wayland-0", "xcb", "", "", refused},
  };
  for (const Case& c : cases) {
    set_or_unset("QT_QPA_PLATFORM", c.platform_variable);
    set_or_unset("DISPLAY", c.display);
    set_or_unset("WAYLAND_DISPLAY", c.wayland_display);
    std::string where =
        std::string("QT_QPA_PLATFORM=") + (c.platform_variable ? c.platform_variable : "(unset)") +
        " DISPLAY=" + (c.display ? c.display : "(unset)") +
        " WAYLAND_DISPLAY=" + (c.wayland_display ? c.wayland_display : "(unset)") + " -platform " +
        c.platform_option.toStdString() + " -display " + c.display_option.toStdString();
    StartOptions options;
    options.platform = c.platform_option;
    options.display = c.display_option;
    QString platform = "left over";
    std::string problem;
    EXPECT_EQ(choose_platform(options, &platform, &problem), c.problem.empty()) << where;
    EXPECT_EQ(problem, c.problem) << where;
    EXPECT_EQ(platform, c.platform) << where;
  }
}

}  // namespace
