#include "convert/file_info.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <memory>

#include "console/console_output.h"
#include "platform/apple_double.h"

namespace {

using platform::AppleDoubleRead;

OSType code_at(std::span<const uint8_t> info, std::size_t at) {
  return OSType{info[at]} << 24 | OSType{info[at + 1]} << 16 | OSType{info[at + 2]} << 8 |
         OSType{info[at + 3]};
}

void put_code(uint8_t* p, OSType code) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(code >> (24 - 8 * i));
}

// The Finder information of a companion that was read; false (and why) when it has an
// entry too short to hold it. An absent entry is an empty span.
bool finder_info(const AppleDoubleRead& companion, std::span<const uint8_t>* info,
                 std::string* problem) {
  std::optional<std::span<const uint8_t>> entry =
      companion.file.entry(platform::kAppleDoubleFinderInfo);
  *info = entry.value_or(std::span<const uint8_t>());
  if (!entry || entry->size() >= platform::kFinderInfoSize) return true;
  *problem = "holds Finder information of " + std::to_string(entry->size()) +
             " bytes, fewer than " + std::to_string(platform::kFinderInfoSize);
  return false;
}

}  // namespace

int FSPathMakeFSSpec(const char* path, FileSpec* spec, bool* is_directory) {
  if (!path || !*path) return kFileInfoNotFound;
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
  const std::string companion_path = platform::apple_double_path(spec.path);
  if (companion_path.empty()) return 0;
  AppleDoubleRead companion = platform::read_apple_double(companion_path);
  std::span<const uint8_t> info;
  if (companion.status == AppleDoubleRead::kRead &&
      !finder_info(companion, &info, &companion.problem))
    companion.status = AppleDoubleRead::kRefused;
  if (companion.status == AppleDoubleRead::kRefused) {
    text_printf("The type and creator of %s are not read: its AppleDouble file %s %s.\n",
                spec.path.c_str(), companion_path.c_str(), companion.problem.c_str());
    return 0;
  }
  if (companion.status == AppleDoubleRead::kAbsent || info.empty()) return 0;
  *type = code_at(info, 0);
  *creator = code_at(info, 4);
  return 1;
}

int set_file_info(const char* path, OSType creator, OSType type) {
  FileSpec spec;
  bool folder = false;
  if (FSPathMakeFSSpec(path, &spec, &folder) != 0) return kFileInfoNotFound;
  if (folder) return kFileInfoNotAFile;
  const std::string companion_path = platform::apple_double_path(spec.path);
  if (companion_path.empty()) {
    text_printf("The type and creator of %s are not set: its name is too long for an AppleDouble file beside it.\n",
                spec.path.c_str());
    return kFileInfoIOError;
  }
  auto refuse = [&](const std::string& problem) {
    text_printf("The type and creator of %s are not set: its AppleDouble file %s %s; nothing is changed.\n",
                spec.path.c_str(), companion_path.c_str(), problem.c_str());
    return kFileInfoIOError;
  };

  AppleDoubleRead companion = platform::read_apple_double(companion_path);
  std::span<const uint8_t> info;
  if (companion.status == AppleDoubleRead::kRead && !finder_info(companion, &info, &companion.problem))
    companion.status = AppleDoubleRead::kRefused;
  if (companion.status == AppleDoubleRead::kRefused) return refuse(companion.problem);

  std::vector<uint8_t> changed(info.begin(), info.end());
  if (changed.empty()) {
    // A new entry: zero but for the codes. Nothing to record when they are zero too.
    if (creator == 0 && type == 0) return 0;
    changed.assign(platform::kFinderInfoSize, 0);
  }
  put_code(changed.data(), type);
  put_code(changed.data() + 4, creator);
  if (std::equal(changed.begin(), changed.end(), info.begin(), info.end())) return 0;

  mode_t mode = companion.mode;
  if (companion.status == AppleDoubleRead::kAbsent) {
    // A new companion is as readable as its file, no more.
    struct stat st;
    mode = stat(spec.path.c_str(), &st) == 0 ? (st.st_mode & 0666) : 0600;
  }
  std::string problem;
  if (!companion.file.set_entry(platform::kAppleDoubleFinderInfo, changed, &problem) ||
      !platform::write_apple_double(companion_path, companion.file, mode, &problem))
    return refuse(problem);
  return 0;
}
