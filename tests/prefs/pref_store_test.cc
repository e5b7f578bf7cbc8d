// The preference store on a throwaway Preferences folder: first start, the reading rules,
// writes, damaged and unusable files, and durability (kills, a full disk, two writers).
#include "prefs/pref_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "platform/resource_file.h"
#include "prefs/pref_keys.h"
#include "rsrc_samples.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::Resource;
using platform::ResourceFile;
using samples::Bytes;

// The type of the records the store reads and writes; a record of another type with the same name
// is not a setting.
const platform::ResourceType kCstr = platform::resource_type("Cstr");
// The message's end, after the quoted path. The closing "\r" is the console's line end.
const char kUnreadable[] =
    " could not be read; the default settings are used and the file is left as it is.\r";

// Keeps each append apart, so a test can count the messages as well as read them joined. clear()
// does nothing, so the record lasts until a test empties appends itself.
struct RecordingSink : ConsoleSink {
  std::vector<std::string> appends;
  void append(const char* text, std::size_t length) override { appends.emplace_back(text, length); }
  void flush() override {}
  void clear() override {}
  std::string text() const {
    std::string all;
    for (const std::string& a : appends) all += a;
    return all;
  }
};

Bytes serialized(const ResourceFile& file) {
  Bytes b;
  EXPECT_TRUE(file.serialize(b));
  return b;
}

Bytes with_records(const std::vector<Resource>& records) {
  ResourceFile file;
  for (const Resource& r : records) EXPECT_TRUE(file.add(r));
  return serialized(file);
}

// Takes a string_view so that bytes after an inner NUL survive; a plain literal such as "abc"
// comes out without its closing NUL.
Bytes data_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// What both readers return, copied; nullopt for absent. get_string's buffer is also checked
// to be zero after the value (zero-filled, one byte longer than the data).
struct Read {
  std::optional<std::string> str, string;
};

// The result of get_str_resource lies in a shared buffer, so it is copied at once and not freed;
// that of get_string belongs to the caller and is freed here.
Read read_both(const char* key) {
  Read r;
  if (char* s = get_str_resource(key)) r.str = s;
  if (char* s = get_string(key)) {
    r.string = s;
    free(s);
  }
  return r;
}

// Gives each test a folder of its own and points the global prefsPath at it. Tests put a file
// there with install() or start_empty(), act through the store's functions, and check the result
// with on_disk(), which parses the file without going through those readers.
class Store : public testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/folioscope-prefs-XXXXXX";
    // mkdtemp writes the real name over the X's in place, so pattern is the folder's path
    // afterwards.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    dir_ = pattern;
    ASSERT_TRUE(text_copy(prefsPath, dir_));
    // A folder that does not exist, so no template is found unless a test sets contentsPath to the
    // real bundle.
    ASSERT_TRUE(text_copy(contentsPath, dir_ + "/no-bundle"));
    set_console_sink(&sink_);
    // A global that outlives the test; without the reset, one test's store would seem present in
    // the next.
    havePrefs = false;
  }

  void TearDown() override {
    // Taken away first, because sink_ is destroyed with the fixture while the console's pointer is
    // global.
    set_console_sink(nullptr);
    std::error_code ec;
    // Gives the owner's rights back in case a test left the folder read-only, which would keep its
    // files from being removed. Errors go to ec, so cleaning up does not throw.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  std::string store() const { return dir_ + "/Folioscope5Prefs"; }

  // Puts the bytes in place behind the store's back, then lets check_config set havePrefs from
  // them. It does not demand that havePrefs is true, since damaged files come through here too.
  void install(const Bytes& bytes) {
    ASSERT_TRUE(samples::write_bytes(store(), bytes));
    check_config();
  }

  // A valid resource file without resources: the store is there and every key is absent.
  void start_empty() {
    install(serialized(ResourceFile()));
    ASSERT_TRUE(havePrefs);
  }

  std::optional<ResourceFile> on_disk() const {
    Bytes b = samples::read_bytes(store());
    return ResourceFile::parse(b.data(), b.size());
  }

  // The pointers lead into f, so the caller has to keep the parsed file alive while using them.
  std::vector<const Resource*> records_named(const ResourceFile& f, const std::string& key) const {
    std::vector<const Resource*> found;
    for (const Resource& r : f.resources())
      if (r.type == kCstr && r.name == key) found.push_back(&r);
    return found;
  }

  std::vector<std::string> temporaries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::string n = e.path().filename();
      // The dot at the end matters: only names with a suffix after "new." count, not the store
      // itself or its lock file.
      if (n.rfind("Folioscope5Prefs.new.", 0) == 0) names.push_back(n);
    }
    return names;
  }

  std::string dir_;
  RecordingSink sink_;
};

