// gs ARGUMENTS...: writes a few bytes to the file of each -sOutputFile=PATH and nothing else;
// 1 when one cannot be written. What a job costs beyond this is the job's own.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char** argv) {
  constexpr char kOption[] = "-sOutputFile=";
  constexpr char kContent[] = "%PDF-1.4\n%%EOF\n";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kOption, sizeof kOption - 1) != 0) continue;
    int fd = open(argv[i] + sizeof kOption - 1, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    bool written = write(fd, kContent, sizeof kContent - 1) == sizeof kContent - 1;
    if (close(fd) != 0 || !written) return 1;
  }
  return 0;
}
