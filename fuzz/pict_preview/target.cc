// The preview write on arbitrary companions: the bytes become the AppleDouble companion of an
// EPS file, and a picture is added as its 'PICT' 256. Refused, the companion must be as it
// was; written, it must hold the picture and every other entry, resource, name and attribute
// as they were. The EPS file itself never changes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "convert/pict.h"
#include "platform/apple_double.h"
#include "platform/resource_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Each input makes one round trip: the EPS and its companion are written afresh, save_pict_res
// runs, and both files are read back. A refusal ends the round with a byte comparison; a success
// has the old and new companions parsed and compared, entries first, then the resources inside the
// fork. A broken rule aborts, which the fuzzer reports as a crash.
constexpr platform::ResourceType kPict = platform::resource_type("PICT");
const char kEps[] = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n";

void check(bool ok) {
  if (!ok) std::abort();
}

const std::string& private_folder() {
  static char folder[] = "/tmp/folioscope-fuzz-pict-XXXXXX";
  // Gone with the run, however many inputs it took.
  static bool made =
      mkdtemp(folder) != nullptr && std::atexit([] { std::filesystem::remove_all(folder); }) == 0;
  static const std::string path = folder;
  check(made);
  return path;
}

Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const uint8_t* data, std::size_t size) {
  // Truncating keeps the tail of a longer earlier input out of this one.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  check(static_cast<bool>(out));
}

std::optional<platform::ResourceFile> fork_of(const platform::AppleDouble& file) {
  auto entry = file.entry(platform::kAppleDoubleResourceFork);
  // A missing or empty fork counts as one with no resources, so only a fork that fails to parse
  // gives no value.
  if (!entry || entry->empty()) return platform::ResourceFile();
  return platform::ResourceFile::parse(entry->data(), entry->size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string eps = private_folder() + "/fig.eps";
  const std::string companion = private_folder() + "/._fig.eps";
  write_bytes(eps, reinterpret_cast<const uint8_t*>(kEps), sizeof kEps - 1);
  write_bytes(companion, data, size);
  const Bytes given(data, data + size);
  // From 1 to 300 bytes, filled with the low byte of size: an input of 700 bytes gives 101 bytes
  // of 188.
  Bytes picture(size % 300 + 1, static_cast<uint8_t>(size));

  int written = save_pict_res(FileSpec{eps}, picture);
  const Bytes now = read_bytes(companion);
  check(read_bytes(eps) == Bytes(kEps, kEps + sizeof kEps - 1));
  if (written != 1) {
    check(now == given);
    return 0;
  }

  std::string problem;
  std::optional<platform::AppleDouble> before =
      platform::AppleDouble::parse(given.data(), given.size(), &problem);
  std::optional<platform::AppleDouble> after =
      platform::AppleDouble::parse(now.data(), now.size(), &problem);
  // A successful write also means that the companion given was readable, so both must parse.
  check(before && after);
  for (const platform::AppleDouble::Entry& e : before->entries()) {
    // The fork's bytes change with the new picture, so it is compared by its resources below.
    if (e.id == platform::kAppleDoubleResourceFork) continue;
    auto was = before->entry(e.id), is = after->entry(e.id);
    check(is && Bytes(was->begin(), was->end()) == Bytes(is->begin(), is->end()));
  }
  std::optional<platform::ResourceFile> old_fork = fork_of(*before);
  std::optional<platform::ResourceFile> new_fork = fork_of(*after);
  check(old_fork && new_fork);
  const platform::Resource* old_preview = old_fork->find(kPict, int16_t{256});
  const platform::Resource* preview = new_fork->find(kPict, int16_t{256});
  check(preview && preview->data == picture);
  // A replaced preview keeps its name and attributes; a new one has no name and zero attributes.
  check(old_preview
            ? preview->name == old_preview->name && preview->attributes == old_preview->attributes
            : !preview->name && preview->attributes == 0);
  std::vector<platform::Resource> others_before, others_after;
  // The preview is left out by address, so another resource of the same type and ID would still be
  // compared. With no old preview the pointer is null and nothing is left out.
  for (const platform::Resource& r : old_fork->resources())
    if (&r != old_preview) others_before.push_back(r);
  for (const platform::Resource& r : new_fork->resources())
    if (&r != preview) others_after.push_back(r);
  check(others_before == others_after);
  check(new_fork->application_area() == old_fork->application_area());
  check(new_fork->map_attributes() == old_fork->map_attributes());
  return 0;
}
