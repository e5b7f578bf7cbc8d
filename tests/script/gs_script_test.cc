// The real gs.script with the real tools, run the way the program runs it: one command line
// composed with shell_quote() and handed to /bin/sh, the search path starting at the bundle's
// Resources/bin, this process as the one to notify. The fixtures are made at run time in a
// folder whose path holds a blank, $, `, " and \.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/tool_commands.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Goes first in the search path, so that the command lines can call gs.script by its bare name.
const char kResourcesBin[] = FOLIOSCOPE_BUNDLE_CONTENTS "/Resources/bin";

// Atomic because the signal handler adds to it while run_shell() polls it.
std::atomic<int> usr1_count{0};

// Does nothing but the atomic addition, since few calls are allowed inside a signal handler.
void count_usr1(int) { usr1_count.fetch_add(1); }

// Must run before the first script does: without a handler, SIGUSR1 would end the test process.
// SA_RESTART lets an interrupted system call such as read() carry on.
void install_usr1_handler() {
  struct sigaction action {};
  action.sa_handler = count_usr1;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
}

// Quotes text for a place between double quotes, which the command formats supply around %s.
// Callers take c_str() of the temporary, which lives until the compose_command() call in the same
// expression has returned.
std::string q(const std::string& text) { return shell_quote(text.c_str()); }

// A missing file reads as an empty string, so a test that looks for text in it fails with a
// message and does not stop with an exception.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Uses lstat(), so a symbolic link counts as existing even when its target does not.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The status stays -1 when fork() failed or a signal killed the shell, which tells a script that
// was killed from one that caught the signal and exited.
struct Outcome {
  int status = -1;  // exit status of the shell, -1 when it did not exit normally
  int notices = 0;  // SIGUSR1 received
};

// The defaults suit a job that runs to its end and sends its notice. A test that expects none
// clears notice_expected, which only shortens the wait.
struct RunOptions {
  std::string cwd;
  std::string path;              // PATH for the shell
  std::vector<std::string> env;  // more NAME=value entries
  int terminate_after_ms = -1;   // send SIGTERM to the job's process group
  bool notice_expected = true;   // wait a while for it; else only a moment
};

// Runs command through /bin/sh -c in its own process group and waits for it; then gives a
// notice already on its way a moment to arrive.
Outcome run_shell(const std::string& command, const RunOptions& options) {
  // Reset before the fork, so that no notice of this job is lost and none of an earlier job is
  // counted.
  usr1_count.store(0);
  pid_t child = fork();
  if (child == 0) {
    // Set here and again in the parent. Whichever process runs first, the group exists before the
    // parent signals it and before the shell starts.
    setpgid(0, 0);
    // 126 stands for a folder that could not be entered and 127 for a shell that could not be
    // started. _exit() keeps the child from flushing buffers it inherited from the test.
    if (chdir(options.cwd.c_str()) != 0) _exit(126);
    setenv("PATH", options.path.c_str(), 1);
    // putenv() keeps the pointer it is given instead of copying. That works here because options
    // outlives the step to execl(), which builds the new program's own environment.
    for (const std::string& entry : options.env) putenv(const_cast<char*>(entry.c_str()));
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Outcome outcome;
  if (child < 0) return outcome;
  // Fails harmlessly if the child has already started the shell, as the child has then made the
  // group itself.
  setpgid(child, child);
  if (options.terminate_after_ms >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(options.terminate_after_ms));
    // The negative number addresses the whole group, so the shell, the script and the tool it runs
    // get the signal together.
    kill(-child, SIGTERM);
  }
  int status = 0;
  // The notice can arrive while the test waits here; a wait broken off by a signal is taken up
  // again.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  // Waits in steps of 10 ms, up to 500 ms when a notice is expected and 50 ms otherwise, and stops
  // as soon as one has come.
  for (int i = 0; i < (options.notice_expected ? 50 : 5) && usr1_count.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Further time after the first notice, so that a second one sent slightly later is counted too.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  outcome.notices = usr1_count.load();
  return outcome;
}

// Runs a program without a shell and returns its standard output (standard error dropped).
std::string capture(const std::vector<std::string>& argv, const std::string& cwd = ".") {
  // The child writes into fds[1] and the parent reads from fds[0]. Since no shell is involved,
  // arguments reach the program exactly as given, without quoting.
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    // Standard output has to be a copy of the pipe's end before both original descriptors are
    // closed below.
    dup2(fds[1], 1);
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 2);
    close(fds[0]);
    close(fds[1]);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    // execvp() wants a null-terminated array of non-const pointers. The strings belong to argv and
    // are not changed.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent must give up its writing end, or read() would never report the end of the output.
  close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, n);
  close(fds[0]);
  int status;
  // Collects the child so that no zombie stays. Its status is not passed on: a tool that failed
  // shows up as empty or incomplete output.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return out;
}

// Condenses pdfinfo's report to one comparable string, such as "1 / 200 x 100 pts". If pdfinfo
// reports nothing, the result is " / ", which matches no expectation.
std::string pdf_summary(const std::string& path) {
  std::string info = capture({"pdfinfo", path});
  std::string pages, size;
  std::istringstream lines(info);
  for (std::string line; std::getline(lines, line);) {
    // rfind() with position 0 tests for a prefix. The 6 is the length of "Pages:" and the 10 below
    // that of "Page size:"; the padding after them is skipped.
    if (line.rfind("Pages:", 0) == 0) pages = line.substr(line.find_first_not_of(' ', 6));
    if (line.rfind("Page size:", 0) == 0) size = line.substr(line.find_first_not_of(' ', 10));
  }
  return pages + " / " + size;
}

// "FORMAT WIDTHxHEIGHT" of the first image as ImageMagick reads it.
std::string image_summary(const std::string& path) {
  // identify itself turns the backslash and n into a line end, so expected values end in one. It
  // prints a line per image, so a file with a second image would not match; the cut at 40 keeps
  // failure messages short.
  return capture({"identify", "-format", "%m %wx%h\\n", path}).substr(0, 40);
}

// Reads the integers after the first occurrence of key, up to the end of that line. Reading stops
// at the first thing that is no integer, so "(atend)" gives an empty list, as does a missing key.
std::vector<int> box_numbers(const std::string& text, const std::string& key) {
  std::vector<int> numbers;
  size_t at = text.find(key);
  if (at == std::string::npos) return numbers;
  std::istringstream in(text.substr(at + key.size(), text.find('\n', at) - at - key.size()));
  for (int value; in >> value;) numbers.push_back(value);
  return numbers;
}

