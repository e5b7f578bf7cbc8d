// The real-file corpus (tests/corpus): every conversion of every file through the real
// gs.script and Ghostscript. Each row of tests/corpus/peers.tsv is one test: the job
// completes, its output opens in Ghostscript without an error, and its box or page is the
// expected one (the peer's, cut to the page; where the peer fails, Ghostscript's own
// measure) within 1 point. The peers themselves are not needed here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/document_password.h"
#include "base/state.h"
#include "convert/conversion_support.h"
#include "convert/pdf2ps.h"
#include "convert/pdf_utilities.h"
#include "convert/pict.h"
#include "convert/ps2eps.h"
#include "convert/ps2pdf.h"
#include "convert/raster.h"
#include "convert_test_support.h"
#include "jobs/job_report.h"
#include "platform/processes.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// The fields stand in the order of the table's tab-separated columns. The numbers in expected are
// four for an EPS box and two for a size.
struct Row {
  std::string file, producer, verb, peer, peer_result, expected;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.file << " " << row.verb; }

std::string corpus(const std::string& name) {
  return std::string(FOLIOSCOPE_SOURCE_DIR) + "/tests/corpus/" + name;
}

std::vector<Row> rows() {
  std::vector<Row> out;
  std::ifstream in(corpus("peers.tsv"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Row row;
    for (std::string* field :
         {&row.file, &row.producer, &row.verb, &row.peer, &row.peer_result, &row.expected})
      std::getline(fields, *field, '\t');
    out.push_back(row);
  }
  return out;
}

std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  // Reading stops at the first word that is not a number, so an error message from a tool gives an
  // empty or short list, whose length expect_near then compares.
  for (double v; in >> v;) out.push_back(v);
  return out;
}

// Within 1 point, value by value.
void expect_near(const std::vector<double>& got, const std::string& expected,
                 const std::string& what) {
  std::vector<double> want = numbers(expected);
  // The lengths are compared first because want[i] could otherwise run past its end. This ASSERT
  // leaves only the helper, and the calling test goes on.
  ASSERT_EQ(got.size(), want.size()) << what << ": got " << testing::PrintToString(got);
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_LE(std::fabs(got[i] - want[i]), 1.0)
        << what << ": got " << testing::PrintToString(got) << ", expected " << expected;
}

class Corpus : public ConvertJobTest, public testing::WithParamInterface<Row> {
 protected:
  void TearDown() override {
    // A failed ASSERT can end a row while its tools still run, so processes are dealt with before
    // the base class restores PATH and checks the working folder.
    platform::kill_process_tree(-1, -1);
    platform::reap_ended_children();
    ConvertJobTest::TearDown();
  }

  // Ghostscript's messages on the file, which must hold no error.
  static void expect_opens(const std::string& path) {
    std::string out =
        output_of("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage '" + path + "' 2>&1");
    EXPECT_THAT(out, Not(HasSubstr("Error"))) << path;
  }
  // The first page's size in points, as pdfinfo reads the PDF (before any /Rotate).
  static std::vector<double> pdf_page(const std::string& path) {
    std::smatch m;
    std::string info = output_of("pdfinfo -l 1 '" + path + "' 2>&1");
    if (!std::regex_search(info, m, std::regex("Page +1 size: +([0-9.]+) x ([0-9.]+) pts")))
      return {};
    return {std::stod(m[1]), std::stod(m[2])};
  }
  // The first page's size in points, as Ghostscript sets it up.
  static std::vector<double> page_of(const std::string& path) {
    return numbers(output_of(
        "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage -c '<< /EndPage { exch pop 2 ne { "
        "currentpagedevice /PageSize get { =only ( ) print } forall quit } if false } >> "
        "setpagedevice' -f '" +
        path + "' 2>/dev/null"));
  }
  // Of the first image: a TIFF of PostScript holds each of its pages.
  static std::vector<double> pixels_of(const std::string& image) {
    return numbers(output_of("identify -format '%w %h' '" + image + "[0]' 2>&1"));
  }
  void expect_like(const Row& row, const std::string& output);
  // The frame of a PICT file in points, as QuickDraw reads it.
  static std::vector<double> pict_frame(const std::string& path) {
    std::string b = test_support::read_file(path);
    if (b.size() < 522) return {};
    auto at = [&](std::size_t i) {
      return double(int16_t(uint8_t(b[i]) << 8 | uint8_t(b[i + 1])));
    };
    return {at(520) - at(516), at(518) - at(514)};
  }
};

