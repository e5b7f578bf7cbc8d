#include "prefs/pref_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "console/tool_commands.h"
#include "platform/document_file.h"
#include "platform/durable_file.h"
#include "platform/resource_file.h"

bool havePrefs;

namespace {

constexpr char kFileName[] = "Folioscope5Prefs";
constexpr char kLockName[] = "Folioscope5Prefs.lock";
// The template's copy, until it is renamed into place.
constexpr char kCopyName[] = "Folioscope5Prefs.new";
// Temporary files are "Folioscope5Prefs.new." plus mkstemp's six characters.
constexpr char kTempPrefix[] = "Folioscope5Prefs.new.";
constexpr platform::ResourceType kCstr = platform::resource_type("Cstr");
constexpr std::size_t kMaxKeyLength = platform::ResourceFile::kMaxNameLength;
// Far beyond any store of ours; a larger file is not read at all.
constexpr off_t kMaxStoreSize = off_t{32} << 20;

char prefsFile[1024];
char return_str[256];
// The file exists but could not be read at the last check: it is never written over.
bool prefsUnreadable;
bool unreadableReported;
bool noFolderReported;
bool readOnly;
// Read-only, and the user has no file: the template is read in its place.
bool fromTemplate;

class Dir {
 public:
  explicit Dir(const char* path) : dir_(opendir(path)) {}
  ~Dir() {
    if (dir_) closedir(dir_);
  }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

// The path of name in prefsPath. An empty prefsPath means there is no folder, not the root
// of the file system: false, and dst holds "".
bool in_prefs_folder(char* dst, std::size_t size, const char* name) {
  if (prefsPath[0] != '\0') return text_format(dst, size, "%s/%s", prefsPath, name);
  dst[0] = '\0';
  return false;
}

// Once a run: every setting will be lost, which the user should hear of, but not at every write.
void report_no_folder() {
  if (noFolderReported) return;
  noFolderReported = true;
  text_printf(
      "No preferences folder could be found or made (from XDG_CONFIG_HOME or HOME); the "
      "default settings are used and no setting is saved.\n");
}

bool valid_key(const char* key) { return key && strnlen(key, kMaxKeyLength + 1) <= kMaxKeyLength; }

bool read_all(int fd, std::vector<uint8_t>& out) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxStoreSize) return false;
  out.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      if (out.size() > static_cast<std::size_t>(kMaxStoreSize)) return false;
      out.resize(out.size() * 2);
    }
    ssize_t n = read(fd, out.data() + used, out.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return true;
}

std::optional<platform::ResourceFile> read_store(int fd) {
  std::vector<uint8_t> bytes;
  if (!read_all(fd, bytes)) return std::nullopt;
  return platform::ResourceFile::parse(bytes.data(), bytes.size());
}

std::map<std::string, std::string, std::less<>>& overrides() {
  static std::map<std::string, std::string, std::less<>> values;
  return values;
}

// The shared steps of both readers: the record's data, or false for absent.
bool lookup(const char* key, std::vector<uint8_t>& data) {
  if (!key) return false;
  if (auto held = overrides().find(std::string_view(key)); held != overrides().end()) {
    data.assign(held->second.begin(), held->second.end());
    data.push_back(0);
    return data.size() > 1;
  }
  if (!havePrefs || !valid_key(key)) return false;
  platform::FileDescriptor fd(myFSpOpenResFile());
  if (!fd.valid()) return false;
  std::optional<platform::ResourceFile> store = read_store(fd.get());
  if (!store) return false;
  platform::Resource* record = store->find(kCstr, key);
  if (!record || record->data.size() <= 1) return false;
  data = std::move(record->data);
  return true;
}

// The value: the data up to its first NUL, never past its end.
std::size_t value_length(const std::vector<uint8_t>& data) {
  const void* nul = std::memchr(data.data(), 0, data.size());
  return nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - data.data())
             : data.size();
}

// Left behind only by a writer that was killed; the caller holds the lock, so no live
// writer owns one.
void remove_stale_temporaries(const char* folder) {
  Dir dir(folder);
  if (!dir.get()) return;
  const std::size_t prefix = std::strlen(kTempPrefix);
  while (dirent* e = readdir(dir.get())) {
    if (std::strncmp(e->d_name, kTempPrefix, prefix) == 0 && std::strlen(e->d_name) == prefix + 6)
      unlinkat(dirfd(dir.get()), e->d_name, 0);
  }
}

// Puts bytes in place of the file at path (a regular file, not a link) so that a reader,
// or a crash at any moment, sees the old file or the new one whole.
bool replace_file(const char* path, const std::vector<uint8_t>& bytes, mode_t mode) {
  char folder[PATH_MAX];
  if (!text_copy(folder, path) || !cut_at_last(folder, '/')) return false;
  if (folder[0] == '\0') text_copy(folder, "/");
  char temp[PATH_MAX];
  if (!text_format(temp, sizeof temp, "%s/%sXXXXXX", folder, kTempPrefix)) return false;

  remove_stale_temporaries(folder);
  return platform::replace_file(path, temp, bytes, mode);
}

// The exclusive lock for one read-modify-write. A separate file, since each write gives the
// store a new inode; released when the descriptor closes. On a file system without locks
// the write goes ahead unlocked (one Folioscope runs per session) rather than never.
int lock_store() {
  char path[1024];
  if (!in_prefs_folder(path, sizeof path, kLockName)) return -1;
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == ENOLCK || errno == EOPNOTSUPP) break;
    if (errno != EINTR) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

}  // namespace

