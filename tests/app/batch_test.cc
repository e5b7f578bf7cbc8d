// folioscope --batch as make, xargs and a terminal run it: many at once on real files with
// the real gs.script and Ghostscript, interrupted in the middle of a job, and beside a
// running application with a job of its own.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/fixed_text.h"
#include "base/state.h"
#include "batch_support.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

using test_support::slow_postscript;

// Each of many parallel runs pays for loading its libraries: the program that runs them loads
// no GUI library, and hands every other start to the desktop application.
TEST(BatchProgram, LoadsNoGuiLibraryAndHandsEveryOtherStartToTheDesktop) {
  std::string needed = test_support::command_output("readelf -d '" + kBin + "folioscope'");
  // Qt Core, and what reads compressed documents and names a file of another kind.
  for (const char* library :
       {"[libQt6Core.so.6]", "[libz.so.1]", "[libbz2.so.1.0]", "[liblzma.so.5]", "[libmagic.so.1]"})
    EXPECT_THAT(needed, HasSubstr(library));
  for (const char* gui :
       {"libQt6Gui", "libQt6Widgets", "libQt6UiTools", "libQt6DBus", "libdbus", "libxcb"})
    EXPECT_THAT(needed, Not(HasSubstr(gui))) << gui;
  EXPECT_THAT(test_support::command_output("'" + kBin + "folioscope' --version"),
              testing::StartsWith("Folioscope "));

  // Without the desktop program beside it, a start says so and fails.
  test_support::TempFolder copy;
  std::filesystem::create_directories(copy.file("Contents/bin"));
  std::filesystem::copy_file(kBin + "folioscope", copy.file("Contents/bin/folioscope"));
  std::string out = test_support::command_output("'" + copy.file("Contents/bin/folioscope") +
                                                 "' --version 2>&1; echo \"status $?\"");
  EXPECT_THAT(out, HasSubstr("folioscope: cannot start "));
  EXPECT_THAT(out, HasSubstr("libexec/folioscope-desktop: No such file or directory."));
  EXPECT_THAT(out, testing::EndsWith("status 127\n"));
}

