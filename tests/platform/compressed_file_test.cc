// zlib, libbz2 and liblzma behind platform::decompress, on a real document compressed by the
// gzip, bzip2 and xz programs: whole, in several members, with padding after it, damaged,
// beyond the bound, and stopped by the taker.
#include "platform/compressed_file.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using platform::Compression;
using platform::Decompression;
using testing::HasSubstr;
using testing::StartsWith;

// Read once while the program's statics are set up. Its size is the yardstick for the tests of cut
// data and of the bound.
const std::string kManual =
    test_support::read_file(FOLIOSCOPE_SOURCE_DIR "/tests/corpus/files/man-db-manual.ps");

// Indexed by the numeric value of Compression, so the order has to follow the enumerators;
// otherwise compressed() would look for a file the tool never made.
constexpr const char* kEndings[] = {"", ".gz", ".bz2", ".xz"};

struct Tool {
  Compression compression;
  const char* program;
};

// Each test runs once per tool: compressed() makes the input with the real program, and read()
// passes it through platform::decompress with the matching Compression.
class CompressedFile : public testing::TestWithParam<Tool> {
 protected:
  // bytes as the tool compresses them.
  std::string compressed(const std::string& bytes) {
    std::string plain = folder.file("plain");
    test_support::write_file(plain, bytes);
    // The tool replaces the plain file by one with its own ending; -f lets it overwrite a leftover
    // of that name without asking.
    int status = std::system((std::string(GetParam().program) + " -f '" + plain + "'").c_str());
    EXPECT_EQ(status, 0) << GetParam().program;
    std::string made = test_support::read_file(plain + kEndings[int(GetParam().compression)]);
    // Removed so that a test can call compressed() again, as the one with two members does, and
    // start from a clean name.
    std::filesystem::remove(plain + kEndings[int(GetParam().compression)]);
    return made;
  }

  // What decompress makes of data, the pieces joined into *out; the taker says stop once it
  // has stop_after bytes.
  Decompression read(const std::string& data, uint64_t limit, std::string* out,
                     std::size_t stop_after = SIZE_MAX) {
    std::string path = folder.file("data");
    test_support::write_file(path, data);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    // Cleared first, because the tests hand the same string to several reads.
    out->clear();
    Decompression result = platform::decompress(
        fd, GetParam().compression, limit, [out, stop_after](std::span<const unsigned char> p) {
          out->append(reinterpret_cast<const char*>(p.data()), p.size());
          // With the default SIZE_MAX the taker keeps asking for more; with 1 it says stop after
          // the first piece that holds a byte.
          return out->size() < stop_after;
        });
    close(fd);
    return result;
  }

  std::string name() const { return platform::compression_name(GetParam().compression); }

  test_support::TempFolder folder{"folioscope-compressed"};
};

TEST_P(CompressedFile, IsKnownByItsFirstBytesAndComesBackByteForByte) {
  std::string data = compressed(kManual);
  // Stops here if the tool is missing, before the next check takes 8 bytes from an empty string.
  ASSERT_FALSE(data.empty()) << GetParam().program << " did not run";
  EXPECT_EQ(platform::compression_of({reinterpret_cast<const unsigned char*>(data.data()), 8}),
            GetParam().compression);
  std::string out;
  Decompression result = read(data, UINT64_MAX, &out);
  EXPECT_EQ(result.outcome, Decompression::whole) << result.problem;
  EXPECT_EQ(result.size, kManual.size());
  // Compared inside EXPECT_TRUE, so a mismatch prints this short message and not the whole
  // document twice.
  EXPECT_TRUE(out == kManual) << "the bytes differ";
}

TEST_P(CompressedFile, MembersThatFollowOneAnotherAndPaddingAfterThemAreReadAsTheToolReadsThem) {
  std::string out;
  // Each half is a complete compressed file with its own header and end, so a reader that stopped
  // at the first end would return only "first part".
  std::string two = compressed("first part\n") + compressed("second part\n");
  EXPECT_EQ(read(two, UINT64_MAX, &out).outcome, Decompression::whole);
  EXPECT_EQ(out, "first part\nsecond part\n");
  // gzip and bzip2 pass over what follows their last member, xz takes zeros as the padding of
  // its stream.
  EXPECT_EQ(read(compressed(kManual) + std::string(4, '\0'), UINT64_MAX, &out).outcome,
            Decompression::whole);
  EXPECT_EQ(out.size(), kManual.size());
}

TEST_P(CompressedFile, DamagedDataIsSaidToBeDamaged) {
  std::string data = compressed(kManual);
  std::string out;
  Decompression cut = read(data.substr(0, data.size() / 2), UINT64_MAX, &out);
  EXPECT_EQ(cut.outcome, Decompression::damaged);
  EXPECT_EQ(cut.problem, "the " + name() + " data is cut short");
  EXPECT_LT(out.size(), kManual.size());

  std::string changed = data;
  // Sixteen bytes from a third of the way in are changed; XOR with a nonzero value alters every
  // one of them. The start stays intact, so the format is still recognised and the fault lies in
  // the body.
  for (std::size_t at = data.size() / 3; at < data.size() / 3 + 16; ++at) changed[at] ^= 0x55;
  Decompression corrupt = read(changed, UINT64_MAX, &out);
  EXPECT_EQ(corrupt.outcome, Decompression::damaged);
  // Only the start is compared, since the words in the parentheses differ between the libraries.
  EXPECT_THAT(corrupt.problem, StartsWith("the " + name() + " data is corrupt ("));
}

TEST_P(CompressedFile, NoMoreThanTheBoundIsHandedOnAndTheTakerMayStop) {
  std::string data = compressed(kManual);
  std::string out;
  // One byte short of the document: everything up to the bound is still handed on, and the outcome
  // tells that more was to come. A bound equal to the size must count as whole.
  Decompression over = read(data, kManual.size() - 1, &out);
  EXPECT_EQ(over.outcome, Decompression::too_large);
  EXPECT_EQ(over.size, kManual.size() - 1);
  EXPECT_EQ(out, kManual.substr(0, kManual.size() - 1));
  EXPECT_EQ(read(data, kManual.size(), &out).outcome, Decompression::whole) << "exactly the bound";

  // The document has to arrive in more than one piece for this to hold: what was taken is a true
  // beginning of it, and shorter than the whole.
  Decompression stopped = read(data, UINT64_MAX, &out, 1);
  EXPECT_EQ(stopped.outcome, Decompression::stopped);
  EXPECT_EQ(kManual.compare(0, out.size(), out), 0);
  EXPECT_LT(out.size(), kManual.size());
}

INSTANTIATE_TEST_SUITE_P(Tools, CompressedFile,
                         testing::Values(Tool{Compression::gzip, "gzip"},
                                         Tool{Compression::bzip2, "bzip2"},
                                         Tool{Compression::xz, "xz"}),
                         [](const testing::TestParamInfo<Tool>& info) {
                           return std::string(info.param.program);
                         });

// Beginnings that come close: one byte of gzip's two, bzip2's without the "h", xz's without its
// closing zero byte. The span carries the real length, so a short head must be refused without
// reading beyond it.
TEST(Compression, OtherFirstBytesAreNone) {
  for (const std::string& head :
       std::vector<std::string>{"%!PS-Adobe-3.0", "%PDF-1.4", "\x1F", "BZ",
                                "\xFD"
                                "7zXZ"}) {
    EXPECT_EQ(platform::compression_of(
                  {reinterpret_cast<const unsigned char*>(head.data()), head.size()}),
              Compression::none)
        << head;
  }
}

}  // namespace