// The box the bbox and eps2write devices find may be one point off the drawn rectangle.
void expect_box_near(const std::vector<int>& box, std::vector<int> expected) {
  // Returns from this helper only, before the loop could index a short list; the calling test goes
  // on, but is marked as failed.
  ASSERT_EQ(box.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(box[i], expected[i], 1) << "value " << i;
}

// The rectangle starts at 10 20 and measures 100 x 50, so the box is 10 20 110 70 on a page of 200
// x 100. The text is white on that rectangle: it can be extracted, yet does not widen the box.
const char kPagePs[] =
    "%!PS-Adobe-3.0\n"
    "%%Pages: 1\n"
    "%%EndComments\n"
    "<< /PageSize [200 100] >> setpagedevice\n"
    "%%Page: 1 1\n"
    "0 0 1 setrgbcolor 10 20 100 50 rectfill\n"
    "1 setgray /Helvetica findfont 10 scalefont setfont\n"
    "16 40 moveto (Folioscope page) show\n"
    "showpage\n"
    "%%EOF\n";

// An EPS as the box preparation leaves it: its page is its 100 x 50 box.
const char kPreparedEps[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n"
    "%%BoundingBox: 0 0 100 50\n"
    "<< /PageSize [100 50] >> setpagedevice \n"
    "gsave 0 0 translate\n"
    "0 0 1 setrgbcolor 0 0 100 50 rectfill\n"
    "grestore \n";

// Its box lies off the origin and it sets no page size, so a conversion that moves the drawing or
// loses the box becomes visible.
const char kPlacedEps[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n"
    "%%BoundingBox: 10 20 110 70\n"
    "0 0 1 setrgbcolor 10 20 100 50 rectfill\n"
    "showpage\n";

// The unknown name makes Ghostscript stop with its "undefined" error before showpage.
const char kBrokenPs[] = "%!PS\nno_such_operator_here\nshowpage\n";

// Members are public so that the tables of cases below can reach the fixture's files.
class GsScriptTest : public ::testing::Test {
 public:
  // The parameterised classes below inherit this, so the handler is in place before the first
  // script of each suite.
  static void SetUpTestSuite() { install_usr1_handler(); }

  // The folders come first, then the inputs, and last doc.pdf, which Ghostscript makes from
  // page.ps.
  void SetUp() override {
    // An empty TMPDIR is treated like an unset one; otherwise the folder would be created in the
    // root of the file system.
    const char* tmp = std::getenv("TMPDIR");
    std::string base_template = std::string(tmp && *tmp ? tmp : "/tmp") + "/gs_script_test.XXXXXX";
    // mkdtemp() replaces the X characters in place, so it needs a writable, NUL-terminated buffer,
    // not the string's c_str().
    std::vector<char> buffer(base_template.begin(), base_template.end());
    buffer.push_back('\0');
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    base_ = buffer.data();
    // Each special character would show a slip in quoting: an unquoted blank splits the name,
    // $HOME and the backquoted word get expanded, and quotes or a backslash disappear.
    dir_ = base_ + "/odd $HOME `true` \"q\" back\\slash";
    ASSERT_TRUE(fs::create_directory(dir_));
    // Handed to the script as TMPDIR and kept outside dir_, so leftovers can be told from output
    // and do not disturb the count of files in dir_.
    script_tmp_ = base_ + "/tmp";
    ASSERT_TRUE(fs::create_directory(script_tmp_));
    log_ = dir_ + "/worksheet";
    page_ps_ = dir_ + "/page.ps";
    prepared_eps_ = dir_ + "/tmp1.eps";
    placed_eps_ = dir_ + "/placed.eps";
    doc_pdf_ = dir_ + "/doc.pdf";
    write_file(page_ps_, kPagePs);
    write_file(prepared_eps_, kPreparedEps);
    write_file(placed_eps_, kPlacedEps);
    // Runs without a shell, so the odd folder name needs no quoting and cannot spoil the fixture
    // itself.
    capture({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
             "-sOutputFile=" + doc_pdf_, "-f" + page_ps_});
    // Checks the fixture before any test relies on it: when gs or pdfinfo does not work, setup
    // fails here and not some conversion later.
    ASSERT_EQ(pdf_summary(doc_pdf_), "1 / 200 x 100 pts");
  }

  void TearDown() override {
    // The overload with an error code does not throw, so trouble in cleaning up does not hide the
    // result of the test.
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  // The bundle's folder precedes the caller's PATH, and the job starts in dir_, which is what the
  // relative names in some commands refer to.
  RunOptions options() const {
    const char* path = std::getenv("PATH");
    return RunOptions{dir_,
                      std::string(kResourcesBin) + ":" + (path ? path : "/usr/bin:/bin"),
                      {"TMPDIR=" + script_tmp_}};
  }

  Outcome run(const std::string& command) { return run(command, options()); }

  Outcome run(const std::string& command, const RunOptions& opts) {
    Outcome outcome = run_shell(command, opts);
    // Holds for failed and terminated jobs too, as the tests start their jobs through this method.
    EXPECT_TRUE(fs::is_empty(script_tmp_)) << "the script left temporary files behind";
    return outcome;
  }

  // A stand-in program NAME with the shell text BODY, in a folder that it returns.
  std::string fake_tool(const std::string& name, const std::string& body) {
    std::string fake = base_ + "/fake";
    fs::create_directories(fake);
    write_file(fake + "/" + name, "#!/bin/sh\n" + body);
    // The owner needs the execute permission, or the search path lookup would not take the file as
    // a program.
    fs::permissions(fake + "/" + name, fs::perms::owner_all);
    return fake;
  }

  // gs.script alone, where no folioscope-rename lies beside it: the folder to put first on
  // the search path.
  std::string alone() {
    std::string folder = base_ + "/alone";
    if (fs::create_directory(folder))
      fs::copy_file(std::string(kResourcesBin) + "/gs.script", folder + "/gs.script");
    return folder;
  }

  // A folder holding links to everything in /usr/bin except the named programs.
  std::string path_without(const std::vector<std::string>& missing) {
    // A folder cannot be taken out of the path to hide one tool, because the script needs others
    // from /usr/bin. So the links offer the rest, and the path returned leaves out the caller's
    // own folders, where the tool might be found again.
    std::string bin = base_ + "/bin-without";
    fs::create_directory(bin);
    for (const auto& entry : fs::directory_iterator("/usr/bin")) {
      std::string name = entry.path().filename();
      bool skip = false;
      for (const std::string& m : missing) skip = skip || name == m;
      if (!skip) fs::create_symlink(entry.path(), bin + "/" + name);
    }
    return std::string(kResourcesBin) + ":" + bin;
  }

  // TearDown() removes base_ with everything in it; the other paths lie below it. log_ is just a
  // name after SetUp(), since the script is to create the file.
  std::string base_, dir_, script_tmp_, log_, page_ps_, prepared_eps_, placed_eps_, doc_pdf_;
};

// A command line composed as the program composes it.
#define COMMAND(...)                                                    \
  [&]() {                                                               \
    char command[2048];                                                 \
    EXPECT_TRUE(compose_command(command, sizeof command, __VA_ARGS__)); \
    return std::string(command);                                        \
  }()

// One row of the table. The fields are functions because the table is built before any fixture
// folder exists; the paths and the process number are known only when the test runs.
struct Conversion {
  const char* name;
  // The command line for the fixture folder's files; writes what the check reads.
  std::function<std::string(GsScriptTest&, int pid)> command;
  // Runs after the script has ended and reads what it wrote.
  std::function<void(GsScriptTest&)> check;
  const char* log_holds;  // a tool's message expected in the log; null when there is no log
};

// Keeps failure messages to the name of the row, as functions have no useful printed form.
void PrintTo(const Conversion& c, std::ostream* out) { *out << c.name; }

class GsScriptConversion : public GsScriptTest, public ::testing::WithParamInterface<Conversion> {};

std::string in_dir(const GsScriptTest& t, const char* name) { return t.dir_ + "/" + name; }

// The names become parts of test names, so they consist of letters, digits and underscores. In
// most rows the arguments run in the order process number, log, output, input, options.
const Conversion kConversions[] = {
    {"ps2pdf",
     [](GsScriptTest& f, int pid) {
       // The last argument holds the options. It has to be passed even when empty: the
       // missing_argument case below leaves it out and expects status 2.
       return COMMAND("gs.script ps2pdf %d \"%s\" \"%s\" \"%s\" \"%s\"", pid, q(f.log_).c_str(),
                      q(f.dir_ + "/out.pdf").c_str(), q(f.page_ps_).c_str(), "");
     },
     [](GsScriptTest& t) { EXPECT_EQ(pdf_summary(in_dir(t, "out.pdf")), "1 / 200 x 100 pts"); },
     "Ghostscript"},
    {"ps2pdf_runs_further_inputs_after_the_first",
     [](GsScriptTest& f, int pid) {
       // A frame that sets the page of a box, then the EPS of that box as it is.
       write_file(f.dir_ + "/frame.ps",
                  "%!PS\n<< /PageSize [100 50] >> setpagedevice \ngsave -10 -20 translate\n");
       // The frame goes in as the first input and the EPS comes after the empty options. The shift
       // by -10 -20 moves the rectangle from 10 20 to 0 0, so it fills the 100 x 50 page.
       return COMMAND("gs.script ps2pdf %d \"%s\" \"%s\" \"%s\" \"%s\" \"%s\"", pid,
                      q(f.log_).c_str(), q(f.dir_ + "/out.pdf").c_str(),
                      q(f.dir_ + "/frame.ps").c_str(), "", q(f.placed_eps_).c_str());
     },
     [](GsScriptTest& t) {
       EXPECT_EQ(pdf_summary(in_dir(t, "out.pdf")), "1 / 100 x 50 pts");
       // The EPS's blue rectangle covers the whole page, not a shifted part of it.
       std::string ink = capture({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=inkcov",
                                  "-sOutputFile=-", in_dir(t, "out.pdf")});
       // Full cyan and magenta without yellow or black is blue over the whole page. A rectangle
       // that was shifted or cut would give less than 1.00000. The 43 characters are the length of
       // this expected line.
       EXPECT_EQ(ink.substr(0, 43), " 1.00000  1.00000  0.00000  0.00000 CMYK OK") << ink;
     },
     "Ghostscript"},
    {"pstopdf_without_pstopdf_uses_ghostscript",
     [](GsScriptTest& f, int pid) {
       // Takes no options argument. The expected log text also relies on the test machine having
       // no pstopdf of its own on the search path.
       return COMMAND("gs.script pstopdf %d \"%s\" \"%s\" \"%s\"", pid, q(f.log_).c_str(),
                      q(f.dir_ + "/out.pdf").c_str(), q(f.page_ps_).c_str());
     },
     [](GsScriptTest& t) { EXPECT_EQ(pdf_summary(in_dir(t, "out.pdf")), "1 / 200 x 100 pts"); },
     "no pstopdf program on the search path; converting with Ghostscript."},
    {"eps2eps",
     [](GsScriptTest& f, int pid) {
       return COMMAND("gs.script eps2eps %d \"%s\" \"%s\" \"%s\"", pid, q(f.log_).c_str(),
                      q(f.dir_ + "/out.eps").c_str(), q(f.placed_eps_).c_str());
     },
     [](GsScriptTest& t) {
       std::string eps = read_file(in_dir(t, "out.eps"));
       EXPECT_EQ(eps.rfind("%!PS-Adobe-3.0 EPSF-3.0", 0), 0u);
       expect_box_near(box_numbers(eps, "%%BoundingBox:"), {10, 20, 110, 70});
     },
     nullptr},
    {"eps2eps_of_a_box_given_at_the_end",
     [](GsScriptTest& f, int pid) {
       // The header puts the box off to the trailer. box_numbers() reads the first box line of the
       // result, so the output has to carry real numbers there; a copied "(atend)" would give an
       // empty list and fail.
       write_file(f.dir_ + "/atend.eps",
                  "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n%%EndComments\n"
                  "0 0 1 setrgbcolor 10 20 100 50 rectfill\nshowpage\n%%Trailer\n"
                  "%%BoundingBox: 10 20 110 70\n%%EOF\n");
       return COMMAND("gs.script eps2eps %d \"%s\" \"%s\" \"%s\"", pid, q(f.log_).c_str(),
                      q(f.dir_ + "/out.eps").c_str(), q(f.dir_ + "/atend.eps").c_str());
     },
     [](GsScriptTest& t) {
       std::string eps = read_file(in_dir(t, "out.eps"));
       EXPECT_EQ(eps.rfind("%!PS-Adobe-3.0 EPSF-3.0", 0), 0u);
       expect_box_near(box_numbers(eps, "%%BoundingBox:"), {10, 20, 110, 70});
     },
     nullptr},
    {"ps2eps_writes_the_box_file",
     [](GsScriptTest& f, int pid) {
       // The first file here is the box file, not a log, which is why log_holds is null.
       return COMMAND("gs.script ps2eps %d \"%s\" \"%s\"", pid, q(f.dir_ + "/tmp.bbox").c_str(),
                      q(f.page_ps_).c_str());
     },
     [](GsScriptTest& t) {
       std::string box = read_file(in_dir(t, "tmp.bbox"));
       // The box line must be the very first thing in the file, without tool messages before it.
       EXPECT_EQ(box.rfind("%%BoundingBox: ", 0), 0u) << box;
       expect_box_near(box_numbers(box, "%%BoundingBox:"), {10, 20, 110, 70});
       EXPECT_NE(box.find("\n%%HiResBoundingBox: "), std::string::npos) << box;
     },
     nullptr},
    {"pdf2ps",
     [](GsScriptTest& f, int pid) {
       return COMMAND("gs.script pdf2ps %d \"%s\" \"%s\" \"%s\" \"%s\"", pid, q(f.log_).c_str(),
                      q(f.dir_ + "/out.ps").c_str(), q(f.doc_pdf_).c_str(), "");
     },
     [](GsScriptTest& t) {
       std::string ps = read_file(in_dir(t, "out.ps"));
       EXPECT_EQ(ps.rfind("%!PS-Adobe-3.0", 0), 0u);
       EXPECT_NE(ps.find("\n%%Pages: 1"), std::string::npos);
       // The page of 200 x 100 points must survive as the box of the PostScript file.
       EXPECT_NE(ps.find("\n%%BoundingBox: 0 0 200 100"), std::string::npos);
     },
     "Processing pages 1 through 1."},
    {"pdftops",
     [](GsScriptTest& f, int pid) {
       return COMMAND("gs.script pdftops %d \"%s\" \"%s\" \"%s\"", pid, q(f.log_).c_str(),
                      q(f.dir_ + "/out.ps").c_str(), q(f.doc_pdf_).c_str());
     },
     [](GsScriptTest& t) {
       std::string ps = read_file(in_dir(t, "out.ps"));
       EXPECT_EQ(ps.rfind("%!PS-Adobe-3.0", 0), 0u);
       // The converter signs its output, so this tells that pdftops did the work and not
       // Ghostscript.
       EXPECT_NE(ps.find("poppler pdftops"), std::string::npos);
       EXPECT_NE(ps.find("\n%%Pages: 1"), std::string::npos);
       EXPECT_NE(ps.find("\n%%BoundingBox: 0 0 200 100"), std::string::npos);
     },
     nullptr},
    {"eps2tiff",
     [](GsScriptTest& f, int pid) {
       // At 144 dots per inch a point is two pixels, so the 100 x 50 page gives the 200x100 named
       // in -g.
       return COMMAND("gs.script eps2tiff %d \"%s\" \"%s\" \"%s\" \"%s\"", pid, q(f.log_).c_str(),
                      q(f.dir_ + "/out.tiff").c_str(), q(f.prepared_eps_).c_str(),
                      " -r144 -g200x100");
     },
     [](GsScriptTest& t) {
       std::string tiff = read_file(in_dir(t, "out.tiff"));
       // The length 4 keeps the NUL that ends this signature; without it the comparison string
       // would have three characters.
       EXPECT_EQ(tiff.substr(0, 4), std::string("II*\0", 4));
       EXPECT_EQ(image_summary(in_dir(t, "out.tiff")), "TIFF 200x100\n");
     },
     "Ghostscript"},
    {"eps2png",
     [](GsScriptTest& f, int pid) {
       // No -g here: the size of 200x100 has to follow from the page size in the EPS and the
       // resolution.
       return COMMAND("gs.script eps2png %d \"%s\" \"%s\" \"%s\" \"%s\"", pid, q(f.log_).c_str(),
                      q(f.dir_ + "/out.png").c_str(), q(f.prepared_eps_).c_str(), " -r144");
     },
     [](GsScriptTest& t) {
       std::string png = read_file(in_dir(t, "out.png"));
       EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
       EXPECT_EQ(image_summary(in_dir(t, "out.png")), "PNG 200x100\n");
     },
     "Ghostscript"},
    {"eps2pnm",
     [](GsScriptTest& f, int pid) {
       // At 72 dots per inch a pixel is one point, so the image has the 100x50 of the page.
       return COMMAND("gs.script eps2pnm %d \"%s\" \"%s\" \"%s\" \"%s\"", pid, q(f.log_).c_str(),
                      q(f.dir_ + "/tmp1.pnm").c_str(), q(f.prepared_eps_).c_str(),
                      " -r72 -g100x50");
     },
     [](GsScriptTest& t) {
       std::string pnm = read_file(in_dir(t, "tmp1.pnm"));
       EXPECT_EQ(pnm.rfind("P6\n", 0), 0u);
       EXPECT_EQ(image_summary(in_dir(t, "tmp1.pnm")), "PPM 100x50\n");
     },
     "Ghostscript"},
    {"pdf2pict",
     [](GsScriptTest& f, int pid) {
       // The resolution is given as two words, "-r 144". It doubles the 200 x 100 page to 400x200
       // pixels.
       return COMMAND("gs.script pdf2pict %d \"%s\" \"%s\" \"%s\" \"%s\"", pid, q(f.log_).c_str(),
                      q(f.dir_ + "/out.pict").c_str(), q(f.doc_pdf_).c_str(), "-r 144");
     },
     [](GsScriptTest& t) {
       std::string pict = read_file(in_dir(t, "out.pict"));
       // After the 512-byte file header: size, frame, then the version 2 opcode.
       ASSERT_GT(pict.size(), 526u);
       // The 512-byte header, 2 bytes of size and 8 of frame put the opcode at 522. The explicit
       // length is needed because the expected bytes start with a NUL.
       EXPECT_EQ(pict.substr(522, 4), std::string("\x00\x11\x02\xff", 4));
       EXPECT_EQ(image_summary(in_dir(t, "out.pict")), "PICT 400x200\n");
     },
     "Processing pages 1 through 1."},
    {"pdf2dsc_in_the_output_folder",
     [](GsScriptTest& f, int pid) {
       // Both names are relative and resolve because the job starts in dir_.
       return COMMAND("gs.script pdf2dsc %d \"%s\" \"%s\" \"%s\"", pid, q(f.log_).c_str(),
                      "doc.pdf", "doc.dsc");
     },
     [](GsScriptTest& t) {
       std::string dsc = read_file(in_dir(t, "doc.dsc"));
       EXPECT_EQ(dsc.rfind("%!PS-Adobe-3.0\n", 0), 0u) << dsc;
       EXPECT_NE(dsc.find("\n%%Pages: 1\n"), std::string::npos) << dsc;
       // The result refers to the PDF by the name it was given, so it works only while the two
       // files stay in one folder.
       EXPECT_NE(dsc.find("(doc.pdf) (r) file"), std::string::npos) << dsc;
     },
     nullptr},
    {"ps2ascii",
     [](GsScriptTest& f, int pid) {
       // The text file takes the place of the log, so there is no log to check. The words are
       // found although they are drawn in white.
       return COMMAND("gs.script ps2ascii %d \"%s\" \"%s\"", pid, q(f.dir_ + "/out.txt").c_str(),
                      q(f.page_ps_).c_str());
     },
     [](GsScriptTest& t) {
       EXPECT_NE(read_file(in_dir(t, "out.txt")).find("Folioscope page"), std::string::npos);
     },
     nullptr},
    {"pdf2pdf",
     [](GsScriptTest& f, int pid) {
       return COMMAND("gs.script pdf2pdf %d \"%s\" \"%s\" \"%s\" \"%s\"", pid, q(f.log_).c_str(),
                      q(f.dir_ + "/out.pdf").c_str(), q(f.doc_pdf_).c_str(),
                      "-dPDFSETTINGS=/screen");
     },
     [](GsScriptTest& t) { EXPECT_EQ(pdf_summary(in_dir(t, "out.pdf")), "1 / 200 x 100 pts"); },
     "Processing pages 1 through 1."},
    {"pdfmerge_of_user_quoted_names",
     [](GsScriptTest& f, int pid) {
       // The list of inputs goes in through a bare %s, so the shell splits it by the user's own
       // quotes and expands $PWD. Three inputs of one page make the three pages expected below.
       fs::copy_file(f.doc_pdf_, f.dir_ + "/doc copy.pdf");
       return COMMAND("gs.script pdfmerge %d \"%s\" \"%s\" \"%s\" %s", pid, q(f.log_).c_str(), "",
                      "merged.pdf", "doc.pdf 'doc copy.pdf' \"$PWD/doc.pdf\"");
     },
     [](GsScriptTest& t) { EXPECT_EQ(pdf_summary(in_dir(t, "merged.pdf")), "3 / 200 x 100 pts"); },
     "Processing pages 1 through 1."},
    {"exec_logs_the_output",
     [](GsScriptTest& f, int pid) {
       // With -sOutputFile=- the text goes to standard output, and exec must lead that into the
       // log.
       return COMMAND("gs.script exec %d \"%s\" %s", pid, q(f.log_).c_str(),
                      "gs -q -dNOPAUSE -dBATCH -sDEVICE=txtwrite -sOutputFile=- page.ps");
     },
     [](GsScriptTest&) {}, "Folioscope page"},
    {"exec1_leaves_the_redirection_to_the_command",
     [](GsScriptTest& f, int pid) {
       // The redirection belongs to the command, so the text must land in text.txt. The check also
       // makes sure that nothing of it reached the log.
       return COMMAND("gs.script exec1 %d \"%s\" %s", pid, q(f.log_).c_str(),
                      "gs -q -dNOPAUSE -dBATCH -sDEVICE=txtwrite -sOutputFile=- page.ps >text.txt");
     },
     [](GsScriptTest& t) {
       EXPECT_NE(read_file(in_dir(t, "text.txt")).find("Folioscope page"), std::string::npos);
       EXPECT_EQ(read_file(t.log_).find("Folioscope"), std::string::npos);
     },
     nullptr},
};

// Shared body of the table: the command is built first, as that may create more inputs, then the
// script runs, and the outputs are read only after it has ended.
TEST_P(GsScriptConversion, WritesTheOutputLogsAndNotifiesOnce) {
  const Conversion& c = GetParam();
  Outcome outcome = run(c.command(*this, getpid()));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.notices, 1);
  c.check(*this);
  if (c.log_holds) {
    EXPECT_NE(read_file(log_).find(c.log_holds), std::string::npos) << read_file(log_);
  }
}

INSTANTIATE_TEST_SUITE_P(Subcommands, GsScriptConversion, ::testing::ValuesIn(kConversions),
                         [](const ::testing::TestParamInfo<Conversion>& info) {
                           return std::string(info.param.name);
                         });

// Every subcommand that reads a PDF opens one that needs its password with the arguments file
// that FOLIOSCOPE_PASSWORD_FILE names, and fails without it, writing nothing; the password
// (a hex string) is in no message of the log.
TEST_F(GsScriptTest, AnEncryptedPdfOpensWithThePasswordFileAlone) {
  std::string pdf = dir_ + "/locked.pdf";
  fs::copy_file(FOLIOSCOPE_SOURCE_DIR "/tests/corpus/files/encrypted-user.pdf", pdf);
  std::string password = base_ + "/password";
  write_file(password, "-dPDFPassword=<666f6c696f>\n");
  std::string out = dir_ + "/out";
  struct Case {
    const char* subcommand;
    std::string arguments;  // after PID
  } cases[] = {
      {"pdf2ps",
       COMMAND("\"%s\" \"%s\" \"%s\" \"\"", q(log_).c_str(), q(out).c_str(), q(pdf).c_str())},
      {"pdf2pdf",
       COMMAND("\"%s\" \"%s\" \"%s\" \"\"", q(log_).c_str(), q(out).c_str(), q(pdf).c_str())},
      {"ps2pdf",
       COMMAND("\"%s\" \"%s\" \"%s\" \"\"", q(log_).c_str(), q(out).c_str(), q(pdf).c_str())},
      {"pdf2pict",
       COMMAND("\"%s\" \"%s\" \"%s\" \"-r 72\"", q(log_).c_str(), q(out).c_str(), q(pdf).c_str())},
      {"pdf2dsc", COMMAND("\"%s\" \"%s\" \"%s\"", q(log_).c_str(), q(pdf).c_str(), q(out).c_str())},
      {"ps2ascii",
       COMMAND("\"%s\" \"%s\" 2>>\"%s\"", q(out).c_str(), q(pdf).c_str(), q(log_).c_str())},
      {"pdfmerge", COMMAND("\"%s\" \"\" \"%s\" \"%s\" \"%s\"", q(log_).c_str(), q(out).c_str(),
                           q(pdf).c_str(), q(doc_pdf_).c_str())},
  };
  for (const Case& c : cases) {
    std::string command =
        COMMAND("gs.script %s %d %s", c.subcommand, getpid(), c.arguments.c_str());
    Outcome locked = run(command);
    EXPECT_NE(locked.status, 0) << c.subcommand;
    EXPECT_FALSE(fs::exists(out)) << c.subcommand;
    RunOptions opts = options();
    opts.env.push_back("FOLIOSCOPE_PASSWORD_FILE=" + password);
    Outcome opened = run(command, opts);
    EXPECT_EQ(opened.status, 0) << c.subcommand << "\n" << read_file(log_);
    EXPECT_EQ(opened.notices, 1) << c.subcommand;
    EXPECT_GT(fs::exists(out) ? fs::file_size(out) : 0, 0u) << c.subcommand;
    EXPECT_EQ(read_file(log_).find("666f6c696f"), std::string::npos) << c.subcommand;
    fs::remove(out);
    fs::remove(log_);
  }
  EXPECT_EQ(read_file(dir_ + "/locked.pdf"),
            read_file(FOLIOSCOPE_SOURCE_DIR "/tests/corpus/files/encrypted-user.pdf"));
}

// Names that Ghostscript would read as a page template, ImageMagick as a frame or format
// selector, or a tool as an option: each must name exactly the file written.
struct AwkwardName {
  // The name serves as test name, because the output names hold characters that are not allowed
  // there.
  const char* name;
  const char* output;  // in the fixture folder
  bool pict;           // through convert
};

void PrintTo(const AwkwardName& a, std::ostream* out) { *out << a.output; }

class GsScriptAwkwardName : public GsScriptTest,
                            public ::testing::WithParamInterface<AwkwardName> {};

TEST_P(GsScriptAwkwardName, WritesExactlyThatFile) {
  const AwkwardName& a = GetParam();
  // The name reaches compose_command() as an argument, not as part of the format, so its % signs
  // are not read there as conversions.
  std::string out = dir_ + "/" + a.output;
  std::string command = a.pict
                            ? COMMAND("gs.script pdf2pict %d \"%s\" \"%s\" \"%s\" \"%s\"", getpid(),
                                      q(log_).c_str(), q(out).c_str(), q(doc_pdf_).c_str(), "-r 72")
                            : COMMAND("gs.script ps2pdf %d \"%s\" \"%s\" \"%s\" \"%s\"", getpid(),
                                      q(log_).c_str(), q(out).c_str(), q(page_ps_).c_str(), "");
  Outcome outcome = run(command);
  EXPECT_EQ(outcome.status, 0) << read_file(log_);
  EXPECT_EQ(outcome.notices, 1);
  // Tested before the tools look at it: they might read the name as a pattern themselves, while
  // exists() takes it literally.
  EXPECT_TRUE(exists(out)) << out;
  if (a.pict) {
    EXPECT_EQ(image_summary(out), "PICT 200x100\n");
  } else {
    EXPECT_EQ(pdf_summary(out), "1 / 200 x 100 pts");
  }
  // Nothing else appeared beside the fixtures.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
  // Four fixtures from SetUp(), the log and the output. A leftover part file, or a second page
  // file made from the name as a template, would raise the count.
  EXPECT_EQ(names.size(), 6u) << ::testing::PrintToString(names);
}

// The bracketed name goes through pdf2pict, since convert is the tool that reads brackets as a
// selector; the others go through Ghostscript, which treats % specially.
INSTANTIATE_TEST_SUITE_P(
    Names, GsScriptAwkwardName,
    ::testing::Values(AwkwardName{"percent_d", "page %d.pdf", false},
                      AwkwardName{"percent_percent_and_dollar", "100%% $HOME.pdf", false},
                      AwkwardName{"leading_dash", "-o x.pdf", false},
                      AwkwardName{"selector_brackets", "pic[0]%02d.pict", true}),
    [](const ::testing::TestParamInfo<AwkwardName>& info) { return std::string(info.param.name); });

TEST_F(GsScriptTest, RelativeNamesThatLookLikeOptionsOrDevices) {
  // pdf2dsc and pdfmerge get names relative to their working folder, as typed.
  fs::copy_file(doc_pdf_, dir_ + "/%in.pdf");
  fs::copy_file(doc_pdf_, dir_ + "/-in.pdf");
  // The names are passed without a folder, so a leading % or - really comes first in the argument.
  // An absolute path would hide it.
  Outcome dsc = run(COMMAND("gs.script pdf2dsc %d \"%s\" \"%s\" \"%s\"", getpid(), q(log_).c_str(),
                            "%in.pdf", "-out %d.dsc"));
  EXPECT_EQ(dsc.status, 0) << read_file(log_);
  EXPECT_EQ(dsc.notices, 1);
  EXPECT_NE(read_file(dir_ + "/-out %d.dsc").find("%%Pages: 1"), std::string::npos);

  // Here the output begins with a dash and contains %d, and the inputs begin with - and %. Two
  // inputs of one page must give two pages in exactly that file.
  Outcome merge = run(COMMAND("gs.script pdfmerge %d \"%s\" \"%s\" \"%s\" %s", getpid(),
                              q(log_).c_str(), "", "-merged%d.pdf", "-in.pdf '%in.pdf'"));
  EXPECT_EQ(merge.status, 0) << read_file(log_);
  EXPECT_EQ(merge.notices, 1);
  EXPECT_EQ(pdf_summary(dir_ + "/-merged%d.pdf"), "2 / 200 x 100 pts");
}

// What the shell and the script must not touch: a recording stand-in for gs shows the words
// it was given.
TEST_F(GsScriptTest, OptionsReachGhostscriptAsLiteralWords) {
  std::string fake = fake_tool(
      "gs",
      "printf '%s\\n' \"$@\" > \"$GS_ARGS\"\n"
      "for a in \"$@\"; do case $a in -sOutputFile=*) : > \"${a#-sOutputFile=}\";; esac; done\n");
  RunOptions opts = options();
  opts.path = std::string(kResourcesBin) + ":" + fake + ":/usr/bin:/bin";
  std::string args = base_ + "/args";
  opts.env.push_back("GS_ARGS=" + args);
  // Files in the working folder would match "*" if anything globbed it.
  const char* options_text = "-dA=* * $HOME -r 72 'x y' `id` \"q\" \\n -g 10x20";
  Outcome outcome =
      run(COMMAND("gs.script ps2pdf %d \"%s\" \"%s\" \"%s\" \"%s\"", getpid(), q(log_).c_str(),
                  q(dir_ + "/out.pdf").c_str(), q(page_ps_).c_str(), q(options_text).c_str()),
          opts);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.notices, 1);
  std::vector<std::string> words;
  std::istringstream lines(read_file(args));
  for (std::string line; std::getline(lines, line);) words.push_back(line);
  ASSERT_EQ(words.size(), 20u) << ::testing::PrintToString(words);
  // The words that let the run note what the document's header promised, and the PostScript
  // that notes it, around the document.
  EXPECT_EQ(words[5].rfind("--permit-file-write=", 0), 0u);
  EXPECT_NE(words[17].find("/promises.ps"), std::string::npos) << words[17];
  EXPECT_NE(words[19].find("/kept.ps"), std::string::npos) << words[19];
  words.erase(words.begin() + 19);
  words.erase(words.begin() + 17);
  words.erase(words.begin() + 5);
  std::vector<std::string> expected_start = {"-dSAFER",
                                             "-dBATCH",
                                             "-dNOPAUSE",
                                             "-dPDFSTOPONERROR",
                                             "-sDEVICE=pdfwrite",
                                             "-dA=*",
                                             "*",
                                             "$HOME",
                                             "-r72",
                                             "'x",
                                             "y'",
                                             "`id`",
                                             "\"q\"",
                                             "\\n",
                                             "-g10x20"};
  EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + 15), expected_start);
  EXPECT_EQ(words[15].rfind("-sOutputFile=", 0), 0u);
  EXPECT_EQ(words[15].find('%'), std::string::npos);
  EXPECT_EQ(words[16], "-f" + page_ps_);
  EXPECT_TRUE(exists(dir_ + "/out.pdf"));
}

