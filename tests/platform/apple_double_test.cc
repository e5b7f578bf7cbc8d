/*
 * Checks AppleDouble companions at two levels: as bytes in memory and as "._" files beside a data
 * file. The memory tests take sample bytes through the local parse() helper, change entries with
 * set_entry(), then compare either the whole file byte for byte or the entries that should not
 * have changed. The damaged samples are variations on one good companion, and each must be refused
 * with a message that names its fault. The disk tests use a temporary folder and go through
 * read_companion() first, because the Companion it returns carries the path, mode and status that
 * write_companion() works from.
 */
#include "platform/apple_double.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "companion_samples.h"
#include "platform/resource_file.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using companions::Bytes;
using companions::companion;
using companions::put32;
using companions::text;
using platform::AppleDouble;
using platform::Companion;
using testing::HasSubstr;

// The problem text may be left out: a local string then takes the message, so AppleDouble::parse()
// always receives a real pointer.
std::optional<AppleDouble> parse(const Bytes& b, std::string* problem = nullptr) {
  std::string ignored;
  return AppleDouble::parse(b.data(), b.size(), problem ? problem : &ignored);
}

// Copies the bytes out, so the result can be edited or compared after the file changes. A missing
// entry and an entry of length 0 both give an empty result; table() tells them apart.
Bytes entry_bytes(const AppleDouble& file, uint32_t id) {
  auto e = file.entry(id);
  return e ? Bytes(e->begin(), e->end()) : Bytes();
}

struct Row {
  uint32_t id, offset, length;
  bool operator==(const Row&) const = default;
};
// Rows keep the order of entries(), so comparing with a literal list checks the table's order as
// well as its numbers.
std::vector<Row> table(const AppleDouble& file) {
  std::vector<Row> rows;
  for (const AppleDouble::Entry& e : file.entries()) rows.push_back({e.id, e.offset, e.length});
  return rows;
}

// Every entry of before, other than changed, has the same bytes in after; after parses.
void expect_others_kept(const AppleDouble& before, const AppleDouble& after, uint32_t changed) {
  // A failed ASSERT leaves only this helper, not the test that called it, so the calling test
  // carries on with its own checks.
  ASSERT_TRUE(parse(after.bytes()));
  for (const AppleDouble::Entry& e : before.entries()) {
    if (e.id == changed) continue;
    EXPECT_EQ(entry_bytes(after, e.id), entry_bytes(before, e.id)) << "entry " << e.id;
  }
}

TEST(AppleDouble, ReadsCompanionsInTheShapeMacsWrite) {
  std::optional<AppleDouble> mac = parse(companions::mac_written());
  ASSERT_TRUE(mac);
  // The numbers join up: a 26-byte header and two 12-byte rows end at 0x32, and 0x32 + 0xaf =
  // 0xe1, where the empty entry 2 sits at the very end of the file. An entry of length 0 there is
  // valid.
  EXPECT_EQ(table(*mac), (std::vector<Row>{{9, 0x32, 0xaf}, {2, 0xe1, 0}}));
  Bytes info = entry_bytes(*mac, platform::kAppleDoubleFinderInfo);
  EXPECT_EQ(Bytes(info.begin(), info.begin() + 32), Bytes(32, 0));
  // The attribute header starts at byte 34 of the entry: 32 bytes of Finder information, then two
  // bytes before the "ATTR" mark.
  EXPECT_EQ(Bytes(info.begin() + 34, info.begin() + 38), text("ATTR"));

  std::optional<AppleDouble> forked = parse(companions::with_fork());
  ASSERT_TRUE(forked);
  EXPECT_EQ(table(*forked), (std::vector<Row>{{9, 0x32, 0x71}, {2, 0xa3, 0x22e}}));
  Bytes fork = entry_bytes(*forked, platform::kAppleDoubleResourceFork);
  EXPECT_EQ(fork, companions::resource_fork());
  std::optional<platform::ResourceFile> resources =
      platform::ResourceFile::parse(fork.data(), fork.size());
  ASSERT_TRUE(resources);
  EXPECT_EQ(resources->resources().size(), 4u);
}

struct Damage {
  const char* what;
  Bytes bytes;
  const char* reason;
};
// GoogleTest finds this by argument-dependent lookup and prints the short label for a parameter
// instead of a dump of the struct's bytes.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.what; }

