/*
 * Turns the bytes of a resource file into a flat list of resources, and such a list back into
 * bytes. parse() works inward from the header to the type and reference lists, then to names and
 * data lengths, each step relying on the bounds checked before it; resource data is copied only
 * once the whole structure has passed. Lookups and edits scan resources_ from end to end, and
 * add() refuses a type and ID pair already present. serialize() first measures everything against
 * the widths of the format's fields, then fills one zeroed buffer and hands it over at the end.
 */
#include "platform/resource_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {
namespace {

constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kDataStart = 256;
constexpr std::size_t kMapHeaderSize = 28;  // header copy, reserved, attributes, two offsets
constexpr std::size_t kTypeEntrySize = 8;
constexpr std::size_t kReferenceSize = 12;
constexpr uint16_t kNoName = 0xFFFF;
// References hold data offsets in three bytes, so this is the furthest a resource's data can
// start; the data itself may run past it.
constexpr std::size_t kMaxDataOffset = 0xFFFFFF;

// The readers check no bounds: the caller makes sure the bytes are there. The wider ones build on
// the narrower, so 01 02 03 gives 0x010203 through get24.
uint32_t get16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t get24(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 16 | get16(p + 1); }
uint32_t get32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | get24(p + 1); }

// Keeps only the low 16 bits of v, which put24 and put32 rely on when they pass their whole value
// down.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void put24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  put16(p + 1, v);
}
void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  put24(p + 1, v);
}

// A byte range within the map; the lists of a sound file never share a byte.
struct Span {
  // Half-open: end is the first byte behind the range, so {28, 38} and {38, 50} touch without
  // overlapping.
  uint64_t begin, end;
};

// Sorts its own copy, because parse() still needs data_spans in the order of the resources. Once
// sorted by begin, comparing neighbours is enough: when each pair is apart, the ends rise too.
bool disjoint(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(), [](Span a, Span b) { return a.begin < b.begin; });
  for (std::size_t i = 1; i < spans.size(); ++i)
    if (spans[i].begin < spans[i - 1].end) return false;
  return true;
}

// Sorts values in place.
template <typename T>
bool unique(std::vector<T>& values) {
  std::sort(values.begin(), values.end());
  return std::adjacent_find(values.begin(), values.end()) == values.end();
}

}  // namespace

