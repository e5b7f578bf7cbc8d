// EPS to TIFF, PNG and PNM: the pixel-size rule, the names and option texts against a
// recording gs.script and convert, the refusals, and the real tools for the images.
#include "convert/raster.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QTimer>

#include "base/fixed_text.h"
#include "base/state.h"
#include "convert/prepare_eps.h"
#include "convert_test_support.h"
#include "jobs/job_report.h"
#include "jobs/job_runner.h"
#include "prefs/pref_keys.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// A box of 100 x 50 points, drawn in its left half.
const char kEps[] =
    "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 70\n%%EndComments\n"
    "10 20 50 50 rectfill\nshowpage\n%%EOF\n";

// The box starts at the origin, so its two numbers are also its width and height. The drawing is
// one short line whatever the box, which keeps even a box of two thousand million points a tiny
// file.
std::string eps_of_box(int width, int height) {
  return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 " + std::to_string(width) + " " +
         std::to_string(height) + "\n%%EndComments\n0 0 moveto 1 1 lineto stroke\n%%EOF\n";
}

// The half is added before the fraction is cut off. So 61 points at 300 give 254.17 + 0.5, cut to
// 254, and 10 at 150 give 20.83 + 0.5, cut to 21. At 1 dpi, 36 points just reach one pixel and 35
// do not. The cut goes towards zero, so -20 + 0.5 = -19.5 becomes -19. Results beyond the range of
// int stop at its ends.
TEST(PixelSize, PointsTimesResolutionOver72PlusAHalfTruncated) {
  struct Case {
    int points, resolution, pixels;
  } cases[] = {
      {100, 144, 200},
      {50, 144, 100},
      {10, 150, 21},
      {61, 300, 254},
      {1, 72, 1},
      {36, 1, 1},
      {35, 1, 0},
      {0, 144, 0},
      {-10, 144, -19},
      {612, 1200, 10200},
      {INT_MAX, 10000, INT_MAX},
      {INT_MIN, 10000, INT_MIN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pixel_size(c.points, c.resolution), c.pixels) << c.points << " at " << c.resolution;
}

class Raster : public ConvertJobTest {
 protected:
  void SetUp() override {
    ConvertJobTest::SetUp();
    use_bundle_prefs();
  }
  static std::string derived(const std::string& input, const char* extension) {
    char out[1024];
    derive_output_name(out, input.c_str(), extension);
    return out;
  }
  // The private files a job may leave behind.
  std::vector<std::string> leftovers() const {
    return files_present({"tmp1.eps", "tmp1.ps", "worksheet"});
  }
};

// gs.script and convert stand-ins that record each call's arguments (convert also its
// folder, first). FAKE_GS: "ok" writes "II*" and a byte at the output, "fail" exits 1, "slow"
// sleeps. FAKE_CONVERT: "tiff" writes a TIFF header and says so (no TIFF job should run it).
class RasterCommand : public Raster {
 protected:
  void SetUp() override {
    Raster::SetUp();
    install_stand_in("gs.script", script_body("printf 'II*\\000!' >\"$4\""));
    install_stand_in("convert",
                     "case $FAKE_CONVERT in\n"
                     "  tiff) printf 'MM\\000*lzw' >\"$4\"; echo 'convert: compressed' ;;\n"
                     "esac\n",
                     "\"$PWD\" \"$@\"");
    stand_in_mode("FAKE_GS", "ok");
    stand_in_mode("FAKE_CONVERT", "tiff");
  }
  std::vector<Call> convert_calls() const { return calls("convert"); }
};

TEST_F(RasterCommand, OutputNamesAreTheInputCutAtItsLastDot) {
  // The folder has a dot in its name and the file in it has none, so the last dot of "a.d/pic" is
  // the folder's. The output becomes "a.tiff" beside the folder, not inside it.
  fs::create_directory(folder.file("a.d"));
  struct Case {
    const char* input;
    const char* tiff;
    const char* png;
  } cases[] = {
      {"pic.eps", "pic.tiff", "pic.png"},
      {"pic.final.epsf", "pic.final.tiff", "pic.final.png"},
      {"noext", "noext.tiff", "noext.png"},
      {"a.d/pic", "a.tiff", "a.png"},
  };
  for (const Case& c : cases) {
    std::string eps = write_file(c.input, kEps);
    for (bool tiff : {true, false}) {
      forget_calls();
      console.reset();
      // Both converters take the same arguments and return 0 here, so each case runs through both,
      // with the expected extension as the only difference.
      EXPECT_EQ(tiff ? epstotiff(eps.c_str(), nullptr) : epstopng(eps.c_str(), nullptr), 0);
      std::string out = folder.file(tiff ? c.tiff : c.png);
      ASSERT_EQ(calls().size(), 1u) << c.input;
      EXPECT_EQ(calls()[0][3], out);
      EXPECT_THAT(console.lines(), testing::StartsWith("Converting " + eps + " to " + out + ".\n"));
      EXPECT_TRUE(fs::exists(out)) << "the stand-in's output";
    }
  }

  // The menu's and the request's way: in_file, and a given output taken as it is.
  std::string eps = folder.file("pic.eps");
  // Without an input the path comes from in_file, and the output is still derived from it. In the
  // call after it, the given output keeps its unusual extension.
  ASSERT_TRUE(text_copy(in_file, eps));
  forget_calls();
  epstotiff(nullptr, nullptr);
  epstopng(eps.c_str(), folder.file("elsewhere.image").c_str());
  ASSERT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls()[0][3], folder.file("pic.tiff"));
  EXPECT_EQ(calls()[1][3], folder.file("elsewhere.image"));
}

