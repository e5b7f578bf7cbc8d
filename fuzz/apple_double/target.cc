// The AppleDouble reader on arbitrary bytes: a companion it accepts must come back from its
// own bytes the same, and each change (Finder information in place, a resource fork that
// grows, an entry added) must keep every other entry's bytes or be refused with nothing
// changed.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/apple_double.h"

namespace {

using platform::AppleDouble;

void check(bool ok) {
  if (!ok) std::abort();
}

std::vector<uint8_t> bytes_of(const AppleDouble& file, uint32_t id) {
  auto e = file.entry(id);
  check(e.has_value());
  return std::vector<uint8_t>(e->begin(), e->end());
}

void change(AppleDouble& file, uint32_t id, const std::vector<uint8_t>& data) {
  const AppleDouble before = file;
  std::string problem;
  if (!file.set_entry(id, data, &problem)) {
    check(!problem.empty());
    check(file.bytes() == before.bytes());
    return;
  }
  std::optional<AppleDouble> again =
      AppleDouble::parse(file.bytes().data(), file.bytes().size(), &problem);
  check(again.has_value());
  check(bytes_of(*again, id) == data);
  for (const AppleDouble::Entry& e : before.entries())
    if (e.id != id) check(bytes_of(*again, e.id) == bytes_of(before, e.id));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string problem;
  std::optional<AppleDouble> file = AppleDouble::parse(data, size, &problem);
  if (!file) {
    check(!problem.empty());
    return 0;
  }
  check(file->bytes() == std::vector<uint8_t>(data, data + size));

  std::vector<uint8_t> info(platform::kFinderInfoSize, 0);
  if (auto old = file->entry(platform::kAppleDoubleFinderInfo))
    info.assign(old->begin(), old->end());
  if (info.size() >= 8) info[0] ^= 0xff;
  change(*file, platform::kAppleDoubleFinderInfo, info);

  std::vector<uint8_t> fork(size % 700 + 1, 0x5a);
  change(*file, platform::kAppleDoubleResourceFork, fork);
  change(*file, 0x80000000u | static_cast<uint32_t>(size), {1, 2, 3});
  return 0;
}
