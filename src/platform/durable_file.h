// Replacing a file so that a reader, or a crash at any moment, sees the old file or the new
// one whole: write beside it, flush to disk, rename over it, flush the folder.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// An open file descriptor, closed when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // False when the kernel reports a late write error.
  bool close();

 private:
  int fd_;
};

// Writes every byte, going on after interrupted writes; false (errno set) on an error.
bool write_all(int fd, const uint8_t* bytes, std::size_t size);

// Reads to the end of fd into out, going on after interrupted reads; false (errno set) on an
// error, EFBIG when there is more than limit bytes.
bool read_up_to(int fd, std::vector<uint8_t>& out, std::size_t limit);

// Renames the written and flushed file temp over path, then flushes path's folder, so that
// the new file survives a crash. False with errno set when the rename failed; temp is gone
// then and path is as it was.
bool rename_into_place(const std::string& temp, const std::string& path);

// Puts bytes with mode in place of path: a new file from temp_template (a path ending in
// "XXXXXX", in path's folder) is written, flushed and renamed over path; the folder is then
// flushed. False with errno set when it could not be done; the temporary file is gone then
// and path is as it was.
bool replace_file(const std::string& path, std::string temp_template,
                  const std::vector<uint8_t>& bytes, mode_t mode);

}  // namespace platform
