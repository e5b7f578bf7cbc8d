// The checks on incoming events, on arbitrary bytes read as the untyped shape of a Send call:
// whatever arrives, decoding answers 0 or -1702 and never crashes, an event it accepts
// encodes and decodes to itself, and the handler reads (lists, items, paths, the missed
// keyword) are safe on anything that passed.
//
// Bytes to a wire event: class, ID, a reply flag, a count of parameters, then per parameter
// a key and a descriptor. A string is a length byte (with the high bit set, 15 bits over
// two bytes) and that many bytes; a descriptor is a type string, a kind byte (text, int32,
// list, other) and its value; a list is a count byte and its descriptors. Input that runs
// out reads as zeros.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/events/event.h"
#include "platform/events/event_service.h"
#include "platform/events/handler_table.h"
#include "platform/events/wire.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string string() {
    size_t n = byte();
    if (n & 0x80) n = (n & 0x7F) << 8 | byte();
    std::string s;
    while (n-- > 0 && pos_ < size_) s += static_cast<char>(data_[pos_++]);
    return s;
  }
  int32_t int32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return static_cast<int32_t>(v);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

platform::WireDescriptor descriptor(Bytes& in, int depth) {
  platform::WireDescriptor d;
  d.type = in.string();
  switch (in.byte() % 4) {
    case 0:
      d.value.kind = platform::WireValue::Kind::Text;
      d.value.text = in.string();
      break;
    case 1:
      d.value.kind = platform::WireValue::Kind::Int32;
      d.value.number = in.int32();
      break;
    case 2:
      // Deeper than the decoder takes, not so deep as to exhaust the stack here.
      if (depth < 16) {
        d.value.kind = platform::WireValue::Kind::List;
        for (int n = in.byte(); n > 0; --n) d.value.items.push_back(descriptor(in, depth + 1));
        break;
      }
      [[fallthrough]];
    default: d.value.kind = platform::WireValue::Kind::Other; d.value.signature = in.string();
  }
  return d;
}

// Reads what it is given the ways the handlers do.
int reading_handler(platform::Event& event, platform::Reply& reply, long) {
  for (const auto& [key, unused] : event.parameters()) {
    platform::Descriptor list;
    if (event.parameter(key, platform::kTypeList, &list) != platform::kNoError) continue;
    int32_t count = 0;
    check(platform::count_items(list, &count) == platform::kNoError);
    for (int32_t i = 0; i <= count + 1; ++i) {
      platform::Descriptor item;
      int err = platform::get_item(list, i, platform::kTypeAny, &item);
      check((err == platform::kIllegalIndex) == (i < 1 || i > count));
      std::string path;
      if (err == platform::kNoError && platform::descriptor_path(item, &path) == platform::kNoError)
        check(!path.empty() && path[0] == '/');
    }
    std::string text;
    event.text_parameter(key, &text);
  }
  check(event.missed_keyword() == platform::kDescriptorNotFound);
  reply.put_parameter(platform::kKeyDirectObject, platform::Descriptor::integer(0));
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    for (const char* id : {"conv", "cdoc", "exec", "dscs"}) {
      platform::FourCharCode code = 0;
      platform::parse_four_char_code(id, &code);
      platform::install_event_handler(platform::four_char_code("TRVN"), code, reading_handler, 0);
    }
    platform::install_event_handler(platform::four_char_code("aevt"),
                                    platform::four_char_code("odoc"), reading_handler, 0);
    return true;
  }();
  (void)installed;

  Bytes in(data, size);
  platform::WireEvent wire;
  wire.event_class = in.string();
  wire.event_id = in.string();
  bool reply_wanted = in.byte() & 1;
  for (int n = in.byte(); n > 0; --n) {
    platform::WireParameter p;
    p.key = in.string();
    p.descriptor = descriptor(in, 0);
    wire.parameters.push_back(std::move(p));
  }

  platform::Event event(0, 0);
  std::string problem;
  int decoded = platform::decode_event(wire, &event, &problem);
  check(decoded == platform::kNoError || (decoded == platform::kCorruptData && !problem.empty()));
  if (decoded == platform::kNoError) {
    platform::Event again(0, 0);
    check(platform::decode_event(platform::encode_event(event), &again, &problem) ==
          platform::kNoError);
    check(again.event_class() == event.event_class() && again.event_id() == event.event_id());
    check(again.parameters() == event.parameters());
  }

  std::vector<platform::WireParameter> reply;
  int result = platform::answer_event(wire, reply_wanted, &reply);
  if (decoded != platform::kNoError) check(result == platform::kCorruptData);
  if (!reply_wanted) check(reply.empty());
  return 0;
}
