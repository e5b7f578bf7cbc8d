/*
 * Translates between the untyped wire form of an event and the event model. Decoding runs from the
 * event to its parameter list to each descriptor, recursing into lists, and the first failed check
 * stops it with a reason in *problem. One WireBudget is passed by reference through the whole
 * tree, so its limits hold for the sum and not for each part. Encoding walks the same tree the
 * other way and checks nothing.
 */
#include "platform/events/wire.h"

#include <cstdint>
#include <cstdio>
#include <set>

#include "platform/events/utf8.h"

namespace platform {
namespace {

// A received string as it can be shown in a message: printable ASCII, at most 32 bytes.
std::string shown(const std::string& s) {
  // The limit counts bytes of the input, not of the result: 40 control bytes give 32 escapes of
  // four characters each, then the dots. Quotes and backslashes are escaped as well, so that the
  // closing quote can't be mistaken.
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size() && i < 32; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c <= 0x7E && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    }
  }
  if (s.size() > 32) out += "...";
  return out + "\"";
}

// What a value of another D-Bus type is, by its signature.
const char* other_kind_name(const std::string& signature) {
  static const struct {
    char code;
    const char* name;
  } kNames[] = {{'d', "a double"},    {'b', "a boolean"},         {'y', "a byte"},
                {'n', "an int16"},    {'q', "a uint16"},          {'u', "a uint32"},
                {'x', "an int64"},    {'t', "a uint64"},          {'o', "an object path"},
                {'g', "a signature"}, {'h', "a file descriptor"}, {'v', "a variant"},
                {'(', "a structure"}, {'a', "an array"},          {'s', "a string"},
                {'i', "an int32"}};
  // Only the first character is compared, so "a{sv}" is named an array and "(ii)" a structure.
  for (const auto& n : kNames)
    if (!signature.empty() && signature[0] == n.code) return n.name;
  return "a value of another type";
}

const char* kind_name(const WireValue& v) {
  switch (v.kind) {
    case WireValue::Kind::Text: return "a string";
    case WireValue::Kind::Int32: return "an int32";
    case WireValue::Kind::List: return "an array of descriptors";
    case WireValue::Kind::Other: break;
  }
  return other_kind_name(v.signature);
}

// Sets the reason and yields the error code in one expression, so that a failed check is a single
// return. problem must not be null.
int refuse(std::string* problem, std::string text) {
  *problem = std::move(text);
  return kCorruptData;
}

// On failure out may be partly filled, its type set and some list items decoded, so callers decode
// into a local descriptor and drop it on error.
int decode_descriptor(const WireDescriptor& wire, int depth, WireBudget& budget, Descriptor* out,
                      std::string* problem) {
  // A list is charged for itself as well as for its items: a list of three texts takes four.
  if (!budget.take_descriptor(problem)) return kCorruptData;
  FourCharCode type;
  if (!parse_four_char_code(wire.type, &type))
    return refuse(problem, "the descriptor type " + shown(wire.type) + " is not four characters");
  if (!is_known_descriptor_type(type))
    return refuse(problem, "the descriptor type " + shown(wire.type) +
                               " is not one of TEXT, long, fsrf, fss , list");
  const WireValue& v = wire.value;
  auto wrong_value = [&](const char* wanted) {
    std::string got = kind_name(v);
    if (v.kind == WireValue::Kind::Other && !v.signature.empty())
      got += " (" + shown(v.signature) + ")";
    return refuse(problem, "the '" + wire.type + "' descriptor holds " + got + ", where " + wanted +
                               " was expected");
  };
  out->type = type;
  if (type == kTypeLong) {
    if (v.kind != WireValue::Kind::Int32) return wrong_value("an int32");
    out->number = v.number;
    return kNoError;
  }
  if (type == kTypeList) {
    if (v.kind != WireValue::Kind::List) return wrong_value("an array of descriptors");
    // A parameter's own descriptor has depth 0, so eight lists inside one another pass and a
    // ninth, at depth 8, is refused. This also bounds the recursion.
    if (depth >= kMaxListDepth)
      return refuse(problem,
                    "lists are nested more than " + std::to_string(kMaxListDepth) + " deep");
    out->items.clear();
    // The budget would stop a longer list anyway, so no more room than that is set aside.
    out->items.reserve(v.items.size() < kMaxDescriptors ? v.items.size() : kMaxDescriptors);
    for (const WireDescriptor& item : v.items) {
      Descriptor d;
      int err = decode_descriptor(item, depth + 1, budget, &d, problem);
      if (err != kNoError) return err;
      out->items.push_back(std::move(d));
    }
    return kNoError;
  }
  if (v.kind != WireValue::Kind::Text) return wrong_value("a string");
  // Charged before the checks on the single string, so when both limits are passed the message
  // names the total.
  if (!budget.take_bytes(v.text.size(), problem)) return kCorruptData;
  if (type == kTypeText) {
    if (v.text.size() > kMaxTextBytes)
      return refuse(problem, "a text of " + std::to_string(v.text.size()) +
                                 " bytes is longer than " + std::to_string(kMaxTextBytes));
  } else {
    if (v.text.empty() || v.text[0] != '/')
      return refuse(problem, "the path " + shown(v.text) + " is not absolute");
    if (v.text.size() > kMaxPathBytes)
      return refuse(problem, "a path of " + std::to_string(v.text.size()) +
                                 " bytes is longer than " + std::to_string(kMaxPathBytes));
    // System calls end a path at the first NUL, so "/a", NUL, "b" would otherwise name "/a".
    if (v.text.find('\0') != std::string::npos)
      return refuse(problem, "the path " + shown(v.text) + " holds a NUL byte");
  }
  out->data = v.text;
  return kNoError;
}

