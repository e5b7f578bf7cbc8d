// The application binary as a desktop session treats it: started, then ended by the window
// manager's close, SIGTERM or SIGINT.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "base/fixed_text.h"
#include "base/quit.h"
#include "base/state.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"
#include "test_support.h"
#include "ui/console_window.h"

namespace {

// Starts folioscope with its own runtime folder, no bus, and its own home unless it is to
// run with none.
pid_t start_app(const test_support::TempFolder& home, const std::string& out, bool with_home = true,
                const std::vector<std::string>& files = {}) {
  pid_t pid = fork();
  if (pid == 0) {
    if (with_home) {
      setenv("HOME", home.path().c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home.path() + "/config").c_str(), 1);
    } else {
      unsetenv("HOME");
      unsetenv("XDG_CONFIG_HOME");
    }
    setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    if (!freopen(out.c_str(), "w", stdout)) _exit(127);
    std::string exe = std::string(FOLIOSCOPE_BUNDLE_CONTENTS) + "/bin/folioscope";
    std::vector<std::string> args = {exe, "--echo-console"};
    args.insert(args.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// True once the console has printed `text` to standard output.
bool wait_for_output(const std::string& out, const std::string& text) {
  for (int i = 0; i < 500; ++i) {
    if (test_support::read_file(out).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// True once pid handles sig itself (the application has set its handlers of the quit
// signals, so that one now ends it cleanly), within 10 s.
bool wait_until_caught(pid_t pid, int sig) {
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  for (int i = 0; i < 500; ++i) {
    std::string text = test_support::read_file(status);
    std::size_t at = text.find("SigCgt:");
    if (at != std::string::npos && (std::stoull(text.substr(at + 7), nullptr, 16) >> (sig - 1) & 1))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class EndingSignal : public testing::TestWithParam<int> {};

TEST_P(EndingSignal, SavesThePositionAndExitsWithStatusZero) {
  test_support::TempFolder home;
  std::string out = home.file("stdout");
  pid_t app = start_app(home, out);
  ASSERT_TRUE(wait_for_output(out, "Creating the Folioscope preferences file."))
      << test_support::read_file(out);
  ASSERT_TRUE(wait_until_caught(app, GetParam()));
  kill(app, GetParam());
  int status = 0;
  ASSERT_EQ(waitpid(app, &status, 0), app);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  text_copy(prefsPath, home.path() + "/config");
  check_config();
  ASSERT_TRUE(havePrefs);
  const char* place = get_str_resource(GSWINDOW);
  ASSERT_NE(place, nullptr);
  EXPECT_STREQ(place, "45 10 300 600");
}

// Closing the console window is the quit command: run in a child with a QApplication of its
// own, because quitting ends every event loop of the process.
TEST(ConsoleClose, QuitsWithStatusZeroAndSavesThePosition) {
  test_support::TempFolder home;
  pid_t child = fork();
  if (child == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "close-test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    test_support::use_private_state(home);
    text_copy(contentsPath, FOLIOSCOPE_BUNDLE_CONTENTS);
    check_config();
    make_config();
    QWidget* console = SetUpTextWindow("Folioscope");
    add_quit_step(TextCleanUp);
    console->setGeometry(30, 80, 400, 200);
    QTimer::singleShot(50, console, [console] { console->close(); });
    // Should the close not quit, the child ends with 3 rather than hang.
    QTimer::singleShot(5000, [] { _exit(3); });
    _exit(QApplication::exec());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  text_copy(prefsPath, home.path());
  check_config();
  ASSERT_TRUE(havePrefs);
  EXPECT_STREQ(get_str_resource(GSWINDOW), "80 30 280 430");
}

std::set<std::string> root_entries() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("/")) names.insert(e.path());
  return names;
}

// Without HOME and XDG_CONFIG_HOME there is no preferences folder. The store must not take
// "" for a folder and write at the root of the file system, which root (as these tests
// run) can write: one line says so, and the run, quit included, writes nothing there.
TEST(NoPreferencesFolder, OneLineAndNothingWrittenAtTheRoot) {
  const std::set<std::string> before = root_entries();
  test_support::TempFolder home;
  std::string out = home.file("stdout");
  const std::string said = "No preferences folder could be found or made";
  pid_t app = start_app(home, out, false);
  bool started = wait_for_output(out, said) && wait_until_caught(app, SIGTERM);
  kill(app, SIGTERM);  // quitting writes the console's position
  int status = 0;
  ASSERT_EQ(waitpid(app, &status, 0), app);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::string text = test_support::read_file(out);
  EXPECT_TRUE(started) << text;
  EXPECT_EQ(text.find(said), text.rfind(said)) << text;
  EXPECT_EQ(text.find("Creating the Folioscope preferences file."), std::string::npos) << text;
  std::set<std::string> after = root_entries();
  for (const std::string& name : after) {
    EXPECT_TRUE(before.count(name)) << name << " appeared";
    // Should a broken build have made the store there, take it away again.
    if (!before.count(name) && name.rfind("/Folioscope5Prefs", 0) == 0)
      std::filesystem::remove(name);
  }
}

// Everything the console said in a run of the application, ended once it has started and
// said awaited.
std::string console_of_a_run(const test_support::TempFolder& home, const std::string& awaited,
                             const std::vector<std::string>& files = {}) {
  std::string out = home.file("stdout");
  pid_t app = start_app(home, out, true, files);
  bool started = wait_for_output(out, awaited) && wait_until_caught(app, SIGTERM);
  kill(app, SIGTERM);
  int status = 0;
  waitpid(app, &status, 0);
  EXPECT_TRUE(started);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return test_support::read_file(out);
}

// A start with nothing to open says what to do, the first start after its note about the
// preferences file; a start with documents, or one whose start-up had a problem to tell,
// does not.
TEST(FirstStep, AStartWithoutDocumentsSaysWhatToDo) {
  const std::string line =
      "Drop a PostScript, EPS or PDF file here, or choose a conversion from the Convert menu.\n";
  test_support::TempFolder home;
  std::string first = console_of_a_run(home, line);
  std::size_t note = first.find("Creating the Folioscope preferences file.\n");
  EXPECT_NE(note, std::string::npos) << first;
  EXPECT_NE(first.find(line, note), std::string::npos) << first;
  EXPECT_EQ(first.find(line), first.rfind(line)) << first;
  EXPECT_EQ(console_of_a_run(home, line), line) << "a later start";

  std::string missing = home.file("gone.ps");
  std::string with_document = console_of_a_run(home, missing, {missing});
  EXPECT_EQ(with_document.find(line), std::string::npos) << with_document;
  EXPECT_NE(with_document.find(missing), std::string::npos) << with_document;

  // The private temporary folder opened to others: the start-up says so, and only that.
  ASSERT_EQ(chmod(home.file("folioscope").c_str(), 0755), 0);
  std::string with_problem = console_of_a_run(home, "The private temporary folder cannot be used");
  EXPECT_NE(with_problem.find("The private temporary folder cannot be used"), std::string::npos)
      << with_problem;
  EXPECT_EQ(with_problem.find(line), std::string::npos) << with_problem;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                           return info.param == SIGTERM ? "SIGTERM" : "SIGINT";
                         });

}  // namespace
