// The event model, the checks on what arrives from the bus, the handler table and the
// argument reading of folioscope-send: plain C++, no bus.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/events/event.h"
#include "platform/events/event_service.h"
#include "platform/events/handler_table.h"
#include "platform/events/send_tool.h"
#include "platform/events/utf8.h"
#include "platform/events/wire.h"
#include "wire_builders.h"

namespace {

using namespace platform;
using testing::HasSubstr;

// A folder of its own for a test, removed with all its content when the object goes out of scope.
class Folder {
 public:
  Folder() {
    // mkdtemp writes the chosen letters over the X's in the string itself, so it needs a writable
    // buffer and not a literal.
    std::string pattern = std::filesystem::temp_directory_path().string() + "/events-XXXXXX";
    path_ = mkdtemp(pattern.data());
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  // The stream is a temporary that closes at the end of its statement, so the bytes are in the
  // file before the path is returned. Folders in the name are not created; a caller makes them
  // first.
  std::string file(const std::string& name, const std::string& bytes = "x") const {
    std::ofstream(path_ + "/" + name) << bytes;
    return path_ + "/" + name;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(EventCodes, ExactlyFourPrintableCharacters) {
  // A code is four bytes from space to tilde. The trailing space of "fss " counts, so a trimmed
  // "fss" would be too short. The string with a NUL is built with its length, because a plain
  // literal would end there, and the literals after \x7F and \xBC are split so that the next
  // letters are not read as more hex digits.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"TEXT", true},
      {"fss ", true},
      {"----", true},
      {"~ !~", true},
      {"abc", false},
      {"abcde", false},
      {"", false},
      {std::string("ab\0d", 4), false},
      {"ab\x7F"
       "d",
       false},
      {"\xC3\xBC"
       "ab",
       false},
  };
  for (const Case& c : cases) {
    FourCharCode code = 0;
    EXPECT_EQ(parse_four_char_code(c.text, &code), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(four_char_string(code), c.text);
    }
  }
  // The first character is the highest byte: T, E, X, T are 54, 45, 58, 54 in hex.
  EXPECT_EQ(four_char_code("TEXT"), 0x54455854u);
}

TEST(EventDescriptor, CoercionFollowsTheTypeAsked) {
  // The two path types turn into each other, but text never becomes a path, not even "/a". The
  // wildcard keeps the type that is there. Where the coercion fails the last column is not looked
  // at.
  struct Case {
    Descriptor desc;
    FourCharCode wanted;
    int result;
    FourCharCode type;
  } cases[] = {
      {Descriptor::text("a"), kTypeText, kNoError, kTypeText},
      {Descriptor::text("a"), kTypeAny, kNoError, kTypeText},
      {Descriptor::text("a"), kTypeLong, kCoercionFailed, 0},
      {Descriptor::integer(3), kTypeText, kCoercionFailed, 0},
      {Descriptor::file("/a"), kTypeFileSpec, kNoError, kTypeFileSpec},
      {Descriptor::file_spec("/a"), kTypeFileRef, kNoError, kTypeFileRef},
      {Descriptor::text("/a"), kTypeFileRef, kCoercionFailed, 0},
      {Descriptor::file("/a"), kTypeList, kNoError, kTypeList},
      {Descriptor::list({}), kTypeFileRef, kCoercionFailed, 0},
  };
  for (const Case& c : cases) {
    Descriptor out;
    EXPECT_EQ(coerce_descriptor(c.desc, c.wanted, &out), c.result)
        << four_char_string(c.desc.type) << " as " << four_char_string(c.wanted);
    if (c.result == kNoError) {
      EXPECT_EQ(out.type, c.type);
    }
  }
  Descriptor wrapped;
  coerce_descriptor(Descriptor::file("/a"), kTypeList, &wrapped);
  // A single file asked for as a list becomes a list of one, which is how a request can carry one
  // document without a list around it.
  EXPECT_EQ(wrapped, Descriptor::list({Descriptor::file("/a")}));
}

TEST(EventDescriptor, ListItemsAreNumberedFromOne) {
  Descriptor list = Descriptor::list({Descriptor::file("/a"), Descriptor::integer(7)});
  // Starts at a value that no count can have, so a call that left it alone would be noticed.
  int32_t count = -1;
  EXPECT_EQ(count_items(list, &count), kNoError);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(count_items(Descriptor::text("x"), &count), kCoercionFailed);
  Descriptor item;
  EXPECT_EQ(get_item(list, 1, kTypeFileRef, &item), kNoError);
  EXPECT_EQ(item.data, "/a");
  // The index is fine here but the item is an integer. An index outside the list and an item of
  // the wrong type have different results.
  EXPECT_EQ(get_item(list, 2, kTypeFileRef, &item), kCoercionFailed);
  // Besides both neighbours of the valid range 1 to 2, the extreme values show that the index is
  // checked before anything is computed from it that could overflow.
  for (int32_t bad : {0, 3, -1, INT32_MIN, INT32_MAX})
    EXPECT_EQ(get_item(list, bad, kTypeAny, &item), kIllegalIndex) << bad;
}

TEST(EventDescriptor, PathsNameExistingItemsOrFilesInExistingFolders) {
  Folder f;
  std::string doc = f.file("doc.ps");
  std::filesystem::create_directory(f.path() + "/real");
  std::string in_real = f.file("real/in.ps");
  // The links cover three cases: a linked folder, a linked document, and a link whose target does
  // not exist.
  std::filesystem::create_directory_symlink(f.path() + "/real", f.path() + "/linked");
  std::filesystem::create_symlink(doc, f.path() + "/doclink.ps");
  std::filesystem::create_symlink(f.path() + "/gone", f.path() + "/dangling.ps");
  // The temporary folder may lie behind a link itself, so the expected paths start from its
  // resolved form.
  std::string base = std::filesystem::canonical(f.path()).string();
  // A file has to exist, and a link to nothing counts as not found. A file spec needs only its
  // folder, so a new name is accepted, while a name below a document fails like one below an
  // absent folder. A trailing slash and ".." are resolved.
  struct Case {
    Descriptor desc;
    int result;
    std::string path;
  } cases[] = {
      {Descriptor::file(doc), kNoError, base + "/doc.ps"},
      {Descriptor::file(f.path() + "/missing.ps"), kFileNotFound, ""},
      {Descriptor::file(f.path() + "/nofolder/x.ps"), kFileNotFound, ""},
      {Descriptor::file(f.path() + "/dangling.ps"), kFileNotFound, ""},
      // A linked folder is resolved; a linked document keeps its own name.
      {Descriptor::file(f.path() + "/linked/in.ps"), kNoError, base + "/real/in.ps"},
      {Descriptor::file(f.path() + "/doclink.ps"), kNoError, base + "/doclink.ps"},
      {Descriptor::file(f.path() + "/real/../doc.ps"), kNoError, base + "/doc.ps"},
      {Descriptor::file("/"), kNoError, "/"},
      {Descriptor::file(f.path() + "/real/"), kNoError, base + "/real"},
      {Descriptor::file_spec(f.path() + "/new.pdf"), kNoError, base + "/new.pdf"},
      {Descriptor::file_spec(doc), kNoError, base + "/doc.ps"},
      {Descriptor::file_spec(f.path() + "/nofolder/new.pdf"), kFolderNotFound, ""},
      {Descriptor::file_spec(doc + "/new.pdf"), kFolderNotFound, ""},
      // A folder by itself, such as the working folder of 'exec'.
      {Descriptor::file_spec("/"), kNoError, "/"},
      {Descriptor::file_spec(f.path() + "/real/.."), kNoError, base},
      {Descriptor::file_spec(f.path() + "/nofolder/.."), kFolderNotFound, ""},
      {Descriptor::file("relative.ps"), kCoercionFailed, ""},
      {Descriptor::file(""), kCoercionFailed, ""},
      {Descriptor::text(doc), kCoercionFailed, ""},
  };
  for (const Case& c : cases) {
    // A failed call must leave the caller's string alone, which this value makes visible.
    std::string path = "untouched";
    EXPECT_EQ(descriptor_path(c.desc, &path), c.result)
        << four_char_string(c.desc.type) << " " << c.desc.data;
    EXPECT_EQ(path, c.result == kNoError ? c.path : "untouched") << c.desc.data;
  }
}

TEST(EventParameters, ReadsCountTowardTheMissedKeyword) {
  Event event(four_char_code("TRVN"), four_char_code("exec"),
              {{kKeyDirectObject, Descriptor::text("gs -h")},
               {four_char_code("dest"), Descriptor::integer(1)}});
  FourCharCode missed = 0;
  // The result reads the other way round from what one might expect: kNoError means that an unread
  // parameter was found, and kDescriptorNotFound means that all have been read. The first unread
  // one in the event's order is reported.
  EXPECT_EQ(event.missed_keyword(&missed), kNoError);
  EXPECT_EQ(missed, kKeyDirectObject);
  std::string text;
  EXPECT_EQ(event.text_parameter(kKeyDirectObject, &text), kNoError);
  EXPECT_EQ(text, "gs -h");
  EXPECT_EQ(event.missed_keyword(&missed), kNoError);
  EXPECT_EQ(missed, four_char_code("dest"));
  // A read that cannot coerce still counts: the handler looked at it.
  std::string path;
  EXPECT_EQ(event.path_parameter(four_char_code("dest"), kTypeFileSpec, &path), kCoercionFailed);
  // Both parameters count as read now. The call works without a place for the keyword when only
  // the answer matters.
  EXPECT_EQ(event.missed_keyword(), kDescriptorNotFound);
  EXPECT_EQ(event.text_parameter(four_char_code("none"), &text), kDescriptorNotFound);
  EXPECT_EQ(event.path_parameter(kKeyDirectObject, kTypeText, &path), kCoercionFailed);

  event.put_parameter(four_char_code("dest"), Descriptor::text("again"));
  // The new value takes the place of the old one under the same key, so the count stays at 2.
  EXPECT_EQ(event.parameters().size(), 2u);
  EXPECT_EQ(event.missed_keyword(&missed), kNoError) << "a replaced parameter is unread";
}

// A handler may put its answer in without asking whether one is wanted: an unwanted reply ignores
// it. A second value under the same key replaces the first, so a later error string wins.
TEST(EventReply, FilledOnlyWhenWanted) {
  Reply none(false);
  none.put_parameter(kKeyErrorString, Descriptor::text("busy"));
  EXPECT_TRUE(none.parameters().empty());
  Reply wanted(true);
  wanted.put_parameter(kKeyErrorString, Descriptor::text("first"));
  wanted.put_parameter(kKeyErrorString, Descriptor::text("second"));
  ASSERT_EQ(wanted.parameters().size(), 1u);
  EXPECT_EQ(wanted.parameters()[0].second.data, "second");
}

using wire_builders::wint;
using wire_builders::wlist;
using wire_builders::wtext;

// A value of a D-Bus type that the event model has no place for. Only its signature is kept, which
// is enough for a refusal to say what arrived.
WireDescriptor wother(const std::string& signature, const std::string& type = "long") {
  WireDescriptor d;
  d.type = type;
  d.value.kind = WireValue::Kind::Other;
  d.value.signature = signature;
  return d;
}
// A file inside the given number of lists; depth 0 is the bare file. It lets the tests hit the
// nesting limit exactly and go one past it.
WireDescriptor nested(int depth) {
  WireDescriptor d = wtext("fsrf", "/x");
  for (int i = 0; i < depth; ++i) d = wlist({d});
  return d;
}
// The class and ID default to a conversion, so a row that is about its parameters need not name
// them.
WireEvent wevent(std::vector<WireParameter> params, std::string cls = "TRVN",
                 std::string id = "conv") {
  return WireEvent{std::move(cls), std::move(id), std::move(params)};
}

TEST(EventWire, WellFormedEventsDecode) {
  // The limits are inclusive, and the rows sit right on them: the slash and kMaxPathBytes - 1
  // letters make a path of exactly kMaxPathBytes. Codes need only be printable, so a class with
  // spaces decodes although no handler has it.
  struct Case {
    const char* name;
    WireEvent wire;
  } cases[] = {
      {"no parameters", wevent({}, "aevt", "quit")},
      {"list of files",
       wevent({{"----", wlist({wtext("fsrf", "/a.ps"), wtext("fsrf", "/b.eps")})}})},
      {"empty list", wevent({{"----", wlist({})}})},
      {"text and file spec",
       wevent({{"----", wtext("TEXT", "-q -h")}, {"dest", wtext("fss ", "/tmp")}}, "TRVN", "exec")},
      {"integer", wevent({{"----", wint("long", -5)}})},
      {"lists nested to the limit", wevent({{"----", nested(kMaxListDepth)}})},
      {"longest text", wevent({{"----", wtext("TEXT", std::string(kMaxTextBytes, 'x'))}})},
      {"longest path",
       wevent({{"----", wtext("fsrf", "/" + std::string(kMaxPathBytes - 1, 'p'))}})},
      {"odd but printable codes", wevent({{"~ !~", wtext("TEXT", "")}}, "a b ", "    ")},
  };
  for (const Case& c : cases) {
    Event event(0, 0);
    std::string problem;
    EXPECT_EQ(decode_event(c.wire, &event, &problem), kNoError) << c.name << ": " << problem;
    // What decodes goes back out unchanged.
    WireEvent again = encode_event(event);
    Event twice(0, 0);
    EXPECT_EQ(decode_event(again, &twice, &problem), kNoError) << c.name;
    EXPECT_EQ(twice.parameters(), event.parameters()) << c.name;
    EXPECT_EQ(again.event_class, c.wire.event_class);
    EXPECT_EQ(again.event_id, c.wire.event_id);
  }
}

TEST(EventWire, MalformedEventsAreRefusedWithAReason) {
  // As many items as there may be descriptors in all. The list around them counts too, which makes
  // it one too many.
  std::vector<WireDescriptor> too_many(kMaxDescriptors, wint("long", 1));
  // Each text is just within its own limit and only the sum is over. Dividing the event limit by
  // the text limit and adding 1 gives the smallest count that is sure to exceed it.
  std::vector<WireDescriptor> too_much_text(kMaxEventBytes / kMaxTextBytes + 1,
                                            wtext("TEXT", std::string(kMaxTextBytes, 't')));
  // The reason is a part of the message and has to tell which rule was broken. Bytes that cannot
  // be printed appear escaped, as the newline in the class does. One byte over the limit is
  // reported with its size, 65537, while the text of 3 << 20 bytes is only said to be longer than
  // a bound.
  struct Case {
    const char* name;
    WireEvent wire;
    const char* reason;
  } cases[] = {
      {"short class", wevent({}, "TRV", "conv"), "event class \"TRV\" is not four"},
      {"long ID", wevent({}, "TRVN", "convert"), "event ID \"convert\" is not four"},
      {"empty ID", wevent({}, "TRVN", ""), "event ID \"\" is not four"},
      {"control byte in the class", wevent({}, std::string("TR\nN"), "conv"), "\"TR\\x0AN\""},
      {"short key", wevent({{"---", wtext("TEXT", "x")}}), "key \"---\" is not four"},
      {"key twice", wevent({{"----", wtext("TEXT", "x")}, {"----", wtext("TEXT", "y")}}),
       "'----' comes twice"},
      {"short type", wevent({{"----", wtext("TEX", "x")}}), "type \"TEX\" is not four"},
      {"unknown type", wevent({{"----", wtext("alis", "x")}}), "not one of TEXT, long"},
      {"wildcard type", wevent({{"----", wtext("****", "x")}}), "not one of TEXT, long"},
      // What arrived first, then what was expected.
      {"long holding a string", wevent({{"----", wtext("long", "12")}}),
       "the 'long' descriptor holds a string, where an int32 was expected"},
      {"text holding an int", wevent({{"----", wint("TEXT", 12)}}),
       "the 'TEXT' descriptor holds an int32, where a string was expected"},
      {"list holding a string", wevent({{"----", wtext("list", "/a")}}),
       "holds a string, where an array of descriptors was expected"},
      {"file holding a list", wevent({{"----", wlist({}, "fsrf")}}),
       "holds an array of descriptors, where a string was expected"},
      {"value of another D-Bus type", wevent({{"----", wother("d")}}),
       "the 'long' descriptor holds a double (\"d\"), where an int32 was expected"},
      {"a file as a double", wevent({{"----", wother("d", "fsrf")}}),
       "the 'fsrf' descriptor holds a double (\"d\"), where a string was expected"},
      {"a file as a structure", wevent({{"----", wother("(sv)", "fss ")}}),
       "the 'fss ' descriptor holds a structure (\"(sv)\"), where a string was expected"},
      {"relative path", wevent({{"----", wlist({wtext("fsrf", "a.ps")})}}),
       "\"a.ps\" is not absolute"},
      {"empty path", wevent({{"----", wtext("fss ", "")}}), "is not absolute"},
      {"path with NUL", wevent({{"----", wtext("fsrf", std::string("/a\0b", 4))}}), "NUL byte"},
      {"path too long", wevent({{"----", wtext("fsrf", "/" + std::string(kMaxPathBytes, 'p'))}}),
       "path of 4096 bytes"},
      {"text too long", wevent({{"----", wtext("TEXT", std::string(kMaxTextBytes + 1, 'x'))}}),
       "text of 65537 bytes"},
      {"megabyte text", wevent({{"----", wtext("TEXT", std::string(3 << 20, 'x'))}}),
       "longer than"},
      {"lists nested too deep", wevent({{"----", nested(kMaxListDepth + 1)}}),
       "nested more than 8"},
      {"too many descriptors", wevent({{"----", wlist(too_many)}}), "more than 65536 descriptors"},
      {"too much text", wevent({{"----", wlist(too_much_text)}}), "bytes of text"},
      {"bad item deep in a list",
       wevent({{"----", wlist({wtext("fsrf", "/a"), wlist({wint("fsrf", 1)})})}}), "'fsrf'"},
  };
  for (const Case& c : cases) {
    // Decoding must not leave a half-filled event. These codes would be overwritten if it stored
    // anything before it had checked everything.
    Event event(four_char_code("keep"), four_char_code("keep"));
    std::string problem;
    EXPECT_EQ(decode_event(c.wire, &event, &problem), kCorruptData) << c.name;
    EXPECT_THAT(problem, HasSubstr(c.reason)) << c.name;
    EXPECT_EQ(event.event_class(), four_char_code("keep")) << c.name << ": event untouched";
    // Part of a message quotes what was sent, so its length has to stay bounded even for input of
    // megabytes.
    EXPECT_LT(problem.size(), 300u) << c.name << ": the reason stays short";
  }
}

// Puts the refcon into the reply, which shows which installation of the handler was called, and
// returns -42 for one ID to show that a handler's result comes back unchanged.
int record_handler(Event& event, Reply& reply, long refcon) {
  reply.put_parameter(kKeyDirectObject, Descriptor::integer(static_cast<int32_t>(refcon)));
  return event.event_id() == four_char_code("fail") ? -42 : 0;
}
// Told apart from the other handler by its result alone; it puts nothing into the reply.
int other_handler(Event&, Reply&, long) { return 7; }

// The table is shared by the whole process, so it is emptied before each test and again after it,
// for the tests of other fixtures.
class EventHandlerTable : public testing::Test {
 protected:
  void SetUp() override { remove_all_event_handlers(); }
  void TearDown() override { remove_all_event_handlers(); }
};

TEST_F(EventHandlerTable, DispatchesByClassAndIdInInstallOrder) {
  install_event_handler(four_char_code("aevt"), four_char_code("odoc"), record_handler, 11);
  install_event_handler(four_char_code("TRVN"), four_char_code("fail"), record_handler, 12);
  install_event_handler(four_char_code("TRVN"), four_char_code("odoc"), other_handler, 13);
  // Installing again replaces and keeps the place.
  install_event_handler(four_char_code("aevt"), four_char_code("odoc"), record_handler, 14);
  const auto& table = installed_event_handlers();
  // Four installations give three entries, because the last one has the class and ID of the first.
  // That entry keeps its place and has the refcon 14 in place of 11.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].refcon, 14);
  EXPECT_EQ(table[1].event_id, four_char_code("fail"));
  EXPECT_EQ(table[2].event_class, four_char_code("TRVN"));

  Event odoc(four_char_code("aevt"), four_char_code("odoc"));
  Reply reply(true);
  EXPECT_EQ(dispatch_event(odoc, reply), 0);
  EXPECT_EQ(reply.parameters()[0].second.number, 14);
  Event fail(four_char_code("TRVN"), four_char_code("fail"));
  EXPECT_EQ(dispatch_event(fail, reply), -42);
  // The same ID as the first event under another class. It must reach the other handler, so the
  // class counts as much as the ID.
  Event ours(four_char_code("TRVN"), four_char_code("odoc"));
  EXPECT_EQ(dispatch_event(ours, reply), 7);
  // The class is in the table but not with this ID, so no handler is called.
  Event unknown(four_char_code("aevt"), four_char_code("pdoc"));
  EXPECT_EQ(dispatch_event(unknown, reply), kEventNotHandled);
}

TEST_F(EventHandlerTable, AnswersMalformedEventsWithoutDispatching) {
  install_event_handler(four_char_code("TRVN"), four_char_code("conv"), other_handler, 0);
  std::vector<WireParameter> reply;
  // The installed handler would return 7, so kCorruptData shows that the event was turned away
  // before any handler saw it.
  EXPECT_EQ(answer_event(wevent({{"----", wtext("fsrf", "rel")}}), true, &reply), kCorruptData);
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(reply[0].key, "errs");
  EXPECT_THAT(
      reply[0].descriptor.value.text,
      HasSubstr("The event cannot be read: parameter '----': the path \"rel\" is not absolute."));
  // The vector still holds the error from the call before. It has to be empty afterwards, so
  // answer_event clears it even when no reply is wanted.
  EXPECT_EQ(answer_event(wevent({{"----", wtext("fsrf", "rel")}}), false, &reply), kCorruptData);
  EXPECT_TRUE(reply.empty()) << "no reply unless wanted";
  EXPECT_EQ(answer_event(wevent({}), true, &reply), 7);
  EXPECT_EQ(answer_event(wevent({}, "TRVN", "none"), true, &reply), kEventNotHandled);
}

// folioscope-send's reading of its arguments.
struct Parsed {
  bool ok;
  SendRequest request;
  std::string problem;
};
// The working folder is a made-up name that need not exist: it is only put in front of relative
// names.
Parsed parse(std::vector<std::string> args, const std::string& cwd = "/work/dir") {
  Parsed p;
  p.ok = parse_send_arguments(args, cwd, &p.request, &p.problem);
  return p;
}

TEST(SendToolArguments, VerbsBuildTheirEvents) {
  // Names are made absolute by joining alone, so "../x.pdf" keeps its dots. 'raw' does not check
  // the class or the ID and leaves that to the receiver. It joins values of one key into a list at
  // the place of the first, even with another key in between, pads "fss" to four characters, and
  // splits at the first '=' and the first ':' after it, so that "a=b:c" stays whole.
  struct Case {
    std::vector<std::string> args;
    WireEvent event;
  } cases[] = {
      {{"conv", "a.ps", "/abs/b.eps"},
       wevent({{"----", wlist({wtext("fsrf", "/work/dir/a.ps"), wtext("fsrf", "/abs/b.eps")})}})},
      {{"odoc", "../x.pdf"},
       wevent({{"----", wlist({wtext("fsrf", "/work/dir/../x.pdf")})}}, "aevt", "odoc")},
      {{"pdfp", "a.pdf", "b.pdf"},
       wevent(
           {{"----", wlist({wtext("fsrf", "/work/dir/a.pdf"), wtext("fsrf", "/work/dir/b.pdf")})}},
           "TRVN", "pdfp")},
      {{"cdoc", "in.ps", "out/new.pdf"},
       wevent({{"----",
                wlist({wtext("fsrf", "/work/dir/in.ps"), wtext("fss ", "/work/dir/out/new.pdf")})}},
              "TRVN", "cdoc")},
      {{"dscs", "a.pdf", "a.dsc"},
       wevent(
           {{"----", wtext("fsrf", "/work/dir/a.pdf")}, {"dest", wtext("fss ", "/work/dir/a.dsc")}},
           "TRVN", "dscs")},
      {{"exec", "-q -h"},
       wevent({{"----", wtext("TEXT", "-q -h")}, {"dest", wtext("fss ", "/work/dir")}}, "TRVN",
              "exec")},
      {{"exec", "", "sub"},
       wevent({{"----", wtext("TEXT", "")}, {"dest", wtext("fss ", "/work/dir/sub")}}, "TRVN",
              "exec")},
      {{"quit"}, wevent({}, "aevt", "quit")},
      {{"done"}, wevent({}, "TRVN", "done")},
      {{"--timeout", "2.5", "oapp"}, wevent({}, "aevt", "oapp")},
      {{"raw", "TRV", "x", "k=long:-7", "----=fss:rel", "dest=fss :/abs", "----=fsrf:/two",
        "t=TEXT:a=b:c"},
       wevent({{"k", wint("long", -7)},
               {"----", wlist({wtext("fss ", "/work/dir/rel"), wtext("fsrf", "/two")})},
               {"dest", wtext("fss ", "/abs")},
               {"t", wtext("TEXT", "a=b:c")}},
              "TRV", "x")},
      {{"raw", "TRVN", "conv", "----=fsrf:/a", "----=fsrf:/b", "----=fsrf:/c"},
       wevent({{"----", wlist({wtext("fsrf", "/a"), wtext("fsrf", "/b"), wtext("fsrf", "/c")})}})},
  };
  // Compares two descriptors with all they contain. A lambda has no name for itself inside its
  // body, so it is handed in as the last argument for the recursion. The item counts are compared
  // first, which makes the indexing below valid.
  auto same = [](const WireDescriptor& a, const WireDescriptor& b, auto& self) -> bool {
    if (a.type != b.type || a.value.kind != b.value.kind || a.value.text != b.value.text ||
        a.value.number != b.value.number || a.value.items.size() != b.value.items.size())
      return false;
    for (std::size_t i = 0; i < a.value.items.size(); ++i)
      if (!self(a.value.items[i], b.value.items[i], self)) return false;
    return true;
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    std::string line = testing::PrintToString(c.args);
    ASSERT_TRUE(p.ok) << line << ": " << p.problem;
    EXPECT_EQ(p.request.event.event_class, c.event.event_class) << line;
    EXPECT_EQ(p.request.event.event_id, c.event.event_id) << line;
    // Fatal, because the loop below indexes both lists with one counter.
    ASSERT_EQ(p.request.event.parameters.size(), c.event.parameters.size()) << line;
    for (std::size_t i = 0; i < c.event.parameters.size(); ++i) {
      EXPECT_EQ(p.request.event.parameters[i].key, c.event.parameters[i].key) << line;
      EXPECT_TRUE(
          same(p.request.event.parameters[i].descriptor, c.event.parameters[i].descriptor, same))
          << line << " parameter " << i;
    }
  }
  EXPECT_EQ(parse({"--timeout", "2.5", "oapp"}).request.timeout_ms, 2500);
  // A tenth of a millisecond becomes 1 and not 0, so a small timeout does not turn into none at
  // all. Without the option the field is -1.
  EXPECT_EQ(parse({"--timeout=0.0001", "oapp"}).request.timeout_ms, 1);
  EXPECT_EQ(parse({"oapp"}).request.timeout_ms, -1);
  EXPECT_TRUE(parse({"--help"}).request.help);
  EXPECT_TRUE(parse({"--timeout", "3", "--help"}).request.help);
  // The limit of --wait can only be joined with '='. Written alone it takes no value, so "conv"
  // here is the verb, and wait_ms stays at -1 for no limit given.
  SendRequest waiting = parse({"--wait", "conv", "a.ps"}).request;
  EXPECT_TRUE(waiting.wait);
  EXPECT_EQ(waiting.wait_ms, -1);
  waiting = parse({"--wait=1.5", "--timeout", "2", "conv", "a.ps"}).request;
  EXPECT_TRUE(waiting.wait);
  EXPECT_EQ(waiting.wait_ms, 1500);
  EXPECT_EQ(waiting.timeout_ms, 2000);
  EXPECT_FALSE(parse({"conv", "a.ps"}).request.wait);
}

TEST(SendToolArguments, UsageErrorsAreExplained) {
  // The word after --timeout is taken as its value even when it starts with a dash, so "-1" is
  // refused as a number and not as an option. "nan" can be read as a number but is not greater
  // than 0. 4294967296 is 2 to the power 32 and must be refused, not wrapped to 0.
  struct Case {
    std::vector<std::string> args;
    const char* problem;
  } cases[] = {
      {{}, "no verb"},
      {{"--timeout", "5"}, "no verb"},
      {{"convert", "a.ps"}, "unknown verb \"convert\""},
      {{"--verbose", "conv"}, "unknown option \"--verbose\""},
      {{"--timeout"}, "needs a number of seconds"},
      {{"--timeout", "0", "oapp"}, "greater than 0"},
      {{"--timeout", "-1", "oapp"}, "greater than 0"},
      {{"--timeout", "soon", "oapp"}, "not \"soon\""},
      {{"--timeout", "nan", "oapp"}, "greater than 0"},
      {{"--wait=", "oapp"}, "--wait needs a number of seconds greater than 0"},
      {{"--wait=0", "oapp"}, "greater than 0"},
      {{"--wait=later", "oapp"}, "not \"later\""},
      {{"cdoc", "a.ps"}, "cdoc takes INPUT OUTPUT"},
      {{"cdoc", "a.ps", "b.pdf", "c.pdf"}, "cdoc takes INPUT OUTPUT"},
      {{"dscs", "a.pdf"}, "dscs takes PDF OUTPUT"},
      {{"exec"}, "exec takes TEXT [FOLDER]"},
      {{"exec", "x", ""}, "empty folder name"},
      {{"quit", "now"}, "quit takes no arguments"},
      {{"conv", ""}, "empty file name"},
      {{"conv"}, "conv takes one FILE or more"},
      {{"odoc"}, "odoc takes one FILE or more"},
      {{"-n", "pdfp"}, "pdfp takes one FILE or more"},
      {{"raw", "TRVN"}, "raw needs CLASS and ID"},
      {{"raw", "TRVN", "conv", "----"}, "is not KEY=TYPE:VALUE"},
      {{"raw", "TRVN", "conv", "----=fsrf"}, "is not KEY=TYPE:VALUE"},
      {{"raw", "TRVN", "conv", "----=list:/a"}, "type \"list\" is not TEXT, long, fsrf or fss"},
      {{"raw", "TRVN", "conv", "----=long:12x"}, "\"12x\" is not a 32-bit integer"},
      {{"raw", "TRVN", "conv", "----=long:4294967296"}, "not a 32-bit integer"},
      {{"raw", "TRVN", "conv", "----=long:"}, "not a 32-bit integer"},
      {{"--password"}, "--password needs the password"},
      {{"pdfp", "a.pdf", "--password-file"}, "--password-file needs a file"},
      {{"--password", "x", "pdfp", "--password-file", "f", "a.pdf"},
       "give one password: --password or --password-file, once"},
      {{"--password", "1", "pdfp", "--password", "2", "a.pdf"}, "give one password"},
      {{"--password", "x", "odoc", "a.pdf"},
       "--password is for the conversions (conv, cdoc, dscs, epsf, etif, epic, pdfp), not for "
       "odoc"},
      {{"--password-file=f", "exec", "ls"}, "--password-file is for the conversions"},
      {{"--password", "x", "raw", "TRVN", "pdfp"}, "not for raw"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args);
    EXPECT_FALSE(p.ok) << testing::PrintToString(c.args);
    EXPECT_THAT(p.problem, HasSubstr(c.problem)) << testing::PrintToString(c.args);
  }
}

TEST(SendToolArguments, RelativePathsNeedAWorkingFolder) {
  // An empty working folder means that it is not known. That matters only once a relative name
  // needs it, so absolute names pass. Bytes that are not UTF-8 pass as well, because parsing does
  // not judge the encoding; bus_can_carry_event does that.
  struct Case {
    const char* cwd;
    std::vector<std::string> args;
    const char* problem;  // nullptr: accepted
  } cases[] = {
      {"", {"conv", "a.ps"}, "the working folder is unknown, so \"a.ps\" cannot be made absolute"},
      {"", {"dscs", "/abs/a.pdf", "a.dsc"}, "\"a.dsc\" cannot be made absolute"},
      {"", {"raw", "TRVN", "conv", "----=fss:x.pdf"}, "\"x.pdf\" cannot be made absolute"},
      {"/caf\xE9", {"conv", "a.ps"}, nullptr},
      {"", {"conv", "/abs/a.ps"}, nullptr},
      {"/caf\xE9", {"exec", "-h"}, nullptr},
      {"/caf\xE9", {"cdoc", "/a.ps", "/b.pdf"}, nullptr},
      {"/", {"conv", "a.ps"}, nullptr},
  };
  for (const Case& c : cases) {
    SendRequest request;
    std::string problem;
    bool ok = parse_send_arguments(c.args, c.cwd, &request, &problem);
    std::string line = std::string(c.cwd) + " " + testing::PrintToString(c.args);
    EXPECT_EQ(ok, c.problem == nullptr) << line << ": " << problem;
    if (c.problem) {
      EXPECT_THAT(problem, HasSubstr(c.problem)) << line;
    }
  }
  SendRequest request;
  std::string problem;
  ASSERT_TRUE(parse_send_arguments({"conv", "a.ps"}, "/", &request, &problem));
  // The root already ends in a slash, and no second one is added.
  EXPECT_EQ(request.event.parameters[0].descriptor.value.items[0].value.text, "/a.ps");
  // Names are bytes: one that is not UTF-8 is kept as it is, byte for byte.
  ASSERT_TRUE(
      parse_send_arguments({"cdoc", "caf\xE9.ps", "/out\xFF.pdf"}, "/d\xE9", &request, &problem));
  const auto& files = request.event.parameters[0].descriptor.value.items;
  EXPECT_EQ(files[0].value.text, "/d\xE9/caf\xE9.ps");
  EXPECT_EQ(files[1].value.text, "/out\xFF.pdf");
}

// The password of folioscope --batch: before the verb or among a conversion's files, where it
// is no file; its value is what is hidden in the process's arguments.
TEST(SendToolPassword, IsTakenBeforeTheVerbOrAmongAConversionsFiles) {
  struct Case {
    std::vector<std::string> args;
    std::string option, value;
    // The index of the argument that holds the password itself, or -1 when there is nothing to
    // hide. For "--password" "a b" that is the word after the option, and for "--password=q=r" it
    // is the option's own word, split at its first '='. The name of a password file is not secret,
    // so it gives -1.
    int at;
    std::vector<std::string> files;
  } cases[] = {
      {{"--password", "a b", "pdfp", "x.pdf"}, "--password", "a b", 1, {"/work/dir/x.pdf"}},
      {{"pdfp", "--password=q=r", "x.pdf"}, "--password", "q=r", 1, {"/work/dir/x.pdf"}},
      {{"cdoc", "in.pdf", "--password-file", "-", "out.ps"},
       "--password-file",
       "-",
       -1,
       {"/work/dir/in.pdf", "/work/dir/out.ps"}},
      {{"-n", "--password-file=pw.txt", "conv", "a.pdf"},
       "--password-file",
       "pw.txt",
       -1,
       {"/work/dir/a.pdf"}},
      {{"conv", "a.ps"}, "", "", -1, {"/work/dir/a.ps"}},
  };
  for (const Case& c : cases) {
    std::string line = testing::PrintToString(c.args);
    Parsed p = parse(c.args);
    ASSERT_TRUE(p.ok) << line << ": " << p.problem;
    EXPECT_EQ(p.request.password_option, c.option) << line;
    EXPECT_EQ(p.request.password_value, c.value) << line;
    EXPECT_EQ(p.request.password_at, c.at) << line;
    std::vector<std::string> files;
    for (const WireDescriptor& item : p.request.event.parameters[0].descriptor.value.items)
      files.push_back(item.value.text);
    EXPECT_EQ(files, c.files) << line;
  }

  std::vector<std::string> given = {"pdfp", "a.pdf", "--password", "two", "b.pdf"};
  std::vector<std::vector<char>> storage;
  std::vector<char*> argv;
  // hide_password writes into the arguments, so each one is copied with its closing zero into
  // memory that may be changed.
  for (const std::string& arg : given)
    storage.emplace_back(arg.c_str(), arg.c_str() + arg.size() + 1);
  // The pointers are collected only once the storage has stopped growing.
  for (std::vector<char>& arg : storage) argv.push_back(arg.data());
  Parsed p = parse(given);
  ASSERT_TRUE(p.ok) << p.problem;
  // The value is overwritten in place with as many x's as it had characters, here three. The
  // neighbours are checked because a wrong index would destroy a file name.
  hide_password(p.request, argv.data());
  EXPECT_STREQ(argv[1], "a.pdf");
  EXPECT_STREQ(argv[2], "--password");
  EXPECT_STREQ(argv[3], "xxx");
  EXPECT_STREQ(argv[4], "b.pdf");
  std::string joined = "--password=s3cret";
  std::vector<char> one(joined.c_str(), joined.c_str() + joined.size() + 1);
  // In the joined form the option's name has to stay readable: only the six characters after the
  // '=' are replaced.
  char* args[] = {one.data()};
  p = parse({joined, "pdfp", "a.pdf"});
  hide_password(p.request, args);
  EXPECT_STREQ(args[0], "--password=xxxxxx");
}

// A folder of the test's own, removed with it.
class PasswordFiles : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = std::filesystem::temp_directory_path() / "folioscope-password-XXXXXX";
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder = name;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  // The counter gives each call a file of its own, so earlier files stay as they were. Binary mode
  // keeps the line ends as the test wrote them.
  std::string write(const std::string& bytes) {
    std::string path = folder + "/pw" + std::to_string(++files);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string folder;
  int files = 0;
};

TEST_F(PasswordFiles, TheFirstLineIsThePasswordAndWhatIsNoneIsRefused) {
  // The password is the first line without its "\n" or "\r\n"; an end of file closes the line too.
  // Other bytes are kept, spaces, quotes and bytes outside UTF-8 among them. Exactly kMaxPassword
  // bytes are accepted and one more is refused. An empty file and an empty first line get the same
  // answer.
  struct Case {
    std::string bytes;
    std::string password;  // "" when refused
    const char* problem;
  } cases[] = {
      {"folio\n", "folio", nullptr},
      {"folio\r\nsecond line\n", "folio", nullptr},
      {"a b\"c\\d $e", "a b\"c\\d $e", nullptr},
      {"caf\xE9\n", "caf\xE9", nullptr},
      {std::string(kMaxPassword, 'p'), std::string(kMaxPassword, 'p'), nullptr},
      {"", "", "is empty"},
      {"\nfolio\n", "", "is empty"},
      {std::string(kMaxPassword + 1, 'p') + "\n", "", "is longer than 4096 bytes"},
      {std::string("a\0b\n", 4), "", "holds a zero byte"},
  };
  for (const Case& c : cases) {
    std::string file = write(c.bytes);
    Parsed p = parse({"--password-file", file, "pdfp", "a.pdf"});
    ASSERT_TRUE(p.ok) << p.problem;
    // An old value in the string must not survive a refusal: the failing rows expect it to be
    // empty afterwards.
    std::string password = "stale", problem;
    EXPECT_EQ(read_password(p.request, &password, &problem), c.problem == nullptr)
        << testing::PrintToString(c.bytes);
    EXPECT_EQ(password, c.password) << testing::PrintToString(c.bytes);
    if (c.problem) {
      EXPECT_EQ(problem, "--password-file: the first line of " + file + " " + c.problem);
    }
  }
  // The length limit holds for a password given directly as well, with a message that names no
  // file.
  Parsed given = parse({"--password", std::string(kMaxPassword + 1, 'p'), "pdfp", "a.pdf"});
  std::string password, problem;
  EXPECT_FALSE(read_password(given.request, &password, &problem));
  EXPECT_EQ(problem, "--password: the password is longer than 4096 bytes");
  given = parse({"--password-file", folder + "/absent", "pdfp", "a.pdf"});
  EXPECT_FALSE(read_password(given.request, &password, &problem));
  EXPECT_THAT(problem, HasSubstr("/absent cannot be opened (No such file or directory)"));
  // With no password option at all the call succeeds and gives an empty password, so a true result
  // does not mean that one was given.
  given = parse({"pdfp", "a.pdf"});
  EXPECT_TRUE(read_password(given.request, &password, &problem));
  EXPECT_EQ(password, "");
}

// "-" reads standard input up to the end of its first line, and not a byte further.
TEST_F(PasswordFiles, StandardInputGivesItsFirstLineAndKeepsTheRest) {
  // Standard input belongs to the whole process, so the descriptor is kept to put it back
  // afterwards.
  int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  int input = open(write("from stdin\nthe rest\n").c_str(), O_RDONLY);
  ASSERT_GE(input, 0);
  dup2(input, STDIN_FILENO);
  // Descriptor 0 now refers to the same open file and keeps it open, so this one is no longer
  // needed.
  close(input);
  Parsed p = parse({"pdfp", "--password-file=-", "a.pdf"});
  std::string password, problem;
  bool read = read_password(p.request, &password, &problem);
  char rest[32] = {};
  // Reads from the descriptor directly, which shows the position that read_password left in the
  // file. Had it read ahead into a buffer, part of the second line would be gone. After the 11
  // bytes of "from stdin\n" the next read has to start at "the rest\n".
  ssize_t n = ::read(STDIN_FILENO, rest, sizeof rest - 1);
  // Restored before the checks, and the results wait in variables until then, so a failure cannot
  // leave the other tests with this input.
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_TRUE(read) << problem;
  EXPECT_EQ(password, "from stdin");
  // A failed read gives -1, which must not be turned into a huge length.
  EXPECT_EQ(std::string(rest, n > 0 ? static_cast<std::size_t>(n) : 0), "the rest\n");
}

// folioscope-send refuses a password as a usage error, before it looks for a bus.
TEST(SendToolPassword, FolioscopeSendRefusesItBeforeAnythingIsSent) {
  // The option is given once before the verb and once after it, once with a separate value and
  // once joined. Both must end with the exit status 2.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--password", "folio", "pdfp", "a.pdf"},
                                             {"pdfp", "--password-file=-", "a.pdf"}}) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    EXPECT_EQ(run_send_tool(args, out, err), 2);
    std::string said(4096, '\0');
    // The stream was written last, and C requires a repositioning before it is read.
    std::rewind(err);
    // The string starts at the largest size and is cut to what was actually read.
    said.resize(std::fread(said.data(), 1, said.size(), err));
    std::string option = args[0] == "pdfp" ? "--password-file" : "--password";
    EXPECT_THAT(said, testing::StartsWith("folioscope-send: " + option +
                                          " is for folioscope --batch: a password does not "
                                          "travel over the bus.\n"));
    std::fclose(out);
    std::fclose(err);
  }
}