class CorpusWithPassword : public Corpus {};

// What a verb runs on input and the file it makes.
struct Verb {
  const char* extension;
  std::function<int(const std::string& input, const std::string& output)> run;
};

const std::map<std::string, Verb>& verbs() {
  static const std::map<std::string, Verb> table = {
      {"epsf",
       {".eps", [](const std::string& in, const std::string&) { return do_ps2eps(in.c_str()); }}},
      {"conv",
       {".pdf",
        [](const std::string& in, const std::string&) {
          return is_eps_name(in.c_str()) ? epstopdf(in.c_str(), nullptr) : do_ps2pdf(in.c_str());
        }}},
      {"etif",
       {".tiff",
        [](const std::string& in, const std::string&) { return epstotiff(in.c_str(), nullptr); }}},
      {"png",
       {".png",
        [](const std::string& in, const std::string&) { return epstopng(in.c_str(), nullptr); }}},
      {"epic",
       {".pict",
        [](const std::string& in, const std::string&) { return epstopict(in.c_str(), nullptr); }}},
      {"pdfp",
       {".ps",
        [](const std::string& in, const std::string& out) {
          return text_copy(out_file, out) ? do_pdf2ps(in.c_str()) : -1;
        }}},
      {"pict",
       {".pict", [](const std::string& in,
                    const std::string&) { return do_pdf2pict(in.c_str(), nullptr); }}},
      {"text",
       {".txt",
        [](const std::string& in, const std::string& out) {
          return text_copy(out_file, out) ? do_ps2ascii(in.c_str()) : -1;
        }}},
  };
  return table;
}

// The first line of text, up to a line feed or a form feed, that is not blank, its words one
// blank apart; "(no text)".
std::string first_line(const std::string& text) {
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = std::min(text.find_first_of("\n\f", start), text.size());
    std::istringstream words(text.substr(start, end - start));
    std::string joined;
    for (std::string word; words >> word;) joined += (joined.empty() ? "" : " ") + word;
    if (!joined.empty()) return joined;
    start = end + 1;
  }
  return "(no text)";
}

TEST_P(Corpus, ConvertsLikeThePeerOrBetter) {
  const Row& row = GetParam();
  SCOPED_TRACE(row.file + " " + row.verb + " (" + row.producer + "; " + row.peer + ": " +
               row.peer_result + ")");
  auto verb = verbs().find(row.verb);
  ASSERT_NE(verb, verbs().end()) << "no such verb in the table: " << row.verb;
  fs::create_directory(folder.file("docs"));
  std::string input = folder.file("docs/" + row.file);
  fs::copy_file(corpus("files/" + row.file), input);
  std::string output = input.substr(0, input.rfind('.')) + verb->second.extension;
  int ran = verb->second.run(input, output);

  // Where the peers fail too, the job fails and leaves nothing; a refused file runs nothing.
  if (row.expected == "fails") {
    EXPECT_EQ(ran, 0) << "the job ran";
    EXPECT_EQ(job_report_result(), JobResult::Failed) << console.lines();
    EXPECT_FALSE(fs::exists(output));
    return;
  }
  if (row.expected.starts_with("refused: ")) {
    EXPECT_EQ(ran, -1) << console.lines();
    EXPECT_EQ(job_report_result(), JobResult::Failed);
    EXPECT_EQ(job_report_text(), input + ": " + row.expected.substr(9) + ".");
    EXPECT_THAT(console.lines(), Not(HasSubstr("Converting")));
    EXPECT_FALSE(fs::exists(output));
    return;
  }
  ASSERT_EQ(ran, 0);
  ASSERT_EQ(job_report_result(), JobResult::Completed) << console.lines();
  expect_like(row, output);
}

