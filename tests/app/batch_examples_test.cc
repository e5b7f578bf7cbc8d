// The examples of folioscope --batch in the README and the manual page run as written, on
// real files in a folder of their own: the Makefile with make -j, xargs, GNU parallel (over
// hosts that are folders here, reached by a stand-in for ssh, with rsync as the real one
// would use it), and the pipe. A host that runs its job but never returns the result shows
// why the examples look for every output afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "batch_support.h"
#include "test_support.h"

namespace {

using testing::HasSubstr;

// An example block: lines of a Makefile, or shell commands.
struct Block {
  std::vector<std::string> lines;
  bool makefile() const {
    for (const std::string& line : lines)
      if (line.rfind("%.pdf:", 0) == 0) return true;
    return false;
  }
  bool names(const std::string& text) const {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

// The indented blocks of the README's section on scripts and Makefiles.
std::vector<Block> readme_blocks() {
  std::string text = test_support::read_file(std::string(FOLIOSCOPE_SOURCE_DIR) + "/README.md");
  std::size_t start = text.find("\n## In scripts and Makefiles\n");
  std::size_t end = text.find("\n## ", start + 1);
  std::vector<Block> blocks;
  bool open = false;
  std::size_t at = start;
  while (at < end) {
    std::size_t eol = text.find('\n', at + 1);
    std::string line = text.substr(at + 1, eol - at - 1);
    if (line.rfind("    ", 0) == 0) {
      if (!open) blocks.emplace_back();
      blocks.back().lines.push_back(line.substr(4));
      open = true;
    } else if (!line.empty()) {
      open = false;
    }
    at = eol;
  }
  return blocks;
}

// The .nf ... .fi blocks of the manual page's EXAMPLES, as the shell reads them.
std::vector<Block> manual_blocks() {
  std::string text = test_support::read_file(std::string(FOLIOSCOPE_SOURCE_DIR) +
                                             "/resources/desktop/folioscope.1");
  std::size_t start = text.find("\n.SH EXAMPLES\n");
  std::size_t end = text.find("\n.SH ", start + 1);
  std::vector<Block> blocks;
  for (std::size_t nf = text.find("\n.nf\n", start); nf < end; nf = text.find("\n.nf\n", nf + 1)) {
    std::size_t fi = text.find("\n.fi\n", nf);
    Block block;
    std::size_t at = nf + 4;
    while (at < fi) {
      std::size_t eol = text.find('\n', at + 1);
      std::string line = text.substr(at + 1, eol - at - 1);
      std::string plain;
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '-' || line[i + 1] == 'e')) {
          plain += line[i + 1] == '-' ? '-' : '\\';
          ++i;
        } else {
          plain += line[i];
        }
      }
      block.lines.push_back(plain);
      at = eol;
    }
    blocks.push_back(block);
  }
  return blocks;
}

// The shell's commands of a block: comments left out, a line ending in "\" joined to the next.
std::vector<std::string> commands(const Block& block) {
  std::vector<std::string> found;
  std::string pending;
  for (const std::string& line : block.lines) {
    if (pending.empty() && (line.empty() || line[0] == '#')) continue;
    pending += line;
    if (!pending.empty() && pending.back() == '\\') {
      pending.pop_back();
      continue;
    }
    found.push_back(pending);
    pending.clear();
  }
  return found;
}

std::string join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool on_path(const char* program) {
  return test_support::command_output(std::string("command -v ") + program).size() > 0;
}