// --- First start -----------------------------------------------------------------------

struct FirstStart {
  const char* what;
  bool with_template;
};

// Lets googletest print the case's name in place of the raw bytes of the struct.
void PrintTo(const FirstStart& c, std::ostream* os) { *os << c.what; }

class FirstStarts : public Store, public testing::WithParamInterface<FirstStart> {};

// The same start with and without a template in the bundle. check_config only looks and leaves
// havePrefs false; make_config then tries the copy, and the flag tells whether it worked.
TEST_P(FirstStarts, CopyTheTemplateOrSaySo) {
  const bool with_template = GetParam().with_template;
  if (with_template) {
    ASSERT_TRUE(text_copy(contentsPath, FOLIOSCOPE_BUNDLE_CONTENTS));
  }
  // Built after contentsPath may have changed, since the expected message names this path.
  const std::string templ = std::string(contentsPath) + "/Resources/Folioscope5Prefs";
  ASSERT_EQ(fs::exists(templ), with_template);

  check_config();
  EXPECT_FALSE(havePrefs);
  make_config();
  const std::string head =
      "Creating the Folioscope preferences file.\r"
      "Moving \"" +
      templ + "\" to \"" + dir_ + "\"\r\r";
  const std::string failure =
      "\rI can't find the Folioscope preferences file!\rYou may as well quit right now!\r\r";
  const std::string text = sink_.text();
  // Only the start and the end are compared when the copy fails, because the copying program's own
  // words stand between them.
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(havePrefs, with_template);
  if (with_template) {
    EXPECT_EQ(text, head);
    EXPECT_EQ(samples::read_bytes(store()), samples::read_bytes(templ));
    // The message says "Moving", but the template has to stay where it was.
    EXPECT_TRUE(fs::exists(templ));
    std::optional<ResourceFile> copied = on_disk();
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->resources().empty());  // every key starts absent
    EXPECT_EQ(set_str_resource(DEBUG1, "1"), 1);
    EXPECT_STREQ(get_str_resource(DEBUG1), "1");
  } else {
    ASSERT_GE(text.size(), head.size() + failure.size());
    EXPECT_NE(text.find("cp:"), std::string::npos) << text;  // the copy's own message
    EXPECT_EQ(text.substr(text.size() - failure.size()), failure);
    EXPECT_FALSE(fs::exists(store()));
    EXPECT_FALSE(get_str_resource(DEBUG1));
    EXPECT_FALSE(get_string(DEBUG1));
    // A write does not make up for the missing file: it is refused and creates nothing.
    EXPECT_EQ(set_str_resource(DEBUG1, "1"), 0);
    EXPECT_FALSE(fs::exists(store()));
  }
}

