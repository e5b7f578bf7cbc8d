// Classic resource files (the preferences store, resource forks): parsed from bytes into a
// list of resources, changed in memory, and written back whole. Plain C++; no I/O here.
//
// Layout (big-endian): a 16-byte header (data offset, map offset, data length, map length),
// an application area up to byte 256, the data area (per resource a 4-byte length and the
// bytes), and the map: a header copy, 4 + 2 reserved bytes, map attributes, the offsets of
// the type list and the name list from the map's start; the type list (count - 1, then per
// type its code, count - 1 and the offset of its reference list from the type list's
// start); references (ID, name offset or 0xFFFF, attributes, 3-byte data offset, 4 reserved
// bytes); length-prefixed names.
//
// The file is never trusted: parse() checks every offset and length against the sizes and
// refuses a file whose lists overlap one another or run past their area, whose type codes
// repeat, whose IDs repeat within a type, whose resources share data, or whose names or data
// run past the map or the data area. A refused file yields no partial result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A four-character type code, first character in the high byte ('Cstr' is 0x43737472).
using ResourceType = uint32_t;

constexpr ResourceType resource_type(const char (&code)[5]) {
  return static_cast<ResourceType>(static_cast<unsigned char>(code[0])) << 24 |
         static_cast<ResourceType>(static_cast<unsigned char>(code[1])) << 16 |
         static_cast<ResourceType>(static_cast<unsigned char>(code[2])) << 8 |
         static_cast<ResourceType>(static_cast<unsigned char>(code[3]));
}

// Attribute bits of a reference, as the format defines them.
enum ResourceAttribute : uint8_t {
  kResourceSystemHeap = 0x40,
  kResourcePurgeable = 0x20,
  kResourceLocked = 0x10,
  kResourceProtected = 0x08,
  kResourcePreload = 0x04,
  kResourceChanged = 0x02,
  kResourceCompressed = 0x01,
};

struct Resource {
  ResourceType type = 0;
  int16_t id = 0;
  std::optional<std::string> name;  // raw bytes, at most 255; absent is not the same as ""
  uint8_t attributes = 0;
  std::vector<uint8_t> data;

  bool operator==(const Resource&) const = default;
};

class ResourceFile {
 public:
  // The largest name the format can hold.
  static constexpr std::size_t kMaxNameLength = 255;

  // An empty file: no resources, zero application area and attributes.
  ResourceFile() = default;

  // The resources of a well-formed file; nullopt for anything damaged (see above).
  static std::optional<ResourceFile> parse(const uint8_t* bytes, std::size_t size);

  // In file order: types in type-list order, each type's references in their order. Types
  // first seen in an add() follow, in the order added.
  const std::vector<Resource>& resources() const { return resources_; }

  // Lookups borrow: the pointer stays valid until the next add() or remove(). Named lookup
  // compares bytes exactly and returns the first match, as the type's list orders them.
  const Resource* find(ResourceType type, std::string_view name) const;
  const Resource* find(ResourceType type, int16_t id) const;
  Resource* find(ResourceType type, std::string_view name);
  Resource* find(ResourceType type, int16_t id);

  // Appends a resource. False (nothing added) when its type already has that ID or its name
  // is longer than kMaxNameLength.
  bool add(Resource resource);

  // Replaces (and resizes) the data of an existing resource; false when there is none.
  bool set_data(ResourceType type, int16_t id, const uint8_t* bytes, std::size_t size);

  // False when there is no such resource.
  bool remove(ResourceType type, int16_t id);

  // An ID that no resource of this type uses: the lowest free one from 128 up, then from
  // 127 down; nullopt only when all 65536 are taken.
  std::optional<int16_t> unique_id(ResourceType type) const;

  // The whole file. Keeps the application area, the map attributes and every resource's
  // type, ID, name, attributes and data; the data area is laid out afresh (data at 256, in
  // file order) and reserved fields are written as zero. False, out untouched, when the
  // contents do not fit the format's fields (a name over 255 bytes, a data area past 16 MB,
  // names or reference lists past the 64 KB reach of their offsets).
  bool serialize(std::vector<uint8_t>& out) const;

  // Bytes 16 to 255 (free for the application; kept as found, zero when the data started
  // before byte 256) and the map's attribute word (read-only, compact, changed: kept, not
  // obeyed).
  const std::vector<uint8_t>& application_area() const { return application_area_; }
  uint16_t map_attributes() const { return map_attributes_; }

 private:
  std::vector<Resource> resources_;
  std::vector<uint8_t> application_area_ = std::vector<uint8_t>(240, 0);
  uint16_t map_attributes_ = 0;
};

}  // namespace platform
