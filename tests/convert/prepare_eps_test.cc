// EPS preparation on small fixtures (tests/convert/fixtures: NAME.eps beside the expected
// tmp1.eps, NAME.expected), on generated long-line inputs, and the line reader on its own.
#include "convert/prepare_eps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "convert_test_support.h"

namespace {

using testing::HasSubstr;

// One row drives both parameterized tests below. When result is 0 the width and height are never
// compared; the tests check instead that the caller's variables kept their starting values.
struct Case {
  const char* name;
  int result;
  int32_t width, height;
  const char* console;  // the console text, "%s" standing for the input path; LF line ends
  bool framed = false;  // frame_eps takes it: it can run as it is after the frame
};

// googletest finds this by argument-dependent lookup and prints the row's name in its messages,
// where it would otherwise dump the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const char kNoBox[] = "Bounding Box comment not found in %s!\n";
const char kNotWritten[] = "\nUnable to write BoundingBox.\nNo output file created.\n";

// Each name serves twice, as the stem of the fixture files and as the suffix of the test name, so
// it must be unique and hold only letters, digits and underscores. The "missing" row needs no
// .expected file, because the expected copy is read only when a row succeeds or is framed.
const Case kCases[] = {
    {"header_box", 1, 100, 200, "", true},
    {"atend", 1, 50, 60, ""},
    {"box_then_hires", 1, 30, 40, ""},
    {"hires_only", 1, 99, 99, ""},
    {"exact_box", 1, 20, 20, ""},
    {"three_numbers", 1, 20, -6, ""},
    {"no_colon_first", 1, 50, 70, ""},
    {"embedded", 1, 10, 20, ""},
    {"preview_header", 1, 40, 30, ""},
    {"crlf", 1, 100, 200, "", true},
    {"cr_only", 1, 100, 200, "", true},
    {"nul_bytes", 1, 8, 9, ""},
    {"garbage_numbers", 1, 0, 12 - 2147483647, ""},
    {"other_prefix", 1, 10, 20, ""},
    {"dos_eps", 1, 100, 200, ""},
    {"embedded_only", 0, 0, 0, kNoBox},
    {"box_before_header", 0, 0, 0, kNotWritten},
    {"no_ps_line", 0, 0, 0, kNotWritten},
    {"empty", 0, 0, 0, kNoBox},
    {"binary", 0, 0, 0, kNoBox},
    {"no_line_ends", 0, 0, 0, kNoBox},
    {"missing", 0, 0, 0, "%s: File not found!\n"},
};

std::string fixture(const std::string& name) {
  return std::string(FOLIOSCOPE_SOURCE_DIR) + "/tests/convert/fixtures/" + name;
}

// Both TEST_P bodies run once for each row of kCases, so the 22 rows give 44 tests. A new row
// therefore has to state what prepare_eps does and also whether frame_eps accepts the file.
class PrepareEpsFixture : public TempFolderTest, public testing::WithParamInterface<Case> {};

TEST_P(PrepareEpsFixture, WritesTheExpectedTemporaryFile) {
  const Case& c = GetParam();
  std::string input = fixture(std::string(c.name) + ".eps");
  char tmpname[1024];
  // 12345 is the size of no row, so finding it afterwards proves that nothing was stored.
  int32_t width = 12345, height = 12345;
  int result = prepare_eps(input.c_str(), tmpname, &width, &height);

  std::string tmp1 = dir + "/tmp1.eps";
  // Checked for failing rows too: the path is reported even when no file is left behind.
  EXPECT_STREQ(tmpname, tmp1.c_str());
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(console.text(), console_text(c.console, input));
  if (c.result == 1) {
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    // The comparison is of bytes, so line ends, NUL bytes and trailing blanks all count.
    EXPECT_EQ(read_bytes(tmp1), read_bytes(fixture(std::string(c.name) + ".expected")));
  } else {
    EXPECT_EQ(width, 12345) << "out-parameters are left alone on failure";
    EXPECT_EQ(height, 12345);
    EXPECT_FALSE(std::filesystem::exists(tmp1));
  }
}

// The frame sets the page and the origin that the copy's replacement lines set, and says
// nothing; every file it does not take is left to the copy.
TEST_P(PrepareEpsFixture, FramesWhatCanRunAsItIs) {
  const Case& c = GetParam();
  std::string input = fixture(std::string(c.name) + ".eps");
  char tmpname[1024];
  int32_t width = 12345, height = 12345;
  EXPECT_EQ(frame_eps(input.c_str(), tmpname, &width, &height), c.framed);
  EXPECT_EQ(console.text(), "");
  std::string frame = dir + "/tmp1.ps";
  if (!c.framed) {
    // A refusal must leave no partial frame on disk, just as it must leave the size alone.
    EXPECT_FALSE(std::filesystem::exists(frame));
    EXPECT_EQ(width, 12345);
    return;
  }
  EXPECT_STREQ(tmpname, frame.c_str());
  EXPECT_EQ(width, c.width);
  EXPECT_EQ(height, c.height);
  std::string copy = read_bytes(fixture(std::string(c.name) + ".expected"));
  // The expected copy already holds the replacement lines, and their box starts at 0 0. Searching
  // for that prefix finds the block without repeating its numbers here.
  std::size_t box = copy.find("%%BoundingBox: 0 0 ");
  ASSERT_NE(box, std::string::npos);
  std::size_t end = copy.find(" translate\n", box);
  ASSERT_NE(end, std::string::npos);
  // " translate\n" is 11 characters long, so end + 11 is just past the line end and the substring
  // runs from the box comment through the whole translate line. The frame is that block after a
  // bare "%!PS" line.
  EXPECT_EQ(read_bytes(frame), "%!PS\n" + copy.substr(box, end + 11 - box));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PrepareEpsFixture, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class PrepareEps : public TempFolderTest {
 protected:
  // Builds the lines that take the place of the original box comment. x and y are the negated
  // lower left corner: a box of 10 20 110 220 gives w 100, h 200, x -10, y -20. The blank after
  // setpagedevice is part of the expected output. The gsave is matched by the "grestore " line
  // that ends a full copy.
  std::string replacement(int w, int h, int x, int y) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "%%%%BoundingBox: 0 0 %d %d\n<< /PageSize [%d %d] >> setpagedevice \n"
                  "gsave %d %d translate\n",
                  w, h, w, h, x, y);
    return text;
  }
};

