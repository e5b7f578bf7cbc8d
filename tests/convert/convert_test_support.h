// Shared by the conversion tests: a private temporary folder as tmpPath, the console
// captured, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/console_output.h"
#include "core/fixed_text.h"
#include "core/state.h"

class CapturedConsole : public ConsoleSink {
 public:
  void append(const char* text, std::size_t length) override { text_.append(text, length); }
  void flush() override { ++flushes_; }
  void clear() override { text_.clear(); }
  const std::string& text() const { return text_; }
  int flushes() const { return flushes_; }

 private:
  std::string text_;
  int flushes_ = 0;
};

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

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
    char name[] = "/tmp/folioscope-convert-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    ASSERT_TRUE(text_copy(tmpPath, dir));
    ASSERT_TRUE(text_format(worksheet, sizeof worksheet, "%s/worksheet", tmpPath));
    set_console_sink(&console);
    doDebug = false;
  }
  void TearDown() override {
    set_console_sink(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::string write_file(const std::string& name, const std::string& bytes) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string dir;
  CapturedConsole console;
};