std::optional<ResourceFile> ResourceFile::parse(const uint8_t* bytes, std::size_t size) {
  if (bytes == nullptr || size < kHeaderSize) return std::nullopt;
  // Held in 64 bits so that the sum of two 32-bit fields cannot wrap: 0xFFFFFFFF + 2 stays above
  // size instead of becoming 1.
  const uint64_t data_offset = get32(bytes), map_offset = get32(bytes + 4);
  const uint64_t data_length = get32(bytes + 8), map_length = get32(bytes + 12);
  if (data_offset < kHeaderSize || map_offset < kHeaderSize) return std::nullopt;
  if (data_offset + data_length > size || map_offset + map_length > size) return std::nullopt;
  // The data area and the map may come in either order and may touch, but not overlap.
  if (data_offset < map_offset + map_length && map_offset < data_offset + data_length)
    return std::nullopt;
  if (map_length < kMapHeaderSize) return std::nullopt;

  const uint8_t* data = bytes + data_offset;
  const uint8_t* map = bytes + map_offset;
  const uint64_t type_list = get16(map + 24), name_list = get16(map + 26);
  // name_list may equal map_length, as in a map without names; each name is checked when it is
  // read.
  if (type_list + 2 > map_length || name_list > map_length) return std::nullopt;
  if (type_list < kMapHeaderSize) return std::nullopt;

  ResourceFile file;
  file.map_attributes_ = static_cast<uint16_t>(get16(map + 22));
  // Both offsets are at least 16, and the limit of 256 keeps the copy within the 240 bytes of
  // application_area_. Data starting at 100 gives 84 bytes, and the rest stay zero.
  const auto area_end = std::min<std::size_t>({data_offset, map_offset, kDataStart});
  std::copy(bytes + kHeaderSize, bytes + area_end, file.application_area_.begin());

  // The field holds the count less one, so 0xFFFF wraps to 0 under the mask: a file without types.
  // The counts per type below are not masked, so 0xFFFF there means 65536 references.
  const uint64_t type_count = (get16(map + type_list) + 1) & 0xFFFF;
  std::vector<Span> spans{{type_list, type_list + 2 + type_count * kTypeEntrySize}};
  if (spans[0].end > map_length) return std::nullopt;

  // The lists first, so that no reference is read from a list that overlaps another.
  struct TypeEntry {
    ResourceType type;
    uint64_t count, refs;
  };
  std::vector<TypeEntry> entries;
  std::vector<ResourceType> types;
  uint64_t total = 0;
  for (uint64_t t = 0; t < type_count; ++t) {
    const uint8_t* entry = map + type_list + 2 + t * kTypeEntrySize;
    TypeEntry e{get32(entry), get16(entry + 4) + uint64_t{1}, type_list + get16(entry + 6)};
    types.push_back(e.type);
    spans.push_back({e.refs, e.refs + e.count * kReferenceSize});
    if (spans.back().end > map_length) return std::nullopt;
    entries.push_back(e);
    total += e.count;
  }
  // Must come before the reservations below: with the lists apart and inside the map, total * 12
  // cannot exceed map_length, so a wrong count cannot ask for excessive memory.
  if (!unique(types) || !disjoint(spans)) return std::nullopt;

  // Resources of a sound file never share data, which also bounds what is copied by the
  // file's size; the data area is checked before anything is copied.
  uint64_t names_end = 0;
  std::vector<Span> data_spans;
  data_spans.reserve(total);
  file.resources_.reserve(total);
  std::vector<int16_t> ids;
  for (const TypeEntry& e : entries) {
    ids.clear();
    for (uint64_t r = 0; r < e.count; ++r) {
      const uint8_t* ref = map + e.refs + r * kReferenceSize;
      Resource res;
      res.type = e.type;
      res.id = static_cast<int16_t>(get16(ref));
      ids.push_back(res.id);
      const uint32_t name_offset = get16(ref + 2);
      res.attributes = ref[4];
      const uint64_t at = get24(ref + 5);
      // The length field must lie inside the data area before it is read, and only then can the
      // length be tested. In an area of 10 bytes, a resource at 4 may hold at most 2 bytes.
      if (at + 4 > data_length) return std::nullopt;
      const uint64_t length = get32(data + at);
      if (at + 4 + length > data_length) return std::nullopt;
      data_spans.push_back({at, at + 4 + length});
      if (name_offset != kNoName) {
        const uint64_t name = name_list + name_offset;
        // The first test keeps map[name], the length byte, from being read outside the map.
        if (name + 1 > map_length || name + 1 + map[name] > map_length) return std::nullopt;
        res.name.emplace(reinterpret_cast<const char*>(map + name + 1), map[name]);
        names_end = std::max(names_end, name + 1 + map[name]);
      }
      file.resources_.push_back(std::move(res));
    }
    if (!unique(ids)) return std::nullopt;
  }
  // Zero means that no reference had a name, since a name ends at 1 or later. The names count as
  // one range up to the furthest end, so references may share a name, but the range may not touch
  // the bytes of the lists.
  if (names_end) spans.push_back({name_list, names_end});
  if (!disjoint(std::move(spans)) || !disjoint(data_spans)) return std::nullopt;
  // Span i belongs to resource i, as both were appended in the same pass; the 4 skips the length
  // field.
  for (std::size_t i = 0; i < file.resources_.size(); ++i)
    file.resources_[i].data.assign(data + data_spans[i].begin + 4, data + data_spans[i].end);
  return file;
}