TEST_F(PrepareEps, LongLinesPassUnchanged) {
  // A 20,000-byte line without a keyword, and hex image data longer than any buffer.
  std::string header = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n";
  std::string body = std::string(20000, 'q') + "\n";
  std::string hex;
  // 7 and 16 share no factor, so the index walks through all sixteen digits (0, 7, e, 5, ...)
  // before repeating, and a lost or doubled chunk is likely to show up in the comparison.
  for (int i = 0; i < 300000; ++i) hex += "0123456789abcdef"[i * 7 % 16];
  body += hex + "\r\n%%EOF\n";
  std::string input = write_file("long.eps", header + body);

  char tmpname[1024];
  // Null is accepted for both out-parameters when the caller doesn't want the size.
  ASSERT_EQ(prepare_eps(input.c_str(), tmpname, nullptr, nullptr), 1);
  EXPECT_EQ(read_bytes(tmpname),
            "%!PS-Adobe-3.0 EPSF-3.0\n" + replacement(72, 72, 0, 0) + body + "grestore \n");
}

TEST_F(PrepareEps, OverwritesAnOldTemporaryFileAndSaysSoWhenDebugging) {
  // The old content is there to show that the file is replaced: any z left over after the new text
  // would break the byte comparison.
  write_file("tmp1.eps", std::string(5000, 'z'));
  doDebug = true;
  std::string input = fixture("hires_only.eps");
  char tmpname[1024];
  ASSERT_EQ(prepare_eps(input.c_str(), tmpname, nullptr, nullptr), 1);
  // doDebug is a global, and the tests that expect an exact console text need it off.
  doDebug = false;
  EXPECT_EQ(read_bytes(tmpname), read_bytes(fixture("hires_only.expected")));
  EXPECT_EQ(console.text(), console_text("Creating temporary file %s.\n", dir + "/tmp1.eps"));
}

