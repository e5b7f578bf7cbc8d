/*
 * Resolves paths to existing items, and reads or writes the type and creator codes in the Finder
 * information of a file's AppleDouble companion. Both code routines first resolve the path with
 * FSPathMakeFSSpec and turn folders away, then fetch the entry through read_finder_info. Reading
 * decodes its first eight bytes, type before creator. Writing changes those bytes in a copy and
 * hands it back together with the companion it was read from.
 */
#include "convert/file_info.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "console/console_output.h"
#include "platform/apple_double.h"

namespace {

using platform::Companion;

// Needs four bytes from at onwards: 54 45 58 54 (hex) give 0x54455854, 'TEXT'. Each byte is
// widened before its shift, so that a first byte of 0x80 or more does not run into the sign bit of
// an int.
OSType code_at(std::span<const uint8_t> info, std::size_t at) {
  return OSType{info[at]} << 24 | OSType{info[at + 1]} << 16 | OSType{info[at + 2]} << 8 |
         OSType{info[at + 3]};
}

void put_code(uint8_t* p, OSType code) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(code >> (24 - 8 * i));
}

// The companion of a file (not a folder) and its Finder information, an empty span when it
// has none. A companion whose entry is too short to hold it is refused like a damaged one.
Companion read_finder_info(const std::string& file, std::span<const uint8_t>* info) {
  // A span owns no bytes, so the callers keep the returned companion for as long as they use info.
  Companion companion = platform::read_companion(file);
  *info = {};
  if (companion.status != Companion::kRead) return companion;
  std::optional<std::span<const uint8_t>> entry =
      companion.file.entry(platform::kAppleDoubleFinderInfo);
  if (!entry) return companion;
  if (entry->size() < platform::kFinderInfoSize) {
    companion.status = Companion::kRefused;
    companion.problem = "the AppleDouble file " + companion.path + " holds Finder information of " +
                        std::to_string(entry->size()) + " bytes, fewer than " +
                        std::to_string(platform::kFinderInfoSize);
    return companion;
  }
  *info = *entry;
  return companion;
}

}  // namespace

int FSPathMakeFSSpec(const char* path, FileSpec* spec, bool* is_directory) {
  if (!path || !*path) return kFileInfoNotFound;
  // Given a null buffer, realpath allocates its result, which the unique_ptr frees on every
  // return.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path, nullptr), &std::free);
  struct stat st;
  if (!real || stat(real.get(), &st) != 0) return kFileInfoNotFound;
  if (spec) spec->path = real.get();
  if (is_directory) *is_directory = S_ISDIR(st.st_mode);
  return 0;
}

int get_full_info(const char* path, OSType* creator, OSType* type) {
  FileSpec spec;
  bool folder = false;
  if (FSPathMakeFSSpec(path, &spec, &folder) != 0 || folder) return 0;
  std::span<const uint8_t> info;
  Companion companion = read_finder_info(spec.path, &info);
  if (companion.status == Companion::kRefused) {
    text_printf("The type and creator of %s are not read: %s.\n", spec.path.c_str(),
                companion.problem.c_str());
    return 0;
  }
  // Creator and type are written only when 1 is returned; on every other path the caller's values
  // stay as they were.
  if (info.empty()) return 0;
  *type = code_at(info, 0);
  *creator = code_at(info, 4);
  return 1;
}

int set_file_info(const char* path, OSType creator, OSType type) {
  FileSpec spec;
  bool folder = false;
  if (FSPathMakeFSSpec(path, &spec, &folder) != 0) return kFileInfoNotFound;
  if (folder) return kFileInfoNotAFile;
  auto refuse = [&spec](const std::string& problem) {
    text_printf("The type and creator of %s are not set: %s; nothing is changed.\n",
                spec.path.c_str(), problem.c_str());
    return kFileInfoIOError;
  };

  std::span<const uint8_t> info;
  Companion companion = read_finder_info(spec.path, &info);
  if (companion.status == Companion::kRefused) return refuse(companion.problem);
  // Working on a copy keeps the bytes after the first eight, and leaves info as the old state for
  // the comparison below.
  std::vector<uint8_t> changed(info.begin(), info.end());
  if (changed.empty()) {
    // A new entry: zero but for the codes. Nothing to record when they are zero too.
    if (creator == 0 && type == 0) return 0;
    changed.assign(platform::kFinderInfoSize, 0);
  }
  put_code(changed.data(), type);
  put_code(changed.data() + 4, creator);
  // Codes that are already set cause no write. For a new entry info is empty, so the lengths
  // differ and the write goes ahead.
  if (std::equal(changed.begin(), changed.end(), info.begin(), info.end())) return 0;

  std::string problem;
  if (!platform::write_companion_entry(companion, platform::kAppleDoubleFinderInfo, changed,
                                       &problem))
    return refuse(problem);
  return 0;
}
