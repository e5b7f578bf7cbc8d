// The real-file corpus (tests/corpus): every conversion of every file through the real
// gs.script and Ghostscript. Each row of tests/corpus/peers.tsv is one test: the job
// completes, its output opens in Ghostscript without an error, and its box or page is the
// expected one (the peer's, cut to the page; where the peer fails, Ghostscript's own
// measure) within 1 point. The peers themselves are not needed here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/state.h"
#include "convert/conversion_support.h"
#include "convert/pdf2ps.h"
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
    // With a page range given, pdfinfo labels the size with its page number, which the pattern
    // looks for. The text is kept in info because the matches in m point into it.
    std::string info = output_of("pdfinfo -l 1 '" + path + "' 2>&1");
    if (!std::regex_search(info, m, std::regex("Page +1 size: +([0-9.]+) x ([0-9.]+) pts")))
      return {};
    return {std::stod(m[1]), std::stod(m[2])};
  }
  // The first page's size in points, as Ghostscript sets it up.
  static std::vector<double> page_of(const std::string& path) {
    // Ghostscript calls EndPage with a page count and a reason code. The count is dropped, and for
    // any reason but 2, the device being deactivated, the width and height are printed and quit
    // ends the run, so only the first page is reported.
    return numbers(output_of(
        "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage -c '<< /EndPage { exch pop 2 ne { "
        "currentpagedevice /PageSize get { =only ( ) print } forall quit } if false } >> "
        "setpagedevice' -f '" +
        path + "' 2>/dev/null"));
  }
  static std::vector<double> pixels_of(const std::string& image) {
    return numbers(output_of("identify -format '%w %h' '" + image + "' 2>&1"));
  }
  // The frame of a PICT file in points, as QuickDraw reads it.
  static std::vector<double> pict_frame(const std::string& path) {
    std::string b = test_support::read_file(path);
    // The 512-byte file header and the 2-byte picture size come before the frame, whose four
    // 2-byte edges end at byte 522.
    if (b.size() < 522) return {};
    auto at = [&](std::size_t i) {
      // Values are big-endian and signed: the bytes FF F6 make 65526, which is -10 as int16_t. The
      // uint8_t casts keep a negative char from spreading its sign into the upper byte.
      return double(int16_t(uint8_t(b[i]) << 8 | uint8_t(b[i + 1])));
    };
    return {at(520) - at(516), at(518) - at(514)};
  }
};

TEST_P(Corpus, ConvertsLikeThePeerOrBetter) {
  const Row& row = GetParam();
  SCOPED_TRACE(row.file + " " + row.verb + " (" + row.producer + "; " + row.peer + ": " +
               row.peer_result + ")");
  fs::create_directory(folder.file("docs"));
  std::string input = folder.file("docs/" + row.file);
  // The outputs are looked for beside the input, so each row works on a copy in its private folder
  // and the corpus gains no files.
  fs::copy_file(corpus("files/" + row.file), input);
  std::string stem = input.substr(0, input.rfind('.'));
  std::vector<double> page = numbers(row.expected);

  if (row.verb == "epsf") {
    ASSERT_EQ(do_ps2eps(input.c_str()), 0);
    ASSERT_EQ(job_report_result(), JobResult::Completed) << console.lines();
    std::string eps = test_support::read_file(stem + ".eps");
    std::smatch m;
    // A header that says (atend) does not match, since only digits, spaces and minus signs are
    // taken, so the search goes on to the box in the trailer.
    ASSERT_TRUE(std::regex_search(eps, m, std::regex("[\r\n]%%BoundingBox: ([-0-9 ]+)[\r\n]")));
    expect_near(numbers(m[1]), row.expected, "the EPS's box");
    std::string shown = placed_render(eps, "nullpage");
    EXPECT_THAT(shown, HasSubstr("OUTER-OK")) << shown;
    EXPECT_THAT(shown, Not(HasSubstr("Error"))) << shown;
  } else if (row.verb == "conv") {
    ASSERT_EQ(is_eps_name(input.c_str()) ? epstopdf(input.c_str(), nullptr)
                                         : do_ps2pdf(input.c_str()),
              0);
    ASSERT_EQ(job_report_result(), JobResult::Completed) << console.lines();
    expect_opens(stem + ".pdf");
    expect_near(pdf_page(stem + ".pdf"), row.expected, "the PDF's page");
  } else if (row.verb == "etif" || row.verb == "png") {
    bool tiff = row.verb == "etif";
    ASSERT_EQ(tiff ? epstotiff(input.c_str(), nullptr) : epstopng(input.c_str(), nullptr), 0);
    ASSERT_EQ(job_report_result(), JobResult::Completed) << console.lines();
    // 144 dpi: two pixels a point, and a pixel either way for the rounding.
    std::vector<double> got = pixels_of(stem + (tiff ? ".tiff" : ".png"));
    // A width of 612 points makes 1224 pixels, which halve back to 612; one pixel out is half a
    // point and still passes.
    for (double& v : got) v /= 2;
    expect_near(got, row.expected, "the image's size in points");
  } else if (row.verb == "epic") {
    ASSERT_EQ(epstopict(input.c_str(), nullptr), 0);
    ASSERT_EQ(job_report_result(), JobResult::Completed) << console.lines();
    expect_near(pict_frame(stem + ".pict"), row.expected, "the PICT's frame");
  } else if (row.verb == "pdfp") {
    // do_pdf2ps is given no output name, so the path has to be in out_file before the call.
    ASSERT_TRUE(text_copy(out_file, stem + ".ps"));
    ASSERT_EQ(do_pdf2ps(input.c_str()), 0);
    ASSERT_EQ(job_report_result(), JobResult::Completed) << console.lines();
    expect_opens(stem + ".ps");
    expect_near(page_of(stem + ".ps"), row.expected, "the PostScript page");
  } else if (row.verb == "pict") {
    ASSERT_EQ(do_pdf2pict(input.c_str(), nullptr), 0);
    ASSERT_EQ(job_report_result(), JobResult::Completed) << console.lines();
    expect_near(pict_frame(stem + ".pict"), row.expected, "the PICT's frame");
  } else {
    // A misspelt verb fails here; without this branch its row would pass with nothing converted.
    FAIL() << "no such verb in the table: " << row.verb;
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