std::vector<Damage> damaged() {
  const Bytes m = companions::mac_written();
  // Works on a fresh copy, so edits don't add up between cases. Row n, counted from 0, starts at
  // 26 + 12n and holds the ID, offset and length, 4 bytes each. The entry count is only 2 bytes,
  // at 24, so writing 0x00140000 there sets 20 entries, and 26 + 20 * 12 = 266.
  auto edit = [&m](std::size_t at, uint32_t v) {
    Bytes b = m;
    put32(b, at, v);
    return b;
  };
  auto cut = [&m](std::size_t n) { return Bytes(m.begin(), m.begin() + n); };
  // Entry 2 now covers bytes 208 to 225 (0xd0 + 0x11). That still ends exactly at the file's end,
  // so only the overlap with entry 9, which covers 50 to 225, can be the reason for refusal.
  Bytes overlap = edit(26 + 12 + 4, 0xd0);
  put32(overlap, 26 + 12 + 8, 0x11);
  // 0xfffffff0 + 0x20 is 4294967312, but in 32 bits it would wrap to 16 and look as if it lay
  // inside the file. The expected message proves the sum is made in a wider type.
  Bytes wraps = edit(26 + 12 + 4, 0xfffffff0);
  put32(wraps, 26 + 12 + 8, 0x20);
  // Bytes 30 to 34 are inside the file but also inside the table, which runs from 26 to 50.
  Bytes in_table = edit(26 + 12 + 4, 30);
  put32(in_table, 26 + 12 + 8, 4);
  return {
      {"empty", {}, "is cut short: 0 bytes, fewer than the 26 of its header"},
      {"header cut", cut(20), "is cut short: 20 bytes"},
      {"a text file", text("Just some text, and not a companion at all.\n"),
       "is not in the AppleDouble format"},
      {"AppleSingle", edit(0, 0x00051600),
       "is not in the AppleDouble format (it begins with 0x00051600"},
      {"version 1", edit(4, 0x00010000), "version 0x00010000, not 0x00020000"},
      {"table past the end", edit(24, 0x00140000), "table of 20 entries ends at byte 266"},
      {"last byte missing", cut(m.size() - 1),
       "entry 9 ends at byte 225, past its end (224 bytes)"},
      {"cut inside the Finder information", cut(0x40),
       "entry 9 ends at byte 225, past its end (64 bytes)"},
      {"ID 0", edit(26, 0), "entry 1 has the ID 0"},
      {"IDs repeat", edit(26 + 12, 9), "two entries with the ID 9"},
      {"entries overlap", overlap, "entries 9 and 2 overlap"},
      {"offset and length wrap 32 bits", wraps, "entry 2 ends at byte 4294967312"},
      {"an entry inside the table", in_table, "entry 2 starts at byte 30, inside the entry table"},
  };
}

class Damaged : public testing::TestWithParam<Damage> {};

