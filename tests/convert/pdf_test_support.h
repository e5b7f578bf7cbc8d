// Shared by the PDF job tests: a job's set-up with a preference store made from the
// bundle's template, a gs.script stand-in that records its calls and working folder, and
// small PDFs and page counts made with the real Ghostscript.
#pragma once

#include <filesystem>
#include <regex>
#include <string>

#include "base/state.h"
#include "convert_test_support.h"

namespace pdf_test {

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

class PdfJobTest : public ConvertJobTest {
 protected:
  void SetUp() override {
    ConvertJobTest::SetUp();
    use_bundle_prefs();
    usePDFTOPS = false;
  }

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

  // Replaces the bundle's gs.script on PATH by one that records each call's arguments and
  // then "cwd:" and its working folder. It writes a line into the log and sends the
  // completion notice.
  void use_recording_script() {
    install_stand_in("gs.script",
                     "case $1 in\n"
                     "  ps2ascii) echo 'the tool said hello' >&2 ;;\n"
                     "  *) echo 'the tool said hello' >>\"$3\" ;;\n"
                     "esac\n"
                     "kill -USR1 \"$2\"\n",
                     "\"$@\" \"cwd:$(pwd)\"");
  }
};

}  // namespace pdf_test
