// The client's side of the bus on libdbus alone: its a{s(sv)} form on real message bytes, and
// send_event against a stand-in Folioscope on a private bus that answers as it is told,
// including the answers the real one never gives. Links no Qt.
#include "platform/events/event_client.h"

#include <dbus/dbus.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/events/client_codec.h"
#include "platform/events/wire.h"
#include "wire_builders.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;

// Gives a Message ownership of exactly one libdbus reference. unique_ptr skips the deleter for a
// null pointer, so a Message may also hold the nullptr of a failed parse.
struct UnrefMessage {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, UnrefMessage>;

using wire_builders::wint;
using wire_builders::wlist;
using wire_builders::wtext;

// A descriptor whose value has no form on the wire. It is used to see what the writer puts in its
// place.
WireDescriptor wother() {
  WireDescriptor d;
  d.type = "long";
  d.value.kind = WireValue::Kind::Other;
  return d;
}

// Compares two trees depth first. The item counts are compared before the loop, so indexing b with
// a's positions stays in range. The signature kept for Other values is not compared, so tests that
// care about it check it themselves.
bool same(const WireDescriptor& a, const WireDescriptor& b) {
  if (a.type != b.type || a.value.kind != b.value.kind || a.value.text != b.value.text ||
      a.value.number != b.value.number || a.value.items.size() != b.value.items.size())
    return false;
  for (std::size_t i = 0; i < a.value.items.size(); ++i)
    if (!same(a.value.items[i], b.value.items[i])) return false;
  return true;
}

// A message whose arguments fill() appends, as it arrives after a trip through its bytes
// (demarshalling validates it as the bus connection does).
Message through_bytes(const std::function<void(DBusMessageIter*)>& fill) {
  // These names only have to be well formed, because the message is never sent to anyone.
  Message m(dbus_message_new_method_call("org.example.A", "/a", "org.example.A", "M"));
  DBusMessageIter args;
  dbus_message_iter_init_append(m.get(), &args);
  fill(&args);
  // A connection normally assigns the serial on sending. D-Bus forbids a serial of zero, so
  // without this line the bytes would be rejected when they are parsed back.
  dbus_message_set_serial(m.get(), 1);
  char* bytes = nullptr;
  int size = 0;
  if (!dbus_message_marshal(m.get(), &bytes, &size)) return nullptr;
  DBusError error;
  dbus_error_init(&error);
  // The parsed message keeps its own copy of the data, so the buffer can be freed at once. Invalid
  // bytes give a null Message, which callers must check before reading from it.
  Message back(dbus_message_demarshal(bytes, size, &error));
  dbus_free(bytes);
  dbus_error_free(&error);
  return back;
}

bool read_first(DBusMessage* m, std::vector<WireParameter>* wire, std::string* problem) {
  DBusMessageIter args;
  // The return value is ignored on purpose. With no arguments the iterator stands at an invalid
  // type, and the reader must then report an empty signature, as the "nothing at all" case
  // expects.
  dbus_message_iter_init(m, &args);
  return read_bus_parameters(&args, wire, problem);
}

// Raw building blocks for messages our writer would never make.
void put_string(DBusMessageIter* it, const char* s) {
  // libdbus takes the address of the value, and for a string the value is the pointer itself,
  // hence &s and not s.
  dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &s);
}
// Opens a container, lets fill append to it, and closes it again. The parent iterator must not be
// used until the close, so fill has to write through the iterator it is given. Arrays and variants
// need the signature of their contents, while structures and dict entries must pass nullptr.
template <typename Fill>
void put_container(DBusMessageIter* it, int type, const char* signature, Fill fill) {
  DBusMessageIter sub;
  dbus_message_iter_open_container(it, type, signature, &sub);
  fill(&sub);
  dbus_message_iter_close_container(it, &sub);
}
// One entry KEY -> (TYPE, variant filled by value()).
template <typename Fill>
void put_entry(DBusMessageIter* map, const char* key, const char* type, const char* signature,
               Fill value) {
  // The order is fixed by {s(sv)}: first the key, then a structure of the type code and the
  // variant with the value.
  put_container(map, DBUS_TYPE_DICT_ENTRY, nullptr, [&](DBusMessageIter* e) {
    put_string(e, key);
    put_container(e, DBUS_TYPE_STRUCT, nullptr, [&](DBusMessageIter* s) {
      put_string(s, type);
      put_container(s, DBUS_TYPE_VARIANT, signature, value);
    });
  });
}
template <typename Fill>
void put_map(DBusMessageIter* it, Fill entries) {
  // The element signature is given here, so a map to which entries adds nothing still has the full
  // type a{s(sv)}.
  put_container(it, DBUS_TYPE_ARRAY, "{s(sv)}", entries);
}
// A list of depth levels around one fsrf.
void put_nested(DBusMessageIter* v, int depth) {
  // v is a variant already opened as a(sv), so this array is itself the first level. Depth 1 gives
  // [fsrf "/x"]. Depth 2 gives [list [fsrf "/x"]], where the inner call runs with depth 1 and ends
  // the recursion.
  put_container(v, DBUS_TYPE_ARRAY, "(sv)", [&](DBusMessageIter* items) {
    put_container(items, DBUS_TYPE_STRUCT, nullptr, [&](DBusMessageIter* s) {
      put_string(s, depth > 1 ? "list" : "fsrf");
      put_container(s, DBUS_TYPE_VARIANT, depth > 1 ? "a(sv)" : "s", [&](DBusMessageIter* inner) {
        if (depth > 1)
          put_nested(inner, depth - 1);
        else
          put_string(inner, "/x");
      });
    });
  });
}

