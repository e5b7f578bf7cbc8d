/*
 * Reads, edits and writes AppleDouble files, the "._name" companions that hold a file's resource
 * fork and Finder information. parse checks the header, the table and the entries' ranges first,
 * so that later code can use the offsets as they are. An AppleDouble keeps the whole file in
 * bytes_ and its decoded table in entries_; set_entry changes both on a copy and has write_table
 * bring them into step. A companion goes from read_companion through write_companion_entry to
 * write_companion, which replaces the file on disk. Refusals are told in an optional problem text,
 * often worded to follow the file's name.
 */
#include "platform/apple_double.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/document_file.h"
#include "platform/durable_file.h"

namespace platform {

namespace {

constexpr uint32_t kMagic = 0x00051607;
constexpr uint32_t kVersion = 0x00020000;
// The header is the magic number (4 bytes), the version (4), 16 bytes this code leaves as they
// are, and the entry count (2) at byte 24. A row is ID, offset and length, 4 bytes each, so a
// table of two entries ends at 26 + 2 * 12 = 50.
constexpr std::size_t kHeaderSize = 26;
constexpr std::size_t kRowSize = 12;
constexpr char kTempName[] = ".folioscope-companion.XXXXXX";

// Numbers in the file are big-endian: 00 05 16 07 reads as 0x00051607. Each byte is widened before
// its shift, since a plain byte would become a signed int and 0x80 << 24 does not fit one.
uint32_t get32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Formats twice, first to measure and then to write, which takes a second va_list because the
// first is used up. The string is one byte longer meanwhile, for the NUL. A null problem means the
// caller wants no text.
__attribute__((format(printf, 2, 3))) void say(std::string* problem, const char* format, ...) {
  if (!problem) return;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  problem->assign(n > 0 ? static_cast<std::size_t>(n) + 1 : 1, '\0');
  if (n > 0) std::vsnprintf(problem->data(), problem->size(), format, again);
  va_end(again);
  problem->resize(n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Summed in 64 bits: offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32 bits and pass the
// range checks.
uint64_t end_of(const AppleDouble::Entry& e) { return uint64_t{e.offset} + e.length; }

}  // namespace

// A new file is a bare header with an entry count of 0.
AppleDouble::AppleDouble() : bytes_(kHeaderSize, 0) {
  put32(bytes_.data(), kMagic);
  put32(bytes_.data() + 4, kVersion);
}

// The order of the checks matters: each makes sure of the bytes or values the next one reads. The
// caller's bytes are copied, so they need not outlive the call.
std::optional<AppleDouble> AppleDouble::parse(const uint8_t* bytes, std::size_t size,
                                              std::string* problem) {
  if (size > kMaxAppleDoubleSize) {
    say(problem, "is larger than %zu MB, more than any companion needs", kMaxAppleDoubleSize >> 20);
    return std::nullopt;
  }
  if (size < kHeaderSize) {
    say(problem, "is cut short: %zu bytes, fewer than the %zu of its header", size, kHeaderSize);
    return std::nullopt;
  }
  if (get32(bytes) != kMagic) {
    say(problem, "is not in the AppleDouble format (it begins with 0x%08x, not 0x%08x)",
        get32(bytes), kMagic);
    return std::nullopt;
  }
  if (get32(bytes + 4) != kVersion) {
    say(problem, "is of version 0x%08x, not 0x%08x", get32(bytes + 4), kVersion);
    return std::nullopt;
  }
  const std::size_t count = get16(bytes + 24);
  // At most 26 + 65535 * 12 = 786446, so this cannot overflow.
  const std::size_t table_end = kHeaderSize + count * kRowSize;
  if (table_end > size) {
    say(problem,
        "is cut short: its table of %zu entries ends at byte %zu, past its end (%zu bytes)", count,
        table_end, size);
    return std::nullopt;
  }
  AppleDouble file;
  // The whole file is kept, bytes that belong to no entry among them, so the offsets in the table
  // hold unchanged.
  file.bytes_.assign(bytes, bytes + size);
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* row = bytes + kHeaderSize + i * kRowSize;
    Entry e{get32(row), get32(row + 4), get32(row + 8)};
    if (e.id == 0) {
      say(problem, "is damaged: its entry %zu has the ID 0, which no entry may have", i + 1);
      return std::nullopt;
    }
    // Empty entries are held to this too, so that entry() never forms a pointer past the end of
    // bytes_.
    if (end_of(e) > size) {
      say(problem, "is cut short: entry %u ends at byte %llu, past its end (%zu bytes)", e.id,
          static_cast<unsigned long long>(end_of(e)), size);
      return std::nullopt;
    }
    // An empty entry may point into the table, as it covers none of it.
    if (e.length > 0 && e.offset < table_end) {
      say(problem, "is damaged: entry %u starts at byte %u, inside the entry table", e.id,
          e.offset);
      return std::nullopt;
    }
    file.entries_.push_back(e);
  }
  // Sorted, not searched, so that a table of 65535 rows costs no more than reading it.
  std::vector<uint32_t> ids;
  // Lookups stop at the first match, so a second entry with the same ID could never be reached.
  for (const Entry& e : file.entries_) ids.push_back(e.id);
  std::sort(ids.begin(), ids.end());
  if (auto twice = std::adjacent_find(ids.begin(), ids.end()); twice != ids.end()) {
    say(problem, "is damaged: it has two entries with the ID %u", *twice);
    return std::nullopt;
  }
  // With the entries in order of offset, comparing neighbours is enough to find an overlap.
  // Touching is allowed: after an entry at 50 of 32 bytes the next may start at 82, but not at 81.
  std::vector<Entry> placed;
  for (const Entry& e : file.entries_)
    if (e.length > 0) placed.push_back(e);
  std::sort(placed.begin(), placed.end(),
            [](const Entry& x, const Entry& y) { return x.offset < y.offset; });
  for (std::size_t i = 1; i < placed.size(); ++i) {
    if (placed[i].offset < end_of(placed[i - 1])) {
      say(problem, "is damaged: its entries %u and %u overlap", placed[i - 1].id, placed[i].id);
      return std::nullopt;
    }
  }
  return file;
}

// The span points into bytes_ and holds only until this object is changed or destroyed. An entry
// without data gives an empty span, a missing one nullopt.
std::optional<std::span<const uint8_t>> AppleDouble::entry(uint32_t id) const {
  for (const Entry& e : entries_)
    if (e.id == id) return std::span<const uint8_t>(bytes_.data() + e.offset, e.length);
  return std::nullopt;
}

// Asked before an entry that has data changes its place; growing or shrinking where it stands
// needs no leave.
bool AppleDouble::movable(const Entry& e, std::string* problem) {
  // macOS's extended attributes inside it are found by offsets from the file's start.
  if (e.id == kAppleDoubleFinderInfo && e.length > kFinderInfoSize) {
    say(problem,
        "cannot take the change: its Finder information would have to move, and the extended "
        "attributes it carries would then be lost");
    return false;
  }
  return true;
}

void AppleDouble::move_to_end(Entry& e) {
  const std::size_t from = e.offset;
  e.offset = static_cast<uint32_t>(bytes_.size());
  bytes_.insert(bytes_.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(from),
                bytes_.begin() + static_cast<std::ptrdiff_t>(from + e.length));
  std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(from), e.length, 0);
}

// Frees the bytes the table's next row will take, without adding the row. With one entry of 32
// bytes at 38, the table would grow from 38 to 50, so the entry moves to the end, from 70 on. The
// first loop only checks and adds up; the second one moves.
bool AppleDouble::make_room_for_row(std::string* problem) {
  // The count field has 16 bits.
  if (entries_.size() >= 0xFFFF) {
    say(problem, "cannot take another entry: it has the most its table can hold");
    return false;
  }
  const std::size_t row_end = kHeaderSize + (entries_.size() + 1) * kRowSize;
  std::size_t need = bytes_.size();
  for (const Entry& e : entries_) {
    if (e.offset >= row_end) continue;
    if (e.length > 0 && !movable(e, problem)) return false;
    need += e.length;
  }
  if (std::max(need, row_end) > kMaxAppleDoubleSize) {
    say(problem, "cannot take the change: it would grow past %zu MB", kMaxAppleDoubleSize >> 20);
    return false;
  }
  // Comes before the moves, since an entry moved to the end of a very short file could otherwise
  // land in the new row again.
  if (bytes_.size() < row_end) bytes_.resize(row_end, 0);
  for (Entry& e : entries_) {
    if (e.offset >= row_end) continue;
    if (e.length > 0)
      move_to_end(e);
    else
      e.offset = static_cast<uint32_t>(bytes_.size());
  }
  return true;
}

// Replaces the entry's data, or adds the entry. Data that fits stays at the entry's offset, else
// it goes to the end: an entry at 50 with a neighbour at 82 can take 32 bytes in place, not 40.
// Empty data leaves an entry of length 0. data may point into this object, as a span from entry()
// does, because nothing here changes before the final assignment.
bool AppleDouble::set_entry(uint32_t id, std::span<const uint8_t> data, std::string* problem) {
  if (id == 0) {
    say(problem, "cannot take an entry with the ID 0");
    return false;
  }
  // Changed on a copy, so that a refusal leaves this one as it was.
  AppleDouble next = *this;
  auto found = std::find_if(next.entries_.begin(), next.entries_.end(),
                            [id](const Entry& e) { return e.id == id; });
  if (found == next.entries_.end()) {
    if (!next.make_room_for_row(problem)) return false;
    next.entries_.push_back({id, static_cast<uint32_t>(next.bytes_.size()), 0});
    // Set anew, because push_back may have moved the entries.
    found = next.entries_.end() - 1;
  }
  Entry& e = *found;
  const std::size_t table_end = kHeaderSize + next.entries_.size() * kRowSize;

  // Whether the new data, put at offset, would touch neither the table nor another entry's bytes.
  // The entry's own old bytes do not count, as they are about to be overwritten.
  auto fits_at = [&](uint64_t offset) {
    if (offset < table_end && !data.empty()) return false;
    for (const Entry& other : next.entries_) {
      if (&other == &e || other.length == 0) continue;
      if (offset < end_of(other) && other.offset < offset + data.size()) return false;
    }
    return true;
  };
  if (!fits_at(e.offset)) {
    if (e.length > 0 && !next.movable(e, problem)) return false;
    std::fill_n(next.bytes_.begin() + e.offset, e.length, 0);
    // Length 0 at the end of the file: the old data is already cleared, so the clearing of
    // leftovers below has nothing to do.
    e = {e.id, static_cast<uint32_t>(next.bytes_.size()), 0};
  }
  if (uint64_t{e.offset} + data.size() > kMaxAppleDoubleSize) {
    say(problem, "cannot take the change: it would grow past %zu MB", kMaxAppleDoubleSize >> 20);
    return false;
  }

  // Noted before the resize, which moves the end. When the last entry, at 50, shrinks from 100
  // bytes to 20, the file is cut from 150 bytes to 70.
  const bool ended_file = end_of(e) == next.bytes_.size();
  const std::size_t new_end = e.offset + data.size();
  if (new_end > next.bytes_.size()) next.bytes_.resize(new_end, 0);
  std::copy(data.begin(), data.end(), next.bytes_.begin() + e.offset);
  // Clears what is left of longer old data; this needs the old length, so e.length is set only
  // afterwards.
  if (data.size() < e.length) {
    std::fill(next.bytes_.begin() + static_cast<std::ptrdiff_t>(new_end),
              next.bytes_.begin() + static_cast<std::ptrdiff_t>(end_of(e)), 0);
  }
  e.length = static_cast<uint32_t>(data.size());
  if (ended_file) {
    // A shrunk last entry takes the file's end with it; nothing of another entry lies there.
    uint64_t last = std::max<uint64_t>(table_end, new_end);
    // Empty entries count as well: one whose offset lay past the new end would make parse refuse
    // the file.
    for (const Entry& other : next.entries_) last = std::max(last, end_of(other));
    next.bytes_.resize(static_cast<std::size_t>(last));
  }
  next.write_table();
  *this = std::move(next);
  return true;
}

// Needs bytes_ to reach the end of the table already. Rows are written in the order of entries_,
// with a new entry last.
void AppleDouble::write_table() {
  put16(bytes_.data() + 24, static_cast<uint16_t>(entries_.size()));
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    uint8_t* row = bytes_.data() + kHeaderSize + i * kRowSize;
    put32(row, entries_[i].id);
    put32(row + 4, entries_[i].offset);
    put32(row + 8, entries_[i].length);
  }
}

