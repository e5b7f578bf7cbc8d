// The resource-file reader and writer on the real files written on a Mac, on changes, and on
// damaged files.
#include "platform/resource_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rsrc_samples.h"

namespace {

using platform::Resource;
using platform::resource_type;
using platform::ResourceFile;
using samples::Bytes;

// Copies the characters as raw bytes, so an escape such as \xc3 arrives as 0xc3. A plain literal
// is cut at its first NUL on the way into the string_view; data with a zero byte has to be passed
// with an explicit length.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Writes the high byte first whatever the byte order of the host: U+2202 becomes 0x22 0x02. The
// second cast drops the upper half by itself.
Bytes utf16be(std::u16string_view s) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c));
  }
  return b;
}

// The result is empty when the reader refuses the bytes, so a test asserts on it before it
// dereferences.
std::optional<ResourceFile> parse(const Bytes& b) {
  return ResourceFile::parse(b.data(), b.size());
}

// Expected text of the 'utxt' resource, turned into bytes by utf16be(). The 'utf8' and 'TEXT'
// versions of it are spelled out as bytes in listings().
const std::u16string_view kClipping =
    u"Here is some text, including \u00dc\u00f1\u00ef\u00e7\u00f8\u2202\u00e9!";
// The 'drag' record of the clipping: a header, then one entry per flavour type.
const Bytes kDrag = {0,   0,   0,   1,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3,
                     'u', 't', 'x', 't', 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     'u', 't', 'f', '8', 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     'T', 'E', 'X', 'T', 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Expected content of one fixture. The resources are compared as a whole vector, so their order
// counts as well as their fields.
struct Listing {
  const char* file;
  uint16_t map_attributes;
  std::vector<Resource> resources;  // in file order
};

// Read off the hex dumps and checked against the fixtures' README (sizes, names, attributes).
const std::vector<Listing>& listings() {
  // Built on the first call and kept until exit, so the returned reference stays valid. The 'STR '
  // data starts with a length byte: 0x26 is 38, the number of characters in the text after it. The
  // escape ends there because T is no hex digit.
  static const std::vector<Listing> l = {
      {"empty.rsrc", 0x0000, {}},
      {"testfile.rsrc",
       0x0180,
       {
           {resource_type("STR "), 128, std::nullopt, 0x00,
            bytes_of("\x26The String, without name or attributes")},
           {resource_type("STR "), 129, "The Name", 0x00,
            bytes_of("\x27The String, with name and no attributes")},
           {resource_type("STR "), 130, std::nullopt,
            platform::kResourceProtected | platform::kResourcePreload,
            bytes_of("\x2cThe String, without name but with attributes")},
           {resource_type("STR "), 131, "The Name with Attributes", platform::kResourceSystemHeap,
            bytes_of("\x29The String, with both name and attributes")},
       }},
      {"unicode.textClipping.rsrc",
       0x0000,
       {
           {resource_type("utxt"), 256, std::nullopt, 0, utf16be(kClipping)},
           {resource_type("utf8"), 256, std::nullopt, 0,
            bytes_of("Here is some text, including \xc3\x9c\xc3\xb1\xc3\xaf\xc3\xa7\xc3\xb8"
                     "\xe2\x88\x82\xc3\xa9!")},
           {resource_type("TEXT"), 256, std::nullopt, 0,
            bytes_of("Here is some text, including \x86\x96\x95\x8d\xbf\xb6\x8e!")},
           {resource_type("drag"), 128, std::nullopt, 0, kDrag},
       }},
  };
  return l;
}

// Found by GoogleTest through the argument's type; a failure message then names the file instead
// of dumping the structure.
void PrintTo(const Listing& l, std::ostream* os) { *os << l.file; }

class Fixtures : public testing::TestWithParam<Listing> {};

TEST_P(Fixtures, ListsExactly) {
  const Listing& want = GetParam();
  std::optional<ResourceFile> file = parse(samples::fixture(want.file));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->resources(), want.resources);
  EXPECT_EQ(file->map_attributes(), want.map_attributes);
  for (const Resource& r : want.resources) {
    // find() returns a pointer, null when nothing matches, hence the assertion before the
    // comparison.
    const Resource* by_id = file->find(r.type, r.id);
    ASSERT_TRUE(by_id);
    EXPECT_EQ(*by_id, r);
    if (r.name) {
      // Compares pointers, not contents: the lookup by name must reach the very same entry as the
      // lookup by ID.
      EXPECT_EQ(file->find(r.type, *r.name), by_id);
    }
  }
}