TEST_F(GsScriptTest, PstopdfProgramIsUsedWhenTheSearchPathHasOne) {
  // The system converter's form: pstopdf INPUT -o OUTPUT.
  std::string fake = fake_tool("pstopdf",
                               "echo \"pstopdf here: $2\" >&2\n"
                               "[ \"$2\" = -o ] && cp \"$1\" \"$3\"\n");
  RunOptions opts = options();
  opts.path = std::string(kResourcesBin) + ":" + fake + ":/usr/bin:/bin";
  Outcome outcome = run(COMMAND("gs.script pstopdf %d \"%s\" \"%s\" \"%s\"", getpid(),
                                q(log_).c_str(), q(dir_ + "/out.pdf").c_str(), q(doc_pdf_).c_str()),
                        opts);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.notices, 1);
  EXPECT_EQ(read_file(dir_ + "/out.pdf"), read_file(doc_pdf_));
  // Compares the whole log: the program's standard error is in it, and the message about falling
  // back to Ghostscript is not.
  EXPECT_EQ(read_file(log_), "pstopdf here: -o\n");
}

// Pairs a tool with a subcommand that cannot work without it.
struct MissingTool {
  const char* tool;
  const char* subcommand;
};

void PrintTo(const MissingTool& m, std::ostream* out) { *out << m.tool; }