TEST_F(Batch, ConvertsOneFileWithoutDisplayOrBusAndSaysWhatWasMade) {
  write("b.eps", boxed_eps(0));
  Outcome r = batch({"cdoc", "b.eps", "out.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0\n") << "the status, as folioscope-send prints it";
  EXPECT_EQ(pdf_size(base + "/out.pdf"), "100 x 200");
  EXPECT_THAT(r.err, HasSubstr("Converting " + base + "/b.eps to " + base + "/out.pdf.\n"));
  EXPECT_THAT(r.err, testing::EndsWith("\nMade " + base + "/out.pdf.\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("\r")));
  EXPECT_THAT(r.err, Not(HasSubstr("\033"))) << "no progress line when not on a terminal";

  // cdoc is told the output name, while conv derives it from the input: b.eps becomes b.pdf beside
  // it.
  Outcome conv = batch({"conv", "b.eps"});
  EXPECT_EQ(conv.status, 0) << conv.err;
  EXPECT_EQ(conv.out, "0\n") << "the status reply, as folioscope-send prints it";
  EXPECT_THAT(conv.err, testing::EndsWith("\nMade " + base + "/b.pdf.\n"));
  EXPECT_TRUE(batch_folders().empty());
}

TEST_F(Batch, RepliesAndExitsAsFolioscopeSendDoes) {
  write("a.ps", slow_postscript(0));
  std::filesystem::create_directory(dir.file("sub"));
  // Files of the user's where conversions would write: -n keeps one, no -n replaces one.
  write("kept.pdf", "the user's own");
  write("replaced.pdf", "the user's own");
  const std::string kept =
      "Nothing was made.\n" + base + "/a.ps: " + base +
      "/kept.pdf exists; it was kept (no-clobber).\nerror -10000 (the request failed)\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err_end;
    const char* keeps = nullptr;  // a file the run must leave as it was
  } cases[] = {
      {{"cdoc", "a.ps", "missing/x.pdf"},
       1,
       "",
       "Nothing was made.\nThe folder " + base + "/missing of " + base +
           "/missing/x.pdf does not exist. Nothing was run.\nerror -120 (folder not found)\n"},
      {{"cdoc", "a.ps", "a.ps"},
       1,
       "",
       "Nothing was made.\n" + base +
           "/a.ps: the output is the input itself.\nerror -10000 (the request failed)\n"},
      {{"cdoc", "gone.ps", "x.pdf"},
       1,
       "",
       "Nothing was made.\nThe file " + base +
           "/gone.ps does not exist. Nothing was run.\n"
           "error -43 (file not found)\n"},
      {{"pdoc"}, 1, "", "error -1708 (not handled: busy, or not a request Folioscope takes)\n"},
      {{"conv"}, 2, "", usage_error("conv takes one FILE or more")},
      {{"exec", "touch made-by-exec", base + "/sub"},
       0,
       "0\n",
       "The command ran; the files it writes are its own.\n"},
      {{"nosuch"}, 2, "", usage_error("unknown verb \"nosuch\"")},
      {{"cdoc", "a.ps"}, 2, "", usage_error("cdoc takes INPUT OUTPUT")},
      {{"-n", "cdoc", "a.ps", "kept.pdf"}, 1, "", kept, "kept.pdf"},
      {{"--no-clobber", "conv", "a.ps"}, 0, "0\n", "Made " + base + "/a.pdf.\n"},
      {{"--no-clobber", "conv", "a.ps"},
       1,
       "",
       "Nothing was made.\n" + base + "/a.ps: " + base +
           "/a.pdf exists; it was kept (no-clobber).\nerror -10000 (the request failed)\n",
       "a.pdf"},
      {{"cdoc", "a.ps", "replaced.pdf"}, 0, "0\n", "Made " + base + "/replaced.pdf.\n"},
      {{"-n", "exec", "true"},
       2,
       "",
       usage_error("--no-clobber is for the conversions (conv, cdoc, dscs, epsf, etif, epic, "
                   "pdfp), not for exec")},
  };
  for (const Case& c : cases) {
    std::string before = c.keeps ? test_support::read_file(dir.file(c.keeps)) : "";
    Outcome r = batch(c.args);
    std::string name = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.status, c.status) << name << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << name;
    EXPECT_THAT(r.err, testing::EndsWith(c.err_end)) << name;
    if (c.keeps) {
      EXPECT_EQ(test_support::read_file(dir.file(c.keeps)), before) << name;
    }
  }
  EXPECT_EQ(test_support::read_file(dir.file("kept.pdf")), "the user's own");
  EXPECT_NE(pdf_size(base + "/replaced.pdf"), "") << "replaced, as ps2pdf does";
  EXPECT_TRUE(std::filesystem::exists(dir.file("sub/made-by-exec")));
  EXPECT_EQ(test_support::read_file(dir.file("a.ps")), slow_postscript(0));
  Outcome help = batch({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("folioscope --batch cdoc $< $@"));
  EXPECT_TRUE(batch_folders().empty());
}

// File names are bytes: --batch converts one that is not UTF-8 to the exact bytes asked
// for, and its console shows each such byte as \xNN; folioscope-send refuses it before
// anything is sent, since the bus carries only UTF-8.
TEST_F(Batch, ConvertsNamesThatAreNotUtf8AndShowsThemEscaped) {
  write("caf\xE9.ps", slow_postscript(0));
  ASSERT_EQ(batch({"cdoc", "caf\xE9.ps", "d\xE9.pdf"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string made, shown;
  } cases[] = {
      {{"conv", "caf\xE9.ps"}, "caf\xE9.pdf", "caf\\xE9.pdf"},
      {{"cdoc", "caf\xE9.ps", "out\xFF.pdf"}, "out\xFF.pdf", "out\\xFF.pdf"},
      {{"dscs", "d\xE9.pdf", "d\xE9.dsc"}, "d\xE9.dsc", "d\\xE9.dsc"},
      {{"pdfp", "d\xE9.pdf"}, "d\xE9.ps", "d\\xE9.ps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Outcome r = batch(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, testing::EndsWith("\nMade " + base + "/" + c.shown + ".\n"));
    EXPECT_EQ(r.err.find_first_of("\xE9\xFF"), std::string::npos) << "no raw byte is shown";
    EXPECT_GT(std::filesystem::file_size(dir.file(c.made)), 100u);
  }
  EXPECT_EQ(pdf_size(base + "/caf\xE9.pdf"), "100 x 100");
  EXPECT_EQ(pdf_size(base + "/out\xFF.pdf"), "100 x 100");
  EXPECT_THAT(test_support::read_file(dir.file("d\xE9.dsc")), HasSubstr("%!PS-Adobe"));

  Outcome missing = batch({"conv", "gone\xE9.ps"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, testing::EndsWith("The file " + base +
                                             "/gone\\xE9.ps does not exist. Nothing was run.\n"
                                             "error -43 (file not found)\n"));

  // The tools' log reaches the console in pieces, which may cut a character in two.
  std::string euros;
  for (int i = 0; i < 2000; ++i) euros += "\xE2\x82\xAC";
  write("euros.ps", "%!PS\n(" + euros + "\n) print flush showpage\n");
  Outcome log = batch({"conv", "euros.ps"});
  EXPECT_EQ(log.status, 0) << log.err;
  EXPECT_THAT(log.err, HasSubstr(euros));
  EXPECT_THAT(log.err, Not(HasSubstr("\\x")));

  std::string tag = "send" + std::to_string(++runs);
  Outcome sent = finish(spawn({kBin + "folioscope-send", "conv", "caf\xE9.ps"}, tag, base), tag);
  EXPECT_EQ(sent.status, 2) << "refused as a usage error, before the bus is asked";
  EXPECT_EQ(sent.out, "");
  EXPECT_EQ(sent.err, "folioscope-send: the name \"" + base +
                          "/caf\\xE9.ps\" is not UTF-8 (byte 0xE9); the bus carries only UTF-8 "
                          "names.\n");
  EXPECT_TRUE(batch_folders().empty());
}

// An output folder that takes no file is named, with the system's reason, before any job is
// composed: by every conversion, in the console and in the reply.
TEST_F(Batch, AnOutputFolderThatTakesNoFileIsNamedBeforeAnythingRuns) {
  std::filesystem::create_directory(dir.file("locked"));
  std::string ps = write("locked/a.ps", slow_postscript(0));
  std::string eps = write("locked/b.eps", boxed_eps(0));
  Outcome made = batch({"cdoc", "locked/b.eps", "c.pdf"});
  ASSERT_EQ(made.status, 0) << made.err;
  std::filesystem::copy_file(dir.file("c.pdf"), dir.file("locked/c.pdf"));
  std::string pdf = base + "/locked/c.pdf";
  test_support::ReadOnlyFolder read_only(dir.file("locked"));
  if (!read_only.refuses_new_files()) GTEST_SKIP() << "cannot make a folder read-only here";
  const std::string refused = "cannot write in " + base + "/locked: " + read_only.refusal();
  struct Case {
    std::vector<std::string> args;
    std::string document;
  } cases[] = {
      {{"cdoc", "c.pdf", "locked/x.pdf"}, base + "/c.pdf"},
      {{"conv", "locked/a.ps"}, ps},
      {{"epsf", "locked/a.ps"}, ps},
      {{"etif", "locked/b.eps"}, eps},
      {{"epic", "locked/b.eps"}, eps},
      {{"pdfp", "locked/c.pdf"}, pdf},
      {{"dscs", "c.pdf", "locked/c.dsc"}, base + "/c.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Outcome r = batch(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.err,
                HasSubstr("\n" + c.document + ": " + refused + ". Nothing was converted.\n"));
    EXPECT_THAT(r.err, testing::EndsWith("\n" + c.document + ": " + refused +
                                         ".\nerror -10000 (the request failed)\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("gs.script")));
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("locked")))
    names.push_back(entry.path().filename());
  EXPECT_THAT(names, testing::UnorderedElementsAre("a.ps", "b.eps", "c.pdf"));
  EXPECT_TRUE(batch_folders().empty());
}

TEST_F(Batch, ReadsThePreferencesAndWritesNone) {
  write("b.eps", boxed_eps(0));
  // Without a preferences file the template's settings hold, and no file is made.
  Outcome first = batch({"cdoc", "b.eps", "first.pdf"});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("config")));

  ASSERT_TRUE(test_support::make_preferences_in(dir.file("config")));
  // Diagnostics on: the run must show that it read the user's file.
  ASSERT_EQ(set_str_resource(DEBUG1, "1"), 1);
  std::string prefs = dir.file("config/Folioscope5Prefs");
  // Taken after the debug setting is stored, since that store changes the file. From here on only
  // the batch run could alter it.
  std::string before = test_support::read_file(prefs);
  struct stat old;
  ASSERT_EQ(stat(prefs.c_str(), &old), 0);
  Outcome r = batch({"conv", "b.eps"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("PATH = ")) << "the user's debug setting was read";
  struct stat now;
  ASSERT_EQ(stat(prefs.c_str(), &now), 0);
  EXPECT_EQ(test_support::read_file(prefs), before);
  // Equal bytes would not reveal a file rewritten with the same content through a temporary file
  // and a rename; the inode number would change.
  EXPECT_EQ(now.st_ino, old.st_ino) << "the file was not replaced";
}

TEST_F(Batch, RunsManyAtOnceThroughMakeAndXargs) {
  constexpr int kFiles = 64;
  const std::string kXargs =
      "ls *.eps | xargs -n1 -P16 sh -c '\"$FOLIOSCOPE\" --batch cdoc \"$1\" \"${1%.eps}.pdf\"; "
      "s=$?; echo \"$1 $s\" >> statuses; exit $s' sh";
  struct Case {
    const char* name;
    bool broken;
    std::string command;
  } cases[] = {
      {"make -j8", false, "make -k -j8 -s all"},
      {"make -j8, one broken", true, "make -k -j8 -s all"},
      {"xargs -P16", false, kXargs},
      {"xargs -P16, one broken", true, kXargs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.file("files"));
    std::filesystem::create_directory(dir.file("files"));
    many_files(kFiles, c.broken);
    write("files/Makefile",
          "SOURCES := $(wildcard *.eps)\nall: $(SOURCES:.eps=.pdf)\n"
          "%.pdf: %.eps\n\t\"$(FOLIOSCOPE)\" --batch cdoc $< $@ 2>$@.err; "
          "s=$$?; echo \"$< $$s\" >> statuses; exit $$s\n");
    std::string tag = std::string("many") + std::to_string(++runs);
    Outcome r = finish(spawn({"/bin/sh", "-c", c.command}, tag, base + "/files"), tag);
    EXPECT_EQ(r.status, c.broken ? (c.command[0] == 'm' ? 2 : 123) : 0) << r.err;
    std::map<std::string, int> statuses;
    std::istringstream lines(test_support::read_file(dir.file("files/statuses")));
    std::string file;
    int status;
    while (lines >> file >> status) statuses[file] = status;
    ASSERT_EQ(statuses.size(), static_cast<std::size_t>(kFiles)) << "every file was run once";
    for (const auto& [name, s] : statuses)
      EXPECT_EQ(s, c.broken && name == "f13.eps" ? 1 : 0) << name;
    expect_pdfs(kFiles, c.broken);
    if (c.broken && c.command[0] == 'm') {
      std::string why = test_support::read_file(dir.file("files/f13.pdf.err"));
      EXPECT_THAT(why, HasSubstr("Error: /undefined in bar"));
      EXPECT_THAT(why, HasSubstr(base + "/files/f13.eps: the tools reported an error (exit "
                                        "status 1).\nerror -10000 (the request failed)\n"));
      EXPECT_THAT(test_support::read_file(dir.file("files/f12.pdf.err")), Not(HasSubstr("f13")));
    }
    EXPECT_THAT(batch_folders(), testing::IsEmpty());
  }
}

TEST_F(Batch, AnInterruptEndsTheToolsAndLeavesNothing) {
  write("slow.ps", slow_postscript(60000));
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    std::string tag = "slow" + std::to_string(sig);
    pid_t pid = spawn({kBin + "folioscope", "--batch", "conv", "slow.ps"}, tag, base);
    ASSERT_TRUE(ghostscript_at_work());
    kill(pid, sig);
    Outcome r = finish(pid, tag, 30s);
    EXPECT_EQ(r.signal, sig) << "ended by the signal, so that make or xargs stop too";
    EXPECT_THAT(r.err, HasSubstr("User cancelled processing."));
    EXPECT_THAT(r.err, HasSubstr("error -128"));
    expect_nothing_left("slow.pdf");
  }
}

// The reader of its output goes while the job runs and nothing is being written, as when
// the ssh connection of parallel -S drops: the run notices, ends its tools as Cancel does,
// and ends by SIGPIPE (a terminal's hang-up also brings SIGHUP).
TEST_F(Batch, AReaderThatGoesEndsTheToolsAndLeavesNothing) {
  write("slow.ps", slow_postscript(60000));
  struct Case {
    const char* name;
    bool socket;       // a socket (sshd's way) instead of a pipe
    bool only_output;  // standard error goes to a file, only the output is read
    bool hang_up;      // SIGHUP comes too
  } cases[] = {
      {"the reader of a pipe", false, false, false},
      {"the other end of a socket", true, false, false},
      {"the other end of a socket, and SIGHUP", true, false, true},
      {"the reader of the output alone", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(c.socket ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends)
                       : pipe2(ends, O_CLOEXEC),
              0);
    std::string tag = "reader" + std::to_string(++runs);
    std::string err_file = dir.file("logs/" + tag + ".err");
    // The run's standard output goes where its standard error was first pointed.
    std::string redirect = c.only_output ? " >&2 2>\"$1\"" : " >&2";
    pid_t pid = spawn({"/bin/sh", "-c", "exec \"$0\" --batch conv slow.ps" + redirect,
                       kBin + "folioscope", err_file},
                      tag, base, ends[1]);
    close(ends[1]);
    ASSERT_TRUE(ghostscript_at_work());
    close(ends[0]);
    if (c.hang_up) kill(pid, SIGHUP);
    Outcome r = finish(pid, tag, 30s);
    if (c.hang_up)
      EXPECT_THAT(r.signal, testing::AnyOf(SIGHUP, SIGPIPE));
    else
      EXPECT_EQ(r.signal, SIGPIPE) << "exit status " << r.status;
    if (c.only_output) {
      EXPECT_THAT(r.err, HasSubstr("User cancelled processing."));
      EXPECT_THAT(r.err, HasSubstr("error -128"));
    }
    expect_nothing_left("slow.pdf");
  }
}

// A reader that stops after the first byte, before the job ends or after it: nothing is
// left but a finished output, and a run whose writing meets the closed pipe ends by SIGPIPE,
// as any writer into such a pipe.
TEST_F(Batch, AReaderThatStopsAfterAByteLeavesOnlyAFinishedOutput) {
  write("slow.ps", slow_postscript(60000));
  write("short.ps", slow_postscript(300));
  struct Case {
    const char* args;
    const char* output;
    bool made;
  } cases[] = {
      // The first line is said as the job starts.
      {"conv slow.ps", "slow.pdf", false},
      // The first line comes with the log, once the job is over.
      {"cdoc short.ps c.pdf", "c.pdf", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string tag = "head" + std::to_string(++runs);
    Outcome r = finish(spawn({"/bin/bash", "-c",
                              "\"$FOLIOSCOPE\" --batch " + std::string(c.args) +
                                  " 2>&1 | head -c 1 >/dev/null; echo \"${PIPESTATUS[0]}\""},
                             tag, base),
                       tag, 30s);
    if (c.made) {
      // The rest of the console may be in the pipe before head has gone.
      EXPECT_THAT(r.out, testing::AnyOf("141\n", "0\n")) << r.err;
      EXPECT_EQ(pdf_size(base + "/" + c.output), "100 x 100");
      EXPECT_THAT(processes_naming(base), testing::IsEmpty());
      EXPECT_THAT(batch_folders(), testing::IsEmpty());
    } else {
      EXPECT_EQ(r.out, "141\n") << r.err;
      expect_nothing_left(c.output);
    }
  }
}

TEST_F(Batch, ShowsTheProgressOfALongJobOnOneTerminalLine) {
  write("slow.ps", slow_postscript(1800));
  int master = -1, slave = -1;
  winsize size{};
  // Wide enough for the message with both full paths to stay on one row.
  size.ws_col = 300;
  size.ws_row = 24;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  pid_t pid = spawn({kBin + "folioscope", "--batch", "conv", "slow.ps"}, "tty", base, slave);
  // The child holds its own copy. While this one stayed open, the read below would never see the
  // end, since a terminal counts as closed only when its last descriptor is.
  close(slave);
  std::string screen;
  char buf[4096];
  // Reading goes on until the child is gone, when read returns 0 or an error. It comes before
  // finish because a child blocked on a full terminal buffer would never exit.
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) screen.append(buf, n);
  close(master);
  Outcome r = finish(pid, "tty");
  EXPECT_EQ(r.status, 0);
  // \r returns to the first column and \033[K erases what a longer earlier text left behind it.
  std::string line = "\rConverting " + base + "/slow.ps to " + base + "/slow.pdf. — 1 s\033[K";
  EXPECT_THAT(screen, HasSubstr(line));
  // The line goes before the next console line, which starts where it stood.
  EXPECT_THAT(screen, HasSubstr("\033[K\r\033[K\r\n"));
  EXPECT_THAT(screen, HasSubstr("Made " + base + "/slow.pdf."));
}

// The application on a private bus of its own, with a job of its own, and a batch run beside
// it: each finishes, and neither sees the other's files or log.
TEST_F(Batch, RunsBesideTheApplicationAndItsJob) {
  std::string address;
  pid_t bus = test_support::start_private_bus(environment(), base, dir.file("logs/bus.out"),
                                              dir.file("logs/bus.err"), &address);
  ASSERT_FALSE(address.empty());
  // From here on environment hands out the private bus, so the application and every
  // folioscope-send started below meet there.
  bus_address = address;
  // The option makes the application's console appear in logs/app.out, which the wait below and
  // the checks at the end read.
  pid_t app = spawn({kBin + "folioscope", "--echo-console"}, "app", base);
  auto send = [&](std::vector<std::string> args, const std::string& tag) {
    std::vector<std::string> argv = {kBin + "folioscope-send"};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawn(argv, tag, base);
  };
  bool up = false;
  // The application needs time to appear on the bus, so a harmless request is repeated until one
  // succeeds. Each has ended before the next starts, so they can share the tag.
  for (int i = 0; i < 200 && !up; ++i) {
    up = finish(send({"--timeout", "2", "oapp"}, "ping"), "ping").status == 0;
    if (!up) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(up);
  write("app-job.ps", slow_postscript(2500));
  write("batch-job.eps", boxed_eps(7));
  write("batch-slow.ps", slow_postscript(500));
  pid_t app_job = send({"conv", "app-job.ps"}, "appjob");
  // The batch runs should overlap the application's job, so they wait until its console mentions
  // the file, for at most 500 looks 10 ms apart.
  for (int i = 0; i < 500 && test_support::read_file(dir.file("logs/app.out")).find("app-job") ==
                                 std::string::npos;
       ++i)
    std::this_thread::sleep_for(10ms);
  // Its own bus address is there, and of no use to --batch.
  Outcome one = batch({"cdoc", "batch-job.eps", "batch-job.pdf"});
  Outcome two = batch({"conv", "batch-slow.ps"});
  Outcome app_result = finish(app_job, "appjob");
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(app_result.status, 0) << app_result.err;
  EXPECT_EQ(pdf_size(base + "/batch-job.pdf"), "107 x 200");
  EXPECT_EQ(pdf_size(base + "/batch-slow.pdf"), "100 x 100");
  EXPECT_EQ(pdf_size(base + "/app-job.pdf"), "100 x 100");
  std::string app_console = test_support::read_file(dir.file("logs/app.out"));
  EXPECT_THAT(app_console, Not(HasSubstr("batch-job")));
  EXPECT_THAT(app_console, Not(HasSubstr("batch-slow")));
  EXPECT_THAT(one.err + two.err, Not(HasSubstr("app-job")));
  EXPECT_TRUE(batch_folders().empty());
  // The private folder is shared with the application, so a batch run removes its own batch-
  // folder from it and not the folder itself.
  EXPECT_TRUE(std::filesystem::exists(dir.file("run/folioscope")));
  // The application is asked to quit over the bus, so the bus is stopped only after it has ended.
  finish(send({"--timeout", "5", "quit"}, "quit"), "quit");
  finish(app, "app", 20s);
  kill(bus, SIGTERM);
  finish(bus, "bus", 10s);
}

// --- Compressed documents and files of other kinds ----------------------------------------

const std::string kCorpus = FOLIOSCOPE_SOURCE_DIR "/tests/corpus/files/";

// Each verb that takes a document, on a real one compressed by gzip, bzip2 and xz, with the
// real gs.script and Ghostscript: converted as what it holds, and named after it.
TEST_F(Batch, EveryVerbReadsACompressedDocumentAsWhatItHoldsAndNamesItsOutputAfterIt) {
  const std::string manual = test_support::read_file(kCorpus + "man-db-manual.ps");
  const std::string pdf = test_support::read_file(kCorpus + "mpl.pdf");
  struct Verb {
    const char* verb;
    const char* input;  // before the compressor's ending
    std::string bytes;
    const char* output;            // what the run makes, in the test's folder
    std::string begins;            // its first bytes; "" for a PDF of the EPS's box
    const char* chosen = nullptr;  // cdoc's own output
  } verbs[] = {
      {"conv", "man.ps", manual, "man.pdf", "%PDF-"},
      {"conv", "fig.eps", boxed_eps(0), "fig.pdf", ""},
      {"cdoc", "man.ps", manual, "chosen.pdf", "%PDF-", "chosen.pdf"},
      {"epsf", "fig.ps", boxed_eps(0), "fig.eps", "%!PS-Adobe-2.0 EPSF-2.0"},
      {"etif", "fig.eps", boxed_eps(0), "fig.tiff", "II*"},
      {"epic", "fig.eps", boxed_eps(0), "fig.pict", std::string(512, '\0')},
      {"pdfp", "doc.pdf", pdf, "doc.ps", "%!PS"},
  };
  for (const char* compressor : {"gzip", "bzip2", "xz"}) {
    std::string ending = compressor == std::string("gzip")    ? ".gz"
                         : compressor == std::string("bzip2") ? ".bz2"
                                                              : ".xz";
    for (const Verb& v : verbs) {
      std::string input = write(v.input, v.bytes);
      ASSERT_EQ(std::system((std::string(compressor) + " -f '" + input + "'").c_str()), 0);
      std::string name = v.input + ending;
      std::string where = std::string(v.verb) + " " + name;
      std::vector<std::string> args = {v.verb, name};
      if (v.chosen) args.push_back(v.chosen);
      Outcome r = batch(args);
      EXPECT_EQ(r.status, 0) << where << "\n" << r.err;
      std::string made = base + "/" + v.output;
      if (v.begins.empty())
        EXPECT_EQ(pdf_size(made), "100 x 200") << where << ": converted as EPS";
      else
        EXPECT_EQ(test_support::read_file(made).substr(0, v.begins.size()), v.begins) << where;
      EXPECT_THAT(r.err, testing::EndsWith("\nMade " + made + ".\n")) << where;
      std::filesystem::remove(made);
      std::filesystem::remove(base + "/" + name);
    }
  }
  EXPECT_THAT(batch_folders(), testing::IsEmpty());
}

// Refused as what it is, in the console and the reply, before Ghostscript runs; what our tools
// read goes by its content, whatever its name.
TEST_F(Batch, AFileOfAnotherKindOrADamagedOneIsRefusedAndContentWinsOverTheName) {
  std::string photo = base + "/photo.ps";
  ASSERT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -r10 -sDEVICE=jpeg -sOutputFile='" +
                         photo + "' '" + kCorpus + "mpl.eps' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::string notes = write("notes.pdf", "Dear reader,\nthe meeting is at noon.\n");
  std::string manual = write("man.ps", test_support::read_file(kCorpus + "man-db-manual.ps"));
  ASSERT_EQ(std::system(("gzip -f '" + manual + "'").c_str()), 0);
  std::string gz = test_support::read_file(manual + ".gz");
  std::string cut = write("cut.ps.gz", gz.substr(0, gz.size() / 2));
  struct Case {
    std::vector<std::string> args;
    std::string path, why;
  } cases[] = {
      {{"conv", "photo.ps"}, photo, "is a JPEG image, not PostScript, EPS or PDF"},
      {{"epsf", "photo.ps"}, photo, "is a JPEG image, not PostScript, EPS or PDF"},
      {{"pdfp", "notes.pdf"}, notes, "is ASCII text, not PostScript, EPS or PDF"},
      {{"cdoc", "cut.ps.gz", "cut.pdf"}, cut, "is damaged: the gzip data is cut short"},
  };
  for (const Case& c : cases) {
    std::string where = testing::PrintToString(c.args);
    Outcome r = batch(c.args);
    EXPECT_EQ(r.status, 1) << where;
    EXPECT_THAT(r.err, HasSubstr("\n" + c.path + " " + c.why + ". Nothing was converted.\n"))
        << where;
    EXPECT_THAT(r.err,
                HasSubstr(c.path + ": it " + c.why + ".\nerror -10000 (the request failed)\n"))
        << where;
    EXPECT_THAT(r.err, Not(HasSubstr("Converting"))) << where << ": nothing ran";
  }
  EXPECT_FALSE(std::filesystem::exists(base + "/photo.pdf"));
  EXPECT_FALSE(std::filesystem::exists(base + "/cut.pdf"));

  // An EPS named .ps is converted as EPS (its page is its box), a PDF named .ps as PDF.
  write("fig.ps", boxed_eps(3));
  write("doc.ps", test_support::read_file(kCorpus + "mpl.pdf"));
  Outcome eps = batch({"conv", "fig.ps"});
  EXPECT_EQ(eps.status, 0) << eps.err;
  EXPECT_EQ(pdf_size(base + "/fig.pdf"), "103 x 200");
  Outcome from_pdf = batch({"cdoc", "doc.ps", "doc.pdf"});
  EXPECT_EQ(from_pdf.status, 0) << from_pdf.err;
  EXPECT_EQ(test_support::read_file(base + "/doc.pdf").substr(0, 5), "%PDF-");
}

// --- Encrypted PDF files ------------------------------------------------------------------

// Each verb that reads a PDF, on the corpus file that needs its user password ("folio"):
// refused without it, before any tool runs, in the console and the reply; converted with it,
// given on the command line, in a file or on standard input, before the verb or after it; a
// wrong one refused; the file with only an owner password converted as any PDF.
TEST_F(Batch, APdfThatNeedsAPasswordIsRefusedUntilItIsGiven) {
  std::string user = write("user.pdf", test_support::read_file(kCorpus + "encrypted-user.pdf"));
  std::string owner = write("owner.pdf", test_support::read_file(kCorpus + "encrypted-owner.pdf"));
  write("pw.txt", "folio\n");
  struct Verb {
    std::vector<std::string> args;  // the input follows
    const char* made;
    std::string begins;
  } verbs[] = {
      {{"pdfp"}, "user.ps", "%!PS"},
      {{"cdoc", "out.pdf"}, "out.pdf", "%PDF-"},
      {{"dscs", "out.dsc"}, "out.dsc", "%!PS-Adobe-3.0"},
  };
  auto run = [&](const Verb& v, std::vector<std::string> before, const std::string& input,
                 std::vector<std::string> after = {}) {
    std::vector<std::string> args = before;
    args.push_back(v.args[0]);
    args.insert(args.end(), after.begin(), after.end());
    args.push_back(input);
    args.insert(args.end(), v.args.begin() + 1, v.args.end());
    return batch(args);
  };
  for (const Verb& v : verbs) {
    std::string made = base + "/" + v.made;
    Outcome refused = run(v, {}, "user.pdf");
    EXPECT_EQ(refused.status, 1) << v.args[0];
    EXPECT_THAT(
        refused.err,
        HasSubstr("\n" + user + " is encrypted and needs a password. Nothing was converted."));
    EXPECT_THAT(refused.err, testing::EndsWith("Nothing was made.\n" + user +
                                               ": it is encrypted and needs a password.\n"
                                               "error -10000 (the request failed)\n"));
    EXPECT_THAT(refused.err, Not(HasSubstr("Ghostscript"))) << "nothing ran";
    EXPECT_FALSE(std::filesystem::exists(made)) << v.args[0];

    Outcome wrong = run(v, {"--password", "scope!"}, "user.pdf");
    EXPECT_EQ(wrong.status, 1) << v.args[0];
    EXPECT_THAT(wrong.err, HasSubstr(user + ": it is encrypted, and the password given does not "
                                            "open it.\nerror -10000 (the request failed)\n"));
    EXPECT_FALSE(std::filesystem::exists(made)) << v.args[0];

    for (const auto& [before, after] :
         std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>{
             {{}, {"--password", "folio"}},
             {{"--password-file=pw.txt"}, {}}}) {
      Outcome given = run(v, before, "user.pdf", after);
      EXPECT_EQ(given.status, 0) << v.args[0] << "\n" << given.err;
      EXPECT_EQ(test_support::read_file(made).substr(0, v.begins.size()), v.begins) << v.args[0];
      EXPECT_THAT(given.err, testing::EndsWith("\nMade " + made + ".\n"));
      std::filesystem::remove(made);
    }
    Outcome as_any = run(v, {}, "owner.pdf");
    EXPECT_EQ(as_any.status, 0) << v.args[0] << "\n" << as_any.err;
    std::filesystem::remove(v.args[0] == "pdfp" ? base + "/owner.ps" : made);
  }
  EXPECT_EQ(test_support::command_output("pdfinfo '" + owner + "' | grep -c '^Encrypted: *yes'"),
            "1\n")
      << "the inputs are left as they were";

  // On standard input: its first line.
  pid_t piped = spawn({"/bin/sh", "-c",
                       "printf 'folio\\nnot read\\n' | \"$FOLIOSCOPE\" --batch pdfp "
                       "--password-file - user.pdf"},
                      "piped", base);
  Outcome from_stdin = finish(piped, "piped");
  EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;
  EXPECT_THAT(from_stdin.err, testing::EndsWith("\nMade " + base + "/user.ps.\n"));
  EXPECT_THAT(batch_folders(), testing::IsEmpty());
}

// While a slow job on an encrypted PDF runs, no process shows the password in its arguments or
// its environment (the run's own value of --password is hidden once read); neither do the
// console, which holds the tools' log, and the reply.
TEST_F(Batch, ThePasswordIsInNoProcessListConsoleOrLog) {
  const std::string password = "Pa55 \"w0rd\" $x";
  const std::string hex = "5061353520227730726422202478";
  write("slow.ps",
        "%!PS\n<< /PageSize [200 200] >> setpagedevice 0.01 setlinewidth\n"
        "0 1 700000 { dup 97 mod 2 add exch 89 mod 2 add moveto 1 1 rlineto stroke } for\n"
        "showpage\n");
  ASSERT_EQ(std::system(("cd '" + base +
                         "' && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite "
                         "-sOutputFile=slow.pdf -dEncryptionR=3 -dKeyLength=128 "
                         "-sOwnerPassword=owner '-sUserPassword=" +
                         password + "' slow.ps")
                            .c_str()),
            0);
  std::string tag = "secret";
  pid_t run = spawn({kBin + "folioscope", "--batch", "pdfp", "--password", password, "slow.pdf"},
                    tag, base);
  const std::string hidden(password.size(), 'x');
  std::vector<std::string> shown;
  bool tool_seen = false, hidden_seen = false;
  auto ended = [run] {
    std::string stat = test_support::read_file("/proc/" + std::to_string(run) + "/stat");
    std::size_t close = stat.rfind(')');
    return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
  };
  // From the moment the run has read its arguments, whatever it starts.
  const std::string own = "/proc/" + std::to_string(run) + "/cmdline";
  while (!ended() && !hidden_seen) {
    std::string text = test_support::read_file(own);
    std::replace(text.begin(), text.end(), '\0', ' ');
    hidden_seen = text.find("--password " + hidden + " ") != std::string::npos;
  }
  while (!ended()) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      for (const char* part : {"/cmdline", "/environ"}) {
        std::string text = test_support::read_file(entry.path().string() + part);
        std::replace(text.begin(), text.end(), '\0', ' ');
        if (text.find(password) != std::string::npos || text.find(hex) != std::string::npos)
          shown.push_back(pid + part + ": " + text);
        tool_seen = tool_seen || (std::string(part) == "/cmdline" && text.rfind("gs ", 0) == 0 &&
                                  text.find("/password ") != std::string::npos);
      }
    }
  }
  Outcome r = finish(run, tag);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(shown, testing::IsEmpty());
  EXPECT_TRUE(tool_seen) << "Ghostscript was seen at work, reading the password from its file";
  EXPECT_TRUE(hidden_seen) << "the run's own arguments were seen with the password hidden";
  for (const std::string& said : {r.out, r.err}) {
    EXPECT_THAT(said, Not(HasSubstr(password)));
    EXPECT_THAT(said, Not(HasSubstr(hex)));
  }
  EXPECT_THAT(r.err, testing::EndsWith("\nMade " + base + "/slow.ps.\n"));
  EXPECT_THAT(batch_folders(), testing::IsEmpty());
}

}  // namespace