TEST(EventClientCodec, ParametersTravelUnchanged) {
  // The cases cover the edges of the format: no parameters, mixed keys, multi-byte text, the
  // smallest int32, empty text, an empty list beside nested ones, and a text of exactly
  // kMaxTextBytes, which must still pass.
  std::vector<WireParameter> cases[] = {
      {},
      {{"----", wlist({wtext("fsrf", "/a.ps"), wtext("fss ", "/out/b.pdf")})}},
      {{"----", wtext("TEXT", "-q caf\xC3\xA9 \xE2\x82\xAC")}, {"dest", wtext("fss ", "/tmp")}},
      {{"----", wint("long", INT32_MIN)}, {"errs", wtext("TEXT", "")}},
      {{"----", wlist({wlist({wlist({wint("long", 7)})}), wlist({})})}},
      {{"odd ", wtext("TEXT", std::string(kMaxTextBytes, 'x'))}},
  };
  for (const auto& wire : cases) {
    std::string problem;
    bool appended = false;
    // through_bytes returns only the message, so the writer's own verdict is carried out of the
    // callback in appended.
    Message m = through_bytes(
        [&](DBusMessageIter* args) { appended = append_bus_parameters(args, wire, &problem); });
    ASSERT_TRUE(appended) << problem;
    ASSERT_TRUE(m);
    EXPECT_STREQ(dbus_message_get_signature(m.get()), "a{s(sv)}");
    std::vector<WireParameter> back;
    ASSERT_TRUE(read_first(m.get(), &back, &problem)) << problem;
    ASSERT_EQ(back.size(), wire.size());
    for (std::size_t i = 0; i < wire.size(); ++i) {
      EXPECT_EQ(back[i].key, wire[i].key);
      EXPECT_TRUE(same(back[i].descriptor, wire[i].descriptor)) << wire[i].key;
    }
  }
  // What the wire cannot say goes out as a double, which every reader names and refuses.
  Message m = through_bytes([](DBusMessageIter* args) {
    // The writer's result is not looked at here. What counts is that the message still parses and
    // that the reader reports the value as Other with signature "d".
    std::string problem;
    append_bus_parameters(args, {{"----", wother()}}, &problem);
  });
  std::vector<WireParameter> back;
  std::string problem;
  ASSERT_TRUE(read_first(m.get(), &back, &problem)) << problem;
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].descriptor.value.kind, WireValue::Kind::Other);
  EXPECT_EQ(back[0].descriptor.value.signature, "d");
}

