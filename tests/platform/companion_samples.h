// The AppleDouble fixtures (tests/platform/fixtures/README.md) and byte-level helpers for
// the tests that read, damage and rewrite them.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace companions {

using Bytes = std::vector<uint8_t>;

inline Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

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

inline Bytes resource_fork() {
  return read_bytes(std::string(FOLIOSCOPE_SOURCE_DIR) +
                    "/tests/prefs/fixtures/rsrc/testfile.rsrc");
}

inline void put32(Bytes& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
}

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

}  // namespace companions
