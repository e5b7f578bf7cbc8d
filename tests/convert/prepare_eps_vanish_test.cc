// The input disappearing between the opens of one preparation. open is interposed for this
// binary only, so that a chosen open of the input finds the file gone.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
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

int open_watched(const char* real_name, const char* path, int flags, mode_t mode) {
  using Open = int (*)(const char*, int, ...);
  auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, real_name));
  if (watched && std::strcmp(path, watched) == 0 && ++opens == vanish_at) unlink(path);
  return real(path, flags, mode);
}

mode_t mode_argument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}
}  // namespace

// open and open64 alike: the mode argument is there only when the flags create a file.
#define WATCHED_OPEN(name)                                \
  extern "C" int name(const char* path, int flags, ...) { \
    va_list args;                                         \
    va_start(args, flags);                                \
    mode_t mode = mode_argument(flags, args);             \
    va_end(args);                                         \
    return open_watched(#name, path, flags, mode);        \
  }
WATCHED_OPEN(open)
WATCHED_OPEN(open64)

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