// Builds messages by hand that are valid D-Bus but break or strain the reader's own rules. A
// failure must name its reason and hand out no parameters. An odd value inside an otherwise good
// map is no failure: it is kept as Other together with its signature.
TEST(EventClientCodec, HostileParametersStopTheReaderWithAReason) {
  struct Case {
    const char* name;
    std::function<void(DBusMessageIter*)> fill;
    bool ok;
    const char* reason;  // the problem, or the kept signature of an Other value
  } cases[] = {
      {"another signature",
       [](DBusMessageIter* a) {
         put_container(a, DBUS_TYPE_ARRAY, "{sv}", [](DBusMessageIter*) {});
       },
       false, "the parameters are \"a{sv}\", not a{s(sv)}"},
      {"nothing at all", [](DBusMessageIter*) {}, false, "the parameters are \"\""},
      {"lists eight deep",
       [](DBusMessageIter* a) {
         put_map(a, [](DBusMessageIter* m) {
           // Eight levels is the deepest nesting accepted. The next case adds one level and must
           // fail, so the pair pins the limit from both sides.
           put_entry(m, "----", "list", "a(sv)", [](DBusMessageIter* v) { put_nested(v, 8); });
         });
       },
       true, ""},
      {"lists nine deep",
       [](DBusMessageIter* a) {
         put_map(a, [](DBusMessageIter* m) {
           put_entry(m, "----", "list", "a(sv)", [](DBusMessageIter* v) { put_nested(v, 9); });
         });
       },
       false, "nested more than 8 deep"},
      {"a hundred thousand items",
       [](DBusMessageIter* a) {
         put_map(a, [](DBusMessageIter* m) {
           put_entry(m, "----", "list", "a(sv)", [](DBusMessageIter* v) {
             put_container(v, DBUS_TYPE_ARRAY, "(sv)", [](DBusMessageIter* items) {
               // Each item is tiny, about 400000 bytes of type codes in all, so the limit on the
               // number of descriptors is reached and not the one on text.
               for (int i = 0; i < 100000; ++i)
                 put_container(items, DBUS_TYPE_STRUCT, nullptr, [](DBusMessageIter* s) {
                   put_string(s, "long");
                   put_container(s, DBUS_TYPE_VARIANT, "i", [](DBusMessageIter* n) {
                     dbus_int32_t one = 1;
                     dbus_message_iter_append_basic(n, DBUS_TYPE_INT32, &one);
                   });
                 });
             });
           });
         });
       },
       false, "more than 65536 descriptors"},
      {"nine megabytes of text",
       [](DBusMessageIter* a) {
         // One text is 3 << 20 = 3145728 bytes. Two make 6291456, which fits in 8388608, and the
         // third brings the sum to 9437184. No single text is too long, so the case shows that the
         // limit covers all parameters together. Being static, the text can be used by the inner
         // lambdas without a capture.
         static const std::string text(3u << 20, 't');
         put_map(a, [](DBusMessageIter* m) {
           for (const char* key : {"aaaa", "bbbb", "cccc"})
             put_entry(m, key, "TEXT", "s",
                       [](DBusMessageIter* v) { put_string(v, text.c_str()); });
         });
       },
       false, "more than 8388608 bytes of text"},
      {"a structure for a value",
       [](DBusMessageIter* a) {
         put_map(a, [](DBusMessageIter* m) {
           // A variant may legally hold a bare structure, though the type code says "list". The
           // reader goes by the actual signature and keeps the value as Other.
           put_entry(m, "----", "list", "(sv)", [](DBusMessageIter* v) {
             put_container(v, DBUS_TYPE_STRUCT, nullptr, [](DBusMessageIter* s) {
               put_string(s, "TEXT");
               put_container(s, DBUS_TYPE_VARIANT, "s",
                             [](DBusMessageIter* t) { put_string(t, ""); });
             });
           });
         });
       },
       true, "(sv)"},
      {"a variant in a variant",
       [](DBusMessageIter* a) {
         put_map(a, [](DBusMessageIter* m) {
           put_entry(m, "----", "TEXT", "v", [](DBusMessageIter* v) {
             put_container(v, DBUS_TYPE_VARIANT, "s",
                           [](DBusMessageIter* t) { put_string(t, "x"); });
           });
         });
       },
       true, "v"},
  };
  for (const Case& c : cases) {
    Message m = through_bytes(c.fill);
    ASSERT_TRUE(m) << c.name;
    std::vector<WireParameter> wire;
    std::string problem;
    EXPECT_EQ(read_first(m.get(), &wire, &problem), c.ok) << c.name << ": " << problem;
    // For accepted cases the reason is only compared when the value is Other. "lists eight deep"
    // yields a real list, so its empty reason is never looked at.
    if (c.ok) {
      ASSERT_EQ(wire.size(), 1u) << c.name;
      if (wire[0].descriptor.value.kind == WireValue::Kind::Other) {
        EXPECT_EQ(wire[0].descriptor.value.signature, c.reason) << c.name;
      }
    } else {
      EXPECT_THAT(problem, HasSubstr(c.reason)) << c.name;
      EXPECT_TRUE(wire.empty()) << c.name << ": nothing half-read is handed out";
    }
  }
}

