// AppleDouble companions ("._name" beside a file): the form in which Finder information and
// resource forks of Mac files live on other systems. Plain C++ and POSIX; no Qt.
//
// Layout (big-endian): magic 0x00051607, version 0x00020000, 16 filler bytes, the number of
// entries (2 bytes), then per entry its ID, its offset from the file's start and its length
// (4 bytes each); the entries' bytes follow anywhere after that table.
//
// A companion is changed as an image of the whole file: an entry that is replaced keeps its
// place when its new bytes fit there, else it moves to the file's end; a new entry goes at
// the end, and what lies where its table row must go moves there too. Every other byte
// (other entries, gaps, the filler) stays as it was. That matters beyond tidiness: the
// Finder information that macOS writes carries its extended attributes, whose offsets count
// from the file's start, so an entry that holds them is never moved.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/resource_file.h"

namespace platform {

constexpr uint32_t kAppleDoubleResourceFork = 2;
constexpr uint32_t kAppleDoubleFinderInfo = 9;

// Finder information: type 4, creator 4, Finder flags 2, location 4, folder 2, then 16 bytes
// of extended information. macOS may make the entry longer (its extended attributes follow).
constexpr std::size_t kFinderInfoSize = 32;

// A larger companion is refused unread: more than any resource fork can need.
constexpr std::size_t kMaxAppleDoubleSize = std::size_t{64} << 20;

class AppleDouble {
 public:
  struct Entry {
    uint32_t id;
    uint32_t offset;
    uint32_t length;
  };

  // A new companion: the header with zero filler and no entries.
  AppleDouble();

  // The companion in bytes, or nullopt and a reason (a phrase to follow the companion's
  // name, such as "is cut short: ...") when it is not a well-formed one: wrong magic or version,
  // a table or an entry past the end, an entry inside the table, overlapping entries, a
  // repeated or zero ID. Empty entries are not checked for place: they hold nothing.
  static std::optional<AppleDouble> parse(const uint8_t* bytes, std::size_t size,
                                          std::string* problem);

  // In table order.
  const std::vector<Entry>& entries() const { return entries_; }

  // The bytes of entry id, borrowed until the next set_entry(); nullopt when there is none.
  std::optional<std::span<const uint8_t>> entry(uint32_t id) const;

  // Replaces entry id's bytes, or adds the entry, keeping every other entry's bytes. False
  // (nothing changed) and a reason when that would move an entry that must stay (see above)
  // or the file would outgrow kMaxAppleDoubleSize.
  bool set_entry(uint32_t id, std::span<const uint8_t> data, std::string* problem);

  // The whole file.
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  bool make_room_for_row(std::string* problem);
  static bool movable(const Entry& e, std::string* problem);
  void move_to_end(Entry& e);
  void write_table();

  std::vector<uint8_t> bytes_;
  std::vector<Entry> entries_;
};

// The companion's path of the item at path ("/a/b" gives "/a/._b"); "" when path ends in
// no name ("", "/", ".", "..", or a trailing "/") or the companion's name would be too long.
std::string apple_double_path(const std::string& path);

// The companion of one file, as found on disk and as it is to be written back. The steps of
// every change: read_companion, set_entry on file, write_companion.
struct Companion {
  enum Status { kRead, kAbsent, kRefused };
  Status status = kAbsent;
  std::string path;     // the companion's; "" when the file's name leaves no room for one
  AppleDouble file;     // kRead: its contents; else a new, empty companion
  mode_t mode = 0;      // kRead: its own permission bits; kAbsent: the file's read and write bits
  std::string problem;  // kRefused: why, a clause naming the companion
};

// Reads the companion of the item at file_path. Absent when there is none; refused (and
// never to be written over) when it is a link, not a regular file, unreadable, too large or
// damaged.
Companion read_companion(const std::string& file_path);

// Puts companion.file in place of the companion at companion.path, with companion.mode, so
// that a reader, or a crash at any moment, sees the old companion or the new one whole: a
// temporary file beside it, flushed to disk, renamed over it. False and a reason (a clause
// naming the companion) when it cannot; the old companion is then untouched. A companion
// whose owner may not write it (its mode says so) is the user's to keep: refused.
bool write_companion(const Companion& companion, std::string* problem);

// The one way every change is written: entry id of companion.file becomes bytes, and the
// companion is written back whole. False and a reason (a clause naming the companion) when
// the entry cannot be placed or the file written; the companion on disk is then untouched.
bool write_companion_entry(Companion& companion, uint32_t id, std::span<const uint8_t> bytes,
                           std::string* problem);

// The resource fork a read companion holds: a new, empty resource file when it has none (no
// entry, or an empty one), nullopt and a reason (a clause naming the companion) when the
// entry is not a well-formed resource file.
std::optional<ResourceFile> companion_fork(const Companion& companion, std::string* problem);

// Writes fork as the companion's resource fork (write_companion_entry); false and a reason
// when it does not fit the format or cannot be written.
bool write_companion_fork(Companion& companion, const ResourceFile& fork, std::string* problem);

}  // namespace platform
