// The real application driven by folioscope-send on a private session bus of each test's
// own (parallel tests would otherwise meet on one bus name), with the real gs.script and
// Ghostscript. The console is read from the application's --echo-console output.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QLibraryInfo>

#include "base/fixed_text.h"
#include "base/state.h"
#include "platform/events/bus_codec.h"
#include "platform/events/event.h"
#include "platform/events/event_service.h"
#include "platform/processes.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"
#include "test_support.h"

// Runs the built application and its command line client as separate processes and judges them by
// what they leave behind: exit statuses, output files, the console log and the documents made. The
// base fixture starts a private bus before anything that needs its address, then each test starts
// the application, sends requests through short-lived clients and polls the console for progress.
// Two further fixtures add a virtual X display driven by xdotool, and then drags and file
// choosers. The process numbers in the fixture decide what the teardown ends, so a test that sees
// the application end by itself has to set app back to -1.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

const std::string kBin = std::string(FOLIOSCOPE_BUNDLE_CONTENTS) + "/bin/";
// Goes into the preferences before the application starts. The quit test reads the same entry
// afterwards and passes only if it differs from this text.
constexpr char kOffscreenPlace[] = "5000 5000 5300 5600";

// A page of 300 x 400 points, twice.
const char kTwoPages[] =
    "%!PS\n<< /PageSize [300 400] >> setpagedevice\n"
    "72 72 moveto 100 100 rlineto stroke showpage\n72 72 moveto 50 0 rlineto stroke showpage\n";
