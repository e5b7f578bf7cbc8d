// Folioscope as a desktop installs it: `cmake --install` of this build into a scratch root,
// and what lands there checked with the desktop's own validators; the session bus starting
// the installed program for a request; the completion of folioscope-send; the Debian
// package made by CPack from the same rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
namespace fs = std::filesystem;

// The result of one shell command. The status stays -1 unless the shell ended by exiting, so no
// expected status of 0, 1 or 2 can match a command that a signal cut short.
struct Ran {
  int status = -1;
  std::string output;  // standard output and error together
};

// Hands the command to the shell through popen, so callers may write pipelines, `cd ... &&` and
// leading variable assignments, but must quote paths with shell_word. The redirection is appended
// to the text and so binds to the last command of a pipeline or list, whose exit status is also
// the one returned.
Ran run(const std::string& command) {
  Ran r;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  char buffer[4096];
  std::size_t n;
  // Reads to the end of the output before closing: a command that fills the pipe would otherwise
  // block. Appending by count keeps zero bytes in the output.
  while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
    r.output.append(buffer, n);
  // The stream is released first so that the unique_ptr does not close it a second time. It is
  // closed by hand because only pclose's return value carries the wait status.
  int status = pclose(pipe.release());
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Single quotes stop the shell from expanding anything inside. A quote in the text closes the
// word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_word(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The requests, or the long options, that folioscope-send's own help lists.
std::vector<std::string> listed(const std::string& help, bool options) {
  std::vector<std::string> verbs;
  // A request line starts with exactly two spaces, then a name of three or four lowercase letters,
  // then alternatives of four letters after bars. "  cdoc | conv FILE" captures "cdoc | conv",
  // which the word pattern then splits in two. The name must be followed by a space or a newline,
  // so a line that starts with a longer word does not count.
  static const std::regex verb_line("^  ([a-z]{3,4}(?: ?\\| ?[a-z]{4})*)[ \\n]");
  static const std::regex verb("[a-z]{3,4}");
  // Takes the first long option of a line, with or without a short form before it: "  -t,
  // --timeout N" captures "--timeout".
  static const std::regex option_line("^  (?:-[a-z], )?(--[a-z][a-z-]*)");
  static const std::regex option("--[a-z][a-z-]*");
  const std::regex& line = options ? option_line : verb_line;
  const std::regex& word = options ? option : verb;
  std::size_t start = 0;
  while (start < help.size()) {
    std::size_t end = help.find('\n', start);
    // The newline is kept in the piece because verb_line needs it to end a request that stands
    // alone on its line. A last line without one is taken to the end of the text.
    std::string l = help.substr(start, end == std::string::npos ? end : end - start + 1);
    std::smatch m;
    if (std::regex_search(l, m, line))
      for (std::sregex_iterator w(m[1].first, m[1].second, word), e; w != e; ++w)
        verbs.push_back(w->str());
    // This must come before the step to the next line: npos + 1 wraps to 0 and the loop would
    // start over without end.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return verbs;
}

// One install per test binary: into DESTDIR root with the prefix /usr, as the package has it,
// and to a real prefix, whose service file names a program that exists.
class Installed : public testing::Test {
 protected:
  // googletest runs this once for each suite that has it, so BusActivation, which inherits it,
  // makes its own two installs in a new folder. The results are only stored here; SetUp judges
  // them for each test.
  static void SetUpTestSuite() {
    folder = new test_support::TempFolder("folioscope-install");
    std::string cmake =
        std::string(CMAKE_COMMAND) + " --install " + shell_word(FOLIOSCOPE_BUILD_DIR);
    // DESTDIR is put in front of the prefix when files are copied but does not enter the paths
    // written into them. The files land under root()/usr while the service file still names
    // /usr/bin/folioscope.
    staged = run("DESTDIR=" + shell_word(root()) + " " + cmake + " --prefix /usr");
    prefixed = run(cmake + " --prefix " + shell_word(prefix()));
  }
  static void TearDownTestSuite() {
    delete folder;
    folder = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test's body, so a failed install shows
    // the output of cmake instead of a row of missing files.
    ASSERT_EQ(staged.status, 0) << staged.output;
    ASSERT_EQ(prefixed.status, 0) << prefixed.output;
  }
  static std::string root() { return folder->file("root"); }
  static std::string usr() { return root() + "/usr"; }
  static std::string prefix() { return folder->file("prefix"); }

  // Static because SetUpTestSuite runs before any test object exists and the tests of a suite
  // share one install. The tests read these files and must not change them.
  static test_support::TempFolder* folder;
  static Ran staged, prefixed;
};
test_support::TempFolder* Installed::folder = nullptr;
Ran Installed::staged, Installed::prefixed;

TEST_F(Installed, EveryDesktopFileIsInPlaceAndPassesItsValidator) {
  for (const char* file :
       {"share/applications/org.torvane.Folioscope.desktop",
        "share/metainfo/org.torvane.Folioscope.metainfo.xml",
        "share/dbus-1/services/org.torvane.Folioscope.service", "share/man/man1/folioscope.1.gz",
        "share/man/man1/folioscope-send.1.gz", "share/bash-completion/completions/folioscope-send",
        "share/bash-completion/completions/folioscope", "share/doc/folioscope/copyright",
        "share/doc/folioscope/changelog.gz",
        "share/icons/hicolor/scalable/apps/org.torvane.Folioscope.svg"})
    EXPECT_TRUE(fs::is_regular_file(usr() + "/" + file)) << file;

  Ran desktop = run("desktop-file-validate " +
                    shell_word(usr() + "/share/applications/org.torvane.Folioscope.desktop"));
  EXPECT_EQ(desktop.status, 0) << desktop.output;
  // The output must be empty as well, so a remark that leaves the validator's status at 0 still
  // fails the test.
  EXPECT_EQ(desktop.output, "");
  std::string entry =
      test_support::read_file(usr() + "/share/applications/org.torvane.Folioscope.desktop");
  EXPECT_THAT(entry, HasSubstr("\nExec=folioscope %F\n"));
  EXPECT_THAT(entry, HasSubstr("\nMimeType=application/postscript;application/pdf;image/x-eps;\n"));

  // Without --no-net the result would depend on whether the web addresses in the file can be
  // reached at that moment.
  Ran metainfo = run("appstreamcli validate --no-net " +
                     shell_word(usr() + "/share/metainfo/org.torvane.Folioscope.metainfo.xml"));
  EXPECT_EQ(metainfo.status, 0) << metainfo.output;
  std::string meta =
      test_support::read_file(usr() + "/share/metainfo/org.torvane.Folioscope.metainfo.xml");
  EXPECT_THAT(meta, HasSubstr("<release version=\"" FOLIOSCOPE_VERSION "\""));
  // Rejects any @ at all, so the metainfo text cannot contain one even for another purpose.
  EXPECT_EQ(meta.find('@'), std::string::npos) << "a placeholder was left";

  // The bus starts the program by its absolute path under the prefix, not the staging root.
  EXPECT_EQ(
      test_support::read_file(usr() + "/share/dbus-1/services/org.torvane.Folioscope.service"),
      "[D-BUS Service]\nName=org.torvane.Folioscope\nExec=/usr/bin/folioscope\n");
  // The second install has no DESTDIR, so its service file names a program that is really there.
  // BusActivation depends on this to have the bus start it.
  EXPECT_EQ(
      test_support::read_file(prefix() + "/share/dbus-1/services/org.torvane.Folioscope.service"),
      "[D-BUS Service]\nName=org.torvane.Folioscope\nExec=" + prefix() + "/bin/folioscope\n");
}

TEST_F(Installed, TheIconsHaveTheSizesTheirFoldersName) {
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    std::string png = usr() + "/share/icons/hicolor/" + std::to_string(size) + "x" +
                      std::to_string(size) + "/apps/org.torvane.Folioscope.png";
    std::string bytes = test_support::read_file(png);
    // A PNG begins with an 8-byte signature, then the length and type of its first chunk, 4 bytes
    // each, then width at offset 16 and height at offset 20. 24 bytes are therefore the least that
    // holds both, and the reads below stay in range.
    ASSERT_GE(bytes.size(), 24u) << png;
    ASSERT_EQ(bytes.substr(1, 3), "PNG") << png;
    // PNG numbers have their highest byte first. Going through unsigned char keeps a byte of 128
    // or more from being sign-extended and spilling into the higher bits. The bytes 0, 0, 1, 0
    // give 256.
    auto be32 = [&](std::size_t at) {
      return (static_cast<unsigned char>(bytes[at]) << 24) |
             (static_cast<unsigned char>(bytes[at + 1]) << 16) |
             (static_cast<unsigned char>(bytes[at + 2]) << 8) |
             static_cast<unsigned char>(bytes[at + 3]);
    };
    EXPECT_EQ(be32(16), static_cast<unsigned>(size)) << png;
    EXPECT_EQ(be32(20), static_cast<unsigned>(size)) << png;
  }
}

TEST_F(Installed, TheLinksStartTheProgramsOfTheApplicationFolder) {
  // The link is relative, so it resolves inside whatever root holds the tree: the staging root
  // here, the unpacked package in the DebianPackage test, and / once installed.
  EXPECT_EQ(fs::read_symlink(usr() + "/bin/folioscope"),
            "../lib/Folioscope/Contents/bin/folioscope");
  Ran version = run(shell_word(usr() + "/bin/folioscope") + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "Folioscope " FOLIOSCOPE_VERSION "\n");
  Ran send = run(shell_word(usr() + "/bin/folioscope-send") + " --version");
  EXPECT_EQ(send.status, 0);
  EXPECT_EQ(send.output, "folioscope-send " FOLIOSCOPE_VERSION "\n");
  // Before Qt starts, so neither needs a display: a message and a status, not Qt's abort.
  Ran unknown = run(shell_word(usr() + "/bin/folioscope") + " --frobnicate a.ps");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.output,
            "folioscope: Unknown option 'frobnicate'.\nTry \"folioscope --help\".\n");
  // Asking for xcb by name matters: in a Wayland session without DISPLAY, a start with no platform
  // named would go ahead natively instead of being refused. The refusal has status 1, a usage
  // error 2.
  Ran headless = run("env -u DISPLAY QT_QPA_PLATFORM=xcb " + shell_word(usr() + "/bin/folioscope"));
  EXPECT_EQ(headless.status, 1);
  EXPECT_EQ(headless.output,
            "folioscope: cannot start: there is no display to show the console on (DISPLAY is "
            "not set).\n");
}