// "/a/b.pdf" gives "/a/._b.pdf" and "b.pdf" gives "._b.pdf". An empty result means that no
// companion can exist: the path ends in a slash, "." or "..", or the two added characters would
// make the name longer than NAME_MAX.
std::string apple_double_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string name = path.substr(start);
  if (name.empty() || name == "." || name == ".." || name.size() + 2 > NAME_MAX) return "";
  return path.substr(0, start) + "._" + name;
}

Companion read_companion(const std::string& file_path) {
  Companion result;
  result.path = apple_double_path(file_path);
  struct stat st;
  // A new companion is as readable as its file, no more.
  result.mode = stat(file_path.c_str(), &st) == 0 ? st.st_mode & 0666 : 0600;
  if (result.path.empty()) return result;
  const char* path = result.path.c_str();

  std::string refused;
  FileDescriptor fd(open_regular_file(path, O_RDONLY | O_NOFOLLOW, 0, &refused));
  if (!fd.valid()) {
    // No companion yet is no failure: the result keeps its empty AppleDouble, ready to take a
    // first entry.
    if (errno == ENOENT) return result;
    result.status = Companion::kRefused;
    if (errno == ELOOP)
      say(&result.problem, "the AppleDouble file %s is a symbolic link", path);
    else if (errno == EINVAL)
      say(&result.problem, "the AppleDouble file %s %s", path, refused.c_str());
    else
      say(&result.problem, "the AppleDouble file %s cannot be read (%s)", path,
          std::strerror(errno));
    return result;
  }
  // Refused until proven good, so that the early returns below need not set it.
  result.status = Companion::kRefused;
  if (fstat(fd.get(), &st) != 0) {
    say(&result.problem, "the AppleDouble file %s cannot be read (%s)", path, std::strerror(errno));
    return result;
  }
  std::vector<uint8_t> bytes;
  // Checked before reading too, so that a huge file costs nothing; the read's own bound
  // holds for one that grows meanwhile.
  const bool too_large = static_cast<uint64_t>(st.st_size) > kMaxAppleDoubleSize;
  if (too_large || !read_up_to(fd.get(), bytes, kMaxAppleDoubleSize)) {
    if (too_large || errno == EFBIG)
      say(&result.problem,
          "the AppleDouble file %s is larger than %zu MB, more than any companion needs", path,
          kMaxAppleDoubleSize >> 20);
    else
      say(&result.problem, "the AppleDouble file %s cannot be read (%s)", path,
          std::strerror(errno));
    return result;
  }
  std::string damage;
  std::optional<AppleDouble> file = AppleDouble::parse(bytes.data(), bytes.size(), &damage);
  if (!file) {
    result.problem = "the AppleDouble file " + result.path + " " + damage;
    return result;
  }
  result.status = Companion::kRead;
  result.file = std::move(*file);
  // An existing companion keeps its own permissions when it is rewritten, instead of those derived
  // from its file.
  result.mode = st.st_mode & 07777;
  return result;
}