class Examples : public Batch {
 protected:
  void SetUp() override {
    Batch::SetUp();
    std::filesystem::create_directory(dir.file("bin"));
    std::filesystem::create_symlink(kBin + "folioscope", dir.file("bin/folioscope"));
    // ssh to a host: its command runs in a folder of its own, the host's home; the host
    // named in FAKE_LOST runs its jobs but every copy back from it fails, as from a host
    // lost in the middle of a run.
    write("bin/fakessh",
          "#!/bin/sh\n"
          "while [ $# -gt 0 ]; do\n"
          "  case $1 in -l|-p|-o|-i|-F) shift 2 ;; -*) shift ;; *) break ;; esac\n"
          "done\n"
          "host=$1; shift\n"
          "[ \"${1-}\" = -- ] && shift\n"
          "case $host:$* in \"${FAKE_LOST-}\":*--sender*) exit 255 ;; esac\n"
          "mkdir -p \"$FAKE_HOSTS/$host\" && cd \"$FAKE_HOSTS/$host\" || exit 255\n"
          "HOME=$FAKE_HOSTS/$host exec sh -c \"$*\"\n");
    std::filesystem::permissions(dir.file("bin/fakessh"), std::filesystem::perms::owner_all);
  }

  // A fresh folder with the files the examples name, and the Makefile when one is given.
  std::string fresh_folder(const std::string& makefile) {
    std::string folder = "work" + std::to_string(++folders);
    for (const char* sub : {"", "/figures", "/hosts"})
      std::filesystem::create_directory(dir.file(folder + sub));
    for (int i = 1; i <= 2; ++i) {
      write(folder + "/fig" + std::to_string(i) + ".eps", boxed_eps(i));
      write(folder + "/figures/f" + std::to_string(i) + ".eps", boxed_eps(10 + i));
      write(folder + "/p" + std::to_string(i) + ".ps", test_support::slow_postscript(0));
    }
    std::filesystem::copy_file(std::string(FOLIOSCOPE_SOURCE_DIR) +
                                   "/tests/corpus/files/groff-ls.ps",
                               dir.file(folder + "/man.ps"));
    EXPECT_EQ(shell("gzip man.ps", base + "/" + folder).status, 0);
    if (!makefile.empty()) write(folder + "/Makefile", makefile);
    return base + "/" + folder;
  }

  Outcome run_in(const std::string& folder, const std::string& script,
                 const std::string& lost = "") {
    std::string tag = "example" + std::to_string(++runs);
    std::vector<std::string> env = environment();
    for (std::string& e : env)
      if (e.rfind("PATH=", 0) == 0) e = "PATH=" + base + "/bin:" + e.substr(5);
    env.push_back("PARALLEL_SSH=" + base + "/bin/fakessh");
    // GNU parallel runs a host's jobs with $SHELL, which a login always sets; a bare
    // environment (a container, a chroot) may not.
    if (!std::getenv("SHELL")) env.push_back("SHELL=/bin/sh");
    env.push_back("FAKE_HOSTS=" + folder + "/hosts");
    env.push_back("FAKE_LOST=" + lost);
    pid_t pid = test_support::spawn_program({"/bin/sh", "-c", script}, env, folder,
                                            dir.file("logs/" + tag + ".out"),
                                            dir.file("logs/" + tag + ".err"));
    return finish(pid, tag);
  }

  // Runs every example of blocks, each in a fresh folder, and checks what it made.
  void run_examples(const std::vector<Block>& blocks, const char* source) {
    std::string makefile;
    for (const Block& b : blocks)
      if (b.makefile() && b.names("folioscope --batch")) makefile = join(b.lines);
    ASSERT_FALSE(makefile.empty()) << source << " has no Makefile of folioscope --batch";
    int run = 0;
    for (const Block& b : blocks) {
      if (b.makefile() || !b.names("folioscope --batch")) continue;
      // The remote example is one script: the run, then the look for every output.
      std::vector<std::string> scripts = commands(b);
      if (b.names("parallel -S")) scripts = {join(scripts)};
      for (const std::string& script : scripts) {
        SCOPED_TRACE(std::string(source) + ": " + script);
        if (script.find("folioscope-send") != std::string::npos) continue;
        if ((script.find("parallel") != std::string::npos && !on_path("parallel")) ||
            (script.find("parallel -S") != std::string::npos && !on_path("rsync"))) {
          std::printf("Not run, GNU parallel or rsync is not installed: %s\n", script.c_str());
          continue;
        }
        std::string folder = fresh_folder(makefile);
        Outcome r = run_in(folder, script);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_THAT(r.out + r.err, testing::Not(HasSubstr("error")));
        check_outputs(script, folder, r);
        ++run;
      }
    }
    EXPECT_GE(run, 5) << source;
  }