// The box from (10, 20) to (110, 220) is 100 wide and 200 high. The tests look for these numbers:
// "100 x 200" as a PDF page and 200 x 400 pixels as an image at 144 dpi, twice the 72 points of an
// inch.
const char kBoxedEps[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 220\n%%EndComments\n"
    "10 20 50 100 rectfill\nshowpage\n%%EOF\n";

using test_support::slow_postscript;
using test_support::wait_exit;

// What one finished client left. The status also stays -1 when the client had to be killed for
// running over its limit, so no expected exit status can match it by accident.
struct Outcome {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};

struct PdfInfo {
  int pages = 0;
  std::string size;  // "W x H"
};

// Reads page count and size from the output of pdfinfo. A file that is missing or is no PDF gives
// 0 pages and an empty size, which fails the comparisons in the tests without a check of its own.
PdfInfo pdf_info(const std::string& path) {
  PdfInfo info;
  std::string command = "pdfinfo '" + path + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  char line[512];
  while (pipe && std::fgets(line, sizeof line, pipe.get())) {
    std::string l = line;
    if (l.rfind("Pages:", 0) == 0) info.pages = std::atoi(l.c_str() + 6);
    // "Page size:" is 10 characters long, so the search for the first non-blank starts right after
    // it. A line such as "Page size:  300 x 400 pts" gives "300 x 400", and anything after " pts"
    // is dropped.
    if (l.rfind("Page size:", 0) == 0) {
      std::size_t start = l.find_first_not_of(' ', 10), end = l.find(" pts");
      if (start != std::string::npos && end != std::string::npos)
        info.size = l.substr(start, end - start);
    }
  }
  return info;
}

class ScriptingApp : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    // The application prints paths with their links resolved, so everything expected from it is
    // built on this canonical form of the folder.
    base = std::filesystem::canonical(dir.path()).string();
    for (const char* sub : {"home", "config", "run", "logs", "tmp"})
      std::filesystem::create_directory(dir.file(sub));
    // The XDG rules ask for a runtime folder that only its owner can enter, and create_directory
    // leaves the mode to the umask.
    chmod(dir.file("run").c_str(), 0700);
    start_bus();
    ASSERT_FALSE(bus_address.empty())
        << "dbus-daemon printed no address: " << test_support::read_file(dir.file("logs/bus.err"));
    // A saved console place no screen shows: the quit writes the real one over it.
    ASSERT_TRUE(test_support::make_preferences_in(dir.file("config")));
    ASSERT_EQ(set_str_resource(GSWINDOW, kOffscreenPlace), 1);
    write("a.ps", kTwoPages);
    write("b.eps", kBoxedEps);
  }

  // Every test that leaves the application running also checks an orderly end: the quit request
  // must bring exit status 0 within 10 seconds. The bus goes last because that request travels
  // over it.
  void TearDown() override {
    if (app > 0) {
      send({"--timeout", "5", "quit"});
      int status = -1;
      if (!wait_exit(app, 10s, &status)) {
        kill(app, SIGKILL);
        waitpid(app, nullptr, 0);
        ADD_FAILURE() << "folioscope did not quit";
      } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      }
      app = -1;
    }
    // Read after the application has ended, so that reports a sanitizer writes at exit are in the
    // log as well.
    std::string app_err = test_support::read_file(dir.file("logs/app.err"));
    EXPECT_THAT(app_err, Not(HasSubstr("Sanitizer"))) << app_err;
    EXPECT_THAT(app_err, Not(HasSubstr("runtime error:"))) << app_err;
    // The tests for a positive number matter: kill() with -1 would signal every process this user
    // may signal.
    if (bus > 0) {
      kill(bus, SIGTERM);
      waitpid(bus, nullptr, 0);
    }
  }

  // Writes below the test folder and returns the canonical path, the form in which the application
  // names the file in its console lines and replies.
  std::string write(const std::string& name, const std::string& bytes) {
    test_support::write_file(dir.file(name), bytes);
    return base + "/" + name;
  }

  // The environment of every program the test starts: our folders, our bus, our display.
  std::vector<std::string> environment() const {
    std::vector<std::string> env = test_support::environment_without(
        {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
         "QT_QPA_PLATFORM", "TMPDIR", "DISPLAY", "WAYLAND_DISPLAY"});
    env.push_back("HOME=" + dir.file("home"));
    env.push_back("XDG_CONFIG_HOME=" + dir.file("config"));
    env.push_back("XDG_RUNTIME_DIR=" + dir.file("run"));
    // Where gs.script makes its work folders, so that a test sees any left behind.
    env.push_back("TMPDIR=" + dir.file("tmp"));
    if (!wayland_display.empty()) {
      // A Wayland session: the platform is the application's to choose.
      env.push_back("WAYLAND_DISPLAY=" + wayland_display);
      if (!display.empty()) env.push_back("DISPLAY=" + display);
    } else if (display.empty()) {
      env.push_back("QT_QPA_PLATFORM=offscreen");
    } else {
      env.push_back("QT_QPA_PLATFORM=xcb");
      env.push_back("DISPLAY=" + display);
    }
    if (!bus_address.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address);
    return env;
  }

  // Starts argv in the test folder with standard output and error going to files.
  pid_t spawn(const std::vector<std::string>& argv, const std::string& out,
              const std::string& err) {
    return test_support::spawn_program(argv, environment(), dir.path(), out, err);
  }

  // Runs before there is an address. The call fills in bus_address, and environment() hands it to
  // every later program.
  void start_bus() {
    bus = test_support::start_private_bus(environment(), dir.path(), dir.file("logs/bus.out"),
                                          dir.file("logs/bus.err"), &bus_address);
  }

  // Starts the application and returns once it answers on the bus, so that a test can send its
  // first request at once. The probe is an 'oapp' request, repeated until a client ends with
  // status 0; each attempt has a 2 second answer limit and a 10 second limit on the client
  // process.
  void start_app(std::vector<std::string> files = {}) {
    std::vector<std::string> argv = {kBin + "folioscope", "--echo-console"};
    argv.insert(argv.end(), files.begin(), files.end());
    app = spawn(argv, dir.file("logs/console"), dir.file("logs/app.err"));
    // Within a bound of its own: an application that holds its name but never answers would
    // otherwise keep the test past ctest's limit, with nothing said.
    for (auto end = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < end;) {
      std::string tag = "send" + std::to_string(++sends);
      if (finish(send_async({"--timeout", "2", "oapp"}, tag), tag, 10s).status == 0) return;
      std::this_thread::sleep_for(50ms);
    }
    // The wchan entry under /proc tells where in the kernel the process is sleeping, which helps
    // to tell a blocked application from a slow one. kill() with signal 0 sends nothing and only
    // asks whether the process exists.
    FAIL() << "folioscope did not answer on its bus within 30 s; it is "
           << (kill(app, 0) == 0 ? "running, in " + test_support::read_file(
                                                        "/proc/" + std::to_string(app) + "/wchan")
                                 : std::string("gone"))
           << "\n"
           << console() << test_support::read_file(dir.file("logs/app.err"));
  }

  std::string console() const { return test_support::read_file(dir.file("logs/console")); }

  static bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    for (auto end = std::chrono::steady_clock::now() + limit; !done();) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  // True while Ghostscript runs in the application's job.
  bool ghostscript_runs() const {
    for (pid_t p : platform::descendants_of(app))
      if (test_support::read_file("/proc/" + std::to_string(p) + "/comm") == "gs\n") return true;
    return false;
  }

  // Searches the whole log each time, so text printed earlier matches at once. A test that waits
  // for something new has to look for a line that names its own document, or remember how long the
  // log was.
  bool wait_for_console(const std::string& text, std::chrono::milliseconds limit = 30s) const {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (console().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Starts a client and returns at once, for requests that must overlap others. The tag names its
  // two output files; finish() needs the same tag, and clients that run together need different
  // ones.
  pid_t send_async(const std::vector<std::string>& args, const std::string& tag) {
    std::vector<std::string> argv = {kBin + "folioscope-send"};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawn(argv, dir.file("logs/" + tag + ".out"), dir.file("logs/" + tag + ".err"));
  }

  // Waits for a client and collects what it printed. One that overruns the limit is killed and
  // reaped, so that no process is left behind, and keeps status -1. The output is read after the
  // end, when it is complete.
  Outcome finish(pid_t pid, const std::string& tag, std::chrono::milliseconds limit = 120s) {
    Outcome r;
    int status = 0;
    if (!wait_exit(pid, limit, &status)) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    } else if (WIFEXITED(status)) {
      r.status = WEXITSTATUS(status);
    }
    r.out = test_support::read_file(dir.file("logs/" + tag + ".out"));
    r.err = test_support::read_file(dir.file("logs/" + tag + ".err"));
    return r;
  }

  Outcome send(const std::vector<std::string>& args) {
    // The running number gives each client files of its own, so the output of an earlier one is
    // still there when a test fails.
    std::string tag = "send" + std::to_string(++sends);
    return finish(send_async(args, tag), tag);
  }

  // A Send call made by hand, for messages folioscope-send would never build.
  struct Raw {
    int result = 0;
    // The text of the reply parameter "errs"; it stays empty when the reply has none.
    std::string errs;
    std::string error;  // the D-Bus error name when the call itself was refused
    std::string message;
  };
  // Puts a message together with Qt's D-Bus classes and so gets round the client's own checks. A
  // refused call comes back with the D-Bus error in error and message; a call that was answered
  // fills result and errs and leaves error empty, which lets the tests tell the two apart.
  Raw raw_call(const QList<QVariant>& args, const QString& method = "Send") {
    platform::register_bus_event_types();
    QDBusConnection connection =
        QDBusConnection::connectToBus(QString::fromStdString(bus_address), "raw");
    // The event types are registered before this point because Qt can only put types it knows on
    // the bus.
    QDBusMessage call = QDBusMessage::createMethodCall(
        platform::kEventServiceName, platform::kEventObjectPath, platform::kEventInterface, method);
    call.setArguments(args);
    QDBusMessage answer = connection.call(call, QDBus::Block, 60000);
    QDBusConnection::disconnectFromBus("raw");
    Raw raw;
    if (answer.type() == QDBusMessage::ErrorMessage) {
      raw.error = answer.errorName().toStdString();
      raw.message = answer.errorMessage().toStdString();
      return raw;
    }
    // The answer is an int32 and a map from a string to a pair of type string and variant.
    // Checking the signature first keeps the reads below from quietly yielding 0 and nothing on
    // another shape.
    EXPECT_EQ(answer.signature(), "ia{s(sv)}");
    raw.result = answer.arguments().value(0).toInt();
    std::vector<platform::WireParameter> reply;
    std::string problem;
    EXPECT_TRUE(
        platform::from_bus(answer.arguments().value(1).value<QDBusArgument>(), &reply, &problem))
        << problem;
    for (const auto& p : reply)
      if (p.key == "errs") raw.errs = p.descriptor.value.text;
    return raw;
  }
  static QList<QVariant> send_args(const QString& cls, const QString& id,
                                   const platform::BusParameters& p, bool reply_wanted = true) {
    return {cls, id, QVariant::fromValue(p), reply_wanted};
  }
  // The entries are a list and not a map. That is what allows one of the messages below to carry
  // the same key twice.
  static platform::BusParameters one(const QString& key, const QString& type,
                                     const QVariant& value) {
    platform::BusParameters p;
    p.entries.append({key, platform::BusDescriptor{type, QDBusVariant(value)}});
    return p;
  }

  // The malformed messages of the checks: each answered with -1702 and a reason.
  void expect_malformed_messages_refused() {
    QList<platform::BusDescriptor> deep{{"fsrf", QDBusVariant(QString("/x"))}};
    // Twelve levels: deeper than we take, not deeper than the bus itself carries.
    for (int i = 0; i < 12; ++i)
      deep = {platform::BusDescriptor{"list", QDBusVariant(QVariant::fromValue(deep))}};
    QList<platform::BusDescriptor> many;
    for (int i = 0; i < 100000; ++i) many.append({"fsrf", QDBusVariant(QString("/x"))});
    platform::BusParameters twice = one("----", "TEXT", QString("a"));
    twice.entries.append(twice.entries.first());
    struct Case {
      const char* name;
      QString cls, id;
      platform::BusParameters params;
      const char* reason;
    } cases[] = {
        {"a double for a long", "TRVN", "conv", one("----", "long", 3.5), "(\"d\")"},
        {"a variant in a variant", "TRVN", "conv",
         one("----", "TEXT", QVariant::fromValue(QDBusVariant(1))), "(\"v\")"},
        {"a structure", "TRVN", "conv",
         one("----", "list",
             QVariant::fromValue(platform::BusDescriptor{"TEXT", QDBusVariant(QString())})),
         "(\"(sv)\")"},
        {"lists twelve deep", "TRVN", "conv", one("----", "list", QVariant::fromValue(deep)),
         "nested more than 8"},
        {"a hundred thousand items", "TRVN", "conv", one("----", "list", QVariant::fromValue(many)),
         "more than 65536 descriptors"},
        {"three megabytes of text", "TRVN", "exec", one("----", "TEXT", QString(3 << 20, 'x')),
         "longer than 65536"},
        {"a key twice", "TRVN", "exec", twice, "comes twice"},
        {"a long ID", "TRVN", "convert", {}, "event ID \"convert\""},
        {"an empty class", "", "conv", {}, "event class \"\""},
        {"a relative path", "TRVN", "conv", one("----", "fsrf", QString("a.ps")), "not absolute"},
    };
    // A malformed event is still a valid D-Bus call, so it gets an ordinary answer with a result
    // code and a reason, and not a D-Bus error.
    for (const Case& c : cases) {
      Raw r = raw_call(send_args(c.cls, c.id, c.params));
      EXPECT_EQ(r.error, "") << c.name << ": " << r.message;
      EXPECT_EQ(r.result, -1702) << c.name;
      EXPECT_THAT(r.errs, HasSubstr(c.reason)) << c.name;
      EXPECT_THAT(r.errs, HasSubstr("The event cannot be read: ")) << c.name;
    }
    Raw quiet = raw_call(send_args("TRVN", "conv", one("----", "long", 3.5), false));
    EXPECT_EQ(quiet.result, -1702);
    EXPECT_EQ(quiet.errs, "") << "no reply text unless one is wanted";
    // Here the call itself has the wrong shape, an integer where the parameters belong, and the
    // next one has no arguments. Those are refused on the D-Bus level, as is a method that does
    // not exist.
    EXPECT_EQ(raw_call({QString("TRVN"), QString("conv"), 5, true}).error,
              "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(raw_call({}).error, "org.freedesktop.DBus.Error.InvalidArgs");
    EXPECT_EQ(raw_call(send_args("aevt", "oapp", {}), "Open").error,
              "org.freedesktop.DBus.Error.UnknownMethod");
  }

  test_support::TempFolder dir{"folioscope-scripting"};
  std::string base;
  std::string bus_address;
  pid_t bus = -1;
  pid_t app = -1;
  int sends = 0;
  std::string display;          // an X display of the test's own; offscreen when empty
  std::string wayland_display;  // a Wayland compositor's socket, in XDG_RUNTIME_DIR
};

// Both documents go in one request, and the places of the two "Converting" lines in the console
// show the order of the work.
TEST_F(ScriptingApp, ConvertsEachDocumentInOrder) {
  start_app();
  Outcome r = send({"conv", "a.ps", "b.eps"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0\n") << "the status reply";
  EXPECT_EQ(r.err, "");
  PdfInfo a = pdf_info(base + "/a.pdf"), b = pdf_info(base + "/b.pdf");
  EXPECT_EQ(a.pages, 2);
  EXPECT_EQ(a.size, "300 x 400");
  EXPECT_EQ(b.pages, 1);
  EXPECT_EQ(b.size, "100 x 200") << "the EPS page is its bounding box";
  std::string text = console();
  // The output takes the document's name with a new suffix and lies beside it: a.ps gives a.pdf.
  std::size_t first = text.find("Converting " + base + "/a.ps to " + base + "/a.pdf.\n");
  std::size_t second = text.find("Converting " + base + "/b.eps to " + base + "/b.pdf.\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_THAT(text.substr(second), HasSubstr("\nProcessing complete.\n"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("run/folioscope/tmp1.eps")));
}

TEST_F(ScriptingApp, ConvertsOneDocumentToTheNamedOutput) {
  start_app();
  std::filesystem::create_directory(dir.file("out"));
  Outcome ps = send({"cdoc", "a.ps", "out/named.pdf"});
  EXPECT_EQ(ps.status, 0) << ps.err;
  EXPECT_EQ(ps.out, "0\n") << "every request that succeeded says 0";
  EXPECT_EQ(pdf_info(base + "/out/named.pdf").pages, 2);
  Outcome eps = send({"cdoc", "b.eps", base + "/out/box.pdf"});
  EXPECT_EQ(eps.status, 0) << eps.err;
  EXPECT_EQ(pdf_info(base + "/out/box.pdf").size, "100 x 200");
  EXPECT_THAT(console(), Not(HasSubstr("Converting " + base + "/a.ps")))
      << "no Converting line for PostScript";

  Outcome no_folder = send({"cdoc", "a.ps", "missing/x.pdf"});
  EXPECT_EQ(no_folder.status, 1);
  EXPECT_EQ(no_folder.err,
            "The folder " + base + "/missing of " + base +
                "/missing/x.pdf does not exist. Nothing was run.\nerror -120 (folder not found)\n");
  Outcome onto_itself = send({"cdoc", "a.ps", "a.ps"});
  EXPECT_EQ(onto_itself.status, 1);
  EXPECT_EQ(onto_itself.err,
            base + "/a.ps: the output is the input itself.\nerror -10000 (the request failed)\n");
  EXPECT_EQ(test_support::read_file(dir.file("a.ps")), kTwoPages) << "the input is intact";
}

TEST_F(ScriptingApp, AnswersTheRequestsThatRunNothing) {
  start_app();
  // A verb of files without one would answer 0 having done nothing: a usage error, unsent.
  for (const char* verb : {"conv", "odoc", "epsf"}) {
    Outcome empty = send({verb});
    EXPECT_EQ(empty.status, 2) << verb;
    EXPECT_EQ(empty.out, "") << verb;
    EXPECT_EQ(empty.err, "folioscope-send: " + std::string(verb) +
                             " takes one FILE or more.\nTry \"folioscope-send --help\".\n");
  }
  Outcome pdoc = send({"pdoc"});
  EXPECT_EQ(pdoc.status, 1);
  EXPECT_EQ(pdoc.err,
            "Folioscope does not print documents ('pdoc').\nerror -1708 (not handled: busy, or not "
            "a request Folioscope takes)\n");
  // One rule for every verb that succeeds, whether its reply holds a status or not.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"done"}, {"oapp"}, {"cdoc", "a.ps", "a.pdf"}}) {
    Outcome r = send(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(r.out, "0\n") << args[0];
    EXPECT_EQ(r.err, "") << args[0];
  }
  EXPECT_THAT(console(), Not(HasSubstr("Converting")));
}

TEST_F(ScriptingApp, RefusesRequestsWhileAJobRunsAndLeavesItAlone) {
  start_app();
  write("slow.ps", slow_postscript(5000));
  pid_t slow = send_async({"conv", "slow.ps"}, "slow");
  ASSERT_TRUE(wait_for_console("Converting " + base + "/slow.ps")) << console();

  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"conv", "a.ps"},
       "Folioscope is busy with another request.\nerror -1708 (not handled: busy, or not a request "
       "Folioscope takes)\n"},
      {{"cdoc", "a.ps", "x.pdf"},
       "Folioscope is busy with another request.\nerror -1708 (not handled: busy, or not a request "
       "Folioscope takes)\n"},
      {{"odoc", "a.ps"},
       "Folioscope is busy with another request.\nerror -1708 (not handled: busy, or not a request "
       "Folioscope takes)\n"},
      {{"pdfp", "a.ps"},
       "Folioscope is busy with another request.\nerror -1708 (not handled: busy, or not a request "
       "Folioscope takes)\n"},
      {{"exec", "-h"},
       "Folioscope is busy with a previous request.\nerror -1708 (not handled: busy, or not a "
       "request Folioscope takes)\n"},
      {{"dscs", "a.ps", "a.dsc"},
       "Folioscope is busy with a previous request.\nerror -1708 (not handled: busy, or not a "
       "request Folioscope takes)\n"},
      {{"pdoc"},
       "Folioscope does not print documents ('pdoc').\nerror -1708 (not handled: busy, or not a "
       "request Folioscope takes)\n"},
      {{"oapp"}, ""},
  };
  for (const Case& c : cases) {
    Outcome r = send(c.args);
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.status, c.err[0] ? 1 : 0) << c.args[0];
    EXPECT_EQ(r.out, c.err[0] ? "" : "0\n") << c.args[0];
  }
  expect_malformed_messages_refused();
  Outcome waited = send({"--timeout", "0.5", "conv", "a.ps"});
  EXPECT_EQ(waited.status, 1) << "answered at once, not after the job";

  Outcome r = finish(slow, "slow");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0\n");
  EXPECT_EQ(pdf_info(base + "/slow.pdf").pages, 1);
  EXPECT_THAT(console(), HasSubstr("\nProcessing complete.\n"));
  EXPECT_FALSE(std::filesystem::exists(base + "/a.pdf")) << "the refused request ran nothing";
  EXPECT_FALSE(std::filesystem::exists(base + "/x.pdf"));

  Outcome after = send({"conv", "a.ps"});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(pdf_info(base + "/a.pdf").pages, 2) << "idle again once the job is done";
}

TEST_F(ScriptingApp, ADoneDuringAJobNeitherEndsItNorSpoilsItsOutput) {
  start_app();
  write("slow.ps", slow_postscript(3000));
  pid_t slow = send_async({"conv", "slow.ps"}, "slow");
  ASSERT_TRUE(wait_for_console("Converting " + base + "/slow.ps")) << console();
  ASSERT_TRUE(wait_until([&] { return ghostscript_runs(); })) << "no Ghostscript in the job";
  Outcome done = send({"done"});
  EXPECT_EQ(done.status, 0) << done.err;
  Outcome busy = send({"conv", "a.ps"});
  EXPECT_EQ(busy.err,
            "Folioscope is busy with another request.\nerror -1708 (not handled: busy, or not a "
            "request Folioscope takes)\n")
      << "the job still runs after the stray notice";
  Outcome r = finish(slow, "slow", 30s);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0\n");
  EXPECT_EQ(pdf_info(base + "/slow.pdf").pages, 1) << "the conversion ran to its end";
  EXPECT_THAT(console(), HasSubstr("\nProcessing complete.\n"));
  EXPECT_EQ(send({"conv", "a.ps"}).status, 0) << "no longer busy";
}