const Resource* ResourceFile::find(ResourceType type, std::string_view name) const {
  // A resource without a name does not match even an empty one.
  for (const Resource& r : resources_)
    if (r.type == type && r.name && *r.name == name) return &r;
  return nullptr;
}

const Resource* ResourceFile::find(ResourceType type, int16_t id) const {
  for (const Resource& r : resources_)
    if (r.type == type && r.id == id) return &r;
  return nullptr;
}

Resource* ResourceFile::find(ResourceType type, std::string_view name) {
  // as_const selects the const overload; without it the call would recurse into itself. Casting
  // the result back is sound because this object is not const.
  return const_cast<Resource*>(std::as_const(*this).find(type, name));
}

Resource* ResourceFile::find(ResourceType type, int16_t id) {
  return const_cast<Resource*>(std::as_const(*this).find(type, id));
}

bool ResourceFile::add(Resource resource) {
  if (resource.name && resource.name->size() > kMaxNameLength) return false;
  if (find(resource.type, resource.id)) return false;
  // Behind the last of its type, so that the list stays in the order the file will have.
  auto last = std::find_if(resources_.rbegin(), resources_.rend(),
                           [&](const Resource& r) { return r.type == resource.type; });
  resources_.insert(last.base(), std::move(resource));
  return true;
}

// bytes must not point into the resource's own data, which assign may overwrite or free. The
// attributes stay as they are; kResourceChanged is not set.
bool ResourceFile::set_data(ResourceType type, int16_t id, const uint8_t* bytes, std::size_t size) {
  Resource* r = find(type, id);
  if (!r) return false;
  r->data.assign(bytes, bytes + size);
  return true;
}

bool ResourceFile::remove(ResourceType type, int16_t id) {
  auto it = std::find_if(resources_.begin(), resources_.end(),
                         [&](const Resource& r) { return r.type == type && r.id == id; });
  if (it == resources_.end()) return false;
  resources_.erase(it);
  return true;
}

// IDs index the table as unsigned values, so -1 uses slot 65535. With 128 and 129 taken the result
// is 130. The loops count in int so that id can step past 32767 and end.
std::optional<int16_t> ResourceFile::unique_id(ResourceType type) const {
  std::vector<bool> used(65536);
  for (const Resource& r : resources_)
    if (r.type == type) used[static_cast<uint16_t>(r.id)] = true;
  for (int id = 128; id <= 32767; ++id)
    if (!used[static_cast<uint16_t>(id)]) return static_cast<int16_t>(id);
  for (int id = 127; id >= -32768; --id)
    if (!used[static_cast<uint16_t>(id)]) return static_cast<int16_t>(id);
  return std::nullopt;
}