class GsScriptMissingTool : public GsScriptTest,
                            public ::testing::WithParamInterface<MissingTool> {};

TEST_P(GsScriptMissingTool, LogNamesTheToolAndTheJobStillEnds) {
  const MissingTool& m = GetParam();
  RunOptions opts = options();
  // The links leave out just this tool, so the failure comes from its absence and not from a lack
  // of other programs.
  opts.path = path_without({m.tool});
  // pdftops takes no options argument while the other two do, hence the two forms of the command.
  std::string sub = m.subcommand;
  std::string out = dir_ + "/out";
  std::string command =
      sub == "pdftops"
          ? COMMAND("gs.script pdftops %d \"%s\" \"%s\" \"%s\"", getpid(), q(log_).c_str(),
                    q(out).c_str(), q(doc_pdf_).c_str())
          : COMMAND("gs.script %s %d \"%s\" \"%s\" \"%s\" \"%s\"", m.subcommand, getpid(),
                    q(log_).c_str(), q(out).c_str(), q(doc_pdf_).c_str(), "-r 72");
  Outcome outcome = run(command, opts);
  EXPECT_NE(outcome.status, 0);
  EXPECT_EQ(outcome.notices, 1);
  // A job that could not start its tool must not leave an empty or partial output behind.
  EXPECT_FALSE(exists(out));
  std::string log = read_file(log_);
  EXPECT_NE(log.find(std::string(m.tool)), std::string::npos) << log;
  EXPECT_NE(log.find("was not found on the search path"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Tools, GsScriptMissingTool,
                         ::testing::Values(MissingTool{"gs", "pdf2ps"},
                                           MissingTool{"pdftops", "pdftops"},
                                           MissingTool{"convert", "pdf2pict"}),
                         [](const ::testing::TestParamInfo<MissingTool>& info) {
                           return std::string(info.param.tool);
                         });

// The command is the user's own text here, so the script has to take the program's name from that
// text for its message; the option after it must not appear in the name.
TEST_F(GsScriptTest, MissingProgramOfACustomCommand) {
  Outcome outcome = run(
      COMMAND("gs.script exec %d \"%s\" %s", getpid(), q(log_).c_str(), "no-such-program-here -q"));
  EXPECT_NE(outcome.status, 0);
  EXPECT_EQ(outcome.notices, 1);
  EXPECT_NE(read_file(log_).find("no-such-program-here was not found on the search path"),
            std::string::npos);
}

// The notice goes only to a process that started the script: to any other number (the
// number of an application that has gone, taken by another program) nothing is sent.
TEST_F(GsScriptTest, TheNoticeReachesNoProcessThatDidNotStartTheScript) {
  // sleep does not handle SIGUSR1 and would be ended by it, so its survival shows that no signal
  // was sent. It is a child of the test but no ancestor of the script.
  pid_t stranger = fork();
  if (stranger == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(stranger, 0);
  // The options are made in place with notice_expected cleared, because the test process itself is
  // not the one named and should not wait for long.
  Outcome outcome = run(COMMAND("gs.script exec %d \"%s\" true", stranger, q(log_).c_str()), [&] {
    RunOptions o = options();
    o.notice_expected = false;
    return o;
  }());
  EXPECT_EQ(outcome.status, 0);
  int status = 0;
  // With WNOHANG, 0 means that the child is still running; its process number would mean that it
  // has ended.
  EXPECT_EQ(waitpid(stranger, &status, WNOHANG), 0) << "the stranger got SIGUSR1";
  // Ends the sleeper and collects it, so that it does not outlive the test for the rest of its 30
  // seconds.
  kill(stranger, SIGKILL);
  waitpid(stranger, nullptr, 0);
  // The counterpart: the same command with the number of the real starter does send the notice, so
  // the silence above is not a general failure to notify.
  EXPECT_EQ(run(COMMAND("gs.script exec %d \"%s\" true", getpid(), q(log_).c_str())).notices, 1)
      << "the starter still gets its notice";
}

// Failures of every kind: the notice comes exactly once and the status says it failed.
struct Failure {
  const char* name;
  std::function<std::string(GsScriptTest&, int pid)> command;
  int status;             // expected exit status; -2 for any non-zero one
  const char* log_holds;  // null: no log to look at
};

void PrintTo(const Failure& f, std::ostream* out) { *out << f.name; }

class GsScriptFailure : public GsScriptTest, public ::testing::WithParamInterface<Failure> {};

// The rows cover a refused call, a missing input, a command with its own failure status, an exit
// inside the script's shell and a tool ended by a signal.
const Failure kFailures[] = {
    {"unknown_subcommand",
     [](GsScriptTest& f, int pid) {
       // The arguments have the usual shape; only the subcommand is unknown. The expected status
       // is 2, as for a missing argument.
       return COMMAND("gs.script ps2png %d \"%s\" \"%s\" \"%s\" \"%s\"", pid, q(f.log_).c_str(),
                      q(f.dir_ + "/out.png").c_str(), q(f.page_ps_).c_str(), "");
     },
     2, nullptr},
    {"missing_argument",
     [](GsScriptTest& f, int pid) {
       // Leaves out the options argument that ps2pdf needs even when it is empty.
       return COMMAND("gs.script ps2pdf %d \"%s\" \"%s\" \"%s\"", pid, q(f.log_).c_str(),
                      q(f.dir_ + "/out.pdf").c_str(), q(f.page_ps_).c_str());
     },
     2, nullptr},
    {"missing_input",
     [](GsScriptTest& f, int pid) {
       return COMMAND("gs.script pdf2pdf %d \"%s\" \"%s\" \"%s\" \"%s\"", pid, q(f.log_).c_str(),
                      q(f.dir_ + "/out.pdf").c_str(), q(f.dir_ + "/none.pdf").c_str(), "");
     },
     -2, "out.pdf was not written"},
    {"command_that_fails",
     [](GsScriptTest& f, int pid) {
       // The command's own status, 7, must come through unchanged, and what it printed before
       // failing must be in the log.
       return COMMAND("gs.script exec %d \"%s\" %s", pid, q(f.log_).c_str(),
                      "sh -c 'echo about to fail; exit 7'");
     },
     7, "about to fail"},
    {"command_that_exits_the_shell",
     [](GsScriptTest& f, int pid) {
       // exit is a shell builtin, so it can end the shell that evaluates the command; the notice
       // must be sent nevertheless.
       return COMMAND("gs.script exec %d \"%s\" %s", pid, q(f.log_).c_str(), "exit 5");
     },
     5, nullptr},
    {"tool_killed_by_the_user",
     [](GsScriptTest& f, int pid) {
       // The single quotes leave $$ to the inner shell, which kills itself. A process ended by
       // signal 9 is reported as 128 + 9 = 137.
       return COMMAND("gs.script exec1 %d \"%s\" %s", pid, q(f.log_).c_str(),
                      "sh -c 'kill -9 $$' > killed.txt");
     },
     137, nullptr},
};

TEST_P(GsScriptFailure, NotifiesOnceAndFails) {
  const Failure& f = GetParam();
  Outcome outcome = run(f.command(*this, getpid()));
  // -2 stands for a failure whose exact number is up to the tool, so the test only asks that it is
  // not 0.
  if (f.status == -2) {
    EXPECT_NE(outcome.status, 0);
  } else {
    EXPECT_EQ(outcome.status, f.status);
  }
  EXPECT_EQ(outcome.notices, 1);
  if (f.log_holds) {
    EXPECT_NE(read_file(log_).find(f.log_holds), std::string::npos) << read_file(log_);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GsScriptFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<Failure>& info) {
                           return std::string(info.param.name);
                         });

// Two notices sent back to back reach a process as one signal, so counting signals cannot
// see them; the shell's trace of the script can.
TEST_F(GsScriptTest, TraceShowsOneNoticeOnEveryPath) {
  // One command for each way through the script: success, a missing input, a failed box, an
  // unknown subcommand, a missing program and a command that exits the shell. The script's name is
  // put in front below.
  const std::string rest[] = {
      COMMAND("ps2pdf %d \"%s\" \"%s\" \"%s\" \"%s\"", getpid(), q(log_).c_str(),
              q(dir_ + "/out.pdf").c_str(), q(page_ps_).c_str(), ""),
      COMMAND("ps2pdf %d \"%s\" \"%s\" \"%s\" \"%s\"", getpid(), q(log_).c_str(),
              q(dir_ + "/out.pdf").c_str(), q(dir_ + "/none.ps").c_str(), ""),
      COMMAND("ps2eps %d \"%s\" \"%s\"", getpid(), q(dir_ + "/tmp.bbox").c_str(),
              q(dir_ + "/none.ps").c_str()),
      COMMAND("ps2png %d \"%s\"", getpid(), q(log_).c_str()),
      COMMAND("exec %d \"%s\" %s", getpid(), q(log_).c_str(), "no-such-program-here"),
      COMMAND("exec %d \"%s\" %s", getpid(), q(log_).c_str(), "exit 5"),
  };
  std::string trace = base_ + "/trace";
  for (const std::string& r : rest) {
    // The script is given to sh -x by its full path, and the standard error that carries the trace
    // goes to a file outside the fixture folder.
    Outcome outcome = run("/bin/sh -x \"" + q(std::string(kResourcesBin) + "/gs.script") + "\" " +
                          r + " 2>\"" + q(trace) + "\"");
    EXPECT_EQ(outcome.notices, 1) << r;
    std::string text = read_file(trace);
    size_t kills = 0;
    // The trace shows a command when it is executed, so this counts the signals sent, not the
    // places in the script that could send one.
    for (size_t at = text.find("kill -USR1"); at != std::string::npos;
         at = text.find("kill -USR1", at + 1))
      ++kills;
    EXPECT_EQ(kills, 1u) << r << "\n" << text;
  }
}

TEST_F(GsScriptTest, FailedConversionKeepsTheOldOutput) {
  write_file(dir_ + "/broken.ps", kBrokenPs);
  // An old result under the output name, so the test can tell "kept" from "removed" and from
  // "overwritten by a partial file".
  write_file(dir_ + "/out.pdf", "the previous result");
  Outcome outcome =
      run(COMMAND("gs.script ps2pdf %d \"%s\" \"%s\" \"%s\" \"%s\"", getpid(), q(log_).c_str(),
                  q(dir_ + "/out.pdf").c_str(), q(dir_ + "/broken.ps").c_str(), ""));
  EXPECT_NE(outcome.status, 0);
  EXPECT_EQ(outcome.notices, 1);
  EXPECT_EQ(read_file(dir_ + "/out.pdf"), "the previous result");
  std::string log = read_file(log_);
  EXPECT_NE(log.find("undefined"), std::string::npos) << log;  // Ghostscript's own error
  // Besides the message of Ghostscript, the log must hold the script's own line naming the tool
  // that failed.
  EXPECT_NE(log.find("gs failed"), std::string::npos) << log;
}

// A frame sets the page and the origin; the document after it runs as it is, in the same run.
TEST_F(GsScriptTest, RastersRunTheDocumentAfterItsFrame) {
  std::string frame = dir_ + "/tmp1.ps";
  write_file(frame,
             "%!PS\n%%BoundingBox: 0 0 100 50\n<< /PageSize [100 50] >> setpagedevice \n"
             "gsave -10 -20 translate\n");
  struct Case {
    const char* subcommand;
    const char* options;
    const char* output;
    const char* summary;
  } cases[] = {
      {"eps2tiff", " -r72 -g100x50", "out.tiff", "TIFF 100x50\n"},
      {"eps2png", " -r72", "out.png", "PNG 100x50\n"},
      {"eps2pnm", " -r72 -g100x50", "out.pnm", "PPM 100x50\n"},
  };
  for (const Case& c : cases) {
    std::string out = dir_ + "/" + c.output;
    Outcome outcome = run(COMMAND("gs.script %s %d \"%s\" \"%s\" \"%s\" \"%s\" \"%s\"",
                                  c.subcommand, getpid(), q(log_).c_str(), q(out).c_str(),
                                  q(frame).c_str(), c.options, q(placed_eps_).c_str()));
    EXPECT_EQ(outcome.status, 0) << c.subcommand << read_file(log_);
    EXPECT_EQ(outcome.notices, 1) << c.subcommand;
    EXPECT_EQ(image_summary(out), c.summary);
    // The placed EPS fills its box: blue at both corners, nothing of the page around it.
    EXPECT_EQ(capture({"convert", out, "-format", "%[pixel:p{0,0}] %[pixel:p{99,49}]", "info:"}),
              "srgb(0,0,255) srgb(0,0,255)")
        << c.subcommand;

    // Only one document follows the frame.
    fs::remove(out);
    outcome = run(COMMAND("gs.script %s %d \"%s\" \"%s\" \"%s\" \"%s\" \"%s\" \"%s\"", c.subcommand,
                          getpid(), q(log_).c_str(), q(out).c_str(), q(frame).c_str(), c.options,
                          q(placed_eps_).c_str(), q(placed_eps_).c_str()));
    EXPECT_EQ(outcome.status, 2) << c.subcommand;
    EXPECT_EQ(outcome.notices, 1) << c.subcommand;
    EXPECT_FALSE(exists(out)) << c.subcommand;
  }
}

// The opposite rule to the one for outputs: an old box is not kept, since a reader could take its
// numbers for those of the new input.
TEST_F(GsScriptTest, FailedBoundingBoxLeavesNoStaleBoxFile) {
  std::string box = dir_ + "/tmp.bbox";
  write_file(box, "%%BoundingBox: 1 2 3 4\n");
  Outcome outcome = run(COMMAND("gs.script ps2eps %d \"%s\" \"%s\"", getpid(), q(box).c_str(),
                                q(dir_ + "/none.ps").c_str()));
  EXPECT_NE(outcome.status, 0);
  EXPECT_EQ(outcome.notices, 1);
  EXPECT_FALSE(exists(box));
}

// The page the box is measured on: PAGE as given, else the header's media or paper; the box
// file names it. A PAGE that is neither a size nor a paper is refused before anything runs.
TEST_F(GsScriptTest, Ps2EpsMeasuresOnTheGivenPageElseOnTheHeaders) {
  const std::string media =
      "%!PS-Adobe-3.0\n%%DocumentMedia: (My own) 500 600 0 () ()\n%%EndComments\n";
  const std::string paper = "%!PS-Adobe-3.0\n%%DocumentPaperSizes: Letter\n%%EndComments\n";
  std::string box = dir_ + "/tmp.bbox", input = dir_ + "/headed.ps";
  auto page_measured = [&](const std::string& header, const char* page) {
    write_file(input, header + "10 10 moveto 50 50 lineto stroke showpage\n");
    Outcome outcome = run(page ? COMMAND("gs.script ps2eps %d \"%s\" \"%s\" \"%s\"", getpid(),
                                         q(box).c_str(), q(input).c_str(), q(page).c_str())
                               : COMMAND("gs.script ps2eps %d \"%s\" \"%s\"", getpid(),
                                         q(box).c_str(), q(input).c_str()));
    EXPECT_EQ(outcome.status, 0) << header << page;
    EXPECT_EQ(outcome.notices, 1) << header << page;
    std::string lines = read_file(box);
    size_t at = lines.find("%%PageSize: ");
    return at == std::string::npos ? lines : lines.substr(at + 12, lines.find('\n', at) - at - 12);
  };
  struct Case {
    const char* what;
    std::string header;
    const char* page;  // null: none given
    const char* measured_on;
  } cases[] = {
      {"the header's media", media, nullptr, "500.0 600.0"},
      {"the header's paper", paper, nullptr, "612 792"},
      {"a size given", media, "300 400", "300.0 400.0"},
      {"a size with points", paper, "100.5 200.", "100.5 200.0"},
      {"a paper given", media, "letter", "612 792"},
  };
  for (const Case& c : cases) EXPECT_EQ(page_measured(c.header, c.page), c.measured_on) << c.what;
  EXPECT_EQ(page_measured(media, ""), page_measured("%!PS\n", nullptr))
      << "an empty PAGE is the default paper, whatever the header says";

  RunOptions quick = options();
  quick.notice_expected = false;
  for (const char* page : {"1 2 3", "A4", "0 5", "5", "a b", "-1 5", "1e3 5", "a4;ls"}) {
    write_file(box, "%%BoundingBox: 1 2 3 4\n");
    Outcome outcome = run(COMMAND("gs.script ps2eps %d \"%s\" \"%s\" \"%s\"", getpid(),
                                  q(box).c_str(), q(input).c_str(), q(page).c_str()),
                          quick);
    EXPECT_EQ(outcome.status, 2) << page;
    EXPECT_EQ(outcome.notices, 1) << page;
    EXPECT_EQ(read_file(box), "%%BoundingBox: 1 2 3 4\n") << "nothing ran for " << page;
  }
}

TEST_F(GsScriptTest, UnwritableLogStillConvertsAndNotifies) {
  // The folder of the log does not exist, so the log cannot be created. That must cost the user
  // the messages, not the conversion or the notice.
  Outcome outcome = run(COMMAND("gs.script ps2pdf %d \"%s\" \"%s\" \"%s\" \"%s\"", getpid(),
                                q(dir_ + "/no folder/worksheet").c_str(),
                                q(dir_ + "/out.pdf").c_str(), q(page_ps_).c_str(), ""));
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.notices, 1);
  EXPECT_EQ(pdf_summary(dir_ + "/out.pdf"), "1 / 200 x 100 pts");
}

TEST_F(GsScriptTest, TerminatedScriptStillNotifiesOnce) {
  RunOptions opts = options();
  // Long enough for the script to be under way and far shorter than the 10 seconds of the sleep,
  // so the signal arrives in the middle of the job.
  opts.terminate_after_ms = 300;
  // exec: the group's SIGTERM should reach the script, not a shell that waits for it.
  Outcome outcome =
      run("exec " + COMMAND("gs.script exec %d \"%s\" %s", getpid(), q(log_).c_str(), "sleep 10"),
          opts);
  // 128 + 15 for SIGTERM, as a normal exit status: the script caught the signal, sent its notice
  // and exited. Had the signal killed it, the status would be -1.
  EXPECT_EQ(outcome.status, 143);
  EXPECT_EQ(outcome.notices, 1);
}

// kill 0 would signal the script's own process group, killing the script itself; a negative
// number, refused by the same rule as "12x", is left out because it would reach other groups.
TEST_F(GsScriptTest, RefusesWhatIsNotAProcessId) {
  RunOptions opts = options();
  opts.notice_expected = false;
  // Passed as text through %s, since "12x" and the empty string could not go through %d.
  for (const char* pid : {"0", "12x", ""}) {
    Outcome outcome =
        run(COMMAND("gs.script ps2pdf \"%s\" \"%s\" \"%s\" \"%s\" \"%s\"", pid, q(log_).c_str(),
                    q(dir_ + "/out.pdf").c_str(), q(page_ps_).c_str(), ""),
            opts);
    EXPECT_EQ(outcome.status, 2) << pid;
    EXPECT_EQ(outcome.notices, 0) << pid;
    // The refusal must come before any work, so no output may have been made.
    EXPECT_FALSE(exists(dir_ + "/out.pdf")) << pid;
  }
}

// A subcommand that writes one output, for the tests of the output's folder: the words after
// the process id, where LOG, OUT, PS, PDF, EPS and BOXED stand for the log, the output, and
// the fixture's PostScript, PDF, placed EPS and prepared EPS.
struct Placement {
  const char* subcommand;
  std::vector<std::string> words;
  const char* output;  // its name in the folder
  std::string starts;  // how a good result begins
};

void PrintTo(const Placement& p, std::ostream* out) { *out << p.subcommand; }

const Placement kPlacements[] = {
    {"ps2pdf", {"LOG", "OUT", "PS", ""}, "result.pdf", "%PDF-"},
    {"pdf2pdf", {"LOG", "OUT", "PDF", ""}, "result.pdf", "%PDF-"},
    {"pdf2ps", {"LOG", "OUT", "PDF", ""}, "result.ps", "%!PS-Adobe-3.0"},
    {"eps2eps", {"LOG", "OUT", "EPS"}, "result.eps", "%!PS-Adobe-3.0 EPSF-3.0"},
    {"eps2tiff", {"LOG", "OUT", "BOXED", " -r72 -g100x50"}, "result.tiff", {"II*\0", 4}},
    {"eps2png", {"LOG", "OUT", "BOXED", " -r72"}, "result.png", "\x89PNG"},
    {"eps2pnm", {"LOG", "OUT", "BOXED", " -r72 -g100x50"}, "result.pnm", "P6\n"},
    {"pstopdf", {"LOG", "OUT", "PS"}, "result.pdf", "%PDF-"},
    {"pdftops", {"LOG", "OUT", "PDF"}, "result.ps", "%!PS-Adobe-3.0"},
    {"ps2eps", {"OUT", "PS"}, "tmp.bbox", "%%BoundingBox: "},
    {"ps2ascii", {"OUT", "PS"}, "result.txt", ""},
    {"pdf2pict", {"LOG", "OUT", "PDF", "-r 72"}, "result.pict", ""},
    {"pdf2dsc", {"LOG", "PDF", "OUT"}, "result.dsc", "%!PS-Adobe-3.0"},
    {"pdfmerge", {"LOG", "", "OUT", "PDF", "PDF"}, "result.pdf", "%PDF-"},
};

class GsScriptPlacement : public GsScriptTest, public ::testing::WithParamInterface<Placement> {
 public:
  void TearDown() override {
    std::error_code ignored;
    if (!far_work_.empty()) fs::remove_all(far_work_, ignored);
    GsScriptTest::TearDown();
  }

  // The command line of p writing output.
  std::string command(const Placement& p, const std::string& output) const {
    const std::map<std::string, std::string> files = {
        {"LOG", log_},     {"OUT", output},      {"PS", page_ps_},
        {"PDF", doc_pdf_}, {"EPS", placed_eps_}, {"BOXED", prepared_eps_}};
    std::string line = "gs.script " + std::string(p.subcommand) + " " + std::to_string(getpid());
    for (const std::string& word : p.words) {
      auto file = files.find(word);
      line += " \"" + q(file == files.end() ? word : file->second) + "\"";
    }
    return line;
  }

  // A private folder for the tools on another file system than the test's (/dev/shm), made
  // anew; "" where there is none.
  std::string far_work() {
    struct stat shm, here;
    if (stat("/dev/shm", &shm) != 0 || stat(base_.c_str(), &here) != 0 || shm.st_dev == here.st_dev)
      return "";
    std::error_code ignored;
    if (!far_work_.empty()) fs::remove_all(far_work_, ignored);
    char name[] = "/dev/shm/gs_script_test.XXXXXX";
    far_work_ = mkdtemp(name) ? name : "";
    return far_work_;
  }

 private:
  std::string far_work_;
};

constexpr uid_t kStranger = 65534;

// Runs the perl program with its arguments as a second user (nobody, in no group but
// nogroup); what it printed.
std::string as_stranger(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {
      "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "perl", "-e", program};
  argv.insert(argv.end(), args.begin(), args.end());
  return capture(argv);
}

// Links to victim in folder: at the hidden names a job might use for the next few thousand
// process numbers (".gs.script.PID.part"), and at each of the names.
const char kPlantLinks[] = R"(
  my ($folder, $victim, @names) = @ARGV;
  sub number { open(my $f, '<', $_[0]) or die; my $n = <$f>; chomp $n; $n }
  my ($last, $max) = (number('/proc/sys/kernel/ns_last_pid'), number('/proc/sys/kernel/pid_max'));
  for my $i (1 .. 3000) {
    my $pid = $last + $i;
    $pid = $pid - $max + 300 if $pid >= $max;
    symlink($victim, "$folder/.gs.script.$pid.part") or die;
  }
  symlink($victim, "$folder/$_") or die for @names;
  print "planted";
)";

// Why the link tests cannot run here, or "" when they can.
std::string why_no_second_user() {
  if (geteuid() != 0) return "not run as root, so there is no second user to plant the links";
  if (capture({"sh", "-c", "command -v setpriv && command -v perl"}).empty())
    return "setpriv or perl is missing, so there is no second user to plant the links";
  return "";
}

// Another user who may write in the output's folder plants links to a file of the converting
// user's, at the hidden names a job might use and at the output itself. The job writes
// nothing through them: the victim stays byte for byte, and the output is a file of the
// converting user's own, with the mode the umask gives a new file. In a folder open to all
// (sticky) and in a group's folder (not sticky), beside folioscope-rename and alone, with the
// tools' folder on the output's file system and on another.
TEST_P(GsScriptPlacement, LinksPlantedByAnotherUserAreNeverFollowed) {
  const Placement& p = GetParam();
  if (std::string why = why_no_second_user(); !why.empty()) GTEST_SKIP() << why;
  // nobody must reach the folders below.
  chmod(base_.c_str(), 0711);
  std::string victim = base_ + "/victim";
  const std::string kVictimBytes = "the converting user's own file\n";
  write_file(victim, kVictimBytes);
  bool kernel_guards_sticky_folders = read_file("/proc/sys/fs/protected_symlinks") == "1\n";
  struct Folder {
    const char* name;
    mode_t mode;
    gid_t group;
  };
  std::vector<Folder> folders = {{"group", 0770, kStranger}};
  if (!kernel_guards_sticky_folders) folders.push_back({"sticky", 01777, 0});
  for (const Folder& folder : folders) {
    std::string shared = base_ + "/" + folder.name;
    ASSERT_TRUE(fs::create_directory(shared));
    ASSERT_EQ(chown(shared.c_str(), 0, folder.group), 0);
    ASSERT_EQ(chmod(shared.c_str(), folder.mode), 0);
    std::string output = shared + "/" + p.output;
    for (bool beside_renamer : {true, false}) {
      for (bool far : {false, true}) {
        SCOPED_TRACE(std::string(folder.name) +
                     (beside_renamer ? ", folioscope-rename" : ", alone") +
                     (far ? ", tools on another file system" : ""));
        RunOptions opts = options();
        if (!beside_renamer) opts.path = alone() + ":" + opts.path;
        if (far) {
          std::string work = far_work();
          if (work.empty()) continue;
          opts.env.push_back("FOLIOSCOPE_WORK=" + work);
        }
        ASSERT_EQ(as_stranger(kPlantLinks, {shared, victim, p.output}), "planted")
            << "nobody could not plant the links in " << shared;
        Outcome outcome = run("umask 027; " + command(p, output), opts);
        EXPECT_EQ(outcome.status, 0) << read_file(log_);
        EXPECT_EQ(outcome.notices, 1);
        EXPECT_TRUE(read_file(victim) == kVictimBytes)
            << "the victim now begins "
            << ::testing::PrintToString(read_file(victim).substr(0, 16));
        struct stat st;
        ASSERT_EQ(lstat(output.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "still the planted link";
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(read_file(output).substr(0, p.starts.size()), p.starts);
        EXPECT_GT(st.st_size, 0);
        // Nothing else of the job's is left there.
        for (const auto& entry : fs::directory_iterator(shared)) {
          if (entry.path().filename() == p.output) continue;
          ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
          EXPECT_EQ(st.st_uid, kStranger) << entry.path();
        }
        for (const auto& entry : fs::directory_iterator(shared)) fs::remove(entry.path());
      }
    }
  }
  if (kernel_guards_sticky_folders)
    GTEST_SKIP() << "fs.protected_symlinks is 1, and no namespace has a value of its own: the "
                    "kernel refuses the links in a sticky folder itself, so only the group's "
                    "folder was tried";
}

// An output folder that takes no file is named with the system's reason before any tool
// runs (stand-ins for the tools note that they ran); the job fails and notifies.
TEST_P(GsScriptPlacement, AFolderThatTakesNoFileIsSaidBeforeAnyToolRuns) {
  const Placement& p = GetParam();
  std::string locked = base_ + "/locked";
  ASSERT_TRUE(fs::create_directory(locked));
  std::string ran = base_ + "/ran";
  std::string fake;
  for (const char* tool : {"gs", "pdftops", "pstopdf", "convert"})
    fake = fake_tool(tool, std::string("echo ") + tool + " >> " + q(ran) + "\n");
  test_support::ReadOnlyFolder read_only(locked);
  if (!read_only.refuses_new_files()) GTEST_SKIP() << "cannot make a folder read-only here";
  std::string why = read_only.refusal();
  RunOptions opts = options();
  opts.path = std::string(kResourcesBin) + ":" + fake + ":" + opts.path;
  // The subcommands without a log of their own say it on standard error.
  Outcome outcome = run(command(p, locked + "/" + p.output) + " 2>>\"" + q(log_) + "\"", opts);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.notices, 1);
  EXPECT_NE(read_file(log_).find("gs.script: cannot write in " + locked + ": " + why +
                                 "; nothing was run.\n"),
            std::string::npos)
      << read_file(log_);
  EXPECT_FALSE(exists(ran)) << read_file(ran);
  EXPECT_TRUE(fs::is_empty(locked));
}

INSTANTIATE_TEST_SUITE_P(Subcommands, GsScriptPlacement, ::testing::ValuesIn(kPlacements),
                         [](const ::testing::TestParamInfo<Placement>& info) {
                           return std::string(info.param.subcommand);
                         });

// A file system that fills up while the result is copied onto it: the old output stays as it
// was, nothing of the job is left beside it, and the log says why; beside folioscope-rename
// and alone.
TEST_F(GsScriptTest, AFileSystemThatFillsUpKeepsTheOldOutput) {
  std::string full = base_ + "/full", listing = base_ + "/listing";
  ASSERT_TRUE(fs::create_directory(full));
  // In a mount namespace of its own, a file system of 1 MiB holding the old output; what it
  // holds afterwards is listed before it goes with the namespace.
  auto in_small_file_system = [&](const std::string& command) {
    std::string f = q(full);
    write_file(base_ + "/full.sh", "mount -t tmpfs -o size=1m tmpfs \"" + f + "\" || exit 99\n" +
                                       "printf old > \"" + f + "/out.ppm\"\n" + command +
                                       "\nstatus=$?\nls -A \"" + f + "\" > \"" + q(listing) +
                                       "\"\ncat \"" + f + "/out.ppm\" >> \"" + q(listing) +
                                       "\"\nexit $status\n");
    return "unshare --mount --propagation private sh \"" + q(base_ + "/full.sh") + "\"";
  };
  RunOptions probe = options();
  probe.notice_expected = false;
  if (run(in_small_file_system("true"), probe).status != 0)
    GTEST_SKIP() << "the test cannot mount a file system of its own here (that takes root)";
  for (bool beside_renamer : {true, false}) {
    SCOPED_TRACE(beside_renamer ? "folioscope-rename" : "alone");
    RunOptions opts = options();
    if (!beside_renamer) opts.path = alone() + ":" + opts.path;
    write_file(log_, "");
    // 1000 x 500 pixels: 1.5 MB.
    Outcome outcome =
        run(in_small_file_system(COMMAND("gs.script eps2pnm %d \"%s\" \"%s\" \"%s\" \"%s\"",
                                         getpid(), q(log_).c_str(), q(full + "/out.ppm").c_str(),
                                         q(prepared_eps_).c_str(), " -r720 -g1000x500")),
            opts);
    EXPECT_EQ(outcome.status, 1) << read_file(log_);
    EXPECT_EQ(outcome.notices, 1);
    EXPECT_EQ(read_file(listing), "out.ppm\nold");
    std::string log = read_file(log_);
    EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
    EXPECT_NE(log.find("could not put the result in place at " + full + "/out.ppm."),
              std::string::npos)
        << log;
  }
}

// Every conversion starts it: it loads the C library and nothing else.
TEST(RenameProgram, LoadsTheCLibraryAlone) {
  std::string needed =
      capture({"readelf", "-d", std::string(kResourcesBin) + "/folioscope-rename"});
  EXPECT_NE(needed.find("[libc.so.6]"), std::string::npos) << needed;
  for (const char* library : {"libstdc++", "libgcc_s", "libQt"})
    EXPECT_EQ(needed.find(library), std::string::npos) << library;
}

// A Cancel's TERM in the middle of a copy across file systems leaves no trace: the old output
// as it was, no new file beside it, the result where it was, and the program ended by the
// signal.
TEST(RenameProgram, ATerminatedCopyLeavesNothingBehind) {
  test_support::TempFolder folder("folioscope-rename");
  struct stat shm, here;
  if (stat("/dev/shm", &shm) != 0 || stat(folder.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second file system to copy across";
  // A sparse file of 256 MiB, which costs /dev/shm nothing and takes a while to copy.
  struct Result {
    std::string path = "/dev/shm/folioscope-rename-test-" + std::to_string(getpid());
    ~Result() { unlink(path.c_str()); }
  } result;
  int fd = open(result.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{256} << 20), 0);
  close(fd);
  std::string output = folder.file("out");
  write_file(output, "old");
  std::string program = std::string(kResourcesBin) + "/folioscope-rename";
  pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), program.c_str(), result.path.c_str(), output.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  // Once its new file is there, it is copying.
  bool copying = false;
  for (int i = 0; i < 5000 && !copying && waitpid(child, nullptr, WNOHANG) == 0; ++i) {
    for (const auto& entry : fs::directory_iterator(folder.path()))
      copying = copying || entry.path().filename() != "out";
    if (!copying) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (copying) kill(child, SIGTERM);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!copying) GTEST_SKIP() << "the copy ended before it could be seen";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path()))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"out"});
  EXPECT_EQ(read_file(output), "old");
  EXPECT_TRUE(exists(result.path));
}

}  // namespace