// Checks two round trips on one object, first untouched and then with two additions, so the second
// also shows that serialize() leaves the file usable.
TEST_P(Fixtures, WrittenBackKeepsEverything) {
  const Listing& want = GetParam();
  const Bytes original = samples::fixture(want.file);
  std::optional<ResourceFile> file = parse(original);
  ASSERT_TRUE(file);

  // Unchanged: the same listing, application area and attributes.
  Bytes written;
  ASSERT_TRUE(file->serialize(written));
  std::optional<ResourceFile> again = parse(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->resources(), want.resources);
  EXPECT_EQ(again->map_attributes(), want.map_attributes);
  // Bytes 16 to 255 lie between the 16-byte header and the data area at 256. The header is left
  // out here; the second parse has already checked that its offsets and lengths fit.
  EXPECT_EQ(Bytes(written.begin() + 16, written.begin() + 256),
            Bytes(original.begin() + 16, original.begin() + 256));

  // One record added, one of an existing type added: every other resource stays.
  const auto cstr = resource_type("Cstr");
  // The explicit length 2 takes in the literal's terminating NUL, giving the two bytes '1' and 0.
  ASSERT_TRUE(file->add({cstr, 128, "DEBUG1", 0, bytes_of(std::string_view("1", 2))}));
  // ID 200 is free in the three fixtures. Only testfile.rsrc has 'STR ' already; in the other two
  // this addition opens a new type.
  ASSERT_TRUE(file->add({resource_type("STR "), 200, "new", 0, bytes_of("\x03new")}));
  ASSERT_TRUE(file->serialize(written));
  again = parse(written);
  ASSERT_TRUE(again);
  // Compared with the changed object, not with the listing, because the order after an addition is
  // the class's own choice. The loop below then checks the original entries one by one.
  EXPECT_EQ(again->resources(), file->resources());
  for (const Resource& r : want.resources) {
    const Resource* kept = again->find(r.type, r.id);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, r);
  }
  EXPECT_EQ(again->resources().size(), want.resources.size() + 2);
  EXPECT_EQ(again->map_attributes(), want.map_attributes);
}

// Test names may not hold dots, so the name is cut at the first one: "unicode.textClipping.rsrc"
// gives "unicode".
INSTANTIATE_TEST_SUITE_P(RealFiles, Fixtures, testing::ValuesIn(listings()), [](const auto& info) {
  std::string n = info.param.file;
  return n.substr(0, n.find('.'));
});

TEST(ResourceFile, ChangesAndLookups) {
  std::optional<ResourceFile> file = parse(samples::fixture("testfile.rsrc"));
  ASSERT_TRUE(file);
  const auto str = resource_type("STR ");
  const auto cstr = resource_type("Cstr");

  // Resize in both directions; the neighbours keep their data.
  const Bytes longer(1000, 'x');
  // Resource 129 grows from 40 bytes to 1000 and 130 shrinks from 45 to 2, so data behind them has
  // to move both ways when the file is written.
  ASSERT_TRUE(file->set_data(str, 129, longer.data(), longer.size()));
  const Bytes shorter = bytes_of("ab");
  ASSERT_TRUE(file->set_data(str, 130, shorter.data(), shorter.size()));
  // set_data() changes existing resources and does not create one: an unknown ID is refused.
  EXPECT_FALSE(file->set_data(str, 999, shorter.data(), shorter.size()));
  ASSERT_TRUE(file->remove(str, 128));
  EXPECT_FALSE(file->remove(str, 128));
  // The int16_t selects the lookup by ID; the other form of find() takes a name.
  EXPECT_FALSE(file->find(str, int16_t{128}));

  Bytes written;
  ASSERT_TRUE(file->serialize(written));
  std::optional<ResourceFile> again = parse(written);
  ASSERT_TRUE(again);
  // Four resources in the fixture less the removed 128.
  ASSERT_EQ(again->resources().size(), 3u);
  EXPECT_EQ(again->find(str, "The Name")->data, longer);
  EXPECT_EQ(again->find(str, int16_t{130})->data, shorter);
  EXPECT_EQ(again->find(str, "The Name with Attributes")->attributes,
            platform::kResourceSystemHeap);

  // Names: an absent name is not an empty one; lookups are exact and per type.
  ASSERT_TRUE(file->add({cstr, 5, "", 0, {}}));
  EXPECT_EQ(file->find(cstr, "")->id, 5);
  // Resource 130 has no name at all, and a search for the empty name must not return it.
  EXPECT_FALSE(file->find(str, ""));
  EXPECT_FALSE(file->find(str, "the name"));
  EXPECT_FALSE(file->find(cstr, "The Name"));

  // Refused additions leave the file as it was.
  EXPECT_FALSE(file->add({str, 129, "dup", 0, {}}));
  // A name's length is stored in one byte, so 255 characters is the limit. ID 6 is used again on
  // the next line, which shows that the refused addition did not occupy it.
  EXPECT_FALSE(file->add({cstr, 6, std::string(256, 'K'), 0, {}}));
  EXPECT_TRUE(file->add({cstr, 6, std::string(255, 'K'), 0, {}}));
  ASSERT_TRUE(file->serialize(written));
  again = parse(written);
  ASSERT_TRUE(again);
  // This round trip carries both extremes, the empty name of ID 5 and the 255-character name of ID
  // 6.
  EXPECT_EQ(again->resources(), file->resources());
  EXPECT_TRUE(again->find(cstr, std::string(255, 'K')));
}