void use_preferences_read_only() { readOnly = true; }

void override_preference(const char* key, std::string_view value) {
  overrides()[key] = std::string(value);
}

void clear_preference_overrides() { overrides().clear(); }

short myFSpOpenResFile() {
  if (fromTemplate) {
    if (!text_format(prefsFile, sizeof prefsFile, "%s/Resources/%s", contentsPath, kFileName)) {
      errno = ENAMETOOLONG;
      return -1;
    }
  } else if (!in_prefs_folder(prefsFile, sizeof prefsFile, kFileName)) {
    errno = prefsPath[0] ? ENAMETOOLONG : ENOENT;
    return -1;
  }
  // A FIFO or a device in its place is refused without blocking.
  std::string problem;
  int fd = platform::open_regular_file(prefsFile, O_RDONLY, 0, &problem);
  if (fd < 0) return -1;
  if (fd > SHRT_MAX) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return static_cast<short>(fd);
}

void check_config() {
  havePrefs = false;
  prefsUnreadable = false;
  unreadableReported = false;
  noFolderReported = false;
  fromTemplate = false;
  int opened = myFSpOpenResFile();
  if (opened < 0) {
    // Something by that name that cannot be opened (no permission, a folder, a dangling
    // link) is the user's: copying the template would overwrite it or fail.
    struct stat st;
    prefsUnreadable = prefsFile[0] != '\0' && lstat(prefsFile, &st) == 0;
    if (!readOnly || prefsUnreadable) return;
    fromTemplate = true;
    opened = myFSpOpenResFile();
    if (opened < 0) return;
  }
  platform::FileDescriptor fd(opened);
  if (!read_store(fd.get())) {
    // A damaged template is not the user's file: it reads as absent, and says nothing.
    prefsUnreadable = !fromTemplate;
    return;
  }
  havePrefs = true;
}

void make_config() {
  if (havePrefs) return;
  if (prefsPath[0] == '\0' && !readOnly) {
    report_no_folder();
    return;
  }
  if (prefsUnreadable) {
    if (!unreadableReported)
      text_printf(
          "The Folioscope preferences file \"%s\" could not be read; the default settings are "
          "used and the file is left as it is.\n",
          prefsFile);
    unreadableReported = true;
    return;
  }
  if (readOnly) return;
  text_printf("Creating the Folioscope preferences file.\n");
  char templateFile[1024];
  if (text_format(templateFile, sizeof templateFile, "%s/Resources/%s", contentsPath, kFileName)) {
    text_printf("Moving \"%s\" to \"%s\"\n\n", templateFile, prefsPath);
    // Copied under a name of its own and renamed, so that a start killed mid-copy never
    // leaves a half-written store behind.
    char copyFile[1024];
    if (in_prefs_folder(copyFile, sizeof copyFile, kCopyName) &&
        in_prefs_folder(prefsFile, sizeof prefsFile, kFileName)) {
      moveFile(templateFile, copyFile);
      if (std::rename(copyFile, prefsFile) != 0) std::remove(copyFile);
    }
  }
  check_config();
  if (!havePrefs) {
    text_printf("\nI can't find the Folioscope preferences file!\n");
    text_printf("You may as well quit right now!\n\n");
  }
}

char* get_str_resource(const char* key) {
  std::vector<uint8_t> data;
  if (!lookup(key, data) || data.size() >= sizeof return_str) return nullptr;
  std::size_t n = value_length(data);
  std::memcpy(return_str, data.data(), n);
  return_str[n] = '\0';
  return return_str;
}

char* get_string(const char* key) {
  std::vector<uint8_t> data;
  if (!lookup(key, data)) return nullptr;
  char* value = static_cast<char*>(std::calloc(data.size() + 1, 1));
  if (!value) return nullptr;
  std::memcpy(value, data.data(), value_length(data));
  return value;
}

int set_str_resource(const char* key, const char* value) {
  if (readOnly) return 0;
  if (!havePrefs && prefsPath[0] == '\0') report_no_folder();
  if (!havePrefs || !valid_key(key) || !value) return 0;
  platform::FileDescriptor lock(lock_store());
  if (!lock.valid()) return 0;

  platform::FileDescriptor in(myFSpOpenResFile());
  if (!in.valid()) return 0;
  struct stat st;
  if (fstat(in.get(), &st) != 0) return 0;
  std::optional<platform::ResourceFile> store = read_store(in.get());
  in.close();
  if (!store) return 0;

  const auto* bytes = reinterpret_cast<const uint8_t*>(value);
  const std::size_t n = std::strlen(value) + 1;
  if (platform::Resource* record = store->find(kCstr, key)) {
    record->data.assign(bytes, bytes + n);
  } else {
    std::optional<int16_t> id = store->unique_id(kCstr);
    if (!id) return 0;
    platform::Resource added{kCstr, *id, std::string(key), 0, {bytes, bytes + n}};
    if (!store->add(std::move(added))) return 0;
  }
  std::vector<uint8_t> file;
  if (!store->serialize(file)) return 0;

  // A store that is a link (kept in a folder of dotfiles, say) is written where it points,
  // so that the link stays.
  char target[PATH_MAX];
  const char* path = prefsFile;
  struct stat link;
  if (lstat(prefsFile, &link) == 0 && S_ISLNK(link.st_mode)) {
    if (!realpath(prefsFile, target)) return 0;
    path = target;
  }
  return replace_file(path, file, st.st_mode & 07777) ? 1 : 0;
}