TEST_F(Installed, TheManualsRenderWithoutWarningsAndNameEveryRequest) {
  for (const char* page : {"folioscope.1.gz", "folioscope-send.1.gz"}) {
    std::string path = shell_word(usr() + "/share/man/man1/" + page);
    // -z drops the formatted page and -ww turns all warnings on, so whatever groff still prints is
    // a complaint.
    Ran lint = run("gzip -dc " + path + " | groff -ww -z -man");
    EXPECT_EQ(lint.status, 0) << page;
    EXPECT_EQ(lint.output, "") << page;
    // man prints bold text by overstriking; col -b removes that, so the section names can be found
    // as plain words. The fixed width keeps the layout independent of the terminal.
    Ran shown = run("MANWIDTH=80 man --warnings -l " + path + " | col -b");
    EXPECT_EQ(shown.status, 0) << page;
    for (const char* section : {"SYNOPSIS", "EXIT STATUS", "ENVIRONMENT", "FILES"})
      EXPECT_THAT(shown.output, HasSubstr(section)) << page;
  }
  Ran help = run(shell_word(usr() + "/bin/folioscope-send") + " --help");
  std::vector<std::string> verbs = listed(help.output, false);
  // A floor for the parser, not an exact count. If the help changed its layout and listed() found
  // nothing, the loops below would pass without checking anything.
  ASSERT_GE(verbs.size(), 14u) << help.output;
  std::string manual =
      run("gzip -dc " + shell_word(usr() + "/share/man/man1/folioscope-send.1.gz")).output;
  std::string completion =
      test_support::read_file(usr() + "/share/bash-completion/completions/folioscope-send");
  for (const std::string& verb : verbs) {
    // Searches the roff source, not the rendered page, so that only a heading counts and not a
    // mention in running text. A request with an argument is headed like ".BI conv " and one
    // without like ".B quit" at the end of its line.
    EXPECT_TRUE(manual.find(".BI " + verb + " ") != std::string::npos ||
                manual.find(".B " + verb + "\n") != std::string::npos)
        << verb << " has no entry in the manual";
    EXPECT_THAT(completion, HasSubstr(" " + verb)) << verb << " is not completed";
  }
  std::vector<std::string> options = listed(help.output, true);
  ASSERT_GE(options.size(), 4u) << help.output;
  for (const std::string& option : options) {
    // Roff writes each - of an option as \-, at the head of its entry: .B, .BI or .BR.
    std::string in_roff;
    // The literal is two backslashes and a hyphen, which the regular expression reads as one real
    // backslash and a hyphen. --wait thus becomes a pattern for \-\-wait.
    for (char c : option) in_roff += c == '-' ? std::string("\\\\-") : std::string(1, c);
    // The match stays on the macro's own line, where a short form may come first. The word
    // boundary at the end keeps an option from being satisfied by a longer one that starts with
    // it.
    EXPECT_TRUE(std::regex_search(manual, std::regex("\\n\\.B[IR]? [^\\n]*" + in_roff + "\\b")))
        << option << " has no entry in the manual";
    EXPECT_THAT(completion, HasSubstr(option)) << option << " is not completed";
  }
}