// A command sent without a folder runs where the caller is, as it would in a terminal, and
// not in the folder that holds the application; without a known working folder it is refused.
TEST(SendToolArguments, ExecWithoutAFolderSendsTheCallersFolder) {
  // The folder given is joined to the caller's as a file name would be, and an absolute one
  // replaces it. An unknown working folder is refused only when no folder is named.
  struct Case {
    const char* cwd;
    std::vector<std::string> args;
    const char* dest;     // the folder sent
    const char* problem;  // nullptr: accepted
  } cases[] = {
      {"/home/u/paper", {"exec", "make"}, "/home/u/paper", nullptr},
      {"/", {"exec", "ls"}, "/", nullptr},
      {"/home/u/paper", {"exec", "make", "figures"}, "/home/u/paper/figures", nullptr},
      {"/home/u/paper", {"exec", "make", "/tmp"}, "/tmp", nullptr},
      {"", {"exec", "make", "/tmp"}, "/tmp", nullptr},
      {"", {"exec", "make"}, nullptr, "the working folder is unknown; name the folder to run in"},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.args, c.cwd);
    std::string line = std::string(c.cwd) + " " + testing::PrintToString(c.args);
    ASSERT_EQ(p.ok, c.problem == nullptr) << line << ": " << p.problem;
    if (c.problem) {
      EXPECT_THAT(p.problem, HasSubstr(c.problem)) << line;
      // A refused command has no event worth looking at.
      continue;
    }
    const std::vector<WireParameter>& sent = p.request.event.parameters;
    // Fatal, because the folder is read from the second place, after the command text.
    ASSERT_EQ(sent.size(), 2u) << line;
    EXPECT_EQ(sent[1].key, "dest") << line;
    EXPECT_EQ(sent[1].descriptor.type, "fss ") << line;
    EXPECT_EQ(sent[1].descriptor.value.text, c.dest) << line;
  }
}

