// Shared by the PDF job tests: the state in a private folder with a preference store made
// from the bundle's template, a gs.script stand-in that records its calls, and small PDFs
// and page counts made with the real Ghostscript.
#pragma once

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "convert_test_support.h"
#include "core/fixed_text.h"
#include "core/job_report.h"
#include "core/startup.h"
#include "core/state.h"
#include "prefs/pref_store.h"

namespace pdf_test {

using Call = std::vector<std::string>;

inline std::string output_of(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char piece[4096];
  std::size_t n;
  while (pipe && (n = std::fread(piece, 1, sizeof piece, pipe.get())) > 0) out.append(piece, n);
  return out;
}

// A path between single quotes for the tests' own shell commands.
inline std::string sq(const std::string& path) {
  std::string out = "'";
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Pages that Ghostscript renders from a PostScript, PDF or DSC file (the bbox device prints
// one box per page); -1 when it fails. File access is open, as a viewer's is.
inline int rendered_pages(const std::string& file) {
  std::string out = output_of("cd / && gs -q -dNOSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox " +
                              sq(file) + " 2>&1; echo status=$?");
  if (out.find("status=0") == std::string::npos) return -1;
  int n = 0;
  for (std::size_t at = 0; (at = out.find("%%BoundingBox:", at)) != std::string::npos; ++at) ++n;
  return n;
}

// pdfinfo's page count, or -1.
inline int pdf_pages(const std::string& pdf) {
  std::smatch m;
  std::string info = output_of("pdfinfo " + sq(pdf) + " 2>&1");
  static const std::regex pages("Pages: +([0-9]+)");
  return std::regex_search(info, m, pages) ? std::stoi(m[1].str()) : -1;
}

class PdfJobTest : public TempFolderTest {
 protected:
  static void SetUpTestSuite() { install_completion_notice(); }
  void SetUp() override {
    saved_path = std::getenv("PATH");
    saved_cwd = std::filesystem::current_path();
    TempFolderTest::SetUp();
    ASSERT_TRUE(text_copy(contentsPath, FOLIOSCOPE_BUNDLE_CONTENTS));
    check_config();
    make_config();
    ASSERT_TRUE(havePrefs) << "the preferences template is missing from the bundle";
    console.reset();
    begin_job_report();
    inBackground = true;
    usePDFTOPS = false;
    theConsole = nullptr;
    in_file[0] = out_file[0] = '\0';
  }
  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    inScript = 0;
    inRun = false;
    EXPECT_EQ(std::filesystem::current_path(), saved_cwd) << "the process's working folder moved";
  }
  void set_pref(const char* key, const char* value) { ASSERT_EQ(set_str_resource(key, value), 1); }

  // A PDF of `pages` pages, each showing "Page N" and the words, written by Ghostscript.
  std::string make_pdf(const std::string& path, int pages, const std::string& words = "") {
    std::string ps = folder.file("pages.ps");
    std::string program = "%!PS\n/Helvetica findfont 20 scalefont setfont\n";
    for (int i = 1; i <= pages; ++i)
      program += "72 700 moveto (Page " + std::to_string(i) + " " + words + ") show showpage\n";
    test_support::write_file(ps, program);
    output_of("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" + sq(path) + " " +
              sq(ps) + " 2>&1");
    std::filesystem::remove(ps);
    return path;
  }

  // Replaces the bundle's gs.script on PATH by one that records each call: its arguments
  // one a line, then "cwd:" and its working folder, then "--". It writes a line into the
  // log and sends the completion notice.
  void use_recording_script() {
    std::filesystem::create_directory(folder.file("fakebin"));
    std::string script = folder.file("fakebin/gs.script");
    test_support::write_file(script,
                             "#!/bin/sh\n"
                             "rec=$(dirname \"$0\")/calls\n"
                             "printf '%s\\n' \"$@\" >>\"$rec\"\n"
                             "echo \"cwd:$(pwd)\" >>\"$rec\"\n"
                             "echo -- >>\"$rec\"\n"
                             "case $1 in\n"
                             "  ps2ascii) echo 'the tool said hello' >&2 ;;\n"
                             "  *) echo 'the tool said hello' >>\"$3\" ;;\n"
                             "esac\n"
                             "kill -USR1 \"$2\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("PATH", (folder.file("fakebin") + ":" + std::getenv("PATH")).c_str(), 1);
  }

  std::vector<Call> calls() {
    std::vector<Call> out;
    std::istringstream in(test_support::read_file(folder.file("fakebin/calls")));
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
  void forget_calls() { std::filesystem::remove(folder.file("fakebin/calls")); }
  std::string pid() const { return std::to_string(getpid()); }

  std::string saved_path;
  std::filesystem::path saved_cwd;
};

}  // namespace pdf_test