INSTANTIATE_TEST_SUITE_P(Store, FirstStarts,
                         testing::Values(FirstStart{"WithTemplate", true},
                                         FirstStart{"WithoutTemplate", false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Store, AnExistingFileIsNotCreatedAgain) {
  start_empty();
  make_config();
  // With havePrefs set, make_config has nothing to do and prints nothing.
  EXPECT_TRUE(sink_.appends.empty());
}

// --- Keys --------------------------------------------------------------------------------

TEST(PrefKeys, NamesAreDistinct) {
  std::set<std::string> names;
  const std::regex shape("[A-Z][A-Z0-9_]*");
  for (const PrefKey& k : kPrefKeys) {
    EXPECT_TRUE(std::regex_match(k.name, shape)) << k.name;
    EXPECT_TRUE(names.insert(k.name).second) << k.name;
  }
  // The recent files use the base name with 1, 2 and so on appended; these too must not clash with
  // a name in the table.
  for (int slot = 1; slot <= kRecentFileSlots; ++slot)
    EXPECT_TRUE(names.insert(RECENTFILE.name + std::to_string(slot)).second);
  // The table's 22 names and the 12 numbered slots make 34. A key added to the table needs this
  // count raised.
  EXPECT_EQ(names.size(), 22u + 12u);
}

// Only the first character decides: "10" counts as one and "01" as zero. Absent and empty values
// are off under both rules, so on_unless_zero still needs some value to be on.
TEST(PrefKeys, OnOffRules) {
  struct Row {
    const char* value;
    bool on_if_one, on_unless_zero;
  };
  // DEBUG1 and the TIFF/PICT switches read on_if_one; PDFTOPS_STR and APPLE_PDF_STR
  // on_unless_zero.
  for (const Row& r : std::vector<Row>{{nullptr, false, false},
                                       {"", false, false},
                                       {"0", false, false},
                                       {"01", false, false},
                                       {"1", true, true},
                                       {"10", true, true},
                                       {"2", false, true},
                                       {"yes", false, true}}) {
    EXPECT_EQ(pref_on_if_one(r.value), r.on_if_one) << (r.value ? r.value : "(absent)");
    EXPECT_EQ(pref_on_unless_zero(r.value), r.on_unless_zero) << (r.value ? r.value : "(absent)");
  }
}

TEST_F(Store, EveryKeyRoundTrips) {
  start_empty();
  std::vector<std::string> keys;
  for (const PrefKey& k : kPrefKeys) keys.push_back(k.name);
  for (int slot = 1; slot <= kRecentFileSlots; ++slot)
    keys.push_back(RECENTFILE.name + std::to_string(slot));
  // Each value contains its own key, so a value stored under the wrong key shows up when read
  // back.
  for (const std::string& k : keys) ASSERT_EQ(set_str_resource(k.c_str(), ("v:" + k).c_str()), 1);
  std::optional<ResourceFile> f = on_disk();
  ASSERT_TRUE(f);
  std::set<int16_t> ids;
  // insert reports false for an id already seen, so two records sharing one id fail here.
  for (const Resource& r : f->resources()) EXPECT_TRUE(ids.insert(r.id).second);
  EXPECT_EQ(ids.size(), keys.size());
  for (const std::string& k : keys) {
    Read r = read_both(k.c_str());
    EXPECT_EQ(r.str, "v:" + k);
    EXPECT_EQ(r.string, "v:" + k);
  }
}

// --- Writes and reads --------------------------------------------------------------------

struct WriteCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> writes;  // key, value
  std::optional<std::string> str, string;                   // what the readers say of K
  // Counts the closing NUL: "1" takes 2 bytes, and an empty value leaves a record of 1 byte.
  std::size_t data_size;                                    // the size of K's data
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.what; }

class Writes : public Store, public testing::WithParamInterface<WriteCase> {};

// Applies the writes in order, then checks K twice: through both readers, and as the single record
// in the file with its closing NUL.
TEST_P(Writes, ReadBack) {
  start_empty();
  const WriteCase& c = GetParam();
  for (const auto& [key, value] : c.writes)
    ASSERT_EQ(set_str_resource(key.c_str(), value.c_str()), 1);
  Read r = read_both("K");
  EXPECT_EQ(r.str, c.str);
  EXPECT_EQ(r.string, c.string);
  std::optional<ResourceFile> f = on_disk();
  ASSERT_TRUE(f);
  std::vector<const Resource*> k = records_named(*f, "K");
  ASSERT_EQ(k.size(), 1u);  // a second write replaces, never adds
  EXPECT_EQ(k[0]->data.size(), c.data_size);
  EXPECT_EQ(k[0]->data.back(), 0);
}

// These lie on either side of get_str_resource's limit. 254 characters and the NUL make 255 bytes,
// which it returns; 255 characters make 256 bytes, which it reports as absent. get_string returns
// both, and 5000 characters as well.
const std::string s254(254, 'a'), s255(255, 'b'), s5000(5000, 'c');

// An empty value does not remove the record: K stays in the file with one zero byte, and both
// readers call it absent. Writing "xy" over 254 characters must leave 3 bytes, with nothing of the
// old value behind them.
INSTANTIATE_TEST_SUITE_P(
    Store, Writes,
    testing::Values(
        WriteCase{"OneCharacter", {{"K", "1"}}, "1", "1", 2},
        WriteCase{"EmptyMakesAbsent", {{"K", "abc"}, {"K", ""}}, std::nullopt, std::nullopt, 1},
        WriteCase{"ZeroSwitchesOff", {{"K", "1"}, {"K", "0"}}, "0", "0", 2},
        WriteCase{"Of254ThroughBoth", {{"K", s254}}, s254, s254, 255},
        WriteCase{"Of255OnlyThroughGetString", {{"K", s255}}, std::nullopt, s255, 256},
        WriteCase{"LongOnlyThroughGetString", {{"K", s5000}}, std::nullopt, s5000, 5001},
        WriteCase{"ShorterOverLongerLeavesNoTail", {{"K", s254}, {"K", "xy"}}, "xy", "xy", 3},
        WriteCase{"LongerOverShorter", {{"K", "xy"}, {"K", s5000}}, std::nullopt, s5000, 5001},
        WriteCase{"OthersDoNotDisturb", {{"A", "1"}, {"K", "k"}, {"B", "2"}}, "k", "k", 2}),
    [](const auto& info) { return std::string(info.param.what); });

struct RecordCase {
  const char* what;
  Bytes data;
  std::optional<std::string> str, string;
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.what; }

class RawRecords : public Store, public testing::WithParamInterface<RecordCase> {};

// Records as another program may have written them.
TEST_P(RawRecords, ReadByTheRules) {
  const RecordCase& c = GetParam();
  install(with_records({{kCstr, 128, "K", 0, c.data}}));
  ASSERT_TRUE(havePrefs);
  Read r = read_both("K");
  EXPECT_EQ(r.str, c.str);
  EXPECT_EQ(r.string, c.string);
  // For the six bytes "ab\0cd\0" the buffer has seven: "ab" and then five zeros, so "cd" must not
  // be found behind the value.
  if (char* s = get_string("K")) {
    // Zero-filled past the value: nothing after an inner NUL shows through.
    EXPECT_EQ(Bytes(s, s + c.data.size() + 1), [&] {
      Bytes want(c.data.size() + 1, 0);
      std::copy(c.string->begin(), c.string->end(), want.begin());
      return want;
    }());
    free(s);
  }
}

// Data of no bytes or one byte is absent, whatever that byte is. From two bytes on, the value runs
// to the first NUL or to the end of the data, so a leading NUL in three bytes gives an empty
// string and not an absent one.
INSTANTIATE_TEST_SUITE_P(
    Store, RawRecords,
    testing::Values(RecordCase{"NoData", {}, std::nullopt, std::nullopt},
                    RecordCase{"JustTheNul", {0}, std::nullopt, std::nullopt},
                    RecordCase{"OneByteNoNul", {'x'}, std::nullopt, std::nullopt},
                    RecordCase{"NoNulAtTheEnd", data_of("abc"), "abc", "abc"},
                    RecordCase{"UpToTheFirstNul", data_of(std::string_view("ab\0cd\0", 6)), "ab",
                               "ab"},
                    RecordCase{"LeadingNul", data_of(std::string_view("\0cd", 3)), "", ""},
                    RecordCase{"Data256WithEarlyNul",
                               [] {
                                 // The value is only three characters long, yet get_str_resource
                                 // refuses it: its limit goes by the 256 bytes of data, not by
                                 // where the NUL stands.
                                 Bytes b(256, 'y');
                                 b[3] = 0;
                                 return b;
                               }(),
                               std::nullopt, "yyy"}),
    [](const auto& info) { return std::string(info.param.what); });

// The second call overwrites what the first returned, so a caller that needs both values has to
// copy the first before reading again.
TEST_F(Store, TwoReadsShareTheBuffer) {
  start_empty();
  ASSERT_EQ(set_str_resource("A", "first"), 1);
  ASSERT_EQ(set_str_resource("B", "second"), 1);
  char* a = get_str_resource("A");
  char* b = get_str_resource("B");
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_STREQ(a, "second");
}

TEST_F(Store, ANewKeyGetsAnIdFreeAmongItsType) {
  const auto str = platform::resource_type("STR ");
  // Ids 128 and 129 are taken among the Cstr records, the second by one without a name; 130
  // belongs to another type. The length 2 takes in the literal's own NUL.
  install(with_records({{kCstr, 128, "A", 0, data_of(std::string_view("a", 2))},
                        {kCstr, 129, std::nullopt, 0, {}},
                        {str, 130, "B", 0, data_of("other")}}));
  ASSERT_EQ(set_str_resource("NEW", "n"), 1);
  ASSERT_EQ(set_str_resource("NEW", "again"), 1);
  std::optional<ResourceFile> f = on_disk();
  ASSERT_TRUE(f);
  // Three records and one new one: the second write to NEW finds the record by name and replaces
  // it.
  ASSERT_EQ(f->resources().size(), 4u);
  std::vector<const Resource*> added = records_named(*f, "NEW");
  ASSERT_EQ(added.size(), 1u);
  EXPECT_NE(added[0]->id, 128);
  EXPECT_NE(added[0]->id, 129);
  EXPECT_EQ(f->find(str, "B")->data, data_of("other"));
  EXPECT_EQ(f->find(kCstr, int16_t{129})->data, Bytes{});
}

// A resource's name has its length in one byte, so 255 is the most a key can have. Longer keys
// must be refused and not shortened: cut to 255, the longer ones would be the key just written,
// and the reads below would find its "v".
TEST_F(Store, KeysUpTo255Bytes) {
  start_empty();
  const std::string k255(255, 'K'), k256(256, 'K'), k1000(1000, 'K');
  EXPECT_EQ(set_str_resource(k255.c_str(), "v"), 1);
  EXPECT_STREQ(get_str_resource(k255.c_str()), "v");
  const Bytes before = samples::read_bytes(store());
  for (const std::string& k : {k256, k1000}) {
    EXPECT_EQ(set_str_resource(k.c_str(), "v"), 0);
    EXPECT_FALSE(get_str_resource(k.c_str()));
    EXPECT_FALSE(get_string(k.c_str()));
  }
  // The refused writes leave the file as it was, byte for byte.
  EXPECT_EQ(samples::read_bytes(store()), before);
  EXPECT_FALSE(get_str_resource(nullptr));
  EXPECT_EQ(set_str_resource(nullptr, "v"), 0);
  EXPECT_EQ(set_str_resource("K", nullptr), 0);
}

TEST_F(Store, WithoutAStoreNothingIsWritten) {
  check_config();
  ASSERT_FALSE(havePrefs);
  EXPECT_FALSE(get_str_resource(DEBUG1));
  EXPECT_EQ(set_str_resource(DEBUG1, "1"), 0);
  EXPECT_FALSE(fs::exists(store()));
}

// An empty prefsPath is no folder at all; "%s/%s" would put the store at the root of the
// file system, which these tests, run as root, could write.
TEST_F(Store, WithoutAFolderNothingIsReadOrWrittenAndOneLineSaysSo) {
  const std::string said =
      "No preferences folder could be found or made (from XDG_CONFIG_HOME or HOME); the "
      "default settings are used and no setting is saved.\r";
  const char* at_root[] = {"/Folioscope5Prefs", "/Folioscope5Prefs.lock", "/Folioscope5Prefs.new"};
  // Checked beforehand, so that a file found at the end was made by this test.
  for (const char* path : at_root) ASSERT_FALSE(fs::exists(path)) << path;
  // Whichever comes first, make_config or a refused write, prints the line, and the later calls in
  // that round stay silent. The second round expects it again after a new check_config.
  for (bool start_up_first : {false, true}) {
    sink_.appends.clear();
    prefsPath[0] = '\0';
    check_config();
    EXPECT_FALSE(havePrefs);
    if (start_up_first) make_config();
    EXPECT_EQ(set_str_resource(DEBUG1, "1"), 0);
    EXPECT_EQ(set_str_resource(GSWINDOW, "45 10 300 600"), 0);
    make_config();
    EXPECT_EQ(sink_.text(), said);
    Read read = read_both(DEBUG1);
    EXPECT_FALSE(read.str);
    EXPECT_FALSE(read.string);
  }
  for (const char* path : at_root) {
    EXPECT_FALSE(fs::exists(path)) << path;
    fs::remove(path);  // should a broken build have made it
  }
}

// havePrefs stays true after the file has gone, so reads and writes cannot rely on the flag alone;
// they have to find the file again each time.
TEST_F(Store, AFileRemovedWhileRunningIsNotRecreated) {
  start_empty();
  ASSERT_EQ(set_str_resource(DEBUG1, "1"), 1);
  fs::remove(store());
  EXPECT_FALSE(get_str_resource(DEBUG1));
  EXPECT_EQ(set_str_resource(DEBUG1, "1"), 0);
  EXPECT_FALSE(fs::exists(store()));
  EXPECT_TRUE(havePrefs);
}

// --- Other programs' files -------------------------------------------------------------

class ForeignFiles : public Store, public testing::WithParamInterface<const char*> {};

// Three writes to two keys add two records, since the second FONTNAME replaces the first.
// Everything that was in the file before has to come through unchanged, the parts outside the
// resources included.
TEST_P(ForeignFiles, KeepEveryResourceThroughWrites) {
  const Bytes original = samples::fixture(GetParam());
  std::optional<ResourceFile> before = ResourceFile::parse(original.data(), original.size());
  ASSERT_TRUE(before);
  install(original);
  ASSERT_TRUE(havePrefs);
  ASSERT_EQ(set_str_resource(FONTNAME, "Monaco"), 1);
  ASSERT_EQ(set_str_resource(FONTSIZE, "10"), 1);
  ASSERT_EQ(set_str_resource(FONTNAME, "Courier"), 1);
  EXPECT_STREQ(get_str_resource(FONTNAME), "Courier");
  std::optional<ResourceFile> after = on_disk();
  ASSERT_TRUE(after);
  ASSERT_EQ(after->resources().size(), before->resources().size() + 2);
  for (const Resource& r : before->resources()) {
    // Looked up by type and id, which have to stay as they were; the comparison then covers the
    // rest of the resource.
    const Resource* kept = after->find(r.type, r.id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, r);
  }
  EXPECT_EQ(after->application_area(), before->application_area());
  EXPECT_EQ(after->map_attributes(), before->map_attributes());
}

INSTANTIATE_TEST_SUITE_P(Store, ForeignFiles,
                         testing::Values("empty.rsrc", "testfile.rsrc",
                                         "unicode.textClipping.rsrc"),
                         [](const auto& info) {
                           std::string n = info.param;
                           // Test names may not contain dots, so "unicode.textClipping.rsrc"
                           // becomes "unicode".
                           return n.substr(0, n.find('.'));
                         });

// --- Damaged and unusable files --------------------------------------------------------

class DamagedStores : public Store, public testing::WithParamInterface<samples::Damaged> {};

// A damaged file is not a missing one: although a template is at hand, it must not be copied over
// the user's file. Two calls of make_config print one message, and a refused write leaves neither
// a change nor a temporary file.
TEST_P(DamagedStores, ReadAsAbsentAndAreNeverWritten) {
  const Bytes damaged = GetParam().bytes;
  install(damaged);
  EXPECT_FALSE(havePrefs);
  ASSERT_TRUE(text_copy(contentsPath, FOLIOSCOPE_BUNDLE_CONTENTS));  // a template is there
  make_config();
  make_config();
  ASSERT_EQ(sink_.appends.size(), 1u);
  EXPECT_EQ(sink_.appends[0], "The Folioscope preferences file \"" + store() + "\"" + kUnreadable);
  EXPECT_FALSE(havePrefs);
  EXPECT_FALSE(get_str_resource(DEBUG1));
  EXPECT_FALSE(get_str_resource("The Name"));
  EXPECT_FALSE(get_string(DEBUG1));
  EXPECT_EQ(set_str_resource(DEBUG1, "1"), 0);
  EXPECT_EQ(samples::read_bytes(store()), damaged);
  EXPECT_TRUE(temporaries().empty());
}

INSTANTIATE_TEST_SUITE_P(Store, DamagedStores, testing::ValuesIn(samples::damaged_files()),
                         [](const auto& info) {
                           std::string n;
                           // Test names take only letters, digits and underscores, so every other
                           // character of the description becomes an underscore.
                           for (char c : std::string(info.param.what)) n += isalnum(c) ? c : '_';
                           return n;
                         });

// Each row puts something at the store's path that cannot be read as a file. A plain open of the
// pipe for reading would wait for a writer, so a reader without care would hang here. The dangling
// link must not pass for a missing file, which would lead to creating one.
TEST_F(Store, ThingsThatAreNotAFileAreLeftAlone) {
  struct Row {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  const std::vector<Row> rows = {
      {"a folder", [](const std::string& p) { fs::create_directory(p); }},
      {"a dangling link", [](const std::string& p) { fs::create_symlink("/nonexistent/x", p); }},
      {"a pipe", [](const std::string& p) { mkfifo(p.c_str(), 0600); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    sink_.appends.clear();
    r.make(store());
    check_config();
    EXPECT_FALSE(havePrefs);
    make_config();
    ASSERT_EQ(sink_.appends.size(), 1u);
    EXPECT_NE(sink_.appends[0].find(kUnreadable), std::string::npos);
    EXPECT_FALSE(get_str_resource(DEBUG1));
    EXPECT_EQ(set_str_resource(DEBUG1, "1"), 0);
    // Removes the link itself, not its target, and frees the name for the next row.
    fs::remove(store());
  }
}

// The store was good at start-up and havePrefs was set. A write has to parse the file as it is
// now, or it would replace contents it could not read.
TEST_F(Store, AFileDamagedWhileRunningIsLeftAsItIs) {
  start_empty();
  ASSERT_EQ(set_str_resource(DEBUG1, "1"), 1);
  const Bytes junk = samples::damaged_files().back().bytes;
  ASSERT_TRUE(samples::write_bytes(store(), junk));
  EXPECT_FALSE(get_str_resource(DEBUG1));
  EXPECT_FALSE(get_string(DEBUG1));
  EXPECT_EQ(set_str_resource(DEBUG1, "0"), 0);
  EXPECT_EQ(samples::read_bytes(store()), junk);
}

// --- How a write lands ------------------------------------------------------------------

TEST_F(Store, AWriteKeepsTheFilesKindAndCleansUp) {
  start_empty();
  // An unusual mode, so that a replacement made with default rights would be noticed.
  ASSERT_EQ(chmod(store().c_str(), 0640), 0);
  samples::write_bytes(dir_ + "/Folioscope5Prefs.new.Ab12Cd", {1, 2, 3});  // a killed writer's
  ASSERT_EQ(set_str_resource(DEBUG1, "1"), 1);
  struct stat st;
  ASSERT_EQ(stat(store().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The successful write also swept away the leftover put there above.
  EXPECT_TRUE(temporaries().empty());

  // A store that is a link is written where the link points; the link stays.
  const std::string elsewhere = dir_ + "/dotfiles";
  fs::create_directory(elsewhere);
  fs::rename(store(), elsewhere + "/prefs");
  fs::create_symlink(elsewhere + "/prefs", store());
  ASSERT_EQ(set_str_resource(DEBUG1, "0"), 1);
  // A new file renamed onto the link's own name would have replaced the link by a plain file.
  EXPECT_TRUE(fs::is_symlink(store()));
  EXPECT_STREQ(get_str_resource(DEBUG1), "0");
}

// Values that show which write of a run they come from: run r, write i goes to key i % 8,
// with a length that varies so that records grow and shrink.
constexpr int kCrashKeys = 8;
std::string crash_key(int j) { return "KEY" + std::to_string(j); }
// The number of x's is i * 37 % 300. Key 0 gets 0 of them from write 0 and 296 from write 8; key 1
// goes from 37 down to 33 with write 9.
std::string crash_value(int round, int i) {
  return "r" + std::to_string(round) + "i" + std::to_string(i) + ":" +
         std::string(static_cast<std::size_t>(i * 37 % 300), 'x');
}

// Each round forks a writer, kills it at a random moment and compares the file with what the
// writes in order would have left. The file must parse after every kill and match the state after
// some whole write, never a mixture.
TEST_F(Store, KilledWritersLeaveOldOrNewValues) {
  start_empty();
  for (int j = 0; j < kCrashKeys; ++j)
    ASSERT_EQ(set_str_resource(crash_key(j).c_str(), "initial"), 1);
  // Kill moments spread over a few writes' time.
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) set_str_resource(crash_key(0).c_str(), "initial");
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  // The mean of five writes sets the scale of the delays. At 2000 microseconds a write, the kill
  // comes between 0 and 12500 microseconds after the fork.
  const long write_us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() / 5;
  // A fixed seed, though the delays still differ between machines because their range follows the
  // measured time.
  std::mt19937 random(12345);
  std::uniform_int_distribution<long> delay(0, 6 * write_us + 500);

  // On a slow disk the rounds end after two minutes; the check after the loop still asks for 50
  // kills.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int kills = 0, with_progress = 0;
  for (int round = 0; round < 200 && std::chrono::steady_clock::now() < deadline; ++round) {
    // Keys that this round's writer does not reach must keep these values, which may come from
    // several earlier rounds.
    std::optional<ResourceFile> before = on_disk();
    ASSERT_TRUE(before);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // More writes than the delay leaves time for, so the kill finds the child at work. _exit
      // keeps it from running the parent's test code and exit handlers if it does finish.
      for (int i = 0; i < 1000000; ++i)
        set_str_resource(crash_key(i % kCrashKeys).c_str(), crash_value(round, i).c_str());
      _exit(0);
    }
    usleep(static_cast<useconds_t>(delay(random)));
    kill(child, SIGKILL);
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ++kills;

    std::optional<ResourceFile> after = on_disk();
    ASSERT_TRUE(after) << "round " << round;
    // The last write that landed; every key then holds its value from the latest write at
    // or before it, or its old one.
    const std::regex ours("r" + std::to_string(round) + "i([0-9]+):x*");
    int last = -1;
    for (int j = 0; j < kCrashKeys; ++j) {
      const Resource* r = after->find(kCstr, crash_key(j));
      ASSERT_TRUE(r);
      std::string v(r->data.begin(), r->data.end() - 1);
      std::smatch m;
      if (std::regex_match(v, m, ours)) last = std::max(last, std::stoi(m[1]));
    }
    if (last >= 0) ++with_progress;
    for (int j = 0; j < kCrashKeys; ++j) {
      // The largest write number up to last that went to key j. With last 13 and key 3, (13 - 3) %
      // 8 is 2, which gives write 11. With last 5 and key 7 the remainder is -2, made 6 by adding
      // 8 and taking the remainder again; the result is -1, so the key still has its old value. If
      // nothing landed, last is -1 and every key comes out negative.
      int latest = last - ((last - j) % kCrashKeys + kCrashKeys) % kCrashKeys;
      const Resource* now = after->find(kCstr, crash_key(j));
      const Bytes want = latest >= 0 ? data_of(crash_value(round, latest) + '\0')
                                     : before->find(kCstr, crash_key(j))->data;
      ASSERT_EQ(now->data, want) << "round " << round << " key " << j << " last " << last;
    }
    ASSERT_EQ(after->resources().size(), static_cast<std::size_t>(kCrashKeys));
    // A killed writer may leave one temporary file, but they must not pile up: the next write that
    // succeeds removes it.
    ASSERT_LE(temporaries().size(), 1u);
  }
  EXPECT_GE(kills, 50);
  // If no write ever landed before its kill, the comparisons above would have shown nothing.
  EXPECT_GT(with_progress, 0);
  RecordProperty("kills", kills);
  RecordProperty("rounds_with_writes", with_progress);
  ASSERT_EQ(set_str_resource(crash_key(0).c_str(), "done"), 1);
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(Store, AFullDiskLeavesTheOldFile) {
  start_empty();
  ASSERT_EQ(set_str_resource(GSWINDOW, "45 10 300 600"), 1);
  ASSERT_EQ(set_str_resource(FONTNAME, "Monaco"), 1);
  const Bytes before = samples::read_bytes(store());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // Done in a child, because the limit and the ignored signal would otherwise stay with the test
  // program.
  if (child == 0) {
    // No file of this process may grow past a little more than the store.
    signal(SIGXFSZ, SIG_IGN);
    // 64 bytes to spare: the 4000-character value goes past the limit, while "Monacx" has the
    // length of "Monaco" and leaves the store's size as it was.
    rlimit limit{before.size() + 64, before.size() + 64};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(99);
    int too_big = set_str_resource(GV_PARAM_STR, std::string(4000, 'g').c_str());
    int fits = set_str_resource(FONTNAME, "Monacx");
    // Both results in one status: 12 is 10 + 0 + 2 * 1, the large write refused and the small one
    // done. 13 would mean both done, 10 neither, and 99 that the limit could not be set.
    _exit(10 + too_big + 2 * fits);
  }
  int status;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 12) << "expected the large write refused, the small one done";
  EXPECT_FALSE(get_string(GV_PARAM_STR));
  EXPECT_STREQ(get_str_resource(GSWINDOW), "45 10 300 600");
  EXPECT_STREQ(get_str_resource(FONTNAME), "Monacx");
  EXPECT_TRUE(temporaries().empty());
}

TEST_F(Store, AReadOnlyFolderRefusesWrites) {
  start_empty();
  ASSERT_EQ(set_str_resource(DEBUG1, "1"), 1);
  const Bytes before = samples::read_bytes(store());
  {
    test_support::ReadOnlyFolder ro(dir_);
    // Root can create files in a folder whatever its mode, so the test is skipped where the folder
    // does not refuse them.
    if (!ro.refuses_new_files()) GTEST_SKIP() << "cannot make a folder read-only here";
    EXPECT_EQ(set_str_resource(DEBUG1, "0"), 0);
    EXPECT_EQ(set_str_resource(FONTSIZE, "10"), 0);
    // Reading goes on working while writes are refused.
    EXPECT_STREQ(get_str_resource(DEBUG1), "1");
  }
  EXPECT_EQ(samples::read_bytes(store()), before);
}

// Every write replaces the whole file with both processes' records in it. If the two did not take
// turns, one could write back a copy read before the other's change and lose that change.
TEST_F(Store, TwoProcessesWritingLoseNothing) {
  start_empty();
  constexpr int kKeys = 10, kRounds = 15;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (char who : {'A', 'B'}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The read below ends only when no process holds the writing end any more, so the child has
      // to close its own copy or it would wait for itself.
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 0) _exit(98);  // both start when the pipe closes
      int failures = 0;
      for (int round = 0; round < kRounds; ++round)
        for (int k = 0; k < kKeys; ++k) {
          std::string key = std::string(1, who) + std::to_string(k);
          std::string value = key + "-" + std::to_string(round);
          // The failures become the exit status; at most 10 * 15 = 150 can occur, which fits in
          // its eight bits.
          failures += set_str_resource(key.c_str(), value.c_str()) != 1;
        }
      _exit(failures);
    }
    children.push_back(child);
  }
  close(go[0]);
  // The last copy of the writing end: closing it sets both children off.
  close(go[1]);
  for (pid_t child : children) {
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::optional<ResourceFile> f = on_disk();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->resources().size(), 2u * kKeys);
  for (char who : {'A', 'B'})
    for (int k = 0; k < kKeys; ++k) {
      std::string key = std::string(1, who) + std::to_string(k);
      // The value of the final round, "A3-14" for key A3; an older number would mean that a later
      // write was lost.
      std::string last = key + "-" + std::to_string(kRounds - 1);
      EXPECT_STREQ(get_str_resource(key.c_str()), last.c_str());
    }
}

}  // namespace