// What folioscope-send refuses before anything is sent: a string that is not UTF-8, named
// with its first such byte.
TEST(SendToolArguments, TheBusTakesOnlyUtf8AndTheRefusalNamesTheByte) {
  // The bad byte may come from the working folder: "a.ps" in "/d\xE9" is refused, while absolute
  // names sent from the same folder pass. A lead byte without its continuation and an encoded
  // surrogate (\xED\xA0\x80) are not UTF-8 either. With 'raw' the class and the keys are checked
  // too.
  struct Case {
    std::string cwd;
    std::vector<std::string> args;
    const char* problem;  // nullptr: carried
  } cases[] = {
      {"/work",
       {"conv", "caf\xE9.ps"},
       "the name \"/work/caf\\xE9.ps\" is not UTF-8 (byte 0xE9); the bus carries only UTF-8 "
       "names"},
      {"/d\xE9",
       {"conv", "/abs/ok.ps", "a.ps"},
       "the name \"/d\\xE9/a.ps\" is not UTF-8 (byte 0xE9)"},
      {"/work",
       {"cdoc", "r\xC3\xA9sum\xC3\xA9.ps", "out\xC3.pdf"},
       "the name \"/work/out\\xC3.pdf\" is not UTF-8 (byte 0xC3)"},
      {"/work",
       {"dscs", "a.pdf", "\xED\xA0\x80.dsc"},
       "the name \"/work/\\xED\\xA0\\x80.dsc\" is not UTF-8 (byte 0xED)"},
      {"/work",
       {"exec", "echo caf\xE9"},
       "the text \"echo caf\\xE9\" is not UTF-8 (byte 0xE9); the bus carries only UTF-8 text"},
      {"/work", {"exec", "ls", "\xFF"}, "the name \"/work/\\xFF\" is not UTF-8 (byte 0xFF)"},
      {"/work", {"raw", "TRVN", "conv", "----=fsrf:/\x80"}, "the name \"/\\x80\" is not UTF-8"},
      {"/work", {"raw", "TRV\xE9", "conv"}, "the class \"TRV\\xE9\" is not UTF-8 (byte 0xE9)"},
      {"/work", {"raw", "TRVN", "conv", "k\xE9=long:1"}, "the key \"k\\xE9\" is not UTF-8"},
      {"/work", {"conv", "r\xC3\xA9sum\xC3\xA9.ps", "\xF0\x9F\x93\x84.eps"}, nullptr},
      {"/d\xE9", {"cdoc", "/a.ps", "/b.pdf"}, nullptr},
  };
  for (const Case& c : cases) {
    std::string line = c.cwd + " " + testing::PrintToString(c.args);
    SendRequest request;
    std::string problem;
    // Parsing has to succeed even for the rows that are refused, since the refusal is the job of
    // the second call.
    ASSERT_TRUE(parse_send_arguments(c.args, c.cwd, &request, &problem)) << line << problem;
    EXPECT_EQ(bus_can_carry_event(request.event, &problem), c.problem == nullptr) << line;
    if (c.problem) {
      EXPECT_THAT(problem, HasSubstr(c.problem)) << line;
    }
  }
}