TEST(ResourceFile, UniqueIdIsFreeWithinItsType) {
  ResourceFile file;
  const auto a = resource_type("Cstr"), b = resource_type("STR ");
  // With no resource of the type present, the search starts at 128.
  EXPECT_EQ(file.unique_id(a), 128);
  ASSERT_TRUE(file.add({a, 128, std::nullopt, 0, {}}));
  ASSERT_TRUE(file.add({a, 129, std::nullopt, 0, {}}));
  ASSERT_TRUE(file.add({b, 130, std::nullopt, 0, {}}));
  EXPECT_EQ(file.unique_id(a), 130);  // 130 belongs to another type
  EXPECT_EQ(file.unique_id(b), 128);
  // Fills 130 to 200, so with the two earlier additions type a holds 128 to 200 without a gap and
  // 201 is the first free ID.
  for (int id = 130; id <= 200; ++id)
    ASSERT_TRUE(file.add({a, static_cast<int16_t>(id), std::nullopt, 0, {}}));
  EXPECT_EQ(file.unique_id(a), 201);
}

TEST(ResourceFile, EmptyFileMatchesTheFormat) {
  Bytes written;
  ASSERT_TRUE(ResourceFile().serialize(written));
  // 16 bytes of header and 240 of application area make 256; the map adds 30.
  ASSERT_EQ(written.size(), 286u);  // header, application area, 30-byte map, as empty.rsrc
  std::optional<ResourceFile> file = parse(written);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->resources().empty());
  const Bytes fixture = samples::fixture("empty.rsrc");
  // Same layout as the Mac wrote it, up to the map's copy of the header (zero there).
  EXPECT_EQ(Bytes(written.begin(), written.begin() + 256),
            Bytes(fixture.begin(), fixture.begin() + 256));
  // Skips the first 16 bytes of the map, where the copy of the header lies, and compares the rest
  // to the end.
  EXPECT_EQ(Bytes(written.begin() + 256 + 16, written.end()),
            Bytes(fixture.begin() + 256 + 16, fixture.end()));
}

TEST(ResourceFile, RefusesWhatTheFormatCannotHold) {
  ResourceFile file;
  const auto t = resource_type("Cstr");
  // 0x1000000 is one more than the 24-bit data offset of a reference can hold. This resource
  // starts at offset 0 and is addressable itself; the one added after it would start beyond the
  // limit.
  Resource big{t, 1, std::nullopt, 0, Bytes(0x1000000, 'x')};  // data area past 16 MB
  ASSERT_TRUE(file.add(big));
  ASSERT_TRUE(file.add({t, 2, std::nullopt, 0, bytes_of("late")}));
  // Marker content: a refused serialize() must leave the caller's buffer as it was, not half
  // written.
  Bytes out = {1, 2, 3};
  EXPECT_FALSE(file.serialize(out));
  EXPECT_EQ(out, (Bytes{1, 2, 3}));

  // Names beyond the reach of a 16-bit offset.
  ResourceFile names;
  // A stored name takes 251 bytes with its length byte, so the last of the 300 would start at 299
  // * 251 = 75049, above 65535. As with the data limit, add() accepts the entries and serialize()
  // refuses.
  for (int i = 0; i < 300; ++i)
    ASSERT_TRUE(names.add({t, static_cast<int16_t>(i), std::string(250, 'n'), 0, {}}));
  EXPECT_FALSE(names.serialize(out));
}

// The parameter is samples::Damaged and needs its qualifier, since this class has the same name.
class Damaged : public testing::TestWithParam<samples::Damaged> {};

TEST_P(Damaged, IsRefused) { EXPECT_FALSE(parse(GetParam().bytes)); }

INSTANTIATE_TEST_SUITE_P(Files, Damaged, testing::ValuesIn(samples::damaged_files()),
                         [](const auto& info) {
                           std::string n;
                           // Turns a description into a valid test name: "header only" becomes
                           // "header_only". Two descriptions must not become equal this way,
                           // because GoogleTest requires unique names.
                           for (char c : std::string(info.param.what)) n += isalnum(c) ? c : '_';
                           return n;
                         });

// Tries each length from zero up to one byte short of the full file, so the reader has to check
// its bounds at whatever field the cut falls in.
TEST(ResourceFile, EveryTruncationIsRefused) {
  for (const char* name : {"empty.rsrc", "testfile.rsrc", "unicode.textClipping.rsrc"}) {
    const Bytes b = samples::fixture(name);
    for (std::size_t n = 0; n < b.size(); ++n)
      EXPECT_FALSE(ResourceFile::parse(b.data(), n)) << name << " cut to " << n;
  }
}

}  // namespace