bool ResourceFile::serialize(std::vector<uint8_t>& out) const {
  // Types in the order of their first resource; resources_ keeps each type's run together,
  // but a list built by hand need not, so group explicitly.
  std::vector<ResourceType> types;
  for (const Resource& r : resources_)
    if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);
  // 65535 types are the limit, because 0xFFFF in the count field stands for none.
  if (types.size() > 0xFFFF) return false;

  std::vector<std::vector<const Resource*>> by_type(types.size());
  for (const Resource& r : resources_) {
    auto t = std::find(types.begin(), types.end(), r.type) - types.begin();
    by_type[t].push_back(&r);
    if (by_type[t].size() > 0x10000) return false;
  }

  uint64_t data_length = 0, names_length = 0;
  for (const Resource& r : resources_) {
    // Tests where this resource would start, before its own length is added, so the last one may
    // extend beyond the limit.
    if (data_length > kMaxDataOffset) return false;
    data_length += 4 + r.data.size();
    if (r.name) {
      if (r.name->size() > kMaxNameLength) return false;
      names_length += 1 + r.name->size();
    }
  }
  const uint64_t type_list_length = 2 + types.size() * kTypeEntrySize;
  const uint64_t refs_length = resources_.size() * kReferenceSize;
  const uint64_t name_list = kMapHeaderSize + type_list_length + refs_length;
  // The name list begins behind all references, so its 16-bit offset limits their number: with one
  // type, 28 + 10 + 12 * 5458 = 65534 fits, and one more reference does not.
  if (name_list > 0xFFFF || type_list_length + refs_length > 0xFFFF) return false;
  const uint64_t map_length = name_list + names_length;
  const uint64_t map_offset = kDataStart + data_length;
  if (map_offset + map_length > 0xFFFFFFFFu) return false;

  // Names are limited by their 16-bit offsets: the last name must start within reach.
  uint64_t name_at = 0;
  for (const Resource& r : resources_)
    if (r.name) {
      // 0xFFFF marks a resource without a name, which leaves 0xFFFE as the last usable offset.
      if (name_at > 0xFFFE) return false;
      name_at += 1 + r.name->size();
    }

  // The zero fill supplies the reserved fields, which nothing below writes.
  std::vector<uint8_t> file(map_offset + map_length, 0);
  uint8_t* header = file.data();
  put32(header, kDataStart);
  put32(header + 4, static_cast<uint32_t>(map_offset));
  put32(header + 8, static_cast<uint32_t>(data_length));
  put32(header + 12, static_cast<uint32_t>(map_length));
  std::copy(application_area_.begin(), application_area_.end(), file.begin() + kHeaderSize);

  uint8_t* map = file.data() + map_offset;
  // The map begins with a copy of the header, so the four header fields must be filled in before
  // this.
  std::memcpy(map, header, kHeaderSize);
  put16(map + 22, map_attributes_);
  put16(map + 24, kMapHeaderSize);
  put16(map + 26, static_cast<uint32_t>(name_list));
  uint8_t* type_list = map + kMapHeaderSize;
  put16(type_list, static_cast<uint32_t>(types.size() - 1));  // 0xFFFF when there are none

  // Each counter has its own origin: data_at the data area, name_at the name list, and ref_at the
  // type list, behind which the references follow directly. With one type the first reference is
  // at 2 + 8 = 10.
  uint64_t data_at = 0, ref_at = type_list_length;
  name_at = 0;
  for (std::size_t t = 0; t < types.size(); ++t) {
    uint8_t* entry = type_list + 2 + t * kTypeEntrySize;
    put32(entry, types[t]);
    put16(entry + 4, static_cast<uint32_t>(by_type[t].size() - 1));
    put16(entry + 6, static_cast<uint32_t>(ref_at));
    // Going by type keeps a type's references in one unbroken run, which its entry needs, having
    // just one offset and one count.
    for (const Resource* r : by_type[t]) {
      uint8_t* ref = type_list + ref_at;
      put16(ref, static_cast<uint16_t>(r->id));
      put16(ref + 2, kNoName);
      if (r->name) {
        put16(ref + 2, static_cast<uint32_t>(name_at));
        uint8_t* name = map + name_list + name_at;
        name[0] = static_cast<uint8_t>(r->name->size());
        // NOLINTNEXTLINE(bugprone-not-null-terminated-result): a Pascal string, counted.
        std::memcpy(name + 1, r->name->data(), r->name->size());
        name_at += 1 + r->name->size();
      }
      ref[4] = r->attributes;
      put24(ref + 5, static_cast<uint32_t>(data_at));
      uint8_t* d = file.data() + kDataStart + data_at;
      put32(d, static_cast<uint32_t>(r->data.size()));
      // An empty vector may return a null data(), which memcpy must not be given even for zero
      // bytes.
      if (!r->data.empty()) std::memcpy(d + 4, r->data.data(), r->data.size());
      data_at += 4 + r->data.size();
      ref_at += kReferenceSize;
    }
  }
  out = std::move(file);
  return true;
}

}  // namespace platform
