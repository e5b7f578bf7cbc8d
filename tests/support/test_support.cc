#include "test_support.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/fixed_text.h"
#include "base/state.h"

namespace test_support {

TempFolder::TempFolder(const std::string& tag) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/" + tag + "-XXXXXX";
  char* made = mkdtemp(pattern.data());
  path_ = made ? made : "";
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

ReadOnlyFolder::ReadOnlyFolder(const std::string& dir) : dir_(dir) {
  chmod(dir.c_str(), 0500);
  if (geteuid() == 0) {
    fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd_ >= 0 && ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      immutable_ = ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
    }
  }
}

ReadOnlyFolder::~ReadOnlyFolder() {
  if (immutable_) {
    int flags = 0;
    ioctl(fd_, FS_IOC_GETFLAGS, &flags);
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd_, FS_IOC_SETFLAGS, &flags);
  }
  if (fd_ >= 0) close(fd_);
  chmod(dir_.c_str(), 0700);
}

bool ReadOnlyFolder::refuses_new_files() const {
  std::string probe = dir_ + "/probe";
  int fd = open(probe.c_str(), O_CREAT | O_WRONLY, 0600);
  if (fd < 0) return true;
  close(fd);
  unlink(probe.c_str());
  return false;
}

void RecordingSink::append(const char* text, std::size_t length) {
  text_.append(text, length);
  ++pieces;
}

std::string RecordingSink::lines() const {
  std::string s = text_;
  for (char& c : s)
    if (c == '\r') c = '\n';
  return s;
}

void use_private_state(const TempFolder& folder) {
  text_copy(tmpPath, folder.path());
  text_format(worksheet, sizeof worksheet, "%s/worksheet", tmpPath);
  text_copy(prefsPath, folder.path());
  appPID = getpid();
  // gs.script makes its work folders in TMPDIR: a test's job that is killed leaves them in
  // the test's folder, which goes with it, never in the user's /tmp.
  setenv("TMPDIR", folder.path().c_str(), 1);
  // A viewer that starts and ends at once: no test opens a real gv window unless it asks.
  std::string quiet = folder.path() + "/quiet-bin";
  std::filesystem::create_directory(quiet);
  write_file(quiet + "/gv", "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(quiet + "/gv", std::filesystem::perms::owner_all);
  std::string path = std::string(FOLIOSCOPE_BUNDLE_CONTENTS) + "/Resources/bin:" + quiet + ":" +
                     std::getenv("PATH");
  setenv("PATH", path.c_str(), 1);
}

std::vector<ProcessEntry> process_list() {
  std::vector<ProcessEntry> list;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_file(entry.path().string() + "/stat");
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
      continue;
    list.push_back({std::stoi(name), std::atoi(stat.c_str() + close + 4),
                    stat.substr(open + 1, close - open - 1), stat[close + 2]});
  }
  return list;
}

std::vector<pid_t> live_children_named(const std::string& name, pid_t parent) {
  std::vector<pid_t> found;
  for (const ProcessEntry& p : process_list())
    if (p.parent == parent && p.name == name && p.state != 'Z') found.push_back(p.pid);
  return found;
}

int zombie_children(pid_t parent) {
  int n = 0;
  for (const ProcessEntry& p : process_list()) n += p.parent == parent && p.state == 'Z';
  return n;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A read that fails (a /proc file whose process has just gone) ends the text: the stream
  // catches what the buffer throws then.
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace test_support
