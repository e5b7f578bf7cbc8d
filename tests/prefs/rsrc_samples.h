// Resource files for the tests: the real fixtures, and damaged copies of them, each made by
// one edit at an offset read off the fixture's hex dump.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace samples {

using Bytes = std::vector<uint8_t>;

// FOLIOSCOPE_SOURCE_DIR must be defined by the build as a string. Wrapping it in std::string first
// makes the + a string concatenation.
inline std::string fixture_path(const std::string& name) {
  return std::string(FOLIOSCOPE_SOURCE_DIR) + "/tests/prefs/fixtures/rsrc/" + name;
}

// The stream buffer iterators take bytes unformatted, so blanks and line ends are kept. A file
// that cannot be opened gives an empty vector, not an error.
inline Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The result is false when the file could not be opened or the write
// failed.
inline bool write_bytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Reads the file anew on each call, so the caller owns its copy and may edit it.
inline Bytes fixture(const std::string& name) { return read_bytes(fixture_path(name)); }

// Big-endian, as the format stores its numbers: 0x1234 becomes 0x12 0x34. Only the low 16 bits of
// v are used, and at() throws if an offset lies outside the file instead of writing past it.
inline void put16(Bytes& b, std::size_t at, uint32_t v) {
  b.at(at) = static_cast<uint8_t>(v >> 8);
  b.at(at + 1) = static_cast<uint8_t>(v);
}
// High half first; put16() drops the upper bits of v, so the low half needs no mask.
inline void put32(Bytes& b, std::size_t at, uint32_t v) {
  put16(b, at, v >> 16);
  put16(b, at + 2, v);
}

// One refused input. The description also supplies the test's name, so it must be unique in the
// list.
struct Damaged {
  const char* what;
  Bytes bytes;
};
inline void PrintTo(const Damaged& d, std::ostream* os) { *os << d.what; }

// testfile.rsrc: map at 0x1b6 (type list at 0x1d2, references from 0x1dc, names at 0x20c,
// end 0x22e); data area 0x100..0x1b6. unicode.textClipping.rsrc: map at 0x1ec, type list at
// 0x208 (entries of utxt, utf8, TEXT, drag from 0x20a, 8 bytes each), no names.
inline std::vector<Damaged> damaged_files() {
  const Bytes t = fixture("testfile.rsrc");
  // The cases about several types use this file. The utf8 entry starts at 0x212 and its list
  // offset sits at 0x218: 0x22 is where the list of utxt begins, and 0x28 falls in the middle of
  // that list's 12-byte entry.
  const Bytes u = fixture("unicode.textClipping.rsrc");
  // Takes the bytes by value, so the change is made to a copy and t and u stay intact for the next
  // case.
  auto edit = [](Bytes b, auto change) {
    change(b);
    return b;
  };
  // Several values miss by a single byte. The map is 0x22e - 0x1b6 = 0x78 long, so 0x79 is too
  // much; data of length 0xb7 from 0x100 ends at 0x1b7, one past the start of the map; the last
  // resource has its length at 0x188, and 0x188 + 4 + 0x2b is again 0x1b7.
  return {
      {"empty", {}},
      {"header only", Bytes(t.begin(), t.begin() + 16)},
      {"cut inside the data", Bytes(t.begin(), t.begin() + 0x150)},
      {"cut inside the map", Bytes(t.begin(), t.begin() + 0x1d0)},
      {"last byte missing", Bytes(t.begin(), t.end() - 1)},
      {"data offset past end", edit(t, [](Bytes& b) { put32(b, 0, 0x300); })},
      {"map offset past end", edit(t, [](Bytes& b) { put32(b, 4, 0x300); })},
      {"data length past end", edit(t, [](Bytes& b) { put32(b, 8, 0x1000); })},
      {"map length past end", edit(t, [](Bytes& b) { put32(b, 12, 0x79); })},
      {"data area runs into the map", edit(t, [](Bytes& b) { put32(b, 8, 0xb7); })},
      {"data offset inside the header", edit(t, [](Bytes& b) { put32(b, 0, 4); })},
      {"map shorter than its header", edit(t, [](Bytes& b) { put32(b, 12, 0x10); })},
      {"type list past the map", edit(t, [](Bytes& b) { put16(b, 0x1b6 + 24, 0x100); })},
      {"type list inside the map header", edit(t, [](Bytes& b) { put16(b, 0x1b6 + 24, 4); })},
      {"name list past the map", edit(t, [](Bytes& b) { put16(b, 0x1b6 + 26, 0x79); })},
      {"more types than the map holds", edit(t, [](Bytes& b) { put16(b, 0x1d2, 0x10); })},
      {"more references than the map holds", edit(t, [](Bytes& b) { put16(b, 0x1d8, 0x20); })},
      {"reference list loops back onto the type list",
       edit(t, [](Bytes& b) { put16(b, 0x1da, 0x0002); })},
      {"two types share a reference list", edit(u, [](Bytes& b) { put16(b, 0x218, 0x22); })},
      {"reference lists overlap", edit(u, [](Bytes& b) { put16(b, 0x218, 0x28); })},
      {"type code repeats", edit(u, [](Bytes& b) { b[0x214] = 'x', b[0x215] = 't'; })},
      {"ID repeats within a type", edit(t, [](Bytes& b) { put16(b, 0x1dc + 12, 0x80); })},
      {"two resources share data", edit(t, [](Bytes& b) { b[0x1e8 + 7] = 0; })},
      {"resource data past the data area", edit(t, [](Bytes& b) { b[0x1dc + 36 + 5] = 0xff; })},
      {"resource length past the data area", edit(t, [](Bytes& b) { put32(b, 0x100, 0x1000); })},
      {"last resource one byte too long", edit(t, [](Bytes& b) { put32(b, 0x188, 0x2b); })},
      {"name offset past the map", edit(t, [](Bytes& b) { put16(b, 0x1dc + 36 + 2, 0x100); })},
      {"name runs past the map", edit(t, [](Bytes& b) { b[0x215] = 0x30; })},
      {"names lie in the type list", edit(t, [](Bytes& b) { put16(b, 0x1b6 + 26, 0x1c); })},
  };
}

}  // namespace samples
