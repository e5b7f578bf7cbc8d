// The AppleDouble fixtures (tests/platform/fixtures/README.md) and byte-level helpers for
// the tests that read, damage and rewrite them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../prefs/rsrc_samples.h"

namespace companions {

using samples::Bytes;
using samples::put32;
using samples::read_bytes;
using samples::write_bytes;

inline Bytes fixture(const std::string& name) {
  return read_bytes(std::string(FOLIOSCOPE_SOURCE_DIR) + "/tests/platform/fixtures/" + name);
}

// Written by a Mac: Finder information (all zero codes) with macOS's extended attributes at
// 0x32, 0xaf bytes; an empty resource fork at 0xe1, the end.
inline Bytes mac_written() { return fixture("mac_gnutar_file.adouble"); }

// 'EPSF' / 'MPS ' with an extended attribute at 0x32, 0x71 bytes; the resource fork
// testfile.rsrc at 0xa3, 0x22e bytes.
inline Bytes with_fork() { return fixture("fork_companion.adouble"); }
constexpr std::size_t kForkFinderInfoAt = 0x32;
constexpr std::size_t kForkAt = 0xa3;

// A resource file written on a Mac.
inline Bytes resource_fork() { return samples::fixture("testfile.rsrc"); }

// A companion laid out by hand: header, table, then each entry's bytes in order.
struct Part {
  uint32_t id;
  Bytes bytes;
};
inline Bytes companion(const std::vector<Part>& parts) {
  Bytes out(26, 0);
  put32(out, 0, 0x00051607);
  put32(out, 4, 0x00020000);
  out[24] = static_cast<uint8_t>(parts.size() >> 8);
  out[25] = static_cast<uint8_t>(parts.size());
  std::size_t at = 26 + 12 * parts.size();
  for (const Part& p : parts) {
    out.resize(out.size() + 12);
    put32(out, out.size() - 12, p.id);
    put32(out, out.size() - 8, static_cast<uint32_t>(at));
    put32(out, out.size() - 4, static_cast<uint32_t>(p.bytes.size()));
    at += p.bytes.size();
  }
  for (const Part& p : parts) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  return out;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The names in folder, sorted: what a change left beside the files.
inline std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace companions