// What bash offers after the words typed so far (the last one being completed). compopt
// works only inside a real completion: there it makes bash show the words as file names.
std::set<std::string> completions(const std::string& script, const std::string& folder,
                                  const std::vector<std::string>& words) {
  // The words are quoted here for bash, and the whole script is quoted again below for the shell
  // that popen starts. There must be at least one word, since the last one's index is size() - 1.
  std::string array;
  for (const std::string& w : words) array += shell_word(w) + " ";
  // Does by hand what bash does at the Tab key: fills COMP_WORDS and COMP_CWORD, calls the
  // completion function and prints COMPREPLY. For {"folioscope-send", "c"} COMP_CWORD is 1. The cd
  // makes file names complete from the given folder, and --norc keeps the user's own startup file
  // out.
  std::string command =
      "cd " + shell_word(folder) + " && bash --norc -c " +
      shell_word("compopt() { :; }; source " + shell_word(script) + "; COMP_WORDS=(" + array +
                 "); COMP_CWORD=" + std::to_string(words.size() - 1) +
                 "; _folioscope_send; printf '%s\\n' \"${COMPREPLY[@]}\"");
  Ran r = run(command);
  // A set, because the order of the offers does not matter. Error messages of bash arrive in the
  // same output and would show up as unexpected offers.
  std::set<std::string> offered;
  std::size_t start = 0;
  while (start < r.output.size()) {
    std::size_t end = r.output.find('\n', start);
    if (end == std::string::npos) end = r.output.size();
    // With nothing offered, printf still prints one empty line. Skipping it makes that case an
    // empty set.
    if (end > start) offered.insert(r.output.substr(start, end - start));
    start = end + 1;
  }
  return offered;
}