// Collects into a local list and hands it over only at the end, so a failure halfway leaves
// *parameters as it was.
int decode_parameter_list(const std::vector<WireParameter>& wire, WireBudget& budget,
                          Parameters* parameters, std::string* problem) {
  Parameters result;
  std::set<FourCharCode> seen;
  for (const WireParameter& p : wire) {
    FourCharCode key;
    if (!parse_four_char_code(p.key, &key))
      return refuse(problem, "the parameter key " + shown(p.key) + " is not four characters");
    if (!seen.insert(key).second)
      return refuse(problem, "the parameter '" + p.key + "' comes twice");
    Descriptor d;
    int err = decode_descriptor(p.descriptor, 0, budget, &d, problem);
    // Only the outermost key is added, even for an item deep in a list: parameter '----': the path
    // "a.ps" is not absolute.
    if (err != kNoError) {
      *problem = "parameter '" + p.key + "': " + *problem;
      return err;
    }
    result.emplace_back(key, std::move(d));
  }
  *parameters = std::move(result);
  return kNoError;
}

}  // namespace

// Counts first and compares after: descriptor 65536 still passes, 65537 does not.
bool WireBudget::take_descriptor(std::string* problem) {
  if (++descriptors <= kMaxDescriptors) return true;
  *problem = "more than " + std::to_string(kMaxDescriptors) + " descriptors";
  return false;
}

// Texts and paths are counted here, keys and type codes are not. A refused amount stays added, so
// the budget remains spent.
bool WireBudget::take_bytes(std::size_t n, std::string* problem) {
  bytes += n;
  if (bytes <= kMaxEventBytes) return true;
  *problem = "more than " + std::to_string(kMaxEventBytes) + " bytes of text";
  return false;
}

// Class and ID are checked before the parameters, and *event is assigned only once everything has
// passed.
int decode_event(const WireEvent& wire, Event* event, std::string* problem) {
  FourCharCode event_class, event_id;
  if (!parse_four_char_code(wire.event_class, &event_class))
    return refuse(problem,
                  "the event class " + shown(wire.event_class) + " is not four characters");
  if (!parse_four_char_code(wire.event_id, &event_id))
    return refuse(problem, "the event ID " + shown(wire.event_id) + " is not four characters");
  WireBudget budget;
  Parameters parameters;
  int err = decode_parameter_list(wire.parameters, budget, &parameters, problem);
  if (err != kNoError) return err;
  *event = Event(event_class, event_id, std::move(parameters));
  return kNoError;
}

// Starts a budget of its own, so a reply has the full limits whatever its request used.
int decode_parameters(const std::vector<WireParameter>& wire, Parameters* parameters,
                      std::string* problem) {
  WireBudget budget;
  return decode_parameter_list(wire, budget, parameters, problem);
}

// Applies none of the decoding limits, so a descriptor built in the program, such as a text over
// kMaxTextBytes, can be encoded here and still be refused by decode_descriptor.
WireDescriptor encode_descriptor(const Descriptor& desc) {
  WireDescriptor w;
  w.type = four_char_string(desc.type);
  if (desc.type == kTypeLong) {
    w.value.kind = WireValue::Kind::Int32;
    w.value.number = desc.number;
  } else if (desc.type == kTypeList) {
    w.value.kind = WireValue::Kind::List;
    for (const Descriptor& item : desc.items) w.value.items.push_back(encode_descriptor(item));
  } else {
    w.value.kind = WireValue::Kind::Text;
    w.value.text = desc.data;
  }
  return w;
}

// Keeps the order of the parameters. A key that occurs twice is written twice, which
// decode_parameter_list refuses.
std::vector<WireParameter> encode_parameters(const Parameters& parameters) {
  std::vector<WireParameter> wire;
  for (const auto& [key, desc] : parameters)
    wire.push_back(WireParameter{four_char_string(key), encode_descriptor(desc)});
  return wire;
}

WireEvent encode_event(const Event& event) {
  return WireEvent{four_char_string(event.event_class()), four_char_string(event.event_id()),
                   encode_parameters(event.parameters())};
}

// The NUL needs its own test, since a zero byte counts as a one-byte character in UTF-8.
bool bus_can_carry(const std::string& text) {
  return text.find('\0') == std::string::npos && first_byte_not_utf8(text) == std::string::npos;
}

}  // namespace platform