// The file that needs a password converts with it as the same file with only an owner
// password does, by every route, the password never on a command line (pdftops, which takes
// it only there, gives way to Ghostscript).
TEST_F(CorpusWithPassword, TheUserPasswordOpensTheFileForEveryVerb) {
  struct Restore {
    ~Restore() {
      set_document_password("");
      usePDFTOPS = false;
    }
  } restore;
  set_document_password("folio");
  std::vector<Row> owner;
  for (const Row& row : rows())
    if (row.file == "encrypted-owner.pdf") owner.push_back(row);
  ASSERT_EQ(owner.size(), 3u);
  fs::create_directory(folder.file("docs"));
  std::string input = folder.file("docs/encrypted-user.pdf");
  fs::copy_file(corpus("files/encrypted-user.pdf"), input);
  for (bool pdftops : {false, true})
    for (const Row& row : owner) {
      if (pdftops && row.verb != "pdfp") continue;
      SCOPED_TRACE(row.verb + (pdftops ? " by the pdftops route" : ""));
      usePDFTOPS = pdftops;
      begin_job_report();
      const Verb& verb = verbs().at(row.verb);
      std::string output = input.substr(0, input.rfind('.')) + verb.extension;
      fs::remove(output);
      ASSERT_EQ(verb.run(input, output), 0) << console.lines();
      ASSERT_EQ(job_report_result(), JobResult::Completed) << console.lines();
      expect_like(row, output);
    }
}

// Its output is what the row expects.
void Corpus::expect_like(const Row& row, const std::string& output) {
  if (row.verb == "epsf") {
    std::string eps = test_support::read_file(output);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(eps, m, std::regex("[\r\n]%%BoundingBox: ([-0-9 ]+)[\r\n]")));
    expect_near(numbers(m[1]), row.expected, "the EPS's box");
    std::string shown = placed_render(eps, "nullpage");
    EXPECT_THAT(shown, HasSubstr("OUTER-OK")) << shown;
    EXPECT_THAT(shown, Not(HasSubstr("Error"))) << shown;
  } else if (row.verb == "conv") {
    expect_opens(output);
    expect_near(pdf_page(output), row.expected, "the PDF's page");
  } else if (row.verb == "etif" || row.verb == "png") {
    // 144 dpi: two pixels a point, and a pixel either way for the rounding.
    std::vector<double> got = pixels_of(output);
    for (double& v : got) v /= 2;
    expect_near(got, row.expected, "the image's size in points");
  } else if (row.verb == "epic" || row.verb == "pict") {
    expect_near(pict_frame(output), row.expected, "the PICT's frame");
  } else if (row.verb == "pdfp") {
    expect_opens(output);
    expect_near(page_of(output), row.expected, "the PostScript page");
  } else if (row.verb == "text") {
    std::string text = test_support::read_file(output);
    EXPECT_EQ(output_of("iconv -f UTF-8 -t UTF-8 '" + output + "' >/dev/null 2>&1 && echo UTF-8"),
              "UTF-8\n");
    EXPECT_EQ(first_line(text), row.expected);
  }
}

std::string row_name(const testing::TestParamInfo<Row>& info) {
  std::string name = info.param.file + "_" + info.param.verb;
  // GoogleTest takes only letters, digits and underscores in these names and needs them unique:
  // fig-1.eps with png becomes fig_1_eps_png, and so would fig_1.eps.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, Corpus, testing::ValuesIn(rows()), row_name);

}  // namespace