TEST_F(Installed, TheCompletionOffersRequestsThenWhatEachTakes) {
  std::string script = usr() + "/share/bash-completion/completions/folioscope-send";
  test_support::TempFolder work;
  test_support::write_file(work.file("a.ps"), "%!PS\n");
  test_support::write_file(work.file("b.pdf"), "%PDF\n");
  // A folder whose name starts like a.ps, so the cases show where files are offered along with
  // folders (conv) and where only folders are (exec after its options).
  fs::create_directory(work.file("art"));
  using Set = std::set<std::string>;
  // The words are given as bash splits them: it breaks at =, so --wait=5 arrives as three words.
  // --wait without = takes no value and a request follows at once, while the word after --timeout
  // is its value, for which nothing is offered.
  struct Case {
    std::vector<std::string> words;
    Set offered;
  } cases[] = {
      {{"folioscope-send", "c"}, Set{"cdoc", "conv"}},
      {{"folioscope-send", "--timeout", "5", "e"}, Set{"epsf", "etif", "epic", "exec"}},
      {{"folioscope-send", "--t"}, Set{"--timeout"}},
      {{"folioscope-send", "--timeout", ""}, Set{}},
      {{"folioscope-send", "--wait", "=", "5", "co"}, Set{"conv"}},
      {{"folioscope-send", "--wait", "c"}, Set{"cdoc", "conv"}},
      {{"folioscope-send", "conv", "a"}, Set{"a.ps", "art"}},
      {{"folioscope-send", "cdoc", "a.ps", "b"}, Set{"b.pdf"}},
      {{"folioscope-send", "exec", "-q -dBATCH", "a"}, Set{"art"}},
      {{"folioscope-send", "exec", ""}, Set{}},
      {{"folioscope-send", "quit", ""}, Set{}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(completions(script, work.path(), c.words), c.offered) << c.words.back();
  // With nothing typed yet, the number of offers must equal the number of requests in the help, so
  // a request known to only one of them is noticed.
  EXPECT_EQ(
      completions(script, work.path(), {"folioscope-send", ""}).size(),
      listed(run(shell_word(usr() + "/bin/folioscope-send") + " --help").output, false).size());
}

// A private session bus whose configuration lists the installed services folder (or none),
// with the environment that the programs it starts inherit.
class BusActivation : public Installed {
 protected:
  // The order matters: the bus must still run to say who owns the name, and the log is read after
  // the bus has been reaped. A Folioscope left over from a test that stopped early is killed here,
  // since it is not a child of the test and cannot be waited for.
  void TearDown() override {
    pid_t owner = owner_pid();
    if (owner > 0) kill(owner, SIGKILL);
    // The check is needed when no bus was started: bus is then -1, and kill with -1 signals every
    // process the user may signal.
    if (bus > 0) {
      kill(bus, SIGTERM);
      waitpid(bus, nullptr, 0);
    }
    // What the programs the bus started wrote.
    std::string log = test_support::read_file(work.file("bus.log"));
    EXPECT_THAT(log, testing::Not(HasSubstr("Sanitizer"))) << log;
    EXPECT_THAT(log, testing::Not(HasSubstr("runtime error:"))) << log;
  }

  // display: empty for Qt's offscreen platform, else the X display to start on.
  void start_bus(bool with_services, const std::string& display = "") {
    // Home, settings, runtime and temporary folders all lie in the test's own folder, so the
    // started programs neither read nor change those of the user.
    for (const char* sub : {"home", "config", "run", "tmp"}) fs::create_directory(work.file(sub));
    // The XDG rules require the runtime folder to be open to its owner only.
    chmod(work.file("run").c_str(), 0700);
    socket = work.file("bus");
    // The socket is the only address the bus listens on. Without a servicedir line the bus knows
    // no program for any name, and a request for org.torvane.Folioscope cannot start one.
    std::string config =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n  <type>session</type>\n  <listen>unix:path=" +
        socket + "</listen>\n" +
        (with_services ? "  <servicedir>" + prefix() + "/share/dbus-1/services</servicedir>\n"
                       : std::string()) +
        "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
    test_support::write_file(work.file("bus.conf"), config);
    // This list replaces the environment instead of adding to it. A DISPLAY or WAYLAND_DISPLAY of
    // the test's own session is thus not passed on, which the test of a lost display needs: with a
    // Wayland display the program would start natively.
    std::vector<std::string> env = {
        "PATH=" + std::string(std::getenv("PATH")), "HOME=" + work.file("home"),
        "XDG_CONFIG_HOME=" + work.file("config"), "XDG_RUNTIME_DIR=" + work.file("run"),
        "TMPDIR=" + work.file("tmp")};
    env.push_back(display.empty() ? "QT_QPA_PLATFORM=offscreen" : "DISPLAY=" + display);
    // A sanitizer build's Folioscope reports by the same rules as the test's own programs.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    std::string conf = work.file("bus.conf"), log = work.file("bus.log");
    bus = fork();
    if (bus == 0) {
      std::vector<char*> envp;
      // The pointers refer to the strings in env, which must not change or go away before execle.
      // The null pointer added after them ends the list.
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      // The programs it starts write here too, and must not hold the test's own output open.
      if (!std::freopen(log.c_str(), "w", stderr) || !std::freopen(log.c_str(), "a", stdout))
        _exit(127);
      std::string config_option = "--config-file=" + conf;
      // --nofork keeps the daemon in the forked process, so that bus is the pid TearDown ends and
      // waits for. execle returns only when it fails.
      execle("/usr/bin/dbus-daemon", "dbus-daemon", config_option.c_str(), "--nofork",
             static_cast<char*>(nullptr), envp.data());
      // _exit leaves out the exit handlers and buffered output that the child copied from the test
      // program.
      _exit(127);
    }
    // The socket's file comes before the bus listens on it: wait for an answer.
    auto answers = [&] { return fs::exists(socket) && ask_bus("GetId").status == 0; };
    // Up to 250 pauses of 20 ms, that is 5 seconds plus the time of the calls. The assertion after
    // it leaves only start_bus, which is why callers check HasFatalFailure before they go on.
    for (int i = 0; i < 250 && !answers(); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(answers()) << test_support::read_file(log);
  }

  // The arguments go into the command unquoted, so one string may hold several words, such as
  // "--timeout 60 conv a.ps". The cd makes relative file names refer to the work folder.
  Ran send(const std::string& arguments) const {
    return run("cd " + shell_word(work.path()) +
               " && DBUS_SESSION_BUS_ADDRESS=unix:path=" + shell_word(socket) + " " +
               shell_word(prefix() + "/bin/folioscope-send") + " " + arguments);
  }

  // A call of the bus's own interface, with its reply printed plainly.
  Ran ask_bus(const std::string& method_and_arguments) const {
    return run("dbus-send --bus=unix:path=" + shell_word(socket) +
               " --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus "
               "org.freedesktop.DBus." +
               method_and_arguments);
  }

  // The process that owns org.torvane.Folioscope on our bus, or 0.
  pid_t owner_pid() const {
    // Before start_bus has set the socket there is nothing to ask; TearDown may come here in that
    // state.
    if (socket.empty()) return 0;
    // The question goes to the bus itself, so asking does not start Folioscope. When nobody owns
    // the name the bus replies with an error, and the result is 0.
    Ran r = ask_bus("GetConnectionUnixProcessID string:org.torvane.Folioscope");
    if (r.status != 0) return 0;
    // "uint32 PID"
    std::size_t space = r.output.find_last_of(' ');
    // Reads the digits after the last space; atoi stops at the newline. "uint32 4711" gives 4711.
    return space == std::string::npos ? 0 : std::atoi(r.output.c_str() + space + 1);
  }

  static bool ended(pid_t pid) {
    // The line reads "4711 (folioscope) S ...". The name in brackets may itself hold spaces or
    // brackets, so the last ) is sought, and the state letter stands two places after it. Z counts
    // as ended: the process is no child of the test, which cannot reap it. So does text without a
    // ).
    std::string stat = test_support::read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    return close == std::string::npos || stat[close + 2] == 'Z';
  }

  test_support::TempFolder work{"folioscope-activation"};
  std::string socket;
  pid_t bus = -1;
};

// One page with a single line from (72, 72) to (172, 172), enough for a conversion to have
// something to write.
const char kPage[] = "%!PS\n72 72 moveto 100 100 rlineto stroke showpage\n";

TEST_F(BusActivation, ARequestStartsFolioscopeAndLaterOnesReachTheSameInstance) {
  start_bus(true);
  if (HasFatalFailure()) return;
  test_support::write_file(work.file("a.ps"), kPage);
  test_support::write_file(work.file("b.ps"), kPage);
  // Asserted so that the success of the first request proves the bus started the program, and not
  // that one was already running.
  ASSERT_EQ(owner_pid(), 0) << "nothing runs before the request";
  Ran first = send("--timeout 60 conv a.ps");
  EXPECT_EQ(first.status, 0) << first.output << test_support::read_file(work.file("bus.log"));
  EXPECT_EQ(first.output, "0\n");
  EXPECT_EQ(test_support::read_file(work.file("a.pdf")).substr(0, 5), "%PDF-");
  pid_t started = owner_pid();
  ASSERT_GT(started, 0);
  // Started as bin/folioscope, which became the desktop application.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(started) + "/exe"),
            fs::path(prefix()) / "lib/Folioscope/Contents/libexec/folioscope-desktop");
  EXPECT_EQ(test_support::read_file("/proc/" + std::to_string(started) + "/comm"), "folioscope\n");

  Ran second = send("--timeout 60 conv b.ps");
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(test_support::read_file(work.file("b.pdf")).substr(0, 5), "%PDF-");
  // The same pid before and after shows that the second request went to the running instance.
  EXPECT_EQ(owner_pid(), started) << "a second Folioscope was started";

  EXPECT_EQ(send("--timeout 20 quit").status, 0);
  // The answer to quit may arrive before the process is gone, so its end is polled for, up to 500
  // pauses of 20 ms, or 10 seconds.
  for (int i = 0; i < 500 && !ended(started); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(ended(started));
}

TEST_F(BusActivation, WithoutTheServiceFileNoFolioscopeAnswers) {
  start_bus(false);
  if (HasFatalFailure()) return;
  Ran r = send("--timeout 20 oapp");
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.output, HasSubstr("no Folioscope answers on the session bus"));
}

// The bus starts Folioscope on a display that has gone: the start says why and ends, and the
// request is answered as one no Folioscope answers, at once rather than at the time limit.
TEST_F(BusActivation, AStartWithoutItsDisplayFailsClearlyAndLeavesNoInstance) {
  // A display number that no server holds.
  int free_display = 90;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(free_display))) ++free_display;
  // A display given here also leaves out QT_QPA_PLATFORM=offscreen, under which the program would
  // start without any display.
  start_bus(true, ":" + std::to_string(free_display));
  if (HasFatalFailure()) return;
  test_support::write_file(work.file("a.ps"), kPage);
  auto begun = std::chrono::steady_clock::now();
  Ran r = send("--timeout 60 conv a.ps");
  // Half of the 60 seconds the client was allowed, so a request that merely ran into its time
  // limit fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 30s);
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_THAT(r.output, HasSubstr("no Folioscope answers on the session bus"));
  EXPECT_THAT(test_support::read_file(work.file("bus.log")),
              HasSubstr("folioscope: cannot start: the X display"))
      << "the client said: " << r.output;
  EXPECT_EQ(owner_pid(), 0);
  EXPECT_FALSE(fs::exists(work.file("a.pdf")));
}