TEST_F(RasterCommand, OptionTextsCarryTheResolutionAndThePixelSize) {
  std::string eps = write_file("pic.eps", kEps);  // 100 x 50 points
  std::string wide = write_file("wide.eps", eps_of_box(61, 7));
  // Its box only at the end: a frame cannot set its page, so a prepared copy runs alone.
  std::string atend = write_file("atend.eps",
                                 "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n%%EndComments\n"
                                 "0 0 moveto 1 1 lineto stroke\n%%Trailer\n"
                                 "%%BoundingBox: 10 20 110 70\n%%EOF\n");
  struct Case {
    const char* pref;  // null: the key is absent
    const char* input;
    const char* tiff;
    const char* png;
  } cases[] = {
      {nullptr, "pic.eps", " -r144 -g200x100", " -r144"},
      {"", "pic.eps", " -r144 -g200x100", " -r144"},
      {"300", "wide.eps", " -r300 -g254x29", " -r300"},
      {"72", "pic.eps", " -r72 -g100x50", " -r72"},
      {" 150dpi", "pic.eps", " -r150 -g208x104", " -r150"},
      {"10000", "pic.eps", " -r10000 -g13889x6944", " -r10000"},
      {"150", "atend.eps", " -r150 -g208x104", " -r150"},
  };
  for (const Case& c : cases) {
    if (c.pref) set_pref(TIFF_OPTION_STR, c.pref);
    forget_calls();
    std::string input = folder.file(c.input);
    epstotiff(input.c_str(), nullptr);
    epstopng(input.c_str(), nullptr);
    ASSERT_EQ(calls().size(), 2u) << (c.pref ? c.pref : "(absent)");
    // The frame, then the EPS itself; or the copy.
    bool framed = input != atend;
    std::vector<std::string> prepared{folder.file(framed ? "tmp1.ps" : "tmp1.eps")};
    if (framed) prepared.push_back(input);
    auto call = [&](const char* sub, const char* extension, const char* options) {
      std::vector<std::string> call{sub,         pid(),  worksheet, derived(input, extension),
                                    prepared[0], options};
      call.insert(call.end(), prepared.begin() + 1, prepared.end());
      return call;
    };
    EXPECT_EQ(calls()[0], call("eps2tiff", ".tiff", c.tiff)) << c.input;
    EXPECT_EQ(calls()[1], call("eps2png", ".png", c.png)) << c.input;
  }
  EXPECT_STREQ(unixTool, "gs");
  EXPECT_EQ(std::string(command_line), "gs.script eps2png " + pid() + " \"" + worksheet + "\" \"" +
                                           folder.file("atend.png") + "\" \"" +
                                           folder.file("tmp1.eps") + "\" \" -r150\"");
  epstotiff(eps.c_str(), nullptr);
  EXPECT_EQ(std::string(command_line),
            "gs.script eps2tiff " + pid() + " \"" + worksheet + "\" \"" + folder.file("pic.tiff") +
                "\" \"" + folder.file("tmp1.ps") + "\" \" -r150 -g208x104\" \"" + eps + "\"");
  EXPECT_EQ(leftovers(), std::vector<std::string>{})
      << "the prepared file is deleted after each job";
}