// Names are shown with each byte that is not part of a UTF-8 character as \xNN; text that
// comes in pieces holds back a character that a piece has cut.
TEST(Utf8, BadBytesAreEscapedAndCutCharactersWait) {
  // first_bad is the offset of the first byte outside a valid character, or npos. unfinished
  // counts the bytes at the end that could still grow into one: "x\xE2\x82" gives 2, because a
  // third byte may follow, while stray continuation bytes and \xFF give 0. A cut character is also
  // bad where it stands, so both columns can be set. A backslash in the text is not escaped.
  struct Case {
    std::string text;
    std::string shown;
    std::size_t first_bad;
    std::size_t unfinished;
  } cases[] = {
      {"plain", "plain", std::string::npos, 0},
      {"caf\xC3\xA9", "caf\xC3\xA9", std::string::npos, 0},
      {"caf\xE9.ps", "caf\\xE9.ps", 3, 0},
      {"a\\xE9", "a\\xE9", std::string::npos, 0},
      {"\xC0\xAF", "\\xC0\\xAF", 0, 0},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80", 0, 0},
      {"x\xE2\x82", "x\\xE2\\x82", 1, 2},
      {"x\xF0\x9F\x93", "x\\xF0\\x9F\\x93", 1, 3},
      {"x\xC3", "x\\xC3", 1, 1},
      {"x\xE2\x82\xAC", "x\xE2\x82\xAC", std::string::npos, 0},
      {"x\x80\x80\x80", "x\\x80\\x80\\x80", 1, 0},
      {"x\xFF", "x\\xFF", 1, 0},
  };
  for (const Case& c : cases) {
    // The three functions are run on the same text because they have to agree on what a valid
    // character is.
    EXPECT_EQ(escape_non_utf8(c.text), c.shown) << c.text;
    EXPECT_EQ(first_byte_not_utf8(c.text), c.first_bad) << c.text;
    EXPECT_EQ(unfinished_utf8_end(c.text), c.unfinished) << c.text;
  }
}

}  // namespace