// The package as scripts/package makes it, from the same install rules.
TEST(DebianPackage, HoldsEveryFileWithWorkingLinksDependsOnWhatItRunsAndPassesLintian) {
  // Builds the package anew in its own folder instead of using the installs of the Installed
  // suite, so it also covers the package rules.
  test_support::TempFolder out("folioscope-package");
  Ran made = run(std::string(CPACK_COMMAND) + " -G DEB --config " +
                 shell_word(std::string(FOLIOSCOPE_BUILD_DIR) + "/CPackConfig.cmake") + " -B " +
                 shell_word(out.path()));
  ASSERT_EQ(made.status, 0) << made.output;
  Ran arch = run("dpkg --print-architecture");
  ASSERT_EQ(arch.status, 0);
  // dpkg ends its answer with a newline, which is cut off before the architecture becomes part of
  // the file name.
  std::string deb = out.file("folioscope_" FOLIOSCOPE_VERSION "_" +
                             arch.output.substr(0, arch.output.find('\n')) + ".deb");
  ASSERT_TRUE(fs::exists(deb)) << made.output;

  Ran fields = run("dpkg-deb -f " + shell_word(deb) + " Package Version Depends");
  EXPECT_THAT(fields.output, HasSubstr("Package: folioscope\nVersion: " FOLIOSCOPE_VERSION "\n"));
  // The characters required around a name keep it from matching inside a longer one: "gv" must
  // follow a space or comma and be followed by a space, comma, version bracket or line end.
  for (const char* needed :
       {"ghostscript", "imagemagick", "poppler-utils", "gv", "libqt6core6", "libqt6gui6",
        "libqt6widgets6", "libqt6dbus6", "libqt6uitools6", "libdbus-1-3", "libxcb1", "libc6",
        "zlib1g", "libbz2-1.0", "liblzma5", "libmagic1"})
    EXPECT_TRUE(
        std::regex_search(fields.output, std::regex(std::string("[ ,]") + needed + "[ ,(\\n]")))
        << needed << " missing from " << fields.output;
  // A session bus itself, not only its library: without one, bus activation cannot work.
  EXPECT_THAT(fields.output, HasSubstr("default-dbus-session-bus | dbus-session-bus"));

  // Debian's own checker of packages finds nothing to warn about.
  Ran lint = run("lintian --fail-on error,warning " + shell_word(deb));
  EXPECT_EQ(lint.status, 0) << lint.output;
  EXPECT_FALSE(std::regex_search(lint.output, std::regex("^[EW]: ", std::regex::multiline)))
      << lint.output;

  // The listing puts the path last on each line, with the target after -> for a link. The space
  // before and the newline after each expected entry make it match a whole path and not part of
  // one.
  Ran contents = run("dpkg-deb -c " + shell_word(deb));
  ASSERT_EQ(contents.status, 0) << contents.output;
  for (const char* entry :
       {" ./usr/bin/folioscope -> ../lib/Folioscope/Contents/bin/folioscope\n",
        " ./usr/bin/folioscope-send -> ../lib/Folioscope/Contents/bin/folioscope-send\n",
        " ./usr/lib/Folioscope/Contents/Resources/bin/gs.script\n",
        " ./usr/lib/Folioscope/Contents/Resources/bin/folioscope-rename\n",
        " ./usr/lib/Folioscope/Contents/Resources/Folioscope/MainMenu.ui\n",
        " ./usr/lib/Folioscope/Contents/Resources/Folioscope5Prefs\n",
        " ./usr/share/applications/org.torvane.Folioscope.desktop\n",
        " ./usr/share/metainfo/org.torvane.Folioscope.metainfo.xml\n",
        " ./usr/share/dbus-1/services/org.torvane.Folioscope.service\n",
        " ./usr/share/icons/hicolor/48x48/apps/org.torvane.Folioscope.png\n",
        " ./usr/share/icons/hicolor/scalable/apps/org.torvane.Folioscope.svg\n",
        " ./usr/share/man/man1/folioscope.1.gz\n", " ./usr/share/man/man1/folioscope-send.1.gz\n",
        " ./usr/share/doc/folioscope/copyright\n", " ./usr/share/doc/folioscope/changelog.gz\n",
        " ./usr/share/bash-completion/completions/folioscope-send\n",
        " ./usr/share/bash-completion/completions/folioscope\n"})
    EXPECT_THAT(contents.output, HasSubstr(entry));
  // Nothing but /usr: a package that wrote elsewhere would leave files behind at removal.
  EXPECT_FALSE(std::regex_search(contents.output, std::regex(" \\./(?!usr/|\\n)")))
      << contents.output;

  // Unpacked without being installed: no system folder is touched, and the programs run from the
  // scratch root through their relative links.
  std::string root = out.file("root");
  ASSERT_EQ(run("dpkg-deb -x " + shell_word(deb) + " " + shell_word(root)).status, 0);
  Ran version = run(shell_word(root + "/usr/bin/folioscope") + " --version");
  EXPECT_EQ(version.output, "Folioscope " FOLIOSCOPE_VERSION "\n");
  Ran send = run(shell_word(root + "/usr/bin/folioscope-send") + " --version");
  EXPECT_EQ(send.output, "folioscope-send " FOLIOSCOPE_VERSION "\n");
  EXPECT_EQ(
      test_support::read_file(root + "/usr/share/dbus-1/services/org.torvane.Folioscope.service"),
      "[D-BUS Service]\nName=org.torvane.Folioscope\nExec=/usr/bin/folioscope\n");
  // Stripped: no symbol table left in the programs.
  for (const char* program : {"folioscope", "folioscope-send"}) {
    // nm reports the lack of symbols on standard error, which run() collects together with the
    // normal output.
    Ran symbols = run("nm " + shell_word(root + "/usr/lib/Folioscope/Contents/bin/" + program));
    EXPECT_THAT(symbols.output, HasSubstr("no symbols")) << program;
  }
}

}  // namespace