TEST_F(PrepareEps, RefusesATemporaryPathThatDoesNotFit) {
  std::string input = fixture("header_box.eps");
  // No size is passed to prepare_eps, so the limit of 16 has to come from the array's type; a
  // plain char pointer would not carry it.
  char small[16];
  EXPECT_EQ(prepare_eps(input.c_str(), small, nullptr, nullptr), 0);
  EXPECT_STREQ(small, "");
  EXPECT_THAT(console.text(), HasSubstr("too long"));

  // The longest folder path for which "/tmp1.eps" still fits in 1024 bytes, and one more.
  std::string folder = dir + "/" + std::string(1014 - dir.size() - 1, 'd');
  // 1014 characters of folder, 9 of "/tmp1.eps" and the terminating NUL make exactly 1024.
  ASSERT_EQ(folder.size(), 1014u);
  ASSERT_TRUE(text_copy(tmpPath, folder));
  char tmpname[1024];
  EXPECT_EQ(prepare_eps(input.c_str(), tmpname, nullptr, nullptr), 0);
  EXPECT_EQ(std::string(tmpname), folder + "/tmp1.eps") << "it fits, but the folder is missing";
  EXPECT_THAT(console.text(), HasSubstr("Can't open temporary file."));

  // One character more needs 1025 bytes. The name must then come back empty rather than cut short,
  // since a truncated path would name some other file.
  ASSERT_TRUE(text_copy(tmpPath, folder + "d"));
  console.clear();
  EXPECT_EQ(prepare_eps(input.c_str(), tmpname, nullptr, nullptr), 0);
  EXPECT_STREQ(tmpname, "");
  EXPECT_THAT(console.text(), HasSubstr("too long"));
  EXPECT_THAT(console.text(), HasSubstr("No output file created."));
}

TEST_F(PrepareEps, WithoutATemporaryFolderNothingIsWritten) {
  // What start-up leaves when it refused the private folder; "/tmp1.eps" must not appear.
  ASSERT_FALSE(std::filesystem::exists("/tmp1.eps"));
  // With an empty folder, plain joining would give "/tmp1.eps" in the root directory, which is why
  // that path is checked before and after.
  tmpPath[0] = '\0';
  std::string input = fixture("header_box.eps");
  // The old text shows that the name is cleared on this refusal and not merely left untouched.
  char tmpname[1024] = "old";
  int32_t width = 12345;
  EXPECT_EQ(prepare_eps(input.c_str(), tmpname, &width, nullptr), 0);
  EXPECT_STREQ(tmpname, "");
  EXPECT_EQ(width, 12345);
  EXPECT_EQ(console.text(), console_text("\nThere is no private temporary folder for tmp1.eps, so "
                                         "nothing was converted.\n",
                                         ""));
  EXPECT_FALSE(std::filesystem::exists("/tmp1.eps"));
  std::remove("/tmp1.eps");  // should a broken build have made it
}