// With a work folder from Folioscope a conversion runs Ghostscript and folioscope-rename,
// nothing else; the folder is left to Folioscope. Alone (as another program may install it)
// the script puts the result in place with mktemp and two mv. The tools write only in the work
// folder, so an output folder whose path a tool could misread costs nothing more. Both keep
// the old output on failure, and after a failure or a termination no hidden name stays beside
// the output.
TEST_F(GsScriptTest, AFolioscopeWorkFolderCostsNoMktempAndOneRename) {
  std::string calls = base_ + "/calls";
  std::string fake;
  for (const char* tool : {"mktemp", "mv", "rm", "mkdir", "cp"})
    fake = fake_tool(tool, std::string("echo ") + tool + " >> " + q(calls) +
                               "\nPATH=${PATH#*:} exec " + tool + " \"$@\"\n");
  std::string alone = this->alone();
  struct Case {
    const char* name;
    std::string script_path;  // where gs.script is found, after the counting tools
    const char* plain_calls;  // the tools started for an output in a plain folder
    const char* odd_calls;    // and in one whose name a tool would read as a template
  };
  const Case cases[] = {
      {"beside its rename program", "", "", ""},
      {"alone", alone + ":", "mktemp\nmv\nmv\n", "mktemp\nmv\nmv\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string plain = base_ + "/plain", odd = base_ + "/odd%d[1]", work = base_ + "/job-1";
    for (const std::string& folder : {plain, odd, work}) {
      fs::remove_all(folder);
      fs::create_directory(folder);
    }
    RunOptions opts = options();
    opts.path = fake + ":" + c.script_path + opts.path;
    opts.env.push_back("FOLIOSCOPE_WORK=" + work);
    auto convert = [&](const std::string& input, const std::string& output) {
      fs::remove(calls);
      write_file(calls, "");
      return run(COMMAND("gs.script ps2pdf %d \"%s\" \"%s\" \"%s\" \"%s\"", getpid(),
                         q(log_).c_str(), q(output).c_str(), q(input).c_str(), ""),
                 opts);
    };
    auto nothing_hidden_in = [](const std::string& folder) {
      for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string()[0] == '.') return false;
      return true;
    };

    Outcome fast = convert(page_ps_, plain + "/out.pdf");
    EXPECT_EQ(fast.status, 0);
    EXPECT_EQ(fast.notices, 1);
    EXPECT_EQ(pdf_summary(plain + "/out.pdf"), "1 / 200 x 100 pts");
    EXPECT_EQ(read_file(calls), c.plain_calls);
    EXPECT_TRUE(fs::is_directory(work)) << "Folioscope's to remove";

    Outcome odd_folder = convert(page_ps_, odd + "/out.pdf");
    EXPECT_EQ(odd_folder.status, 0);
    EXPECT_EQ(pdf_summary(odd + "/out.pdf"), "1 / 200 x 100 pts");
    EXPECT_EQ(read_file(calls), c.odd_calls);

    write_file(dir_ + "/broken.ps", kBrokenPs);
    Outcome failed = convert(dir_ + "/broken.ps", plain + "/out.pdf");
    EXPECT_NE(failed.status, 0);
    EXPECT_EQ(failed.notices, 1);
    EXPECT_EQ(pdf_summary(plain + "/out.pdf"), "1 / 200 x 100 pts") << "the old output stays";

    write_file(dir_ + "/slow.ps",
               "%!PS\n/t0 realtime def { realtime t0 sub 20000 gt { exit } if } "
               "loop\n<< /PageSize [100 100] >> setpagedevice showpage\n");
    opts.terminate_after_ms = 500;
    Outcome ended = convert(dir_ + "/slow.ps", plain + "/slow.pdf");
    EXPECT_EQ(ended.notices, 1);
    EXPECT_FALSE(exists(plain + "/slow.pdf"));
    EXPECT_TRUE(nothing_hidden_in(plain));
    EXPECT_TRUE(nothing_hidden_in(odd));
  }
}

