// The resource-file reader on arbitrary bytes: a file it accepts must list, look up, take
// changes and come back from the writer as the same list.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/resource_file.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::vector<uint8_t> round_trip(const platform::ResourceFile& file) {
  std::vector<uint8_t> bytes;
  check(file.serialize(bytes));
  std::optional<platform::ResourceFile> again =
      platform::ResourceFile::parse(bytes.data(), bytes.size());
  check(again.has_value());
  check(again->resources() == file.resources());
  check(again->application_area() == file.application_area());
  check(again->map_attributes() == file.map_attributes());
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<platform::ResourceFile> file = platform::ResourceFile::parse(data, size);
  if (!file) return 0;

  for (const platform::Resource& r : file->resources()) {
    const platform::Resource* by_id = file->find(r.type, r.id);
    check(by_id && *by_id == r);
    if (r.name) check(file->find(r.type, *r.name) != nullptr);
  }
  round_trip(*file);

  // The store's own changes: add a record, resize another, drop a third.
  const platform::ResourceType cstr = platform::resource_type("Cstr");
  std::optional<int16_t> id = file->unique_id(cstr);
  if (id) {
    check(!file->find(cstr, *id));
    const std::string key = "FUZZ" + std::to_string(size % 1000);
    check(file->add({cstr, *id, key, 0, {'v', 0}}));
    check(file->find(cstr, key) != nullptr);
  }
  if (!file->resources().empty()) {
    const platform::Resource first = file->resources().front();
    std::vector<uint8_t> grown(first.data.size() * 2 + 1, 0x5a);
    check(file->set_data(first.type, first.id, grown.data(), grown.size()));
    const platform::Resource last = file->resources().back();
    check(file->remove(last.type, last.id));
    check(!file->find(last.type, last.id));
  }
  std::vector<uint8_t> bytes;
  if (file->serialize(bytes)) round_trip(*file);
  return 0;
}