// Checks the predicate for single strings first, then that the writer applies it to every place in
// the tree where a string can stand.
TEST(EventClientCodec, StringsTheBusCannotCarryAreRefusedNotSent) {
  struct Case {
    std::string text;
    bool carried;
  } cases[] = {
      {"", true},
      {"plain /a.ps", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x84", true},
      {"\xF4\x8F\xBF\xBF", true},   // the last code point
      {"caf\xE9", false},           // Latin-1
      {"\xC0\xAF", false},          // an overlong "/"
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past the last code point
      {"\xE2\x82", false},          // cut short
      {"\xC1\x81", false},          // an overlong "A"
      {"\xE0\x80\xAF", false},      // overlong in three bytes
      {"\xF0\x80\x80\xAF", false},  // overlong in four bytes
      {"\xF5\x80\x80\x80", false},  // a lead byte past the last plane
      {"\x80", false},              // a lone continuation byte
      {"\xEF\xBF\xBF", true},       // U+FFFF, a noncharacter that strings may hold
      {std::string("/a\0b", 4), false},
  };
  // The two cases around the last code point show the exact bound: F4 8F BF BF decodes to U+10FFFF
  // and is carried, while F4 90 80 80 would be U+110000 and is not.
  for (const Case& c : cases) {
    EXPECT_EQ(bus_can_carry(c.text), c.carried) << c.text;
    // Never looser than the bus's own library, which aborts on what it cannot carry.
    if (c.text.find('\0') == std::string::npos) {
      // dbus_validate_utf8 reads a C string and would stop at an embedded NUL, finding only a
      // valid "/a". The NUL case is therefore left out of this comparison.
      EXPECT_EQ(dbus_validate_utf8(c.text.c_str(), nullptr) != 0, c.carried) << c.text;
    }
  }

  // Anywhere in the tree: the writer says so instead of libdbus aborting the process.
  std::vector<WireParameter> bad[] = {
      {{"\xFF---", wtext("TEXT", "x")}},
      {{"----", wtext("TE\xFFT", "x")}},
      {{"----", wlist({wtext("fsrf", "/ok"), wlist({wtext("fsrf", "/caf\xE9")})})}},
      {{"----", wtext("TEXT", std::string("a\0b", 3))}},
  };
  // The bad string is in turn a key, a type code, a text inside a list within a list, and a text
  // with an embedded NUL, which is reported in the same words as broken UTF-8.
  for (const auto& wire : bad) {
    std::string problem;
    // Starts as true, so that only an actual refusal by the writer can make the expectation below
    // hold.
    bool appended = true;
    through_bytes(
        [&](DBusMessageIter* args) { appended = append_bus_parameters(args, wire, &problem); });
    EXPECT_FALSE(appended);
    EXPECT_THAT(problem, HasSubstr("is not valid UTF-8, which the bus cannot carry"));
  }
}

// A private bus for the test, and the session bus address of this process while it lasts.
class PrivateBus {
 public:
  PrivateBus() {
    // With --fork the started command exits once the daemon runs in the background, so pclose does
    // not wait for the daemon itself. The address arrives on the first line and the pid on the
    // second.
    std::unique_ptr<FILE, int (*)(FILE*)> daemon(
        popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r"), pclose);
    char address[512] = "", pid[32] = "";
    if (daemon && std::fgets(address, sizeof address, daemon.get()) &&
        std::fgets(pid, sizeof pid, daemon.get())) {
      address_ = address;
      // Drops the newline that fgets keeps. If there were nothing but a newline, npos + 1 wraps to
      // 0 and the whole string is erased.
      address_.erase(address_.find_last_not_of('\n') + 1);
      pid_ = std::atoi(pid);
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateBus() {
    // The check matters because pid_ is -1 when no daemon was started, and kill with -1 would
    // signal every process the user may reach.
    if (pid_ > 0) kill(pid_, SIGTERM);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // libdbus keeps the session address it first read until it is shut down.
    dbus_shutdown();
  }
  const std::string& address() const { return address_; }
  // Has no check of pid_, so call it only after asserting that address() is not empty. The address
  // and the pid are set together.
  void kill_daemon() const { kill(pid_, SIGKILL); }

 private:
  std::string address_;
  pid_t pid_ = -1;
};

// Owns org.torvane.Folioscope and gives each Send call the answer answer() makes: nullptr
// sends none. After a call for which vanish() is true it leaves the bus without answering.
class StandIn {
 public:
  using Answer = std::function<DBusMessage*(DBusMessage* call)>;
  explicit StandIn(Answer answer, bool vanish = false)
      : answer_(std::move(answer)), vanish_(vanish) {
    DBusError error;
    dbus_error_init(&error);
    bus_ = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    if (bus_) {
      // Connections from dbus_bus_get_private end the process on disconnect by default, which
      // would kill the test run as soon as a test takes the daemon away.
      dbus_connection_set_exit_on_disconnect(bus_, FALSE);
      // Without queueing, a name that is already taken shows up at once as a failure to own it,
      // instead of ownership arriving at some later time.
      owned_ = dbus_bus_request_name(bus_, kEventServiceName, DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                     &error) == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
    }
    dbus_error_free(&error);
    if (owned_) thread_ = std::thread([this] { serve(); });
  }
  ~StandIn() {
    // serve() waits at most 20 ms for traffic before it looks at this flag again, so the join is
    // short. Only after the join may this thread use bus_ again.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (bus_) {
      // Released before the next stand-in asks for the name, which a bare close would race.
      if (owned_ && dbus_connection_get_is_connected(bus_))
        dbus_bus_release_name(bus_, kEventServiceName, nullptr);
      dbus_connection_close(bus_);
      dbus_connection_unref(bus_);
    }
  }
  bool owned() const { return owned_; }
  int calls() const { return calls_; }

 private:
  // Runs on its own thread until told to stop or until the connection is lost, when
  // dbus_connection_read_write returns false. The inner loop empties the queue before waiting
  // again, as one read may bring several messages.
  void serve() {
    while (!stop_ && dbus_connection_read_write(bus_, 20)) {
      while (DBusMessage* raw = dbus_connection_pop_message(bus_)) {
        // A popped message belongs to the caller, so it is wrapped at once and released on every
        // way out of the loop body, including the continue below.
        Message call(raw);
        // The bus also sends messages of its own, such as the NameAcquired signal. They must be
        // neither counted nor answered.
        if (!dbus_message_is_method_call(raw, kEventInterface, kEventMethod)) continue;
        // Counted before the answer goes out, so a client that has its reply already sees the call
        // in calls().
        ++calls_;
        // The answer is made on this thread, so anything a test captures in it is written here,
        // while the test's thread waits in send_event.
        if (DBusMessage* reply = answer_(raw)) {
          // The connection takes its own reference to the reply, and the one that answer_ handed
          // over is dropped right after.
          dbus_connection_send(bus_, reply, nullptr);
          dbus_message_unref(reply);
        }
        // Sending only queues the message. The flush writes it out, so that a close right after it
        // cannot lose a reply.
        dbus_connection_flush(bus_);
        if (vanish_) {
          dbus_connection_close(bus_);
          return;
        }
      }
    }
  }

  Answer answer_;
  bool vanish_;
  DBusConnection* bus_ = nullptr;
  bool owned_ = false;
  // The flag and the counter are atomic because the test's thread and the serving thread both use
  // them while serve() runs.
  std::atomic<bool> stop_{false};
  std::atomic<int> calls_{0};
  std::thread thread_;
};

// (result, a{s(sv)} filled by params).
StandIn::Answer answer_with(dbus_int32_t result,
                            std::function<void(DBusMessageIter*)> params = nullptr) {
  // result and params are captured by value, because the returned function runs later, on the
  // serving thread, when the arguments of answer_with are gone.
  return [result, params](DBusMessage* call) {
    DBusMessage* reply = dbus_message_new_method_return(call);
    DBusMessageIter args;
    dbus_message_iter_init_append(reply, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &result);
    // The map is appended even without params, since an answer lacking its second argument would
    // have the wrong shape.
    if (params)
      params(&args);
    else
      put_map(&args, [](DBusMessageIter*) {});
    return reply;
  };
}

TEST(EventClient, SendsTheEventAsItIsAndReadsTheAnswer) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  WireEvent seen;
  std::string signature;
  bool reply_wanted = false;
  StandIn folioscope([&](DBusMessage* call) {
    signature = dbus_message_get_signature(call);
    DBusMessageIter args;
    dbus_message_iter_init(call, &args);
    const char* text = "";
    // libdbus hands out a pointer into the message, valid only as long as the call lives, so each
    // text is copied into seen before the handler returns.
    dbus_message_iter_get_basic(&args, &text);
    seen.event_class = text;
    dbus_message_iter_next(&args);
    dbus_message_iter_get_basic(&args, &text);
    seen.event_id = text;
    dbus_message_iter_next(&args);
    std::string problem;
    read_bus_parameters(&args, &seen.parameters, &problem);
    dbus_message_iter_next(&args);
    // A D-Bus boolean is read as a 32-bit dbus_bool_t. Reading it straight into a C++ bool would
    // write past it.
    dbus_bool_t wanted = FALSE;
    dbus_message_iter_get_basic(&args, &wanted);
    reply_wanted = wanted;
    return answer_with(-1708, [](DBusMessageIter* a) {
      put_map(a, [](DBusMessageIter* m) {
        put_entry(m, "errs", "TEXT", "s", [](DBusMessageIter* v) { put_string(v, "busy"); });
        put_entry(m, "----", "list", "a(sv)", [](DBusMessageIter* v) { put_nested(v, 2); });
      });
    })(call);
  });
  ASSERT_TRUE(folioscope.owned());

  // Malformed on purpose: the server, not the client, judges events.
  WireEvent event{"TRV", "conv", {{"----", wlist({wtext("fsrf", "rel")})}, {"k", wint("long", 3)}}};
  SendOutcome outcome = send_event(event, true, 10000);
  ASSERT_EQ(outcome.status, SendOutcome::Status::Answered) << outcome.problem;
  EXPECT_EQ(signature, "ssa{s(sv)}b");
  EXPECT_EQ(seen.event_class, "TRV");
  EXPECT_EQ(seen.event_id, "conv");
  ASSERT_EQ(seen.parameters.size(), 2u);
  EXPECT_TRUE(same(seen.parameters[0].descriptor, event.parameters[0].descriptor));
  EXPECT_EQ(seen.parameters[1].key, "k");
  EXPECT_TRUE(reply_wanted);
  EXPECT_EQ(outcome.result, -1708);
  // The reply as the event model sees it: put_nested with depth 2 comes back as a list in a list
  // around the one file "/x".
  Parameters expected = {
      {kKeyErrorString, Descriptor::text("busy")},
      {kKeyDirectObject, Descriptor::list({Descriptor::list({Descriptor::file("/x")})})}};
  EXPECT_EQ(outcome.reply, expected);

  send_event(WireEvent{"aevt", "oapp", {}}, false, 10000);
  EXPECT_FALSE(reply_wanted);
}

// The status cannot come from the error name alone. "no answer in time" and "gone without
// answering" both report NoReply, yet the first must be TimedOut and the second, where the bus
// itself answers for the lost owner, NoAnswer.
TEST(EventClient, EachKindOfFailureIsToldApart) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  auto error_named = [](const char* name) {
    return [name](DBusMessage* call) { return dbus_message_new_error(call, name, "told so"); };
  };
  struct Case {
    const char* name;
    StandIn::Answer answer;
    bool vanish;
    int timeout_ms;
    SendOutcome::Status status;
    const char* problem;
  } cases[] = {
      {"an error of the call", error_named(DBUS_ERROR_INVALID_ARGS), false, 10000,
       SendOutcome::Status::Refused, "org.freedesktop.DBus.Error.InvalidArgs: told so"},
      {"an error that means nobody is there", error_named(DBUS_ERROR_UNKNOWN_OBJECT), false, 10000,
       SendOutcome::Status::NoAnswer, "org.freedesktop.DBus.Error.UnknownObject: told so"},
      {"no answer in time", [](DBusMessage*) -> DBusMessage* { return nullptr; }, false, 300,
       SendOutcome::Status::TimedOut, "org.freedesktop.DBus.Error.NoReply: "},
      {"gone without answering", [](DBusMessage*) -> DBusMessage* { return nullptr; }, true, -1,
       SendOutcome::Status::NoAnswer, "org.freedesktop.DBus.Error.NoReply: "},
      {"an answer of another shape",
       [](DBusMessage* call) {
         DBusMessage* reply = dbus_message_new_method_return(call);
         DBusMessageIter args;
         dbus_message_iter_init_append(reply, &args);
         // A string stands where the int32 result belongs, so the signature is "s" and the answer
         // is turned down before any value is read as a result.
         put_string(&args, "0");
         return reply;
       },
       false, 10000, SendOutcome::Status::Refused,
       "the answer is \"s\", not (i result, a{s(sv)} reply)"},
      {"a reply nested too deep",
       answer_with(0,
                   [](DBusMessageIter* a) {
                     put_map(a, [](DBusMessageIter* m) {
                       // Twelve levels pass the bus and libdbus, so it is the limit of 8 in the
                       // client's own reader that stops this reply.
                       put_entry(m, "----", "list", "a(sv)",
                                 [](DBusMessageIter* v) { put_nested(v, 12); });
                     });
                   }),
       false, 10000, SendOutcome::Status::Refused,
       "the reply cannot be read: lists are nested more than 8 deep"},
      {"a reply the event model refuses",
       answer_with(0,
                   [](DBusMessageIter* a) {
                     put_map(a, [](DBusMessageIter* m) {
                       // Valid on the wire, as any type code may go with any value. It fails only
                       // when the descriptor is turned into the event model, where "long" needs an
                       // int32.
                       put_entry(m, "----", "long", "s",
                                 [](DBusMessageIter* v) { put_string(v, "12"); });
                     });
                   }),
       false, 10000, SendOutcome::Status::Refused,
       "the reply cannot be read: parameter '----': the 'long' descriptor holds a string, where "
       "an int32 was expected"},
  };
  for (const Case& c : cases) {
    StandIn folioscope(c.answer, c.vanish);
    ASSERT_TRUE(folioscope.owned()) << c.name;
    auto started = std::chrono::steady_clock::now();
    SendOutcome outcome = send_event(WireEvent{"aevt", "oapp", {}}, true, c.timeout_ms);
    EXPECT_EQ(outcome.status, c.status) << c.name << ": " << outcome.problem;
    EXPECT_THAT(outcome.problem, StartsWith(c.problem)) << c.name;
    // Exactly one call also rules out a silent retry after a failure.
    EXPECT_EQ(folioscope.calls(), 1) << c.name;
    // Most limits above are 10000 ms, so finishing within 5 s shows that the outcome came from the
    // answer and not from the limit running out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.name << ": gave up or answered";
  }
}

TEST(EventClient, ABusThatGoesAwayEndsTheWaitNotTheProcess) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty());
  // The daemon is killed from the serving thread while send_event waits for its reply, so the
  // client loses its connection in the middle of a call.
  StandIn folioscope([&](DBusMessage*) -> DBusMessage* {
    bus.kill_daemon();
    return nullptr;
  });
  ASSERT_TRUE(folioscope.owned());
  SendOutcome outcome = send_event(WireEvent{"aevt", "oapp", {}}, true, -1);
  EXPECT_EQ(outcome.status, SendOutcome::Status::NoAnswer);
  // Only the common prefix is checked, as the test leaves open which D-Bus error a lost connection
  // is reported as.
  EXPECT_THAT(outcome.problem, StartsWith("org.freedesktop.DBus.Error."));
}