// A PNG file holds one picture, so of a document of two pages it holds the first, whole; a
// TIFF file holds both.
TEST_F(GsScriptTest, APngOfSeveralPagesHoldsTheFirstAndATiffEachPage) {
  std::string two = dir_ + "/two.ps";
  write_file(two,
             "%!PS\n<< /PageSize [100 50] >> setpagedevice\n"
             "0 0 1 setrgbcolor 0 0 100 50 rectfill showpage\n"
             "1 0 0 setrgbcolor 0 0 100 50 rectfill showpage\n");
  struct Case {
    const char* subcommand;
    const char* output;
    const char* summary;
  } cases[] = {
      {"eps2png", "out.png", "PNG 100x50\n"},
      {"eps2tiff", "out.tiff", "TIFF 100x50\nTIFF 100x50\n"},
  };
  for (const Case& c : cases) {
    std::string out = dir_ + "/" + c.output;
    Outcome outcome = run(COMMAND("gs.script %s %d \"%s\" \"%s\" \"%s\" \" -r72\"", c.subcommand,
                                  getpid(), q(log_).c_str(), q(out).c_str(), q(two).c_str()));
    EXPECT_EQ(outcome.status, 0) << c.subcommand << read_file(log_);
    EXPECT_EQ(image_summary(out), c.summary) << c.subcommand;
    EXPECT_EQ(capture({"convert", out + "[0]", "-format", "%[pixel:p{0,0}]", "info:"}),
              "srgb(0,0,255)")
        << c.subcommand;
  }
  // One PNG stream: its end comes once, at the end of the file.
  std::string png = read_file(dir_ + "/out.png");
  EXPECT_EQ(png.find("IEND"), png.rfind("IEND"));
  EXPECT_EQ(png.rfind("IEND"), png.size() - 8);
}