TEST_P(Damaged, IsRefusedWithItsReason) {
  std::string problem;
  EXPECT_FALSE(parse(GetParam().bytes, &problem));
  EXPECT_THAT(problem, HasSubstr(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(Companions, Damaged, testing::ValuesIn(damaged()),
                         [](const testing::TestParamInfo<Damage>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them unique, so "ID 0" becomes "ID0". Labels that
                           // differ only in spaces or punctuation would collide.
                           std::string name;
                           for (char c : std::string(info.param.what))
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

// Its entries reach its end, so every shorter copy is damaged.
TEST(AppleDouble, EveryTruncationIsRefused) {
  const Bytes full = companions::with_fork();
  // Starts at 0 and stops one short of the full size, so the empty file is covered and the
  // undamaged one is not.
  for (std::size_t n = 0; n < full.size(); ++n) {
    std::string problem;
    EXPECT_FALSE(parse(Bytes(full.begin(), full.begin() + n), &problem)) << n;
    EXPECT_FALSE(problem.empty()) << n;
  }
}

TEST(AppleDouble, FinderInformationOfTheSameLengthChangesInPlaceAndNothingElse) {
  AppleDouble file = *parse(companions::with_fork());
  Bytes info = entry_bytes(file, platform::kAppleDoubleFinderInfo);
  std::copy_n("TEXTttxt", 8, info.begin());
  std::string problem;
  ASSERT_TRUE(file.set_entry(platform::kAppleDoubleFinderInfo, info, &problem)) << problem;
  Bytes expected = companions::with_fork();
  // The expected file is the untouched sample patched at a known position, not at an offset read
  // from the object under test, so a shifted entry or a changed table row would show up.
  std::copy_n("TEXTttxt", 8, expected.begin() + companions::kForkFinderInfoAt);
  EXPECT_EQ(file.bytes(), expected);
}

TEST(AppleDouble, TheLastEntryGrowsAndShrinksWhereItIs) {
  const Bytes mac = companions::mac_written();
  AppleDouble file = *parse(mac);
  const Bytes fork = companions::resource_fork();
  std::string problem;
  ASSERT_TRUE(file.set_entry(platform::kAppleDoubleResourceFork, fork, &problem)) << problem;
  Bytes expected = mac;
  // Entry 2 is empty and ends the file, so growing it changes only the length field of its row and
  // appends the bytes; its offset stays 0xe1.
  put32(expected, 26 + 12 + 8, static_cast<uint32_t>(fork.size()));
  expected.insert(expected.end(), fork.begin(), fork.end());
  EXPECT_EQ(file.bytes(), expected);

  ASSERT_TRUE(file.set_entry(platform::kAppleDoubleResourceFork, text("tiny"), &problem));
  put32(expected, 26 + 12 + 8, 4);
  // Drops the fork appended earlier but keeps the header with its new length of 4, ready for the
  // four bytes of "tiny".
  expected.resize(mac.size());
  Bytes tiny = text("tiny");
  expected.insert(expected.end(), tiny.begin(), tiny.end());
  EXPECT_EQ(file.bytes(), expected);
}

// A new companion is built entry by entry: each added row pushes the first entry's bytes out
// of the table's way, and an entry that outgrows its place moves to the end.
TEST(AppleDouble, EntriesInTheWayMoveWithTheirBytes) {
  AppleDouble file;
  std::string problem;
  struct Step {
    uint32_t id;
    Bytes bytes;
  };
  // The steps add three entries, then make entry 3 grow from 9 to 35 bytes and entry 4 shrink from
  // 9 to 5, so both replacements happen with other entries around them.
  const std::vector<Step> steps = {{3, text("real name")},
                                   {4, text("a comment")},
                                   {2, companions::resource_fork()},
                                   {3, text("a real name much longer than before")},
                                   {4, text("short")}};
  for (const Step& s : steps) {
    // A full copy taken before the change, since set_entry() alters the file itself and the other
    // entries need their old bytes to compare with.
    AppleDouble before = file;
    ASSERT_TRUE(file.set_entry(s.id, s.bytes, &problem)) << s.id << ": " << problem;
    EXPECT_EQ(entry_bytes(file, s.id), s.bytes);
    expect_others_kept(before, file, s.id);
  }
  // Five steps but three IDs: setting an ID that is already there replaces its entry instead of
  // adding a row.
  EXPECT_EQ(file.entries().size(), 3u);
}

TEST(AppleDouble, AddingAnEntryToAFileWithoutRoomMovesTheForkButNeverMacOSAttributes) {
  const Bytes fork = companions::resource_fork();
  AppleDouble fork_only = *parse(companion({{2, fork}}));
  AppleDouble before = fork_only;
  std::string problem;
  const Bytes info(32, 7);
  ASSERT_TRUE(fork_only.set_entry(platform::kAppleDoubleFinderInfo, info, &problem)) << problem;
  expect_others_kept(before, fork_only, platform::kAppleDoubleFinderInfo);
  EXPECT_EQ(entry_bytes(fork_only, platform::kAppleDoubleFinderInfo), info);

  // The extended attributes in the Finder information are found by file offsets.
  AppleDouble mac = *parse(companions::mac_written());
  // A third row needs 12 more bytes of table, which would push the Finder information along and
  // leave those offsets pointing at the wrong bytes. The change is refused, and the file must stay
  // exactly as it was.
  EXPECT_FALSE(mac.set_entry(3, text("name"), &problem));
  EXPECT_THAT(problem, HasSubstr("extended attributes"));
  EXPECT_EQ(mac.bytes(), companions::mac_written());
}

TEST(AppleDouble, CompanionPaths) {
  struct Case {
    std::string path, companion;
  };
  // The prefix takes two bytes of the 255 a file name may have, so 253 is the longest name with a
  // companion and 254 gives an empty path. So do paths whose last part is empty, "." or "..", as
  // they name no file.
  for (const Case& c :
       std::vector<Case>{{"/a/b.eps", "/a/._b.eps"},
                         {"b", "._b"},
                         {"/top", "/._top"},
                         {"/", ""},
                         {"/a/", ""},
                         {"/a/.", ""},
                         {"/a/..", ""},
                         {"/a/" + std::string(253, 'n'), "/a/._" + std::string(253, 'n')},
                         {"/a/" + std::string(254, 'n'), ""}})
    EXPECT_EQ(platform::apple_double_path(c.path), c.companion) << c.path;
}

class AppleDoubleFiles : public testing::Test {
 protected:
  std::vector<std::string> listing() const { return companions::listing(folder.path()); }
  test_support::TempFolder folder{"folioscope-adouble"};
};

TEST_F(AppleDoubleFiles, AWriteReplacesWholeWithTheModeItShouldHaveAndLeavesNothingBeside) {
  const std::string file = folder.file("a");
  companions::write_bytes(file, text("data"));
  // Set with chmod because a mode given at creation is reduced by the umask. Without its execute
  // bits 0750 becomes the 0640 expected below.
  ASSERT_EQ(chmod(file.c_str(), 0750), 0);
  Companion c = platform::read_companion(file);
  EXPECT_EQ(c.status, Companion::kAbsent);
  EXPECT_EQ(c.path, folder.file("._a"));
  EXPECT_EQ(c.mode, 0640u);  // as readable as its file, never executable

  c.file = *parse(companions::with_fork());
  std::string problem;
  ASSERT_TRUE(platform::write_companion(c, &problem)) << problem;
  // Differs from the 0640 derived from the data file, so the later checks show that an existing
  // companion's own mode is read and survives a rewrite.
  ASSERT_EQ(chmod(c.path.c_str(), 0604), 0);
  Companion again = platform::read_companion(file);
  ASSERT_EQ(again.status, Companion::kRead) << again.problem;
  EXPECT_EQ(again.file.bytes(), companions::with_fork());
  EXPECT_EQ(again.mode, 0604u);

  again.file = AppleDouble();
  ASSERT_TRUE(platform::write_companion(again, &problem)) << problem;
  Companion emptied = platform::read_companion(file);
  EXPECT_EQ(emptied.file.bytes(), AppleDouble().bytes());
  EXPECT_EQ(emptied.mode, 0604u);
  // Two writes have been made by now; a temporary file left by either would appear in this list.
  EXPECT_EQ(listing(), (std::vector<std::string>{"._a", "a"}));

  // The file need not exist: reading reports the companion as absent, and only the write fails,
  // with the reason.
  Companion no_room = platform::read_companion(folder.file(std::string(254, 'n')));
  EXPECT_EQ(no_room.status, Companion::kAbsent);
  EXPECT_FALSE(platform::write_companion(no_room, &problem));
  EXPECT_THAT(problem, HasSubstr("leaves no room for an AppleDouble file"));
}

TEST_F(AppleDoubleFiles, WhatIsNoPlainFileIsRefusedAndNeverReplaced) {
  const Bytes mac = companions::mac_written();
  companions::write_bytes(folder.file("target"), mac);
  fs::create_symlink(folder.file("target"), folder.file("._link"));
  fs::create_directory(folder.file("._folder"));
  ASSERT_EQ(mkfifo(folder.file("._fifo").c_str(), 0600), 0);  // no writer: an open would wait
  const std::string big = folder.file("._big");
  companions::write_bytes(big, mac);
  // The file still begins with a valid companion, so its size is what gets it refused.
  ASSERT_EQ(truncate(big.c_str(), off_t{65} << 20), 0);  // sparse: costs no disk
  struct Case {
    std::string file, reason;
  };
  for (const Case& c : std::vector<Case>{{"link", "._link is a symbolic link"},
                                         {"folder", "._folder is a folder, not a regular file"},
                                         {"fifo", "._fifo is a FIFO, not a regular file"},
                                         {"big", "._big is larger than 64 MB"}}) {
    Companion read = platform::read_companion(folder.file(c.file));
    EXPECT_EQ(read.status, Companion::kRefused) << c.file;
    // folder.file() puts the folder's path in front of the reason, which itself begins with the
    // companion's name, so the full path is checked along with the wording.
    EXPECT_THAT(read.problem, HasSubstr("the AppleDouble file " + folder.file(c.reason))) << c.file;
  }
  std::string problem;
  Companion over_link = platform::read_companion(folder.file("link"));
  // Writing through the link would change "target", and renaming a new file over it would destroy
  // the link. The checks that follow rule out both.
  EXPECT_FALSE(platform::write_companion(over_link, &problem));
  EXPECT_TRUE(fs::is_symlink(folder.file("._link")));
  EXPECT_EQ(companions::read_bytes(folder.file("target")), mac);
  EXPECT_EQ(listing(),
            (std::vector<std::string>{"._big", "._fifo", "._folder", "._link", "target"}));
}

}  // namespace
