// Shared by the conversion tests: the process-wide state in a private folder, the console
// recorded, and small helpers for expected texts and DOS EPS headers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/state.h"
#include "test_support.h"

// The console's form of a message: format with "%s" for the one argument, LF as CR.
inline std::string console_text(const std::string& format, const std::string& argument) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format.compare(i, 2, "%s") == 0) {
      out += argument;
      ++i;
    } else {
      out += format[i];
    }
  }
  for (char& c : out)
    if (c == '\n') c = '\r';
  return out;
}

// The 30-byte header of a DOS EPS file naming its PostScript section (no previews).
inline std::string dos_header(uint32_t offset, uint32_t length) {
  std::string head = "\xC5\xD0\xD3\xC6";
  for (uint32_t v : {offset, length, 0u, 0u, 0u, 0u})
    for (int i = 0; i < 4; ++i) head += char((v >> (8 * i)) & 0xFF);
  return head + "\xFF\xFF";
}

class TempFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder.path().empty());
    test_support::use_private_state(folder);
    doDebug = false;
  }
  std::string write_file(const std::string& name, const std::string& bytes) {
    test_support::write_file(folder.file(name), bytes);
    return folder.file(name);
  }
  static std::string read_bytes(const std::string& path) { return test_support::read_file(path); }

  test_support::TempFolder folder{"folioscope-convert"};
  const std::string& dir = folder.path();
  test_support::RecordingSink console;
};