TEST(EventClient, NoOwnerNoBusAndUnsendableEventsAreToldApart) {
  {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    SendOutcome none = send_event(WireEvent{"aevt", "oapp", {}}, true, -1);
    EXPECT_EQ(none.status, SendOutcome::Status::NoAnswer);
    EXPECT_THAT(none.problem, StartsWith("org.freedesktop.DBus.Error.ServiceUnknown: "));

    StandIn folioscope(answer_with(0));
    // \xE9 is a lone Latin-1 byte and not UTF-8. A willing owner is present, so Refused together
    // with zero calls shows that the event was stopped on the client's side.
    SendOutcome unsendable =
        send_event(WireEvent{"TRVN", "conv", {{"----", wtext("fsrf", "/caf\xE9.ps")}}}, true, -1);
    EXPECT_EQ(unsendable.status, SendOutcome::Status::Refused);
    EXPECT_THAT(unsendable.problem, StartsWith("the event cannot be sent: the text \"/caf"));
    EXPECT_EQ(folioscope.calls(), 0) << "nothing went out";
  }
  // The block above has ended, and with it PrivateBus has shut libdbus down, so this address is
  // read afresh and not taken from the earlier bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  SendOutcome no_bus = send_event(WireEvent{"aevt", "oapp", {}}, true, -1);
  // Cleaned up before the expectations, so that later tests inherit neither this address nor
  // anything libdbus has kept from it.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  dbus_shutdown();
  EXPECT_EQ(no_bus.status, SendOutcome::Status::NoAnswer);
  EXPECT_THAT(no_bus.problem, HasSubstr("/nonexistent/bus"));
}

}  // namespace
