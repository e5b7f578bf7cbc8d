// The input disappearing between the opens of one preparation. fopen is interposed for this
// binary only, so that a chosen open of the input finds the file gone.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "convert/prepare_eps.h"
#include "convert_test_support.h"

namespace {
const char* watched;
int opens;
int vanish_at;

FILE* open_watched(const char* real_name, const char* path, const char* mode) {
  using Open = FILE* (*)(const char*, const char*);
  auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, real_name));
  if (watched && std::strcmp(path, watched) == 0 && ++opens == vanish_at) unlink(path);
  return real(path, mode);
}
}  // namespace

extern "C" FILE* fopen(const char* path, const char* mode) {
  return open_watched("fopen", path, mode);
}
extern "C" FILE* fopen64(const char* path, const char* mode) {
  return open_watched("fopen64", path, mode);
}

namespace {

class VanishingInput : public TempFolderTest {
 protected:
  void TearDown() override {
    watched = nullptr;
    TempFolderTest::TearDown();
  }
  // Runs a preparation whose input is deleted just before its open number `at`.
  int prepare_with_input_gone_at(int at, const char* box = "0 0 10 10") {
    input = write_file("a.eps", std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: ") + box +
                                    "\n%%Trailer\n%%BoundingBox: 0 0 10 10\n%%EOF\n");
    watched = input.c_str();
    opens = 0;
    vanish_at = at;
    char tmpname[1024];
    return prepare_eps(input.c_str(), tmpname, nullptr, nullptr);
  }
  std::string input;
};

TEST_F(VanishingInput, AFileWithItsBoxInTheHeaderIsReadOnce) {
  EXPECT_EQ(prepare_with_input_gone_at(0), 1);
  EXPECT_EQ(opens, 1);
  EXPECT_TRUE(std::filesystem::exists(dir + "/tmp1.eps"));
}

TEST_F(VanishingInput, GoneBeforeItsOpenNothingIsCreated) {
  EXPECT_EQ(prepare_with_input_gone_at(1), 0);
  EXPECT_EQ(console.text(), console_text("%s: File not found!\n", input));
  EXPECT_FALSE(std::filesystem::exists(dir + "/tmp1.eps"));
}

// "(atend)": the copy, the scan for the box, the copy again.
TEST_F(VanishingInput, AnAtendBoxIsReadThriceAndAFileGoneMeanwhileLeavesNothing) {
  EXPECT_EQ(prepare_with_input_gone_at(0, "(atend)"), 1);
  EXPECT_EQ(opens, 3);
  EXPECT_EQ(prepare_with_input_gone_at(2, "(atend)"), 0);
  EXPECT_EQ(console.text(), console_text("Bounding Box comment not found in %s!\n", input));
  EXPECT_FALSE(std::filesystem::exists(dir + "/tmp1.eps"));
  console.reset();
  EXPECT_EQ(prepare_with_input_gone_at(3, "(atend)"), 0);
  EXPECT_EQ(console.text(),
            console_text("\nCould not read all of %s.\nNo output file created.\n", input));
  EXPECT_FALSE(std::filesystem::exists(dir + "/tmp1.eps"));
}

}  // namespace
