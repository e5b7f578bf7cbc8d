// The gzip, bzip2 and xz readers on arbitrary bytes, each read as the compression its magic
// names and as the other two: every read ends, hands on no more than its bound and exactly
// the size it reports, and says why when the data is damaged.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/compressed_file.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr uint64_t kBound = uint64_t(1) << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("compressed", MFD_CLOEXEC);
  check(fd >= 0);
  check(write(fd, data, size) == static_cast<ssize_t>(size));
  for (platform::Compression compression :
       {platform::Compression::gzip, platform::Compression::bzip2, platform::Compression::xz}) {
    check(lseek(fd, 0, SEEK_SET) == 0);
    uint64_t handed = 0;
    platform::Decompression result =
        platform::decompress(fd, compression, kBound, [&handed](std::span<const unsigned char> p) {
          handed += p.size();
          return true;
        });
    check(result.size == handed && handed <= kBound);
    if (result.outcome == platform::Decompression::damaged) check(!result.problem.empty());
    check(result.outcome != platform::Decompression::stopped);
  }
  close(fd);
  return 0;
}