// The caller must have looked at the status: a refused companion still holds an empty AppleDouble,
// which would replace the one on disk.
bool write_companion(const Companion& companion, std::string* problem) {
  const char* path = companion.path.c_str();
  if (companion.path.empty()) {
    say(problem, "its name leaves no room for an AppleDouble file beside it");
    return false;
  }
  // The temporary file goes into the companion's own folder: "._a" gives ".", "/._a" gives "/" and
  // "/x/._a" gives "/x".
  const std::size_t slash = companion.path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : companion.path.substr(0, slash);
  struct stat st;
  // lstat does not follow a symbolic link, so a link is refused here as not regular. When lstat
  // fails, as for a companion not there yet, the write is simply tried.
  if (lstat(path, &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      say(problem, "the AppleDouble file %s is not a regular file", path);
      return false;
    }
    // Read from the mode itself, so a read-only companion is refused even to a user the system
    // would let write it, such as root.
    if (!(st.st_mode & S_IWUSR)) {
      say(problem, "the AppleDouble file %s is read-only", path);
      return false;
    }
  }
  if (!replace_file(path, folder + "/" + kTempName, companion.file.bytes(),
                    companion.mode & 07777)) {
    say(problem, "the AppleDouble file %s cannot be written (%s)", path, std::strerror(errno));
    return false;
  }
  return true;
}

