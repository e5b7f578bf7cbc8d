// Descriptors in their wire form, for the tables of the scripting tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/events/wire.h"

namespace wire_builders {

// Builds descriptor trees by hand for test tables: each helper sets the kind and only the value
// field that belongs to it, and wlist takes finished descriptors, so lists can nest.
inline platform::WireDescriptor wtext(const std::string& type, std::string text) {
  platform::WireDescriptor d;
  d.type = type;
  d.value.kind = platform::WireValue::Kind::Text;
  d.value.text = std::move(text);
  return d;
}

inline platform::WireDescriptor wint(const std::string& type, int32_t n) {
  platform::WireDescriptor d;
  d.type = type;
  d.value.kind = platform::WireValue::Kind::Int32;
  d.value.number = n;
  return d;
}

// Items are taken by value and moved in, so a named vector passed by a caller keeps its contents.
inline platform::WireDescriptor wlist(std::vector<platform::WireDescriptor> items,
                                      const std::string& type = "list") {
  platform::WireDescriptor d;
  d.type = type;
  d.value.kind = platform::WireValue::Kind::List;
  d.value.items = std::move(items);
  return d;
}

}  // namespace wire_builders