// What a calling program is told, one row per kind of outcome.
// Reads the %%BoundingBox line of an EPS file, "" when there is none.
std::string bounding_box(const std::string& path) {
  std::string text = test_support::read_file(path);
  std::size_t at = text.find("%%BoundingBox: ");
  // "%%BoundingBox: " is 15 characters long, and the value runs from there to the end of the line,
  // whether that is CR or LF. "%%BoundingBox: 10 20 110 220" gives "10 20 110 220".
  return at == std::string::npos ? ""
                                 : text.substr(at + 15, text.find_first_of("\r\n", at) - at - 15);
}

// The pixel size ImageMagick reads from an image, "W x H".
std::string image_size(const std::string& path) {
  std::string command = "identify -format '%w x %h' '" + path + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  char size[64] = "";
  // When identify prints nothing, the buffer is set back to an empty text, and the caller's
  // comparison fails with that.
  if (pipe && !std::fgets(size, sizeof size, pipe.get())) size[0] = '\0';
  return size;
}

TEST_F(ScriptingApp, TheConversionRequestsMakeTheirOutputsAndSaySo) {
  start_app();
  ASSERT_EQ(send({"conv", "a.ps"}).status, 0);
  std::filesystem::rename(dir.file("a.pdf"), dir.file("page.pdf"));
  std::filesystem::create_directory(dir.file("dsc"));
  struct Case {
    std::vector<std::string> args;
    const char* made;
  } cases[] = {
      {{"epsf", "a.ps", "b.eps"}, "a.eps"},
      {{"etif", "b.eps"}, "b.tiff"},
      {{"epic", "b.eps", "a.ps"}, "b.pict"},
      {{"pdfp", "page.pdf"}, "page.ps"},
      {{"dscs", "page.pdf", "dsc/page.dsc"}, "dsc/page.dsc"},
  };
  for (const Case& c : cases) {
    Outcome r = send(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, "0\n") << c.args[0];
    EXPECT_TRUE(std::filesystem::exists(dir.file(c.made))) << c.made;
  }
  EXPECT_NE(bounding_box(dir.file("a.eps")), "") << "only the first document is converted";
  EXPECT_EQ(image_size(dir.file("b.tiff")), "200 x 400") << "100 x 200 points at 144 dpi";
  EXPECT_EQ(image_size(dir.file("b.pict")), "200 x 400");
  EXPECT_FALSE(std::filesystem::exists(dir.file("a.pict"))) << "only the first document";
  EXPECT_EQ(pdf_info(dir.file("page.pdf")).pages, 2);
  EXPECT_THAT(test_support::read_file(dir.file("page.ps")), HasSubstr("%%Pages: 2"));
  EXPECT_THAT(test_support::read_file(dir.file("dsc/page.dsc")), HasSubstr("page.pdf"));
  EXPECT_EQ(send({"epsf"}).status, 2) << "without a file, a usage error: nothing is sent";

  Outcome version = send({"exec", "-q -v", "dsc"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "0\n");
  EXPECT_TRUE(wait_for_console("Processing: gs -q -v\nCurrent directory -- " + base + "/dsc\n"));
  EXPECT_TRUE(wait_for_console("GPL Ghostscript"));
  Outcome listing = send({"exec", "ls no-such-file -@ " + base + "/dsc"});
  EXPECT_EQ(listing.status, 1);
  EXPECT_THAT(listing.err, HasSubstr("ls no-such-file: the tools reported an error"));

  write("broken.ps", "%!PS\n1 0 div\n");
  Outcome broken = send({"epsf", "broken.ps"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_THAT(broken.err, HasSubstr(base + "/broken.ps: "));
  EXPECT_THAT(broken.err, HasSubstr("error -10000 (the request failed)\n"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("broken.eps")));

  // Without a box comment, the first page's measured box.
  Outcome boxless = send({"epic", "a.ps"});
  EXPECT_EQ(boxless.status, 0) << boxless.err;
  EXPECT_EQ(boxless.out, "0\n");
  EXPECT_TRUE(std::filesystem::exists(dir.file("a.pict")));
}

TEST_F(ScriptingApp, RepliesTellWhetherAnythingWasMade) {
  start_app();
  write("broken.ps", "%!PS\n1 0 div\n");
  write("mine.pdf", "the user's own");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
    const char* made;             // the PDF that must exist afterwards, or null
    const char* keeps = nullptr;  // a file the request must leave as it was
  } cases[] = {
      {{"conv", "a.ps"}, 0, "0\n", "", "a.pdf"},
      {{"cdoc", "a.ps", "c.pdf"}, 0, "0\n", "", "c.pdf"},
      {{"conv", "broken.ps"},
       1,
       "",
       base + "/broken.ps: the tools reported an error (exit status 1).\nerror -10000 (the request "
              "failed)\n",
       nullptr},
      {{"cdoc", "broken.ps", "d.pdf"},
       1,
       "",
       base + "/broken.ps: the tools reported an error (exit status 1).\nerror -10000 (the request "
              "failed)\n",
       nullptr},
      {{"conv", "broken.ps", "b.eps"},
       1,
       "",
       base + "/broken.ps: the tools reported an error (exit status 1).\nerror -10000 (the request "
              "failed)\n",
       "b.pdf"},
      // --no-clobber keeps what is there; without it the conversion replaces it.
      {{"-n", "conv", "a.ps", "b.eps"},
       1,
       "",
       base + "/a.ps: " + base + "/a.pdf exists; it was kept (no-clobber).\n" + base + "/b.eps: " +
           base + "/b.pdf exists; it was kept (no-clobber).\nerror -10000 (the request failed)\n",
       "a.pdf",
       "a.pdf"},
      {{"--no-clobber", "cdoc", "a.ps", "mine.pdf"},
       1,
       "",
       base + "/a.ps: " + base +
           "/mine.pdf exists; it was kept (no-clobber).\nerror -10000 (the request failed)\n",
       nullptr,
       "mine.pdf"},
      {{"--no-clobber", "cdoc", "a.ps", "new.pdf"}, 0, "0\n", "", "new.pdf"},
      {{"cdoc", "a.ps", "mine.pdf"}, 0, "0\n", "", "mine.pdf"},
      {{"-n", "exec", "ls"},
       2,
       "",
       "folioscope-send: --no-clobber is for the conversions (conv, cdoc, dscs, epsf, etif, "
       "epic, pdfp), not for exec.\nTry \"folioscope-send --help\".\n",
       nullptr},
  };
  for (const Case& c : cases) {
    std::string before = c.keeps ? test_support::read_file(dir.file(c.keeps)) : "";
    Outcome r = send(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    if (c.made) {
      EXPECT_GT(pdf_info(base + "/" + c.made).pages, 0) << c.made;
    }
    if (c.keeps) {
      EXPECT_EQ(test_support::read_file(dir.file(c.keeps)), before) << c.args[1];
    }
  }
  EXPECT_FALSE(std::filesystem::exists(base + "/broken.pdf"));
  EXPECT_FALSE(std::filesystem::exists(base + "/d.pdf"));
}

// The client of the running job must be answered too: it gets error -128 when the program quits
// and is not left waiting for a reply that cannot come.
TEST_F(ScriptingApp, QuitDuringAJobEndsTheProgramWithStatusZero) {
  start_app();
  write("slow.ps", slow_postscript(60000));
  pid_t slow = send_async({"conv", "slow.ps"}, "slow");
  ASSERT_TRUE(wait_for_console("Converting " + base + "/slow.ps")) << console();
  Outcome quit = send({"quit"});
  EXPECT_EQ(quit.status, 0) << quit.err;
  int status = -1;
  ASSERT_TRUE(wait_exit(app, 20s, &status)) << "the program did not end";
  // The process has been reaped here, so TearDown must not look for it again.
  app = -1;
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  Outcome r = finish(slow, "slow", 20s);
  EXPECT_EQ(r.status, 1) << "the queue was not worked through: " << r.err;
  EXPECT_THAT(r.err, HasSubstr("error -128"));

  check_config();
  const char* place = get_str_resource(GSWINDOW);
  ASSERT_NE(place, nullptr);
  EXPECT_STRNE(place, kOffscreenPlace) << "the console position was saved at quit";
  // Status 2 is the client's sign that there was no answer, unlike 1 for an answer that was an
  // error.
  EXPECT_EQ(send({"--timeout", "2", "oapp"}).status, 2) << "nobody answers any more";
}

// A second start finds the first on the bus, passes its files on and ends with status 0; the
// relative names show up in the first one's console as full paths.
TEST_F(ScriptingApp, ASecondStartHandsItsFilesToTheFirst) {
  start_app();
  std::string second_out = dir.file("logs/second.out"), second_err = dir.file("logs/second.err");
  int status = -1;
  pid_t second = spawn({kBin + "folioscope", "a.ps", "b.eps"}, second_out, second_err);
  ASSERT_TRUE(wait_exit(second, 30s, &status));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << test_support::read_file(second_err);
  // Without a display the viewers end at once, and say why.
  for (const char* name : {"a.ps", "b.eps"})
    EXPECT_TRUE(
        wait_for_console("Processing: gv \"" + base + "/" + name + "\"\nLaunching X11 ...\n"))
        << console();
  EXPECT_TRUE(
      wait_for_console("The viewer of " + base + "/b.eps ended with an error (exit status 1):\n"))
      << console();

  // A file that does not exist is reported by the second process itself, on its own standard error
  // and with status 1, where the user who typed the name sees it.
  pid_t missing = spawn({kBin + "folioscope", "gone.ps"}, second_out, second_err);
  ASSERT_TRUE(wait_exit(missing, 30s, &status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_THAT(test_support::read_file(second_err), HasSubstr(base + "/gone.ps does not exist"));

  pid_t bare = spawn({kBin + "folioscope"}, second_out, second_err);
  ASSERT_TRUE(wait_exit(bare, 30s, &status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << test_support::read_file(second_err);
  EXPECT_EQ(send({"oapp"}).status, 0) << "the first instance runs on";
}

TEST_F(ScriptingApp, FilesOnTheCommandLineAreOpenedAtStart) {
  // One name is good and one is not. Both lines are expected, so the missing file must not keep
  // the other from being opened.
  start_app({"b.eps", "nothere.ps"});
  EXPECT_TRUE(
      wait_for_console("The file " + base + "/nothere.ps does not exist, so it was not opened.\n"));
  EXPECT_TRUE(wait_for_console("Current directory is " + base + ".\nProcessing: gv \"" + base +
                               "/b.eps\"\n"))
      << console();
}

TEST_F(ScriptingApp, MalformedEventsGetAnErrorAndHarmNothing) {
  start_app();
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"raw", "TRV", "conv"},
       "The event cannot be read: the event class \"TRV\" is not four characters.\nerror -1702 "
       "(the request is damaged)\n"},
      {{"raw", "TRVN", "convert"},
       "The event cannot be read: the event ID \"convert\" is not four characters.\nerror -1702 "
       "(the request is damaged)\n"},
      {{"raw", "TRVN", "conv", "ab=long:1"},
       "The event cannot be read: the parameter key \"ab\" is not four characters.\nerror -1702 "
       "(the request is damaged)\n"},
  };
  for (const Case& c : cases) {
    Outcome r = send(c.args);
    EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
  }
  expect_malformed_messages_refused();
  EXPECT_THAT(console(), Not(HasSubstr("Converting"))) << "nothing half-read was run";
  Outcome r = send({"conv", "b.eps"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pdf_info(base + "/b.pdf").size, "100 x 200");
}

// What a process holds in memory, in KiB (VmRSS).
long resident_kib(pid_t pid) {
  std::string status = test_support::read_file("/proc/" + std::to_string(pid) + "/status");
  std::size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// Requests far past what an event may hold, one after another, as a runaway script sends
// them: each is refused with the reason, nothing of them stays in the application, and the
// application goes on answering at once, without a word from Qt on its console.
TEST_F(ScriptingApp, OversizedRequestsAreRefusedAndLeaveTheApplicationAnswering) {
  start_app();
  const QString text(20 << 20, 'x');
  auto refuse_twenty = [&] {
    for (int i = 0; i < 20; ++i) {
      Raw r = raw_call(send_args("TRVN", "exec", one("----", "TEXT", text)));
      ASSERT_EQ(r.error, "") << "request " << i << ": " << r.message;
      ASSERT_EQ(r.result, -1702) << "request " << i;
      ASSERT_EQ(r.errs, "The event cannot be read: more than 8388608 bytes of text.");
    }
  };
  refuse_twenty();
  // Measured once the allocator has settled: the next twenty carry 400 MiB.
  long settled = resident_kib(app);
  refuse_twenty();
  EXPECT_LT(resident_kib(app) - settled, 200 << 10) << "the application keeps what it refused";
  // One message larger than all the others together may hold while they wait to be read.
  Raw large = raw_call(send_args(QString(64 << 20, 'c'), "exec", {}));
  EXPECT_EQ(large.result, -1702) << large.error << large.message;
  EXPECT_THAT(large.errs, HasSubstr("the event class \"cccc"));

  Outcome oapp = send({"--timeout", "10", "oapp"});
  EXPECT_EQ(oapp.status, 0) << oapp.err;
  EXPECT_EQ(oapp.out, "0\n");
  Outcome conv = send({"--timeout", "60", "conv", "b.eps"});
  EXPECT_EQ(conv.status, 0) << conv.err;
  EXPECT_EQ(pdf_info(base + "/b.pdf").size, "100 x 200");
  std::string said = test_support::read_file(dir.file("logs/app.err")) + console();
  EXPECT_THAT(said, Not(HasSubstr("QSocketNotifier"))) << said;
}

// On a bus that lets other users in, their requests are refused as another user's and run
// nothing, while our own are answered as ever.
TEST_F(ScriptingApp, OnlyAnotherUsersRequestsAreRefusedAsForeign) {
  if (geteuid() != 0) GTEST_SKIP() << "sending as another user (nobody) needs root";
  const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                              "--clear-groups", kBin + "folioscope-send"};
  auto send_as_nobody = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = as_nobody;
    argv.insert(argv.end(), args.begin(), args.end());
    std::string tag = "send" + std::to_string(++sends);
    return finish(spawn(argv, dir.file("logs/" + tag + ".out"), dir.file("logs/" + tag + ".err")),
                  tag);
  };
  Outcome version = send_as_nobody({"--version"});
  if (version.status != 0) GTEST_SKIP() << "nobody cannot run folioscope-send: " << version.err;

  kill(bus, SIGTERM);
  waitpid(bus, nullptr, 0);
  write("open-bus.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n  <type>session</type>\n  <listen>unix:tmpdir=/tmp</listen>\n"
        "  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n    <allow user=\"*\"/>\n"
        "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n"
        "    <allow own=\"*\"/>\n  </policy>\n"
        "</busconfig>\n");
  bus = test_support::start_private_bus(environment(), dir.path(), dir.file("logs/open-bus.out"),
                                        dir.file("logs/open-bus.err"), &bus_address,
                                        dir.file("open-bus.conf"));
  ASSERT_FALSE(bus_address.empty()) << test_support::read_file(dir.file("logs/open-bus.err"));
  start_app();

  for (std::vector<std::string> args :
       {std::vector<std::string>{"oapp"}, {"conv", base + "/a.ps"}}) {
    Outcome foreign = send_as_nobody(args);
    EXPECT_EQ(foreign.status, 1) << args[0];
    EXPECT_EQ(foreign.out, "") << args[0];
    EXPECT_EQ(foreign.err,
              std::string(platform::kForeignSenderText) + "\nerror -10004 (sent by another user)\n")
        << args[0];
  }
  EXPECT_FALSE(std::filesystem::exists(base + "/a.pdf")) << "another user's request ran";
  Outcome own = send({"conv", "a.ps"});
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(own.out, "0\n");
  EXPECT_EQ(pdf_info(base + "/a.pdf").pages, 2);
}

// A FIFO without a writer, /dev/zero and a link to it, as documents of the verbs that open
// them themselves: each is refused at once with one console line, and the application goes
// on answering.
TEST_F(ScriptingApp, FifosAndDevicesAreRefusedWithoutStoppingTheApplication) {
  start_app();
  for (const char* fifo : {"fifo.eps", "pipe.ps", "taken.pdf"}) {
    std::filesystem::create_directories(std::filesystem::path(dir.file(fifo)).parent_path());
    ASSERT_EQ(mkfifo(dir.file(fifo).c_str(), 0600), 0) << fifo;
  }
  std::filesystem::create_symlink("/dev/zero", dir.file("zero.eps"));
  std::filesystem::create_symlink("/dev/zero", dir.file("endless.ps"));
  write("taken.eps", kBoxedEps);
  const std::string fifo = "is a FIFO, not a regular file",
                    device = "is a character device, not a regular file";
  struct Case {
    std::vector<std::string> args;
    std::string path, why;  // the file named in the console line and the reply
  } cases[] = {
      {{"conv", "fifo.eps"}, "fifo.eps", fifo},
      {{"cdoc", "fifo.eps", "x.pdf"}, "fifo.eps", fifo},
      {{"epsf", "pipe.ps"}, "pipe.ps", fifo},
      {{"etif", "fifo.eps"}, "fifo.eps", fifo},
      {{"epic", "fifo.eps"}, "fifo.eps", fifo},
      {{"conv", "zero.eps"}, "zero.eps", device},
      {{"epsf", "endless.ps"}, "endless.ps", device},
      {{"etif", "zero.eps"}, "zero.eps", device},
      {{"epic", "zero.eps"}, "zero.eps", device},
      {{"conv", "taken.eps"}, "taken.pdf", fifo},
  };
  for (const Case& c : cases) {
    std::string name = testing::PrintToString(c.args);
    std::string path = c.path[0] == '/' ? c.path : base + "/" + c.path;
    pid_t request = send_async(c.args, "special");
    // Answered during the request and after it, each within 100 ms.
    int answered = 0, status = -1;
    while (!wait_exit(request, 10ms, &status)) {
      ASSERT_EQ(send({"--timeout", "0.1", "oapp"}).status, 0) << name << ": oapp during";
      ASSERT_LT(++answered, 50) << name << ": the request does not end";
    }
    std::string err = test_support::read_file(dir.file("logs/special.err"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << name;
    EXPECT_THAT(err, HasSubstr(path)) << name;
    EXPECT_THAT(err, HasSubstr(c.why + ".\nerror -10000 (the request failed)\n")) << name;
    EXPECT_TRUE(wait_for_console(path + " " + c.why + ". Nothing was converted.\n", 5s))
        << name << console();
    EXPECT_EQ(send({"--timeout", "0.1", "oapp"}).status, 0) << name << ": oapp after";
  }
  EXPECT_THAT(console(), Not(HasSubstr("Converting"))) << "nothing ran";
  for (const char* made : {"fifo.pdf", "x.pdf", "zero.pdf", "zero.tiff", "zero.pict", "fifo.tiff",
                           "pipe.eps", "endless.eps"})
    EXPECT_FALSE(std::filesystem::exists(dir.file(made))) << made;
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("taken.pdf"))) << "the FIFO output is left alone";
  Outcome r = send({"conv", "b.eps"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// One row per refusal a caller can meet: the request, its reply code, the "errs" text (the
// file and the reason) and the console line that says the same.
TEST_F(ScriptingApp, EveryErrorReplyNamesTheFileAndTheReason) {
  start_app();
  std::string pdf =
      write("zlib.3.pdf", "%PDF-1.4\n%\xE2\xE3\n1 0 obj << >> endobj\ntrailer << >>\n");
  std::string ps = write("escher.ps", "%!PS-Adobe-3.0\n0 0 moveto 10 10 lineto stroke showpage\n");
  std::string locked =
      write("locked.pdf", test_support::read_file(FOLIOSCOPE_SOURCE_DIR
                                                  "/tests/corpus/files/encrypted-user.pdf"));
  const std::string needs = locked + ": it is encrypted and needs a password.";
  const std::string needs_line =
      locked + " is encrypted and needs a password. Nothing was converted.";
  struct Case {
    std::vector<std::string> args;
    int result;
    std::string errs, console;
  } cases[] = {
      {{"conv", "zlib.3.pdf"},
       -10000,
       pdf + ": it is a PDF file; 'conv' converts PostScript and EPS to PDF.",
       pdf + " is a PDF file; 'conv' converts PostScript and EPS to PDF. Nothing was converted."},
      {{"pdfp", "escher.ps"},
       -10000,
       ps + ": it is a PostScript file; 'pdfp' converts PDF to PostScript.",
       ps + " is a PostScript file; 'pdfp' converts PDF to PostScript. Nothing was converted."},
      {{"epic", "zlib.3.pdf"},
       -10000,
       pdf + ": it is a PDF file; 'epic' converts EPS to PICT.",
       pdf + " is a PDF file; 'epic' converts EPS to PICT. Nothing was converted."},
      {{"conv", "/dev/zero"},
       -10000,
       "/dev/zero: the file is a character device, not a regular file.",
       "/dev/zero is a character device, not a regular file. Nothing was converted."},
      {{"odoc", "missing.ps"},
       -43,
       "The file " + base + "/missing.ps does not exist. Nothing was run.",
       ""},
      {{"conv", "a.ps", "gone.eps"},
       -43,
       "The file " + base + "/gone.eps does not exist. Nothing was run.",
       ""},
      {{"cdoc", "b.eps", "/nonexistent/dir/t.pdf"},
       -120,
       "The folder /nonexistent/dir of /nonexistent/dir/t.pdf does not exist. Nothing was run.",
       ""},
      {{"raw", "TRVN", "cdoc", "----=fsrf:a.ps", "----=fss:nofolder/x.pdf"},
       -120,
       "The folder " + base + "/nofolder of " + base +
           "/nofolder/x.pdf does not exist. Nothing was run.",
       ""},
      {{"raw", "TRVN", "conv", "----=long:1"},
       -1700,
       "Item 1 of the list, of type 'long', cannot be read as an existing file. Nothing was run.",
       ""},
      {{"raw", "TRVN", "conv", "----=TEXT:a.ps"},
       -1700,
       "Item 1 of the list, of type 'TEXT', cannot be read as an existing file. Nothing was run.",
       ""},
      {{"raw", "TRVN", "exec", "----=long:1"},
       -1700,
       "The direct parameter ('----'), of type 'long', cannot be read as a text. Nothing was run.",
       ""},
      {{"raw", "TRVN", "conv", "----=fsrf:a.ps", "xtra=TEXT:1"},
       -1708,
       "The request holds the parameter 'xtra', which it does not take. Nothing was run.",
       ""},
      {{"raw", "TRVN", "cdoc", "----=fsrf:a.ps"},
       -1719,
       "The request lacks item 2 of the list, a file in an existing folder. Nothing was run.",
       ""},
      {{"raw", "aevt", "odoc"},
       -1701,
       "The request lacks the direct parameter ('----'), a list of files. Nothing was run.",
       ""},
      {{"raw", "TRVN", "dscs", "----=fsrf:zlib.3.pdf"},
       -1701,
       "The request lacks the parameter 'dest', a file in an existing folder. Nothing was run.",
       ""},
      {{"pdoc"}, -1708, "Folioscope does not print documents ('pdoc').", ""},
      {{"pdfp", "locked.pdf"}, -10000, needs, needs_line},
      {{"cdoc", "locked.pdf", "unlocked.pdf"}, -10000, needs, needs_line},
      {{"dscs", "locked.pdf", "locked.dsc"}, -10000, needs, needs_line},
  };
  for (const Case& c : cases) {
    std::string name = testing::PrintToString(c.args);
    Outcome r = send(c.args);
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, c.errs + "\nerror " + std::to_string(c.result) + " (" +
                         platform::result_words(c.result) + ")\n")
        << name;
    // Where the console line is not given, it is the reply's text itself.
    EXPECT_TRUE(wait_for_console((c.console.empty() ? c.errs : c.console) + "\n", 5s))
        << name << "\n"
        << console();
  }
  EXPECT_THAT(console(), Not(HasSubstr("Converting"))) << "every row was refused before it ran";

  // The root is a working folder like any other.
  Outcome root = send({"exec", "pwd", "/"});
  EXPECT_EQ(root.status, 0) << root.err;
  EXPECT_EQ(root.out, "0\n");
  EXPECT_TRUE(wait_for_console("Current directory -- /\n", 5s)) << console();
  EXPECT_EQ(test_support::read_file(pdf).substr(0, 8), "%PDF-1.4") << "the PDF is intact";
}

TEST_F(ScriptingApp, APathLongerThanItsBufferIsRefused) {
  start_app();
  std::string rel = std::string(120, 'd') + "/" + std::string(120, 'e');
  std::filesystem::create_directories(dir.file(rel));
  std::string name = rel + "/long.ps";
  write(name, kTwoPages);
  Outcome r = send({"conv", name});
  EXPECT_EQ(r.status, 1);
  std::string why = "The path " + base + "/" + name + " is too long (" +
                    std::to_string(base.size() + 1 + name.size()) +
                    " bytes, at most 255). Nothing was run.";
  EXPECT_EQ(r.err, why + "\nerror -10000 (the request failed)\n");
  EXPECT_TRUE(wait_for_console(why + "\n"));
  EXPECT_THAT(console(), Not(HasSubstr("Converting")));
}

// Every request starts the client anew: it loads neither libdbus (which brings libsystemd and
// six more) nor the C++ run time.
TEST(SendProgram, LoadsNeitherLibdbusNorTheCxxRunTime) {
  std::string needed = test_support::command_output("readelf -d '" + kBin + "folioscope-send'");
  // Finding libc first proves that readelf ran and listed the libraries; with empty output the
  // checks for absent names would all pass.
  EXPECT_THAT(needed, HasSubstr("[libc.so.6]"));
  for (const char* library : {"libdbus", "libsystemd", "libstdc++", "libgcc_s"})
    EXPECT_THAT(needed, Not(HasSubstr(library))) << library;
}

TEST_F(ScriptingApp, TheClientSaysWhenNoFolioscopeAnswers) {
  Outcome none = send({"oapp"});
  EXPECT_EQ(none.status, 2);
  EXPECT_THAT(none.err, HasSubstr("folioscope-send: no Folioscope answers on the session bus"));
  Outcome help = send({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("Usage: folioscope-send [--timeout SECONDS] [--wait[=SECONDS]] "
                                  "[--no-clobber]\n                       VERB [ARGUMENTS...]\n"));
  Outcome usage = send({"cdoc", "a.ps"});
  EXPECT_EQ(usage.status, 2) << "a usage error: nothing was sent";
  EXPECT_EQ(usage.err,
            "folioscope-send: cdoc takes INPUT OUTPUT.\nTry \"folioscope-send --help\".\n");

  start_app();
  write("slow.ps", slow_postscript(4000));
  auto started = std::chrono::steady_clock::now();
  Outcome timed_out = send({"--timeout", "1", "conv", "slow.ps"});
  EXPECT_EQ(timed_out.status, 2) << timed_out.err;
  EXPECT_EQ(timed_out.err,
            "folioscope-send: no answer came within 1 second; Folioscope may "
            "still be running the request.\n");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3900ms) << "gave up before the job ended";
  ASSERT_TRUE(wait_for_console("\nProcessing complete.\n")) << "the job itself runs to its end";
}

// Clients that wait while Folioscope is busy: each is served once the job before it is over;
// one that gives up says so, and one killed while it waits leaves nothing behind.
TEST_F(ScriptingApp, WaitingClientsAreServedOnceTheJobBeforeThemIsOver) {
  start_app();
  write("slow.ps", slow_postscript(2500));
  pid_t slow = send_async({"conv", "slow.ps"}, "slow");
  ASSERT_TRUE(wait_for_console("Converting " + base + "/slow.ps")) << console();
  Outcome gave_up = send({"--wait=0.3", "conv", "a.ps"});
  EXPECT_EQ(gave_up.status, 1);
  EXPECT_EQ(gave_up.err,
            "Folioscope is busy with another request.\nerror -1708 (not handled: busy, or not a "
            "request Folioscope takes)\n");
  pid_t killed = send_async({"--wait", "conv", "a.ps"}, "killed");
  constexpr int kClients = 12;
  std::filesystem::create_directory(dir.file("out"));
  std::vector<pid_t> clients;
  for (int i = 0; i < kClients; ++i)
    clients.push_back(send_async({"--wait", "cdoc", "b.eps", "out/" + std::to_string(i) + ".pdf"},
                                 "client" + std::to_string(i)));
  std::this_thread::sleep_for(300ms);
  kill(killed, SIGKILL);
  waitpid(killed, nullptr, 0);
  EXPECT_EQ(finish(slow, "slow").status, 0);
  for (int i = 0; i < kClients; ++i) {
    Outcome r = finish(clients[i], "client" + std::to_string(i));
    EXPECT_EQ(r.status, 0) << i << ": " << r.err;
    EXPECT_EQ(pdf_info(base + "/out/" + std::to_string(i) + ".pdf").size, "100 x 200") << i;
  }
  EXPECT_EQ(send({"--timeout", "2", "oapp"}).status, 0) << "the application answers on";
}

// The application on a desktop of the test's own (Xvfb and openbox), behind another window
// that holds the focus, as it is when folioscope-send is typed in a terminal.
class ScriptingOnDesktop : public ScriptingApp {
 protected:
  void SetUp() override {
    ScriptingApp::SetUp();
    // An ASSERT in the base SetUp only returns from that function, so its failure has to be looked
    // for here before going on.
    if (HasFatalFailure()) return;
    // With -displayfd 1 the server picks a free display number and prints it on standard output,
    // which keeps parallel tests from meeting on one number. It is started while display is still
    // empty.
    xvfb = spawn(
        {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
        dir.file("logs/xvfb.out"), dir.file("logs/xvfb.err"));
    for (int i = 0; i < 250 && display.empty(); ++i) {
      std::string printed = test_support::read_file(dir.file("logs/xvfb.out"));
      // The number counts only once its line is complete, since a part of "101" would name another
      // display: "99" and a newline gives ":99". 250 rounds of 20 ms allow about 5 seconds.
      if (printed.find('\n') != std::string::npos)
        display = ":" + printed.substr(0, printed.find('\n'));
      else
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(display.empty()) << test_support::read_file(dir.file("logs/xvfb.err"));
    window_manager = spawn({"/usr/bin/openbox"}, dir.file("logs/wm.out"), dir.file("logs/wm.err"));
    // An ordinary window that can hold the focus, so that the application can be put in the
    // background.
    holder =
        spawn({"/usr/bin/xmessage", "-name", "holder", "-geometry", "+700+500", "I hold the focus"},
              dir.file("logs/holder.out"), dir.file("logs/holder.err"));
    // --sync makes xdotool wait for the window, and the timeout in x() puts an end to that after
    // 10 seconds.
    ASSERT_TRUE(x("search --sync --name holder")) << "no focus holder";
  }

  // The application quits first, while its display is still there. The window programs follow and
  // the X server goes last, as they all depend on it.
  void TearDown() override {
    ScriptingApp::TearDown();
    for (pid_t* p : {&holder, &window_manager, &xvfb})
      if (*p > 0) {
        kill(*p, SIGTERM);
        waitpid(*p, nullptr, 0);
        *p = -1;
      }
  }

  // Runs xdotool on our display; true when it succeeded.
  bool x(const std::string& arguments) const {
    std::string command =
        "DISPLAY=" + display + " timeout 10 xdotool " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
  // What command prints when it runs on our display.
  std::string on_display(const std::string& command) const {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(
        popen(("DISPLAY=" + display + " timeout 10 " + command + " 2>/dev/null").c_str(), "r"),
        pclose);
    std::string out;
    char chunk[512];
    while (pipe && std::fgets(chunk, sizeof chunk, pipe.get())) out += chunk;
    return out;
  }
  std::string active_window_name() const {
    std::string command =
        "DISPLAY=" + display + " xdotool getactivewindow getwindowname 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char name[256] = "";
    if (pipe && !std::fgets(name, sizeof name, pipe.get())) name[0] = '\0';
    std::string n = name;
    if (!n.empty() && n.back() == '\n') n.pop_back();
    return n;
  }
  // Activates the window called name (the console's title may tell a job's progress after
  // it). While a job runs, activating the console brings up the wait sheet, which the window
  // manager may give the focus to instead: also_ok names it. A busy window manager may let a
  // request to activate pass unanswered: ask again.
  void focus(const std::string& name, const std::string& also_ok = "") {
    auto focused = [&] {
      std::string active = active_window_name();
      return active == name || active.rfind(name + " — ", 0) == 0 ||
             (!also_ok.empty() && active == also_ok);
    };
    for (int attempt = 0; attempt < 5 && !focused(); ++attempt) {
      ASSERT_TRUE(x("search --onlyvisible --name '^" + name + "( — .*)?$' windowactivate")) << name;
      for (int i = 0; i < 100 && !focused(); ++i) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(focused()) << "active: " << active_window_name()
                           << (sheet_visible() ? ", with the wait sheet up" : ", no wait sheet");
    std::this_thread::sleep_for(300ms);  // Qt's change of application state follows the focus
  }
  // Presses keys in the focused window until the window called name is up and has the
  // focus, typing being next: on a busy desktop a menu may open too late for the key after it.
  void open_window_with_keys(const std::string& keys, const std::string& name) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      ASSERT_TRUE(x("key " + keys));
      if (wait_until([&] { return x("search --onlyvisible --name '^" + name + "$'"); }, 5s)) break;
      ASSERT_TRUE(x("key Escape"));
    }
    focus(name);
  }
  bool sheet_visible() const { return x("search --onlyvisible --name '^Folioscope is working$'"); }
  // Empty when no work folder is left; otherwise what is there, for the failure message.
  std::string work_folders_left() const {
    std::string left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.file("tmp")))
      left += entry.path().string() + "\n";
    return left;
  }

  // A new window may take the focus when it opens, so the focus is given to the holder only after
  // the application has answered.
  void start_behind() {
    start_app();
    focus("holder");
  }

  pid_t xvfb = -1, window_manager = -1, holder = -1;
};

TEST_F(ScriptingOnDesktop, BehindAnotherWindowAJobLeavesTheApplicationAnswering) {
  start_behind();
  write("slow.ps", slow_postscript(3000));
  pid_t slow = send_async({"conv", "slow.ps"}, "slow");
  ASSERT_TRUE(wait_for_console("Converting " + base + "/slow.ps")) << console();
  Outcome busy = send({"--timeout", "5", "conv", "a.ps"});
  EXPECT_EQ(busy.err,
            "Folioscope is busy with another request.\nerror -1708 (not handled: busy, or not a "
            "request Folioscope takes)\n")
      << "refused at once, not run after the job";
  EXPECT_EQ(send({"--timeout", "1", "oapp"}).status, 0) << "answered during the job";
  EXPECT_FALSE(sheet_visible()) << "no wait sheet in the background";
  Outcome r = finish(slow, "slow", 30s);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pdf_info(base + "/slow.pdf").pages, 1);
  EXPECT_FALSE(std::filesystem::exists(base + "/a.pdf"));
}

// Quitting while a job runs behind another window: by the request and by SIGTERM.
TEST_F(ScriptingOnDesktop, QuitAndSigtermDuringABackgroundJobEndTheProgramCleanly) {
  // Both rounds run on the same bus, display and folder, so the second also shows that the first
  // left nothing in the way of a new start.
  for (bool by_signal : {false, true}) {
    start_behind();
    write("slow.ps", slow_postscript(60000));
    pid_t slow = send_async({"conv", "slow.ps"}, "slow");
    ASSERT_TRUE(wait_for_console("Converting " + base + "/slow.ps")) << console();
    if (by_signal)
      kill(app, SIGTERM);
    else
      EXPECT_EQ(send({"quit"}).status, 0);
    int status = -1;
    ASSERT_TRUE(wait_exit(app, 10s, &status)) << "the program did not end";
    app = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    Outcome r = finish(slow, "slow", 10s);
    EXPECT_THAT(r.err, HasSubstr("error -128")) << by_signal;
    EXPECT_EQ(work_folders_left(), "") << by_signal;
    EXPECT_FALSE(std::filesystem::exists(base + "/slow.pdf")) << by_signal;
  }
}

// Keys pressed in Folioscope's window while its job runs: modifiers alone never cancel.
TEST_F(ScriptingOnDesktop, OnlyAKeyOfItsOwnCancelsTheJob) {
  start_behind();
  write("slow.ps", slow_postscript(60000));
  for (const char* key : {"a", "Escape", "Return"}) {
    pid_t slow = send_async({"conv", "slow.ps"}, "slow");
    ASSERT_TRUE(wait_for_console("Converting " + base + "/slow.ps")) << console();
    focus("Folioscope", "Folioscope is working");
    for (const char* modifier : {"shift", "ctrl", "alt", "ISO_Level3_Shift"}) {
      ASSERT_TRUE(x(std::string("key ") + modifier));
      std::this_thread::sleep_for(200ms);
      EXPECT_FALSE(wait_exit(slow, 10ms)) << modifier << " cancelled the job";
    }
    ASSERT_TRUE(x(std::string("key ") + key));
    Outcome r = finish(slow, "slow", 10s);
    EXPECT_EQ(r.status, 1) << key;
    EXPECT_EQ(r.err, base + "/slow.ps: cancelled by the user.\nerror -128 (cancelled)\n") << key;
    EXPECT_EQ(work_folders_left(), "") << key;
    focus("holder");
  }
}

// An application killed during a job takes the job's tools with it, however it ends: none
// is alive 2 s later (one that would have run on for a minute, writing to its log), and
// the next instance's job runs clean, without a line of the old one's.
TEST_F(ScriptingOnDesktop, AKilledApplicationLeavesNoToolOfItsJobRunning) {
  start_behind();
  // The program spins until 1500 ms have passed on its clock, prints the marker and then loops
  // without end. A Ghostscript that outlived the application would print it within the 2 seconds
  // waited below.
  write("endless.ps",
        "%!PS\n/t0 realtime def { realtime t0 sub 1500 gt { exit } if } loop\n"
        "(ORPHAN-OUTPUT) print flush\n{ } loop\n");
  pid_t job = send_async({"conv", "endless.ps"}, "endless");
  ASSERT_TRUE(wait_for_console("Converting " + base + "/endless.ps")) << console();
  // The job's processes: everything below the application but its guard.
  std::vector<test_support::ProcessEntry> tools;
  ASSERT_TRUE(wait_until([&] {
    tools.clear();
    std::vector<pid_t> below{app};
    std::vector<test_support::ProcessEntry> all = test_support::process_list();
    // Walks down the process tree level by level: each process found is added to the list being
    // walked, so its own children are looked for in turn. An index is used because the list grows
    // and may move in memory. Zombies and jobguard are left out with all that is below them.
    for (std::size_t i = 0; i < below.size(); ++i)
      for (const auto& p : all)
        if (p.parent == below[i] && p.state != 'Z' && p.name != "jobguard") {
          below.push_back(p.pid);
          tools.push_back(p);
        }
    return std::any_of(tools.begin(), tools.end(), [](const auto& p) { return p.name == "gs"; });
  })) << "no Ghostscript in the job";
  // SIGKILL cannot be caught, so the application has no chance to clean up; whatever ends the
  // tools has to work without it.
  kill(app, SIGKILL);
  waitpid(app, nullptr, 0);
  app = -1;
  std::this_thread::sleep_for(2s);
  // Compares by process number with a fresh list for each tool. A zombie counts as ended, since it
  // no longer runs and only waits to be reaped.
  for (const auto& t : tools)
    for (const auto& p : test_support::process_list())
      EXPECT_FALSE(p.pid == t.pid && p.state != 'Z') << t.name << " outlived the application";
  finish(job, "endless", 10s);
  EXPECT_EQ(work_folders_left(), "");

  // The killed job's work folder is still there; the next start removes it.
  auto job_folders = [&] {
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("run/folioscope")))
      if (entry.path().filename().string().rfind("job-", 0) == 0)
        found += entry.path().string() + "\n";
    return found;
  };
  // The folder must be there first; otherwise its absence after the restart would prove nothing.
  EXPECT_NE(job_folders(), "");
  start_behind();
  EXPECT_EQ(job_folders(), "");
  Outcome next = send({"conv", "a.ps"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(pdf_info(base + "/a.pdf").pages, 2);
  EXPECT_THAT(console(), Not(HasSubstr("ORPHAN-OUTPUT")));
  EXPECT_EQ(job_folders(), "");
}

// A job that ends while the Preferences dialog is open over its sheet ends then: the report
// and the caller's reply do not wait for the dialog, which stays up until the user closes it.
TEST_F(ScriptingOnDesktop, AJobEndsOnTimeWhileThePreferencesAreOpen) {
  start_behind();
  focus("Folioscope");
  pid_t job = send_async({"exec", "sleep 3"}, "sleep");
  // The application is in front when this job begins, so the sheet comes up, and the dialog is
  // then opened while it is there.
  ASSERT_TRUE(wait_until([&] { return sheet_visible(); }));
  auto sheet_up = std::chrono::steady_clock::now();
  focus("Folioscope");
  open_window_with_keys("ctrl+comma", "Folioscope Preferences");
  Outcome r = finish(job, "sleep", 10s);
  EXPECT_EQ(r.status, 0) << "no reply while the dialog was open: " << r.err;
  // The command takes 3 seconds and the bound is 6, so a reply held back until the dialog closes
  // would miss it, as the dialog is closed only further down.
  EXPECT_LT(std::chrono::steady_clock::now() - sheet_up, 6s);
  EXPECT_THAT(console(), HasSubstr("\nProcessing complete.\n"));
  EXPECT_TRUE(x("search --onlyvisible --name '^Folioscope Preferences$'")) << "the dialog stays up";
  ASSERT_TRUE(x("key Escape"));
  EXPECT_TRUE(
      wait_until([&] { return !x("search --onlyvisible --name '^Folioscope Preferences$'"); }));
  EXPECT_EQ(send({"--timeout", "5", "oapp"}).status, 0);
}

// While another window (a preview, a terminal) has the focus during a job, the console's
// title tells how far the job has come; raising the console brings the sheet back, each time.
TEST_F(ScriptingOnDesktop, TheProgressIsInTheTitleWheneverTheSheetIsNotShown) {
  start_behind();
  write("slow.ps", slow_postscript(60000));
  auto progress_in_title = [&] {
    return x("search --onlyvisible --name '^Folioscope — Converting slow.ps: .*s$'");
  };
  pid_t slow = send_async({"conv", "slow.ps"}, "slow");
  ASSERT_TRUE(wait_for_console("Converting " + base + "/slow.ps")) << console();
  EXPECT_TRUE(wait_until(progress_in_title)) << "begun behind another window";
  // Three rounds, because raising the console must bring the sheet back each time and not only
  // once. In each, the title loses the progress while the sheet is up and has it again when the
  // holder takes the focus.
  for (int round = 0; round < 3; ++round) {
    focus("Folioscope", "Folioscope is working");
    EXPECT_TRUE(wait_until([&] { return sheet_visible(); }, 3s)) << "round " << round;
    EXPECT_TRUE(wait_until([&] { return !progress_in_title(); }, 3s)) << "round " << round;
    focus("holder");
    EXPECT_TRUE(wait_until(progress_in_title, 3s)) << "round " << round;
  }
  focus("Folioscope", "Folioscope is working");
  // Cancels the long job, so that the title can be seen to return to its plain form and the
  // teardown finds no job running.
  ASSERT_TRUE(x("key a"));
  EXPECT_THAT(finish(slow, "slow", 10s).err, HasSubstr("error -128"));
  EXPECT_TRUE(wait_until([&] { return !progress_in_title(); }, 3s)) << "the title goes back";
}

// A key whose release never comes, as when Escape closes the sheet on its press and the
// release goes elsewhere, or a key simply held down: the jobs after it run to their end, a
// sheet that comes up under the held key among them. Only a key that goes down during a job
// cancels it.
TEST_F(ScriptingOnDesktop, AKeyHeldDownSinceBeforeAJobNeverCancelsIt) {
  start_behind();
  write("slow.ps", slow_postscript(60000));
  write("short.ps", slow_postscript(1200));
  for (const char* key : {"Escape", "a"}) {
    pid_t slow = send_async({"conv", "slow.ps"}, "slow");
    ASSERT_TRUE(wait_for_console("Converting " + base + "/slow.ps")) << console();
    focus("Folioscope", "Folioscope is working");
    // keydown sends no release. The press falls into a running job and cancels it; the key then
    // counts as held through all the jobs that follow.
    ASSERT_TRUE(x(std::string("keydown ") + key));
    Outcome cancelled = finish(slow, "slow", 10s);
    EXPECT_THAT(cancelled.err, HasSubstr("error -128")) << key;
    std::this_thread::sleep_for(700ms);  // the key repeats by now
    // Short jobs under the held key; any of them that took the repeated presses for new ones would
    // end with an error.
    for (int i = 0; i < 3; ++i) {
      Outcome r = send({"cdoc", "b.eps", "held.pdf"});
      EXPECT_EQ(r.status, 0) << key << " held, job " << i << ": " << r.err;
    }
    // A longer document, so that the sheet has time to appear while the key is down.
    Outcome with_sheet = send({"conv", "short.ps"});
    EXPECT_EQ(with_sheet.status, 0) << key << " held under the sheet: " << with_sheet.err;
    // The key is let go before the next round, which needs a fresh press of its own.
    ASSERT_TRUE(x(std::string("keyup ") + key));
  }
}

// The previews of a run reach the preferences at the quit request and at SIGTERM alike, and
// the next start takes them up again, without the files that have gone since.
TEST_F(ScriptingApp, TheRecentFilesSurviveEveryQuitAndComeBackAtTheNextStart) {
  // A gv that shows nothing and ends at once.
  std::filesystem::create_directory(dir.file("viewer"));
  // Stands in for the real viewer, so that 'odoc' succeeds without a display and files still enter
  // the recent list.
  test_support::write_file(dir.file("viewer/gv"), "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(dir.file("viewer/gv"), std::filesystem::perms::owner_all);
  // Copied before setenv, which may make the pointer from getenv invalid. environment() passes
  // PATH on, so the changed value reaches the application.
  const std::string original_path = std::getenv("PATH");
  setenv("PATH", (dir.file("viewer") + ":" + original_path).c_str(), 1);
  // Blanks, brackets and a semicolon mean something to a shell, so the third name shows that paths
  // are stored and read back as they are.
  std::string a = base + "/a.ps", b = base + "/b.eps", c = write("c (1);2.ps", kTwoPages);
  auto stored = [] {
    check_config();
    std::vector<std::string> values;
    // Twelve entries, RECENTFILE1 to RECENTFILE12, the newest first. get_string hands over memory
    // that the caller frees, and a missing entry is turned into an empty text.
    for (int k = 1; k <= 12; ++k) {
      char* value = get_string(("RECENTFILE" + std::to_string(k)).c_str());
      values.push_back(value ? value : "");
      std::free(value);
    }
    return values;
  };
  struct Round {
    bool by_signal;
    std::vector<std::string> opened;
    const char* removed_before_start;
    std::vector<std::string> list;
  } rounds[] = {
      {false, {"a.ps", "b.eps"}, nullptr, {b, a}},
      {true, {"c (1);2.ps"}, nullptr, {c, b, a}},
      {false, {"b.eps"}, "a.ps", {b, c}},
      {true, {}, nullptr, {b, c}},
  };
  for (const Round& r : rounds) {
    if (r.removed_before_start) std::filesystem::remove(dir.file(r.removed_before_start));
    start_app();
    if (!r.opened.empty()) {
      std::vector<std::string> odoc = {"odoc"};
      odoc.insert(odoc.end(), r.opened.begin(), r.opened.end());
      Outcome opened = send(odoc);
      EXPECT_EQ(opened.status, 0) << opened.err << console();
    }
    if (r.by_signal)
      kill(app, SIGTERM);
    else
      EXPECT_EQ(send({"quit"}).status, 0);
    int status = -1;
    ASSERT_TRUE(wait_exit(app, 20s, &status)) << "the program did not end";
    app = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::vector<std::string> expected = r.list;
    // Filled up with empty texts to all twelve slots, so that a stale entry beyond the end of the
    // list is noticed as well.
    expected.resize(12);
    EXPECT_EQ(stored(), expected) << (r.by_signal ? "SIGTERM" : "quit request");
  }
  setenv("PATH", original_path.c_str(), 1);
}

// Real gv windows on the desktop: through 'odoc' and the File menu; a later job's Cancel, a
// viewer killed by the user and the application's quit leave every other viewer alone.
TEST_F(ScriptingOnDesktop, PreviewsOpenGvWindowsThatOnlyTheUserCloses) {
  start_behind();
  Outcome made = send({"conv", "a.ps"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::vector<std::string> docs = {base + "/a.ps", base + "/b.eps", base + "/a.pdf"};
  Outcome opened = send({"odoc", "a.ps", "b.eps", "a.pdf"});
  ASSERT_EQ(opened.status, 0) << opened.err;
  auto window_of = [&](const std::string& path) {
    return x("search --sync --onlyvisible --name '^gv: " + path + "$'");
  };
  // The window search waits for each window, so this loop also holds the test until all three
  // viewers are up.
  for (const std::string& d : docs) EXPECT_TRUE(window_of(d)) << d << console();

  // The File menu's preview, its chooser answered by typing as a user does.
  focus("Folioscope");
  open_window_with_keys("ctrl+o", "Select an input file");
  ASSERT_TRUE(x("type --delay 5 '" + base + "/b.eps'"));
  ASSERT_TRUE(x("key Return"));
  EXPECT_TRUE(wait_for_console("Processing: gv \"" + base + "/b.eps\"\n"));
  std::vector<pid_t> viewers;
  ASSERT_TRUE(wait_until([&] {
    viewers = test_support::live_children_named("gv", app);
    // Three viewers from 'odoc' and one from the menu; b.eps has two, so opening a document again
    // starts another viewer.
    return viewers.size() == 4;
  })) << viewers.size();
  // Each viewer renders with a Ghostscript of its own.
  std::vector<pid_t> renderers;
  ASSERT_TRUE(wait_until([&] {
    renderers.clear();
    for (pid_t v : viewers)
      for (pid_t r : test_support::live_children_named("gs", v)) renderers.push_back(r);
    return renderers.size() >= viewers.size();
  }));

  // A job cancelled with a key press ends its own Ghostscript only.
  focus("holder");
  write("slow.ps", slow_postscript(60000));
  pid_t slow = send_async({"conv", "slow.ps"}, "slow");
  ASSERT_TRUE(wait_for_console("Converting " + base + "/slow.ps")) << console();
  focus("Folioscope", "Folioscope is working");
  ASSERT_TRUE(x("key a"));
  Outcome cancelled = finish(slow, "slow", 10s);
  EXPECT_THAT(cancelled.err, HasSubstr("error -128"));
  // kill() with signal 0 only asks whether the process is there, so it checks the viewers without
  // disturbing them.
  for (pid_t p : viewers) EXPECT_EQ(kill(p, 0), 0) << "viewer " << p << " was ended";
  for (pid_t p : renderers) EXPECT_EQ(kill(p, 0), 0) << "renderer " << p << " was ended";

  // A viewer killed outright leaves its renderer to us: it is reaped, not left a zombie.
  kill(viewers[0], SIGKILL);
  // A zombie still answers to signal 0, so a failing kill() shows that the viewer was reaped and
  // not just ended.
  EXPECT_TRUE(wait_until([&] {
    return test_support::zombie_children(app) == 0 && kill(viewers[0], 0) != 0;
  })) << test_support::zombie_children(app)
      << " zombies";

  EXPECT_EQ(send({"quit"}).status, 0);
  ASSERT_TRUE(wait_exit(app, 10s));
  app = -1;
  // Starts at 1 because viewer 0 was killed above. The rest must outlive the application and are
  // then ended by the test, as nothing else will do it.
  for (std::size_t i = 1; i < viewers.size(); ++i)
    EXPECT_EQ(kill(viewers[i], 0), 0) << "a viewer ended with the application";
  for (std::size_t i = 1; i < viewers.size(); ++i) kill(viewers[i], SIGTERM);
}

// A typed command through the dialog, as a user types it, and the same text sent with
// 'exec' print the same lines, each in a folder the user can use: the request in the
// caller's, the dialog in the home folder; the viewer's options show in the console.
TEST_F(ScriptingOnDesktop, ATypedCommandPrintsTheSameThroughTheDialogAndTheRequest) {
  start_behind();
  const std::string command = "gs -q -dNODISPLAY -c \"(hello from gs) = quit\"";
  auto lines = [&](const std::string& folder) {
    return "Processing: " + command + "\nCurrent directory -- " + folder +
           "\n\nhello from gs\n\nProcessing complete.\n";
  };
  Outcome sent = send({"exec", command});
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_TRUE(wait_for_console(lines(base))) << console();
  std::size_t after_request = console().size();

  focus("Folioscope");
  open_window_with_keys("alt+c c", "Run a Ghostscript Command");
  ASSERT_TRUE(x("type --delay 5 '" + command + "'"));
  ASSERT_TRUE(x("key Return"));
  ASSERT_TRUE(wait_until([&] {
    return console().find(lines(dir.file("home")), after_request) != std::string::npos;
  })) << console().substr(after_request);

  ASSERT_TRUE(x("key alt+o o"));
  EXPECT_TRUE(wait_for_console("Usage: gv [OPTION]... [FILE]\n"))
      << console().substr(after_request);
}

// --- A Wayland session: a headless Weston, with Xwayland or without -----------------------

// The application as GNOME or Plasma on Wayland start it: WAYLAND_DISPLAY set, DISPLAY set
// too where Xwayland runs, no platform chosen. The desktop's helpers, on the compositor's X
// server instead of Xvfb and openbox.
class WaylandSession : public ScriptingOnDesktop {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/weston"))
      GTEST_SKIP() << "weston is not installed (apt-get install weston): no Wayland session";
    ScriptingApp::SetUp();
  }
  void TearDown() override {
    ScriptingOnDesktop::TearDown();
    if (weston > 0) {
      kill(weston, SIGTERM);
      waitpid(weston, nullptr, 0);
    }
  }

  // Starts the compositor; with Xwayland, DISPLAY names its X server.
  void start_weston(bool xwayland) {
    wayland_display = "folioscope-wayland";
    std::vector<std::string> argv = {"/usr/bin/weston", "--backend=headless-backend.so",
                                     "--socket=" + wayland_display, "--idle-time=0",
                                     "--log=" + dir.file("logs/weston.log")};
    if (xwayland) argv.push_back("--xwayland");
    weston = spawn(argv, dir.file("logs/weston.out"), dir.file("logs/weston.err"));
    auto log = [&] { return test_support::read_file(dir.file("logs/weston.log")); };
    const std::string listening = "xserver listening on display ";
    ASSERT_TRUE(wait_until([&] {
      return std::filesystem::exists(dir.file("run/" + wayland_display)) &&
             (!xwayland || log().find(listening) != std::string::npos);
    })) << log()
        << test_support::read_file(dir.file("logs/weston.err"));
    if (xwayland) {
      std::string text = log();
      std::size_t at = text.find(listening) + listening.size();
      display = text.substr(at, text.find_first_of("\r\n", at) - at);
    }
  }

  pid_t weston = -1;
};

// Without an X server it starts natively, says once in the console that previews need one,
// and converts; the preview that needs X says why it could not open.
TEST_F(WaylandSession, WithoutXwaylandItStartsNativelyAndSaysOnceThatPreviewsNeedX) {
  if (!std::filesystem::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() +
                               "/platforms/libqwayland-generic.so"))
    GTEST_SKIP() << "Qt's Wayland plugin is not installed (apt-get install qt6-wayland)";
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "Qt's Wayland plugin leaves an allocation at the exit that the leak checker "
                  "cannot name, the plugin being unloaded by then";
#endif
  ASSERT_NO_FATAL_FAILURE(start_weston(false));
  ASSERT_NO_FATAL_FAILURE(start_app());
  const std::string note =
      "Previews open in gv, which needs an X server; this Wayland session has none (DISPLAY is "
      "not set).\n";
  EXPECT_THAT(console(), HasSubstr(note));
  Outcome converted = send({"conv", "a.ps"});
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_EQ(pdf_info(base + "/a.pdf").pages, 2);
  EXPECT_EQ(send({"odoc", "a.ps"}).status, 0);
  EXPECT_TRUE(wait_for_console("Launching X11 ...\n")) << console();
  std::string text = console();
  EXPECT_EQ(text.find(note), text.rfind(note)) << "said once\n" << text;
}

// With Xwayland it starts on X, whose display tells which keys are down, whether or not Qt
// has its Wayland plugin: each job's first key press cancels it, also when the key that
// cancelled the job before went up after its window had gone.
TEST_F(WaylandSession, WithXwaylandItStartsOnXWhereEachJobsFirstKeyCancelsIt) {
  if (!std::filesystem::exists("/usr/bin/Xwayland"))
    GTEST_SKIP() << "Xwayland is not installed (apt-get install xwayland)";
  ASSERT_NO_FATAL_FAILURE(start_weston(true));
  ASSERT_NO_FATAL_FAILURE(start_app());
  EXPECT_TRUE(x("search --name '^Folioscope$'")) << "no console window on " << display;
  EXPECT_THAT(console(), Not(HasSubstr("Previews open in gv")));
  int jobs = 0;
  for (const char* key : {"x", "x", "Escape", "Escape"}) {
    pid_t job = send_async({"exec", "sleep 30"}, "sleep");
    ++jobs;
    ASSERT_TRUE(wait_until([&] {
      std::string text = console();
      int started = 0;
      for (std::size_t at = 0; (at = text.find("Processing: sleep 30\n", at)) != std::string::npos;
           ++at)
        ++started;
      return started == jobs && sheet_visible();
    })) << key
        << "\n"
        << console();
    // A compositor without a keyboard gives no window the focus: the key goes to the sheet,
    // which a desktop gives it to, and only its press comes, as when its release goes elsewhere.
    ASSERT_TRUE(x("search --onlyvisible --name '^Folioscope is working$' keydown --window %1 " +
                  std::string(key)))
        << key;
    Outcome r = finish(job, "sleep", 10s);
    EXPECT_EQ(r.err, "sleep 30: cancelled by the user.\nerror -128 (cancelled)\n") << key;
  }
}

// --- Choosers, dialogs and drops, as the window manager and a file manager see them ------

class DesktopWindows : public ScriptingOnDesktop {
 protected:
  // A drag source of another program: a real drag through the window system (XDND) of the
  // files it was given, started by pressing the mouse in its window and dropped where the
  // mouse is released. Each drag's outcome ("copy", "ignore", ...) is one line of its output.
  class DesktopDrag {
   public:
    // Takes over the process: the destructor ends and reaps it. It also keeps a reference to the
    // fixture for the mouse commands, so it must not outlive the test.
    DesktopDrag(DesktopWindows& desk, pid_t pid, std::string out)
        : desk_(desk), pid_(pid), out_(std::move(out)) {}
    ~DesktopDrag() {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    // Drags from the source's window to the middle of the window called target; returns what
    // the target took the drop as.
    std::string to(const std::string& target) {
      // The output grows by a line for each drag, so remembering its length keeps an earlier
      // outcome from being taken for this one.
      std::size_t before = test_support::read_file(out_).size();
      auto middle = [&](const std::string& name) {
        std::string g = desk_.on_display("xdotool search --onlyvisible --name '^" + name +
                                         "$' getwindowgeometry --shell");
        // Reads one number from lines such as "WIDTH=300". With X=100 the middle is 100 + 300 / 2
        // = 250.
        auto value = [&](const char* key) {
          std::size_t at = g.find(std::string(key) + "=");
          return at == std::string::npos ? -1 : std::atoi(g.c_str() + at + std::strlen(key) + 1);
        };
        return std::pair<int, int>{value("X") + value("WIDTH") / 2,
                                   value("Y") + value("HEIGHT") / 2};
      };
      auto [sx, sy] = middle("drag source");
      auto [tx, ty] = middle(target);
      // Without a window both values are -1, and -1 + -1 / 2 is -1 in whole numbers, so a negative
      // coordinate means that the window was not found.
      if (sx < 0 || tx < 0) return "no window";
      desk_.x("mousemove " + std::to_string(sx) + " " + std::to_string(sy));
      desk_.x("mousedown 1");
      // The way is covered in ten steps with pauses, since a drag is recognised by movement with
      // the button down and the target has to see the pointer arrive. From 100 to 300 the steps
      // are 120, 140 and so on up to 300.
      for (int step = 1; step <= 10; ++step) {
        std::this_thread::sleep_for(50ms);
        desk_.x("mousemove " + std::to_string(sx + (tx - sx) * step / 10) + " " +
                std::to_string(sy + (ty - sy) * step / 10));
      }
      // Gives the target time to say whether it takes the files before the button is released.
      std::this_thread::sleep_for(300ms);
      desk_.x("mouseup 1");
      std::string outcome;
      DesktopWindows::wait_until([&] {
        outcome = test_support::read_file(out_).substr(before);
        return outcome.find('\n') != std::string::npos;
      });
      return outcome.substr(0, outcome.find('\n'));
    }

   private:
    DesktopWindows& desk_;
    pid_t pid_;
    std::string out_;
  };

  void SetUp() override {
    ScriptingOnDesktop::SetUp();
    if (HasFatalFailure()) return;
    for (const char* sub : {"work", "out"}) std::filesystem::create_directory(dir.file(sub));
    write("work/a.eps", kBoxedEps);
  }
  std::unique_ptr<DesktopDrag> drag_source(const std::string& file) {
    pid_t pid =
        spawn({FOLIOSCOPE_DRAG_SOURCE, file}, dir.file("logs/drag.out"), dir.file("logs/drag.err"));
    EXPECT_TRUE(x("search --sync --onlyvisible --name '^drag source$'")) << "no drag source";
    return std::make_unique<DesktopDrag>(*this, pid, dir.file("logs/drag.out"));
  }
  // The Convert item that keys choose, its input chooser answered by typing, as a user does;
  // then the window called next is waited for.
  void convert_typed(const std::string& keys, const std::string& typed_input,
                     const std::string& next) {
    focus("Folioscope");
    open_window_with_keys(keys, "Select an input file");
    ASSERT_TRUE(x("type --delay 5 '" + typed_input + "'"));
    ASSERT_TRUE(x("key Return"));
    ASSERT_TRUE(wait_until([&] { return x("search --onlyvisible --name '^" + next + "$'"); }));
  }
  // Convert > EPS to EPS, its two choosers answered by typing.
  void rewrite_eps(const std::string& typed_input, const std::string& typed_output) {
    convert_typed("alt+c r", typed_input, "Save eps file as");
    if (HasFatalFailure()) return;
    focus("Save eps file as");
    ASSERT_TRUE(x("type --delay 5 '" + typed_output + "'"));  // over the selected "Untitled"
    ASSERT_TRUE(x("key Return"));
  }
  void quit_app() {
    EXPECT_EQ(send({"quit"}).status, 0);
    ASSERT_TRUE(wait_exit(app, 10s));
    app = -1;
  }
  // "" when the window manager lets the window called title be neither maximised nor resized
  // (its minimum size is its maximum), and closed; else what it allows, as xprop says.
  std::string not_fixed_size(const std::string& title) const {
    std::string id = on_display("xdotool search --onlyvisible --name '^" + title + "$'");
    id = id.substr(0, id.find('\n'));
    std::string props = on_display("xprop -id " + id + " WM_NORMAL_HINTS _NET_WM_ALLOWED_ACTIONS");
    auto size_after = [&](const std::string& label) {
      std::size_t at = props.find(label);
      return at == std::string::npos
                 ? std::string("none")
                 : props.substr(at + label.size(), props.find('\n', at) - at - label.size());
    };
    std::string min = size_after("program specified minimum size: ");
    bool fixed = min != "none" && min == size_after("program specified maximum size: ") &&
                 props.find("_NET_WM_ACTION_CLOSE") != std::string::npos &&
                 props.find("_NET_WM_ACTION_MAXIMIZE") == std::string::npos &&
                 props.find("_NET_WM_ACTION_RESIZE") == std::string::npos;
    return fixed ? "" : props;
  }
};

// A file dropped from another program on the open save chooser is refused, and the job goes
// on with the input chosen; once the chooser is closed, the console takes the drop.
TEST_F(DesktopWindows, ADropOnAnOpenChooserIsRefusedAndTheJobKeepsItsInput) {
  start_app();
  // Ghostscript is called directly and not through the application, because the test later checks
  // that "c.pdf" is not in the console.
  ASSERT_EQ(std::system(("gs -q -dSAFER -sDEVICE=pdfwrite -o '" + dir.file("work/c.pdf") + "' '" +
                         dir.file("a.ps") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::unique_ptr<DesktopDrag> source = drag_source(base + "/work/c.pdf");
  focus("Folioscope");
  open_window_with_keys("alt+c r", "Select an input file");
  ASSERT_TRUE(x("type --delay 5 '" + base + "/work/a.eps'"));
  ASSERT_TRUE(x("key Return"));
  ASSERT_TRUE(wait_until([&] { return x("search --onlyvisible --name '^Save eps file as$'"); }));
  EXPECT_EQ(source->to("Save eps file as"), "ignore");
  focus("Save eps file as");
  ASSERT_TRUE(x("type --delay 5 '" + base + "/out/r.eps'"));
  ASSERT_TRUE(x("key Return"));
  EXPECT_TRUE(wait_for_console("Converting " + base + "/work/a.eps to " + base + "/out/r.eps\n"))
      << console();
  EXPECT_TRUE(wait_for_console("Processing complete.")) << console();
  EXPECT_THAT(console(), Not(HasSubstr("c.pdf")));

  // The same file and source as before, so the only difference is that the chooser is closed; the
  // refusal was due to the chooser and not to the file.
  EXPECT_EQ(source->to("Folioscope"), "copy");
  EXPECT_TRUE(wait_for_console("Processing: gv \"" + base + "/work/c.pdf\"")) << console();
}

// The save chooser opens beside the input just chosen, the next input chooser where the last
// chooser was left, and after a restart too: relative names typed into them land there.
TEST_F(DesktopWindows, ChoosersOpenWhereTheLastWasLeftAlsoAfterARestart) {
  start_app();
  rewrite_eps(base + "/work/a.eps", "r1.eps");
  EXPECT_TRUE(wait_for_console("Converting " + base + "/work/a.eps to " + base + "/work/r1.eps\n"))
      << console();
  rewrite_eps("a.eps", base + "/out/r2.eps");
  EXPECT_TRUE(wait_for_console("Converting " + base + "/work/a.eps to " + base + "/out/r2.eps\n"))
      << console();
  // This job's end, not the first's: a quit before it would leave the empty file that the save
  // chooser made, which the next conversion refuses.
  ASSERT_TRUE(wait_until(
      [&] {
        std::string text = console();
        return text.find("Processing complete.", text.find("/out/r2.eps\n")) != std::string::npos;
      },
      30s));
  quit_app();

  start_app();
  rewrite_eps("r2.eps", "r3.eps");
  EXPECT_TRUE(wait_for_console("Converting " + base + "/out/r2.eps to " + base + "/out/r3.eps\n"))
      << console();
}

// What the window manager allows of the fixed-size dialogs: neither maximising nor resizing.
TEST_F(DesktopWindows, TheAboutMergeAndCommandDialogsAreFixedSizeForTheWindowManager) {
  start_app();
  struct Dialog {
    const char* keys;
    const char* title;
  };
  for (const Dialog& d :
       {Dialog{"alt+i Return", "About Folioscope"}, Dialog{"alt+c m", "Merge PDF Files"},
        Dialog{"alt+c c", "Run a Ghostscript Command"}}) {
    focus("Folioscope");
    open_window_with_keys(d.keys, d.title);
    EXPECT_EQ(not_fixed_size(d.title), "") << d.title;
    ASSERT_TRUE(x("key Escape"));
    ASSERT_TRUE(wait_until([&] {
      return !x("search --onlyvisible --name '^" + std::string(d.title) + "$'");
    })) << d.title
        << " stayed open";
  }
}

// The wait sheet too is a window of one size, that nothing maximises.
TEST_F(DesktopWindows, TheWaitSheetIsFixedSizeForTheWindowManager) {
  start_app();
  focus("Folioscope");
  write("slow.ps", slow_postscript(6000));
  pid_t slow = send_async({"conv", "slow.ps"}, "slow");
  ASSERT_TRUE(wait_until([&] { return sheet_visible(); })) << console();
  EXPECT_EQ(not_fixed_size("Folioscope is working"), "");
  EXPECT_EQ(finish(slow, "slow").status, 0);
}

// EPS to PDF from the menu onto a PDF of the user's, answered from the keyboard as the window
// manager delivers it: Enter keeps both, Escape cancels, Alt+R replaces.
TEST_F(DesktopWindows, TheReplaceSheetAsksOverTheConsoleAndAnswersFromTheKeyboard) {
  start_app();
  write("work/a.pdf", "the user's own");
  const std::string pdf = base + "/work/a.pdf", kept = base + "/work/a-1.pdf";
  auto convert = [&] {
    convert_typed("alt+c p", base + "/work/a.eps", "Replace File");
    if (!HasFatalFailure()) focus("Replace File");
  };

  convert();
  std::string id = on_display("xdotool search --onlyvisible --name '^Replace File$'");
  std::string props = on_display("xprop -id " + id.substr(0, id.find('\n')) +
                                 " WM_TRANSIENT_FOR _NET_WM_STATE _NET_WM_ALLOWED_ACTIONS");
  EXPECT_THAT(props, HasSubstr("WM_TRANSIENT_FOR(WINDOW)")) << "it hangs over the console";
  EXPECT_THAT(props, HasSubstr("_NET_WM_STATE_MODAL"));
  EXPECT_THAT(props, Not(HasSubstr("_NET_WM_ACTION_RESIZE")));
  ASSERT_TRUE(x("key Return"));
  EXPECT_TRUE(wait_for_console("Converting " + base + "/work/a.eps to " + kept + ".\n"))
      << console();
  EXPECT_TRUE(wait_until([&] { return pdf_info(kept).pages == 1; }));
  EXPECT_EQ(test_support::read_file(dir.file("work/a.pdf")), "the user's own");

  convert();
  ASSERT_TRUE(x("key Escape"));
  EXPECT_TRUE(wait_for_console(pdf + " exists; it was kept, and the conversion was cancelled.\n"))
      << console();
  EXPECT_EQ(test_support::read_file(dir.file("work/a.pdf")), "the user's own");
  EXPECT_FALSE(std::filesystem::exists(base + "/work/a-2.pdf"));

  convert();
  ASSERT_TRUE(x("key alt+r"));
  EXPECT_TRUE(wait_until([&] { return pdf_info(pdf).pages == 1; })) << console();
  EXPECT_FALSE(std::filesystem::exists(base + "/work/a-2.pdf"));
}

}  // namespace