// A refused entry leaves both the companion and the disk as they were. When only the write fails,
// the companion in memory already has the new entry.
bool write_companion_entry(Companion& companion, uint32_t id, std::span<const uint8_t> bytes,
                           std::string* problem) {
  std::string why;
  if (!companion.file.set_entry(id, bytes, &why)) {
    say(problem, "the AppleDouble file %s %s", companion.path.c_str(), why.c_str());
    return false;
  }
  return write_companion(companion, problem);
}

// A missing or empty entry gives an empty fork; nullopt means damage only.
std::optional<ResourceFile> companion_fork(const Companion& companion, std::string* problem) {
  std::optional<std::span<const uint8_t>> entry = companion.file.entry(kAppleDoubleResourceFork);
  if (!entry || entry->empty()) return ResourceFile();
  std::optional<ResourceFile> fork = ResourceFile::parse(entry->data(), entry->size());
  if (!fork)
    say(problem, "the AppleDouble file %s holds a damaged resource fork", companion.path.c_str());
  return fork;
}

// Serialized in full first, so a fork that does not fit the format changes nothing.
bool write_companion_fork(Companion& companion, const ResourceFile& fork, std::string* problem) {
  std::vector<uint8_t> bytes;
  if (!fork.serialize(bytes)) {
    say(problem, "its resource fork would not fit the resource-file format");
    return false;
  }
  return write_companion_entry(companion, kAppleDoubleResourceFork, bytes, problem);
}

}  // namespace platform
