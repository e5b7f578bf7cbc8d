// Events as they travel: the untyped shape of Send(s class, s id, a{s(sv)} parameters, b)
// before anything in it is trusted, and its checked translation into the event model.
//
// A wire descriptor is (type, value): the type a string that should be a four-character
// code, the value a string, an int32, an array of descriptors a(sv), or something else
// (kept only as its D-Bus signature, for the message). decode_* refuse, with -1702 and a
// reason, anything that is not exactly one of
//   TEXT: a string of at most kMaxTextBytes      long: an int32
//   fsrf, fss : a string of 1 to kMaxPathBytes bytes that begins with "/" and holds no NUL
//   list: an array of such descriptors, nested at most kMaxListDepth deep
// with four-character class, ID and keys, no key twice, and at most kMaxDescriptors
// descriptors and kMaxEventBytes bytes of text in all. Whether files exist is a matter for
// the handler's reads (descriptor_path). Nothing here allocates more than the input holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/events/event.h"

namespace platform {

// Where Send is found: the name the application owns on the session bus, its object and
// interface.
inline constexpr char kEventServiceName[] = "org.torvane.Folioscope";
inline constexpr char kEventObjectPath[] = "/org/torvane/Folioscope";
inline constexpr char kEventInterface[] = "org.torvane.Folioscope.AppleEvents";
inline constexpr char kEventMethod[] = "Send";

inline constexpr int kMaxListDepth = 8;
inline constexpr std::size_t kMaxDescriptors = 65536;
inline constexpr std::size_t kMaxTextBytes = 65536;
inline constexpr std::size_t kMaxPathBytes = 4095;
inline constexpr std::size_t kMaxEventBytes = 8u << 20;

struct WireDescriptor;

struct WireValue {
  enum class Kind { Text, Int32, List, Other };
  Kind kind = Kind::Other;
  std::string text;                   // Text
  int32_t number = 0;                 // Int32
  std::vector<WireDescriptor> items;  // List
  std::string signature;              // Other: what arrived instead
};

struct WireDescriptor {
  std::string type;
  WireValue value;
};

struct WireParameter {
  std::string key;
  WireDescriptor descriptor;
};

struct WireEvent {
  std::string event_class;
  std::string event_id;
  std::vector<WireParameter> parameters;
};

// Budget shared by one event's whole tree, so that every reader stops early.
struct WireBudget {
  std::size_t descriptors = 0;
  std::size_t bytes = 0;
  // false (with a reason) once a limit is passed.
  bool take_descriptor(std::string* problem);
  bool take_bytes(std::size_t n, std::string* problem);
};

// Checks wire and builds the event: 0, or -1702 with *problem set (event untouched).
int decode_event(const WireEvent& wire, Event* event, std::string* problem);

// The same checks for a parameter list alone (a reply's).
int decode_parameters(const std::vector<WireParameter>& wire, Parameters* parameters,
                      std::string* problem);

// Valid UTF-8 without a NUL byte: what a D-Bus string can hold (no overlong forms, no
// surrogates, nothing past U+10FFFF), checked without the bus's library.
bool bus_can_carry(const std::string& text);

WireDescriptor encode_descriptor(const Descriptor& desc);
std::vector<WireParameter> encode_parameters(const Parameters& parameters);
WireEvent encode_event(const Event& event);

}  // namespace platform
