// A real producer's document and the copies of it that a write cut short leaves, for the tests
// of inputs that end early. The document is pdftops's three pages of tests/corpus, whose
// header promises "%%Pages: 3" and a trailer (a value "(atend)").
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

namespace test_support {

inline std::string whole_document() {
  return read_file(FOLIOSCOPE_SOURCE_DIR "/tests/corpus/files/pdftops-bzip2.ps");
}

struct CutDocument {
  std::string where;  // "in the header", "in page 2", "before the trailer"
  std::string bytes;
};

// The document cut in its header (just after its %%Pages: line), at a line in the middle of
// page 2, and just before its %%Trailer line; empty when the document is not the one expected.
inline std::vector<CutDocument> cut_documents() {
  std::string whole = whole_document();
  std::size_t pages = whole.find("\n%%Pages: 3\n"), page2 = whole.find("\n%%Page: 2 2\n"),
              page3 = whole.find("\n%%Page: 3 3\n"), trailer = whole.find("\n%%Trailer\n");
  if (pages == std::string::npos || page2 == std::string::npos || page3 == std::string::npos ||
      trailer == std::string::npos)
    return {};
  std::size_t middle = whole.rfind('\n', (page2 + page3) / 2) + 1;
  return {{"in the header", whole.substr(0, pages + 12)},
          {"in page 2", whole.substr(0, middle)},
          {"before the trailer", whole.substr(0, trailer + 1)}};
}

}  // namespace test_support