  void check_outputs(const std::string& script, const std::string& folder, const Outcome& r) {
    auto pdf = [&](const std::string& name, const std::string& size) {
      EXPECT_EQ(pdf_size(folder + "/" + name), size) << name;
    };
    if (script.find("make ") != std::string::npos || script.find(" *.eps") != std::string::npos) {
      pdf("fig1.pdf", "101 x 200");
      pdf("fig2.pdf", "102 x 200");
    } else if (script.find("figures") != std::string::npos &&
               script.find("png") == std::string::npos) {
      pdf("figures/f1.pdf", "111 x 200");
      pdf("figures/f2.pdf", "112 x 200");
    } else if (script.find("-O thumbs") != std::string::npos) {
      for (const char* png : {"thumbs/f1.png", "thumbs/f2.png"})
        EXPECT_EQ(test_support::read_file(folder + "/" + png).substr(1, 3), "PNG") << png;
    } else if (script.find("parallel") != std::string::npos) {
      pdf("p1.pdf", "100 x 100");
      pdf("p2.pdf", "100 x 100");
      EXPECT_THAT(r.out, testing::Not(HasSubstr("did not come back")));
      if (script.find("-S") != std::string::npos) {
        EXPECT_THAT(test_support::read_file(folder + "/jobs.log"), HasSubstr("\thost"));
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder + "/hosts"))
          EXPECT_FALSE(e.is_regular_file()) << "--cleanup left " << e.path();
      }
    } else if (script.find("man.ps.gz") != std::string::npos) {
      EXPECT_EQ(test_support::read_file(folder + "/man.pdf").substr(0, 5), "%PDF-");
      EXPECT_THAT(test_support::command_output("pdfinfo '" + folder + "/man.pdf'"),
                  HasSubstr("Pages:           4"));
    } else {
      ADD_FAILURE() << "an example that this test does not check: " << script;
    }
  }

  // The remote example with its only host lost after each job: every job is logged as
  // done, and the look afterwards names each PDF that never came back.
  void run_with_a_lost_host(const std::vector<Block>& blocks, const char* source) {
    if (!on_path("parallel") || !on_path("rsync")) {
      std::printf("Not run, GNU parallel or rsync is not installed: %s's parallel -S\n", source);
      return;
    }
    for (const Block& b : blocks) {
      if (!b.names("parallel -S")) continue;
      std::string script = join(commands(b));
      std::size_t hosts = script.find("host1,host2");
      ASSERT_NE(hosts, std::string::npos) << source;
      script.replace(hosts, 11, "host2");
      std::string folder = fresh_folder("");
      Outcome r = run_in(folder, script, "host2");
      EXPECT_THAT(test_support::read_file(folder + "/jobs.log"), HasSubstr("\t0\t0\t"));
      EXPECT_THAT(r.out, HasSubstr("p1.pdf did not come back")) << source << r.err;
      EXPECT_THAT(r.out, HasSubstr("p2.pdf did not come back")) << source;
      EXPECT_FALSE(std::filesystem::exists(folder + "/p1.pdf"));
      return;
    }
    ADD_FAILURE() << source << " has no parallel -S example";
  }

  int folders = 0;
};

TEST_F(Examples, TheReadmeExamplesRunAsWritten) {
  run_examples(readme_blocks(), "README.md");
  run_with_a_lost_host(readme_blocks(), "README.md");
}

TEST_F(Examples, TheManualPageExamplesRunAsWritten) {
  run_examples(manual_blocks(), "folioscope.1");
  run_with_a_lost_host(manual_blocks(), "folioscope.1");
}

}  // namespace