// The refused values are texts with no number at the start, numbers outside 1 to 10000 (10001 is
// the first one too large) and one with more digits than an integer type holds, which must not
// wrap round into the range.
TEST_F(RasterCommand, UnusableResolutionsAreRefusedBeforeAnythingIsTouched) {
  std::string eps = write_file("pic.eps", kEps);
  write_file("pic.tiff", "the old TIFF");
  for (const char* pref :
       {"abc", "0", "-5", "100000", "10001", "99999999999999999999999", "x300"}) {
    set_pref(TIFF_OPTION_STR, pref);
    for (bool tiff : {true, false}) {
      console.reset();
      begin_job_report();
      EXPECT_EQ(tiff ? epstotiff(eps.c_str(), nullptr) : epstopng(eps.c_str(), nullptr), -1);
      // There is no "Converting" line before the message, since the resolution is checked before
      // the job is announced and before the old output is touched.
      EXPECT_EQ(console.lines(), std::string("\nThe resolution \"") + pref +
                                     "\" is not a number of dots per inch from 1 to 10000. "
                                     "Nothing was converted.\n");
      EXPECT_EQ(job_report_result(), JobResult::Failed);
      EXPECT_THAT(job_report_text(), HasSubstr(eps + ": the resolution is not"));
    }
  }
  // A very long preference is shown by its first 32 characters and three dots, so that it cannot
  // flood the console.
  set_pref(TIFF_OPTION_STR, std::string(3000, '7').c_str());
  console.reset();
  epstotiff(eps.c_str(), nullptr);
  EXPECT_EQ(console.lines(), "\nThe resolution \"" + std::string(32, '7') +
                                 "...\" is not a number of dots per inch from 1 to 10000. "
                                 "Nothing was converted.\n");
  EXPECT_TRUE(calls().empty());
  // This order keeps the old TIFF: had the target been deleted before the check, the user would
  // have neither the old picture nor a new one.
  EXPECT_EQ(read_bytes(folder.file("pic.tiff")), "the old TIFF");
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(RasterCommand, PicturesWithoutPixelsOrWithTooManyAreRefused) {
  struct Case {
    std::string eps;
    const char* pref;
    const char* line;
  } cases[] = {
      {eps_of_box(10000, 10000), "144",
       "\nThe picture (10000 x 10000 points) would be 20000 x 20000 pixels at 144 dpi, more "
       "than the 200 million that can be made. Nothing was converted.\n"},
      {eps_of_box(2000000000, 2000000000), "10000",
       "\nThe picture (2000000000 x 2000000000 points) would be 2147483647 x 2147483647 pixels "
       "at 10000 dpi, more than the 200 million that can be made. Nothing was converted.\n"},
      {eps_of_box(0, 50), "144",
       "\nThe picture's box (0 x 50 points) gives no pixels at 144 dpi. Nothing was "
       "converted.\n"},
      {"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 100 100 50 150\nshowpage\n", "144",
       "\nThe picture's box (-50 x 50 points) gives no pixels at 144 dpi. Nothing was "
       "converted.\n"},
      {eps_of_box(20, 20), "1",
       "\nThe picture's box (20 x 20 points) gives no pixels at 1 dpi. Nothing was "
       "converted.\n"},
  };
  for (const Case& c : cases) {
    set_pref(TIFF_OPTION_STR, c.pref);
    std::string eps = write_file("pic.eps", c.eps);
    for (bool tiff : {true, false}) {
      console.reset();
      begin_job_report();
      EXPECT_EQ(tiff ? epstotiff(eps.c_str(), nullptr) : epstopng(eps.c_str(), nullptr), -1);
      EXPECT_EQ(console.lines(), "Converting " + eps + " to " +
                                     derived(eps, tiff ? ".tiff" : ".png") + ".\n" + c.line);
      EXPECT_EQ(job_report_result(), JobResult::Failed);
    }
  }
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(RasterCommand, InputsThatCannotBeConvertedRunNothing) {
  std::string missing = folder.file("missing.eps");
  // The raster routes return -1 for a missing input, while epstopdf returns 0 for it, so a caller
  // cannot treat the two results alike.
  EXPECT_EQ(epstotiff(missing.c_str(), nullptr), -1);
  EXPECT_EQ(console.text(), console_text("%s: File not found!\n", missing));

  // An old output goes before the preparation, also when that then fails.
  std::string boxless = write_file("boxless.eps", "%!PS-Adobe-3.0 EPSF-3.0\nshowpage\n");
  write_file("boxless.tiff", "an old TIFF");
  console.reset();
  begin_job_report();
  EXPECT_EQ(epstotiff(boxless.c_str(), nullptr), -1);
  EXPECT_EQ(console.lines(), "Converting " + boxless + " to " + folder.file("boxless.tiff") +
                                 ".\nBounding Box comment not found in " + boxless + "!\n");
  EXPECT_FALSE(fs::exists(folder.file("boxless.tiff")));
  EXPECT_EQ(job_report_result(), JobResult::Failed);

  std::string eps = write_file("same.eps", kEps);
  console.reset();
  // Given its own path as output, the job must stop before the old target is deleted, for that
  // target is the user's EPS.
  EXPECT_EQ(epstopng(eps.c_str(), eps.c_str()), -1);
  EXPECT_THAT(console.lines(), HasSubstr("is the input itself. Nothing was converted."));
  EXPECT_EQ(read_bytes(eps), kEps);

  // A folder under the output's name is left alone, and refused before anything runs.
  fs::create_directory(folder.file("dir.tiff"));
  std::string dir_eps = write_file("dir.eps", kEps);
  console.reset();
  EXPECT_EQ(epstotiff(dir_eps.c_str(), nullptr), -1);
  EXPECT_EQ(console.lines(), "\n" + dir_eps + ": the output " + folder.file("dir.tiff") +
                                 " is a folder, not a regular file. Nothing was converted.\n");
  // The folder would otherwise be met only when the old output is deleted or the new one is
  // written. The refusal leaves it as it was.
  EXPECT_TRUE(fs::is_directory(folder.file("dir.tiff")));
  EXPECT_EQ(calls().size(), 0u);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(RasterCommand, PathsThatDoNotFitAreRefused) {
  // The three paths fail at different places. The input has 605 bytes and is too long itself. The
  // second has 510 and fits, but ".tiff" makes it 515 and ".png" 514. The third is an output given
  // by the caller.
  std::string long_input = "/" + std::string(600, 'p') + ".eps";
  std::string no_dot = "/" + std::string(509, 'n');  // fits in 512; its derived name does not
  std::string long_output = "/" + std::string(600, 'o') + ".tiff";
  std::string eps = write_file("pic.eps", kEps);
  struct Case {
    std::string input, output;  // "": none given
    std::string named_tiff, named_png;
  } cases[] = {
      {long_input, "", long_input, long_input},
      {no_dot, "", no_dot + ".tiff", no_dot + ".png"},
      {eps, long_output, long_output, long_output},
  };
  for (const Case& c : cases)
    for (bool tiff : {true, false}) {
      console.reset();
      const char* output = c.output.empty() ? nullptr : c.output.c_str();
      EXPECT_EQ(tiff ? epstotiff(c.input.c_str(), output) : epstopng(c.input.c_str(), output), -1);
      // The message names the path that did not fit, which in the second case is the derived name
      // and not the input.
      EXPECT_EQ(console.lines(), "\nThe path " + (tiff ? c.named_tiff : c.named_png) +
                                     " is too long (at most 511 bytes). Nothing was "
                                     "converted.\n");
    }
  EXPECT_TRUE(calls().empty());
}

// Ghostscript compresses as it writes: no second pass, and nothing but the TIFF compressed.
TEST_F(RasterCommand, CompressionIsGhostscriptsOwnAndOnlyTheTiffs) {
  std::string eps = write_file("pic.eps", kEps);
  std::string ps = write_file("doc.ps",
                              "%!PS-Adobe-3.0\n%%BoundingBox: 10 20 110 70\n"
                              "%%EndComments\n10 20 50 50 rectfill showpage\n");
  std::string tiff = folder.file("pic.tiff");
  struct Case {
    const char* pref;
    const char* input;
    const char* tiff;
  } cases[] = {
      {"1", "pic.eps", " -r144 -g200x100 -sCompression=lzw"},
      {"1", "doc.ps", " -r144 -g200x100 -dFIXEDMEDIA -sCompression=lzw"},
      {"0", "pic.eps", " -r144 -g200x100"},
      {"0", "doc.ps", " -r144 -g200x100 -dFIXEDMEDIA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pref) + " " + c.input);
    set_pref(TIFFCOMPRESS, c.pref);
    forget_calls();
    console.reset();
    begin_job_report();
    std::string input = folder.file(c.input);
    EXPECT_EQ(epstotiff(input.c_str(), nullptr), 0);
    EXPECT_EQ(epstopng(input.c_str(), nullptr), 0);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0][3], derived(input, ".tiff")) << "Ghostscript writes the output itself";
    EXPECT_EQ(calls()[0][5], c.tiff);
    EXPECT_THAT(calls()[1][5], Not(HasSubstr("Compression")));
    EXPECT_EQ(read_bytes(derived(input, ".tiff")), std::string("II*\0!", 5));
    EXPECT_THAT(console.lines(), Not(HasSubstr("Compressing")));
    EXPECT_EQ(job_report_result(), JobResult::Completed);
  }
  EXPECT_TRUE(convert_calls().empty());
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(RasterCommand, ACompressedRunThatFailsOrIsCancelledLeavesNoOutput) {
  set_pref(TIFFCOMPRESS, "1");
  std::string eps = write_file("pic.eps", kEps);

  setenv("FAKE_GS", "fail", 1);
  write_file("pic.tiff", "the old TIFF");
  EXPECT_EQ(epstotiff(eps.c_str(), nullptr), 0);
  EXPECT_EQ(job_report_result(), JobResult::Failed);
  EXPECT_FALSE(fs::exists(folder.file("pic.tiff")));

  setenv("FAKE_GS", "slow", 1);
  console.reset();
  begin_job_report();
  QTimer::singleShot(300, [] { CancelRunningJob(); });
  EXPECT_EQ(epstotiff(eps.c_str(), nullptr), 0);
  EXPECT_THAT(console.lines(), testing::EndsWith("\nUser cancelled processing.\n"));
  EXPECT_EQ(job_report_result(), JobResult::Cancelled);

  EXPECT_EQ(calls().size(), 2u);
  EXPECT_TRUE(convert_calls().empty());
  EXPECT_FALSE(fs::exists(folder.file("pic.tiff")));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(RasterCommand, Eps2PnmReportsWhetherTheScriptFinished) {
  std::string tmp1 = write_file("prepared.eps", kEps);
  std::string pnm = folder.file("out.pnm");
  EXPECT_EQ(do_eps2pnm(tmp1.c_str(), pnm.c_str(), 150, 100, 50), 1);
  ASSERT_EQ(calls().size(), 1u);
  EXPECT_THAT(calls()[0], ElementsAre("eps2pnm", pid(), worksheet, pnm, tmp1,
                                      " -r150 -g208x104 -dFirstPage=1 -dLastPage=1"));
  EXPECT_TRUE(fs::exists(tmp1)) << "the caller's files stay";

  setenv("FAKE_GS", "fail", 1);
  EXPECT_EQ(do_eps2pnm(tmp1.c_str(), pnm.c_str(), 150, 100, 50), 0);
  setenv("FAKE_GS", "slow", 1);
  QTimer::singleShot(300, [] { CancelRunningJob(); });
  EXPECT_EQ(do_eps2pnm(tmp1.c_str(), pnm.c_str(), 150, 100, 50), 0);
  EXPECT_EQ(calls().size(), 3u);

  struct Case {
    int resolution, width, height;
    const char* line;
  } refused[] = {
      {0, 100, 50, "\nThe resolution 0 is not a number of dots per inch from 1 to 10000."},
      {-5, 100, 50, "\nThe resolution -5 is not a number"},
      {100000, 100, 50, "\nThe resolution 100000 is not a number"},
      {144, 10000, 10000, "would be 20000 x 20000 pixels at 144 dpi, more than the 200 million"},
      {144, 100, 0, "\nThe picture's box (100 x 0 points) gives no pixels at 144 dpi."},
  };
  for (const Case& c : refused) {
    console.reset();
    begin_job_report();
    EXPECT_EQ(
        do_eps2pnm(tmp1.c_str(), pnm.c_str(), c.resolution, c.width, c.height, "/the/user's.eps"),
        0);
    EXPECT_THAT(console.lines(), HasSubstr(c.line));
    EXPECT_THAT(job_report_text(), testing::StartsWith("/the/user's.eps: "));
  }
  EXPECT_EQ(calls().size(), 3u);
}

// Files on two file systems, where the machine has them: /dev/shm against the test folder.
TEST_F(Raster, MoveIntoPlaceNeverLeavesAHalfWrittenOutput) {
  std::string result = write_file("result", "the result");
  std::string output = folder.file("out.tiff");
  write_file("out.tiff", "old");
  const char* problem = "unset";
  EXPECT_TRUE(move_into_place(result.c_str(), output.c_str(), &problem));
  EXPECT_EQ(problem, nullptr);
  EXPECT_EQ(read_bytes(output), "the result");
  EXPECT_FALSE(fs::exists(result));

  fs::create_directory(folder.file("a folder"));
  write_file("a folder/keep", "x");
  result = write_file("result", "the result");
  EXPECT_FALSE(move_into_place(result.c_str(), folder.file("a folder").c_str(), &problem));
  EXPECT_NE(problem, nullptr);
  EXPECT_FALSE(fs::exists(result));
  EXPECT_EQ(read_bytes(folder.file("a folder/keep")), "x");

  struct stat shm, here;
  if (stat("/dev/shm", &shm) != 0 || stat(dir.c_str(), &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second file system to move across";
  std::string far = "/dev/shm/folioscope-raster-" + std::to_string(getpid());
  test_support::write_file(far, std::string(3'000'000, 'r'));
  chmod(far.c_str(), 0640);
  // Someone's link at the output is replaced, not written through.
  std::string victim = write_file("victim", "someone's file");
  fs::remove(output);
  fs::create_symlink(victim, output);
  EXPECT_TRUE(move_into_place(far.c_str(), output.c_str(), &problem)) << problem;
  EXPECT_EQ(read_bytes(output), std::string(3'000'000, 'r'));
  EXPECT_FALSE(fs::is_symlink(output));
  EXPECT_EQ(read_bytes(victim), "someone's file");
  EXPECT_FALSE(fs::exists(far));
  struct stat placed;
  ASSERT_EQ(stat(output.c_str(), &placed), 0);
  EXPECT_EQ(placed.st_mode & 0777, 0640u) << "the result's own mode";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  EXPECT_THAT(names, Not(testing::Contains(testing::StartsWith(".folioscope-"))));
}

// The real gs.script, Ghostscript and ImageMagick; identify tells size and compression.
class RasterWithTools : public Raster {
 protected:
  // Prints format, width, height and compression on one line. The single quotes hold for paths
  // without a quote of their own, which is true of those used here.
  static std::string identify(const std::string& image) {
    return output_of("identify -format '%m %w %h %C' '" + image + "' 2>&1");
  }
};

TEST_F(RasterWithTools, TiffPngAndPnmHaveThePixelSizeOfTheBox) {
  std::string eps = write_file("pic.eps", kEps);
  set_pref(TIFF_OPTION_STR, "300");
  EXPECT_EQ(epstotiff(eps.c_str(), nullptr), 0);
  // At 300 dpi, 100 points give 416.67 + 0.5, cut to 417, and 50 give 208.33 + 0.5, cut to 208.
  // The PNG gets no pixel size in its options, so its equal result shows that Ghostscript's own
  // rounding agrees here.
  EXPECT_EQ(identify(folder.file("pic.tiff")), "TIFF 417 208 None");
  EXPECT_EQ(epstopng(eps.c_str(), nullptr), 0);
  EXPECT_EQ(identify(folder.file("pic.png")), "PNG 417 208 Zip");

  char tmpname[1024];
  int32_t width, height;
  // Fills in the path of the prepared file and the size of the box in points, both of which
  // do_eps2pnm needs. ASSERT is used because these variables have no value if the preparation
  // fails.
  ASSERT_EQ(prepare_eps(eps.c_str(), tmpname, &width, &height), 1);
  std::string pnm = folder.file("pic.ppm");
  EXPECT_EQ(do_eps2pnm(tmpname, pnm.c_str(), 150, width, height), 1);
  EXPECT_THAT(identify(pnm), testing::StartsWith("PPM 208 104 "));
  // do_eps2pnm leaves its input alone, so whoever prepared the file deletes it. Otherwise it would
  // appear in the leftovers below.
  std::remove(tmpname);

  EXPECT_EQ(job_report_result(), JobResult::Completed) << job_report_text();
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(RasterWithTools, CompressedTiffReachesAPathThatImageMagickWouldMisread) {
  set_pref(TIFFCOMPRESS, "1");
  fs::create_directory(folder.file("we[1] %d:x"));
  std::string eps = write_file("we[1] %d:x/png:pic[0].eps", kEps);
  std::string tiff = folder.file("we[1] %d:x/png:pic[0].tiff");
  EXPECT_EQ(epstotiff(eps.c_str(), nullptr), 0);
  std::string copy = folder.file("plain.tiff");
  fs::copy_file(tiff, copy);
  EXPECT_EQ(identify(copy), "TIFF 200 100 LZW");
  EXPECT_EQ(job_report_result(), JobResult::Completed) << job_report_text();
  // The pixels of the uncompressed TIFF, and its resolution.
  set_pref(TIFFCOMPRESS, "0");
  std::string plain = write_file("uncompressed.eps", kEps);
  EXPECT_EQ(epstotiff(plain.c_str(), nullptr), 0);
  EXPECT_EQ(identify(folder.file("uncompressed.tiff")), "TIFF 200 100 None");
  auto pixels = [](const std::string& image) {
    return output_of("identify -format '%x %y %#' '" + image + "' 2>&1");
  };
  EXPECT_EQ(pixels(copy), pixels(folder.file("uncompressed.tiff")));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.file("we[1] %d:x")))
    names.push_back(entry.path().filename());
  EXPECT_THAT(names, testing::UnorderedElementsAre("png:pic[0].eps", "png:pic[0].tiff"));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// An EPS need not call showpage (the program that places it does): each raster ends the
// page it renders, once, and a page that showpage ended is not ended again.
TEST_F(RasterWithTools, EpsFilesWithoutShowpageRasterise) {
  // A blue rectangle of 80 by 30 points in the middle of a 100 by 50 box. At the default 144 dpi
  // the centre of the box is the pixel 100,50 that is read below.
  const std::string drawing =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n"
      "0 0 1 setrgbcolor 10 10 80 30 rectfill\n";
  // The same drawing is run without and with showpage, and both must give the same images.
  for (const char* ending : {"", "showpage\n"}) {
    std::string eps = write_file("pic.eps", drawing + ending);
    EXPECT_EQ(epstotiff(eps.c_str(), nullptr), 0);
    // identify prints its text once for each picture in a file, so a second page in the TIFF would
    // make the line longer and fail the comparison.
    EXPECT_EQ(identify(folder.file("pic.tiff")), "TIFF 200 100 None") << ending;
    EXPECT_EQ(epstopng(eps.c_str(), nullptr), 0);
    EXPECT_EQ(identify(folder.file("pic.png")), "PNG 200 100 Zip") << ending;
    // The drawing is there, not a blank page: the middle pixel is blue.
    EXPECT_EQ(
        output_of("convert '" + folder.file("pic.png") + "' -format '%[pixel:p{100,50}]' info:"),
        "srgb(0,0,255)")
        << ending;
    char tmpname[1024];
    int32_t width, height;
    ASSERT_EQ(prepare_eps(eps.c_str(), tmpname, &width, &height), 1);
    std::string pnm = folder.file("pic.ppm");
    // At 72 dpi a point is exactly one pixel, so the image has the size of the box, 100 x 50.
    EXPECT_EQ(do_eps2pnm(tmpname, pnm.c_str(), 72, width, height), 1);
    EXPECT_THAT(identify(pnm), testing::StartsWith("PPM 100 50 ")) << ending;
    std::remove(tmpname);
  }
  EXPECT_EQ(job_report_result(), JobResult::Completed) << job_report_text();
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A page document without a box comment: its first page is measured as for its EPS file and
// rendered alone, in that box, whatever page its own setpagedevice asks for afterwards.
TEST_F(RasterWithTools, PageDocumentsWithoutABoxGiveTheirMeasuredFirstPage) {
  const std::string body =
      "<< /PageSize [300 300] >> setpagedevice initgraphics\n"
      "0 0 1 setrgbcolor 100 100 50 100 rectfill showpage\n"
      "1 0 0 setrgbcolor 0 0 300 300 rectfill showpage\n";
  struct Case {
    const char* name;
    std::string text;
    const char* pages;  // what the console says of them, or null
  } cases[] = {
      {"counted", "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n" + body, "has 2 pages"},
      {"counted at the end",
       "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n" + body + "%%Trailer\n%%Pages: 2\n",
       "has 2 pages"},
      {"not counted", "%!PS\n" + body, "has more than one page"},
      {"one page", "%!PS\n" + body.substr(0, body.rfind("1 0 0")), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ps = write_file("doc.ps", c.text);
    for (bool tiff : {true, false}) {
      console.reset();
      begin_job_report();
      EXPECT_EQ(tiff ? epstotiff(ps.c_str(), nullptr) : epstopng(ps.c_str(), nullptr), 0);
      EXPECT_EQ(job_report_result(), JobResult::Completed) << job_report_text();
      std::string image = folder.file(tiff ? "doc.tiff" : "doc.png");
      // The bbox device's box, as for the EPS: the rectangle and a point around it.
      EXPECT_THAT(identify(image), testing::StartsWith(tiff ? "TIFF 104 204 " : "PNG 104 204 "));
      EXPECT_THAT(console.lines(),
                  HasSubstr(ps + " has no bounding box comment; its first page has the box 99 99 "
                                 "151 201.\n"));
      // The rectangle's corners in the picture's: nothing else of the page is in it.
      EXPECT_EQ(output_of("convert '" + image +
                          "' -format '%[pixel:p{0,0}] %[pixel:p{2,2}] %[pixel:p{101,201}]' info: "
                          "2>&1"),
                "srgb(255,255,255) srgb(0,0,255) srgb(0,0,255)");
      std::string made =
          std::string(tiff ? "the TIFF" : "the PNG") + " file " + image + " holds page 1.\n";
      if (c.pages)
        EXPECT_THAT(console.lines(), HasSubstr(ps + " " + c.pages + "; " + made));
      else
        EXPECT_THAT(console.lines(), Not(HasSubstr("holds page 1")));
    }
  }
  // With a box comment, as enscript writes it: the box is the comment's, and the document's
  // setpagedevice, which sets its paper and origin again, moves nothing out of it.
  std::string boxed = write_file(
      "boxed.ps", "%!PS-Adobe-3.0\n%%BoundingBox: 100 100 150 200\n%%EndComments\n" + body);
  EXPECT_EQ(epstotiff(boxed.c_str(), nullptr), 0);
  EXPECT_EQ(identify(folder.file("boxed.tiff[0]")), "TIFF 100 200 None");
  EXPECT_EQ(output_of("convert '" + folder.file("boxed.tiff[0]") +
                      "' -format '%[pixel:p{0,0}] %[pixel:p{99,199}]' info: 2>&1"),
            "srgb(0,0,255) srgb(0,0,255)");

  // Nothing drawn: nothing to measure, and nothing made.
  std::string blank = write_file("blank.ps", "%!PS\nshowpage\n");
  console.reset();
  begin_job_report();
  EXPECT_EQ(epstotiff(blank.c_str(), nullptr), 0);
  EXPECT_EQ(job_report_result(), JobResult::Failed);
  EXPECT_THAT(console.lines(), HasSubstr("nothing is drawn on its first page"));
  EXPECT_FALSE(fs::exists(folder.file("blank.tiff")));
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace
