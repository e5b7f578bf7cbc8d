/*
 * Runs the type and creator calls on real files in a throwaway folder and checks the results down
 * to the bytes. A test writes a data file and, where it needs one, a companion beside it whose
 * name is the file's with "._" in front. It then calls get_full_info, set_file_info or
 * FSPathMakeFSSpec and compares the return value, the companion's bytes, the folder's listing and
 * the console text. The companion has to be in place before the call, since the calls get only the
 * data file's path.
 */
#include "convert/file_info.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "companion_samples.h"
#include "platform/apple_double.h"
#include "platform/resource_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using companions::Bytes;
using platform::resource_type;

// The calls take the creator before the type, while the companion stores the type first: kTtxt,
// kTEXT is written as the bytes "TEXTttxt".
constexpr OSType kEPSF = resource_type("EPSF");
constexpr OSType kMPS = resource_type("MPS ");
constexpr OSType kTEXT = resource_type("TEXT");
constexpr OSType kTtxt = resource_type("ttxt");

class FileInfo : public testing::Test {
 protected:
  // Writing to a name that exists replaces the file, so the loops below can use the same names for
  // each case.
  std::string make(const std::string& name, const Bytes& bytes) {
    companions::write_bytes(folder.file(name), bytes);
    return folder.file(name);
  }
  std::vector<std::string> listing() const { return companions::listing(folder.path()); }
  // Permission bits, with the set-id and sticky bits. A failed stat gives 0, which matches none of
  // the modes expected here, so a missing file fails the comparison.
  static mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  test_support::TempFolder folder{"folioscope-file-info"};
  test_support::RecordingSink console;
};

// Finder information of zeros still counts as found: the call returns 1 and hands back two zero
// codes.
TEST_F(FileInfo, ReadsTheCodesInCompanionsMacsWrote) {
  struct Case {
    const char* what;
    Bytes companion;
    OSType creator, type;
  };
  for (const Case& c : {Case{"Finder information with codes", companions::with_fork(), kMPS, kEPSF},
                        Case{"Finder information of zeros", companions::mac_written(), 0, 0}}) {
    const std::string file = make("fig.eps", companions::text("%!PS\n"));
    make("._fig.eps", c.companion);
    // Starting from 1 shows that the zeros of the second case were stored by the call and were not
    // simply left over.
    OSType creator = 1, type = 1;
    EXPECT_EQ(get_full_info(file.c_str(), &creator, &type), 1) << c.what;
    EXPECT_EQ(creator, c.creator) << c.what;
    EXPECT_EQ(type, c.type) << c.what;
  }
  EXPECT_EQ(console.text(), "");
}

TEST_F(FileInfo, SettingTheCodesKeepsTheForkAndEverythingElseOfTheCompanion) {
  const std::string file = make("fig.eps", companions::text("%!PS\n"));
  const std::string companion = make("._fig.eps", companions::with_fork());
  // 0604 is an unlikely default for a new file, so finding it afterwards shows that the
  // companion's own mode was carried over.
  ASSERT_EQ(chmod(companion.c_str(), 0604), 0);

  ASSERT_EQ(set_file_info(file.c_str(), kTtxt, kTEXT), 0) << console.lines();
  Bytes expected = companions::with_fork();
  // Just the first 8 bytes of the Finder information change, 0x32 to 0x39. The rest of it, the
  // extended attribute and the fork must come through byte for byte.
  std::copy_n("TEXTttxt", 8, expected.begin() + companions::kForkFinderInfoAt);
  const Bytes after = companions::read_bytes(companion);
  EXPECT_EQ(after, expected);
  EXPECT_EQ(Bytes(after.begin() + companions::kForkAt, after.end()), companions::resource_fork());
  EXPECT_EQ(mode_of(companion), 0604u);

  OSType creator = 0, type = 0;
  ASSERT_EQ(get_full_info(file.c_str(), &creator, &type), 1);
  EXPECT_EQ(creator, kTtxt);
  EXPECT_EQ(type, kTEXT);
  EXPECT_EQ(companions::read_bytes(file), companions::text("%!PS\n"));
  EXPECT_EQ(listing(), (std::vector<std::string>{"._fig.eps", "fig.eps"}));
  EXPECT_EQ(console.text(), "");
}

// Recording zero codes for a file that has no companion succeeds and creates nothing. The first
// codes other than zero create a companion with one entry, id 9, of 32 bytes: the two codes and
// then 24 zeros.
TEST_F(FileInfo, AFileWithoutACompanionHasNoCodesUntilThereAreSomeToRecord) {
  const std::string file = make("out.eps", companions::text("%!PS\n"));
  ASSERT_EQ(chmod(file.c_str(), 0750), 0);
  OSType creator = 0, type = 0;
  EXPECT_EQ(get_full_info(file.c_str(), &creator, &type), 0);
  EXPECT_EQ(set_file_info(file.c_str(), 0, 0), 0);
  EXPECT_EQ(listing(), (std::vector<std::string>{"out.eps"}));

  ASSERT_EQ(set_file_info(file.c_str(), kMPS, kEPSF), 0) << console.lines();
  Bytes info(32, 0);
  std::copy_n("EPSFMPS ", 8, info.begin());
  EXPECT_EQ(companions::read_bytes(folder.file("._out.eps")), companions::companion({{9, info}}));
  // The new companion takes the data file's mode without the execute bits: 0750 becomes 0640.
  EXPECT_EQ(mode_of(folder.file("._out.eps")), 0640u);
  EXPECT_EQ(console.text(), "");
}

// A companion that cannot be trusted is neither read nor written over; the console says why.
TEST_F(FileInfo, ADamagedCompanionIsLeftAsItIsAndTheConsoleSaysWhy) {
  struct Case {
    const char* what;
    Bytes companion;
    const char* reason;
  };
  const Bytes fork = companions::with_fork();
  // Each case fails at a different depth: the magic number, an entry's extent, an entry's size. In
  // the truncated one the fork should run from 0xa3 for 0x22e bytes, to byte 721, but the file
  // stops at 0x100, 256. In the last one the table is sound and the Finder information is too
  // short to use.
  const std::vector<Case> cases = {
      {"garbage",
       companions::text("\x7f"
                        "ELF and then nothing of use"),
       "is not in the AppleDouble format (it begins with 0x7f454c46, not 0x00051607)"},
      {"truncated", Bytes(fork.begin(), fork.begin() + 0x100),
       "is cut short: entry 2 ends at byte 721, past its end (256 bytes)"},
      {"short Finder information",
       companions::companion({{9, Bytes(8, 1)}, {2, companions::resource_fork()}}),
       "holds Finder information of 8 bytes, fewer than 32"},
  };
  for (const Case& c : cases) {
    const std::string file = make("doc.ps", companions::text("%!PS\n"));
    const std::string companion = make("._doc.ps", c.companion);
    // The messages name files with links resolved, so the expected text must too. A temporary
    // folder that is itself reached through a link would otherwise make the two differ.
    const std::string named = fs::canonical(companion).string();
    console.reset();
    OSType creator = 0, type = 0;
    EXPECT_EQ(get_full_info(file.c_str(), &creator, &type), 0) << c.what;
    EXPECT_EQ(set_file_info(file.c_str(), kTtxt, kTEXT), kFileInfoIOError) << c.what;
    EXPECT_EQ(companions::read_bytes(companion), c.companion) << c.what;
    EXPECT_EQ(listing(), (std::vector<std::string>{"._doc.ps", "doc.ps"})) << c.what;
    // Reading and setting report the same reason and differ in the verb and the ending. Both lines
    // are expected in the order of the two calls above.
    auto line = [&](const std::string& verb) {
      return "The type and creator of " + fs::canonical(file).string() + " are not " + verb +
             ": the AppleDouble file " + named + " " + c.reason;
    };
    EXPECT_EQ(console.lines(), line("read") + ".\n" + line("set") + "; nothing is changed.\n");
  }
}

// A link gives its target's path, and a folder gives the same path with or without a slash at the
// end. A missing item and an empty path are both not found.
TEST_F(FileInfo, PathsNameExistingItemsWithLinksResolved) {
  const std::string target = make("target.eps", companions::text("%!PS\n"));
  fs::create_symlink(target, folder.file("link.eps"));
  fs::create_directory(folder.file("sub"));
  struct Case {
    std::string path;
    int result;
    std::string resolved;
    bool directory;
  };
  const std::string real_target = fs::canonical(target).string();
  for (const Case& c :
       std::vector<Case>{{target, 0, real_target, false},
                         {folder.file("link.eps"), 0, real_target, false},
                         {folder.file("sub"), 0, fs::canonical(folder.file("sub")).string(), true},
                         {folder.file("sub/"), 0, fs::canonical(folder.file("sub")).string(), true},
                         {folder.file("missing.eps"), kFileInfoNotFound, "", false},
                         {"", kFileInfoNotFound, "", false}}) {
    FileSpec spec;
    // Starts as the opposite of the expected answer, so a call that leaves it alone fails.
    bool directory = !c.directory;
    EXPECT_EQ(FSPathMakeFSSpec(c.path.c_str(), &spec, &directory), c.result) << c.path;
    // After a failure the spec and the flag are not looked at; the return value is the whole
    // result.
    if (c.result != 0) continue;
    EXPECT_EQ(spec.path, c.resolved) << c.path;
    EXPECT_EQ(directory, c.directory) << c.path;
  }
  EXPECT_EQ(FSPathMakeFSSpec(nullptr, nullptr), kFileInfoNotFound);

  // The codes are the file's, not the link's.
  ASSERT_EQ(set_file_info(folder.file("link.eps").c_str(), kMPS, kEPSF), 0);
  EXPECT_TRUE(fs::exists(folder.file("._target.eps")));
  EXPECT_FALSE(fs::exists(folder.file("._link.eps")));
  OSType creator = 0, type = 0;
  EXPECT_EQ(get_full_info(target.c_str(), &creator, &type), 1);
  EXPECT_EQ(type, kEPSF);

  EXPECT_EQ(get_full_info(folder.file("missing.eps").c_str(), &creator, &type), 0);
  EXPECT_EQ(set_file_info(folder.file("missing.eps").c_str(), kMPS, kEPSF), kFileInfoNotFound);
  // A folder has no codes to read, and setting them is refused with a code of its own, distinct
  // from the one expected for a missing file. Neither attempt may leave a companion behind.
  EXPECT_EQ(get_full_info(folder.file("sub").c_str(), &creator, &type), 0);
  EXPECT_EQ(set_file_info(folder.file("sub").c_str(), kMPS, kEPSF), kFileInfoNotAFile);
  EXPECT_FALSE(fs::exists(folder.file("._sub")));
  EXPECT_FALSE(fs::exists(folder.file("._missing.eps")));
}

}  // namespace