// What the frame takes is what Ghostscript runs as the copy would run; the rest is copied.
TEST_F(PrepareEps, FramesOnlyAHeaderThatGhostscriptReadsAsTheCopy) {
  const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n", box = "%%BoundingBox: 10 20 110 220\n",
                    end = "%%EndComments\nfill\n";
  // Hides the outer Case inside this test. Numbers are cut toward zero before the size is taken:
  // in the second row 0.5 .5 99.7 99.7 becomes 0 0 99 99, giving a 99 by 99 page with no move,
  // although the plain box after it describes 100 by 200.
  struct Case {
    const char* what;
    std::string text;
    std::string folder;     // tmpPath
    int32_t width, height;  // the page; width 0: not framed
    int32_t x, y;           // the origin's move
  } cases[] = {
      {"a box and its hires box", ps + box + "%%HiResBoundingBox: 10.5 20 1.1e2 +220.\n" + end, dir,
       100, 200, -10, -20},
      {"the hires box first", ps + "%%HiResBoundingBox: 0.5 .5 99.7 99.7\n" + box + end, dir, 99,
       99, 0, 0},
      {"a box without a colon first", ps + "%%BoundingBox 1 2 3 4\n" + box + end, dir, 100, 200,
       -10, -20},
      {"the header ended by the prolog", ps + box + "%%BeginProlog\nfill\n", dir, 100, 200, -10,
       -20},
      {"the header ended by the setup", ps + box + "\r\n%%BeginSetup\nfill\n", dir, 100, 200, -10,
       -20},
      {"an (atend) box", ps + "%%BoundingBox: (atend)\n" + end + "%%Trailer\n" + box, dir, 0, 0, 0,
       0},
      {"three numbers", ps + "%%BoundingBox: 10 20 110\n" + end, dir, 0, 0, 0, 0},
      {"five numbers", ps + "%%BoundingBox: 10 20 110 220 5\n" + end, dir, 0, 0, 0, 0},
      {"a name for a number", ps + "%%BoundingBox: 10 20 110 x\n" + end, dir, 0, 0, 0, 0},
      {"a radix number", ps + "%%BoundingBox: 10 20 110 16#FF\n" + end, dir, 0, 0, 0, 0},
      {"a hires box that is no box", ps + box + "%%HiResBoundingBox: 1 2 3 4e\n" + end, dir, 0, 0,
       0, 0},
      {"no end of the header", ps + box + "fill\n", dir, 0, 0, 0, 0},
      {"code in the header", ps + box + "1 pop\n" + end, dir, 0, 0, 0, 0},
      {"code before the box", ps + "1 pop\n" + box + end, dir, 0, 0, 0, 0},
      {"the header ended before the box", ps + end + box, dir, 0, 0, 0, 0},
      {"an embedded document in the header",
       ps + "%%BeginDocument: x\n" + box + "%%EndDocument\n" + box + end, dir, 0, 0, 0, 0},
      {"a header comment longer than a piece",
       ps + "%%Title: " + std::string(12000, 't') + "\n" + box + end, dir, 0, 0, 0, 0},
      {"junk before the header", "junk\n" + ps + box + end, dir, 0, 0, 0, 0},
      {"a DOS EPS", dos_header(30, 80) + ps + box + end, dir, 0, 0, 0, 0},
      {"no private folder", ps + box + end, "", 0, 0, 0, 0},
      {"a folder that is gone", ps + box + end, dir + "/gone", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::string input = write_file("in.eps", c.text);
    // Set again for every row, because some rows replace the folder with an empty or missing one.
    ASSERT_TRUE(text_copy(tmpPath, c.folder));
    char tmpname[1024];
    // Starting from 0 lets the same two comparisons serve the refused rows, whose expected size is
    // 0.
    int32_t width = 0, height = 0;
    EXPECT_EQ(frame_eps(input.c_str(), tmpname, &width, &height), c.width != 0) << c.what;
    EXPECT_EQ(width, c.width) << c.what;
    EXPECT_EQ(height, c.height) << c.what;
    std::string frame = dir + "/tmp1.ps";
    if (c.width) {
      EXPECT_EQ(read_bytes(frame), "%!PS\n" + replacement(c.width, c.height, c.x, c.y)) << c.what;
      // The frame has to go before the next row, or a refused row would find this one's file and
      // fail.
      std::filesystem::remove(frame);
    }
    EXPECT_FALSE(std::filesystem::exists(frame)) << c.what;
  }
  // The console is never cleared in the loop, so this covers all rows, refusals included.
  EXPECT_EQ(console.text(), "");
}

TEST_F(PrepareEps, ReadsOnlyTheSectionThatADosHeaderNames) {
  // A section that runs past the end of the file ends with the file.
  std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 1 2 3 4\n%%EOF\n";
  std::string head = dos_header(40, uint32_t(ps.size()) + 1000);
  // The header takes 30 bytes, and ten line ends pad it to the offset of 40 that it names.
  std::string input = write_file("short.eps", head + std::string(10, '\n') + ps);
  char tmpname[1024];
  int32_t w = 0, h = 0;
  ASSERT_EQ(prepare_eps(input.c_str(), tmpname, &w, &h), 1);
  EXPECT_EQ(read_bytes(tmpname),
            "%!PS-Adobe-3.0 EPSF-3.0\n" + replacement(2, 2, -1, -2) + "%%EOF\ngrestore \n");

  // A section that starts past the end of the file is empty.
  input = write_file("beyond.eps", dos_header(100000, 50) + ps);
  // Console text accumulates, so it is cleared to leave only the second call's message.
  console.clear();
  EXPECT_EQ(prepare_eps(input.c_str(), tmpname, &w, &h), 0);
  EXPECT_EQ(console.text(), console_text(kNoBox, input));
}

TEST(ScanFile, AnUnreadableFileHasNoBox) {
  EXPECT_EQ(scanfile("/nonexistent/a.eps"), 0);
  ASSERT_EQ(scanfile(fixture("atend.eps").c_str()), 1);
  const EpsBox& box = last_eps_box();
  EXPECT_THAT(box.bbox, testing::ElementsAre(0, 0, 50, 60)) << "the trailer's box";
  // The order matters: the successful scan above fills the shared last box, and this failing one
  // must not reset it.
  EXPECT_EQ(scanfile(fixture("empty.eps").c_str()), 0);
  EXPECT_EQ(last_eps_box().width, 50) << "a failed scan keeps the last box";
}

struct NumberCase {
  const char* text;
  std::vector<int32_t> values;
};

TEST(ReadNumber, ReadsLikeAtoiTokenByToken) {
  // Tokens are split at white space only, and each is read up to its first unusable character, so
  // "1,2,3,4 5" gives 1 and 5, not five numbers. Fractions are cut toward zero (-7.9 gives -7),
  // values out of range stick at the int32_t limits, and missing tokens give 0.
  const NumberCase cases[] = {
      {" 10 20 110 220\n", {10, 20, 110, 220}},
      {"0.5 12.9 -0.5 -7.9", {0, 12, 0, -7}},
      {"\t1\v2\f3\r4", {1, 2, 3, 4}},
      {"5 6 7", {5, 6, 7, 0}},
      {"", {0, 0, 0, 0}},
      {"abc +8 -x 9z", {0, 8, 0, 9}},
      {"1,2,3,4 5", {1, 5, 0, 0}},
      {"99999999999 -99999999999 2147483647 -2147483648",
       {2147483647, -2147483647 - 1, 2147483647, -2147483647 - 1}},
  };
  for (const NumberCase& c : cases) {
    // Filled with -1 so that an expected 0 proves the slot was written.
    int32_t values[4] = {-1, -1, -1, -1};
    read_number(c.text, 4, values);
    EXPECT_THAT(values, testing::ElementsAreArray(c.values)) << '"' << c.text << '"';
  }
}

class MacFgets : public TempFolderTest {
 protected:
  // Reads a whole file with the given size limit and returns the pieces. Their length comes from
  // the returned count, not from strlen, because a piece may contain NUL bytes.
  std::vector<std::string> pieces(const std::string& path, int size) {
    EpsInput in;
    EXPECT_TRUE(in.open(path.c_str()));
    std::vector<std::string> out;
    std::vector<char> buffer(size_t(size) + 1, 'X');
    int n;
    while ((n = macfgets(buffer.data(), size, in)) > 0) {
      EXPECT_EQ(buffer[size_t(n)], '\0');
      out.emplace_back(buffer.data(), size_t(n));
    }
    EXPECT_EQ(macfgets(buffer.data(), size, in), 0) << "end of file stays the end";
    return out;
  }
};

// CR and LF each end a piece by themselves, so "\r\n" yields "xx\r" and then a lone "\n". A piece
// holds at most size - 1 bytes, leaving room for the NUL: with size 4, "cdefg\n" comes back as
// "cde" and "fg\n".
TEST_F(MacFgets, SplitsAtEachLineEndAndAtTheSizeLimit) {
  std::string path =
      write_file("lines", std::string(20000, 'x') + "\r\n" + std::string("a\0b\n", 4) + "\r\rtail");
  EXPECT_THAT(pieces(path, 10000),
              testing::ElementsAre(std::string(9999, 'x'), std::string(9999, 'x'), "xx\r", "\n",
                                   std::string("a\0b\n", 4), "\r", "\r", "tail"));
  EXPECT_THAT(pieces(write_file("short", "ab\ncdefg\n"), 4),
              testing::ElementsAre("ab\n", "cde", "fg\n"));
}

// Against the byte-at-a-time definition, on lines of every length that straddle the
// reader's internal buffer.
TEST_F(MacFgets, MatchesTheByteAtATimeDefinition) {
  // The fixed seed gives the same data on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string data;
  while (data.size() < 1200000) {
    std::size_t length = random() % 4 == 0 ? random() % 40000 : random() % 60;
    // The characters run from '0' to 'u', so no line end appears inside a line by accident.
    for (std::size_t i = 0; i < length; ++i) data += char('0' + random() % 70);
    const char* ends[] = {"\n", "\r", "\r\n", ""};
    data += ends[random() % 4];
  }
  std::string path = write_file("random", data);
  for (int size : {2, 3, 100, 10000}) {
    std::vector<std::string> expected;
    std::string piece;
    for (char c : data) {
      piece += c;
      // The whole definition in one condition: a piece ends after a CR, after an LF, or once it
      // has size - 1 bytes.
      if (c == '\n' || c == '\r' || piece.size() == std::size_t(size - 1)) {
        expected.push_back(piece);
        piece.clear();
      }
    }
    // The data may stop without a line end, and that remainder is still a piece.
    if (!piece.empty()) expected.push_back(piece);
    EXPECT_EQ(pieces(path, size), expected) << "size " << size;
  }
}

TEST_F(MacFgets, SeesOnlyThePostScriptSectionOfADosFile) {
  // The bytes outside the section must not appear, neither before the first piece nor after
  // "%%EOF".
  std::vector<std::string> got = pieces(fixture("dos_eps.eps"), 10000);
  EXPECT_THAT(got, testing::ElementsAre("%!PS-Adobe-3.0 EPSF-3.0\n",
                                        "%%BoundingBox: 10 20 110 220\n", "fill\n", "%%EOF\n"));
  EpsInput in;
  EXPECT_FALSE(in.open((dir + "/none").c_str()));
}

}  // namespace
