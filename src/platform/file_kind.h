// What the system's file-type database (libmagic, the one file(1) reads) says a file's first
// bytes are, for naming a file that is none of the kinds the system reads.
#pragma once

#include <span>
#include <string>

namespace platform {

// The database's description of bytes, the start of a file, cut at its first comma:
// "JPEG image data", "Zip archive data", "ASCII text". "" when the database cannot be
// loaded. The database is loaded at the first call, since that is what costs: a run that
// never meets a foreign file never loads it. Main thread only.
std::string describe_content(std::span<const unsigned char> bytes);

}  // namespace platform
