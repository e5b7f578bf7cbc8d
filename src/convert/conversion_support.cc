#include "convert/conversion_support.h"

#include <sys/stat.h>

#include <cstring>

#include "base/fixed_text.h"
#include "console/console_output.h"
#include "jobs/job_report.h"
#include "prefs/pref_store.h"

namespace {
bool same_file(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
}  // namespace

int refuse_long_path(const char* path, std::size_t size) {
  text_printf("\nThe path %s is too long (at most %zu bytes). Nothing was converted.\n", path,
              size - 1);
  note_job_failure(path, "the path is too long");
  return -1;
}

bool refuse_same_file(const char* input, const char* output, const char* document) {
  if (!same_file(input, output)) return false;
  text_printf("\n%s: the output %s is the input itself. Nothing was converted.\n", document,
              output);
  note_job_failure(document, "the output is the input itself");
  return true;
}

bool read_options(char* options, std::size_t size, const char* key, const char* options_name,
                  const char* document) {
  options[0] = '\0';
  PrefValue stored{get_string(key)};
  if (!stored.value || text_copy(options, size, stored.value)) return true;
  text_printf("\nThe %s options are too long (%zu characters, at most %zu). Nothing was converted.\n",
              options_name, std::strlen(stored.value), size - 1);
  char reason[128];
  text_format(reason, sizeof reason, "the %s options are too long", options_name);
  note_job_failure(document, reason);
  return false;
}

bool refuse_long_command(const char* document) {
  note_job_failure(document, "the command is too long to run");
  return false;
}

bool is_eps_name(const char* path) {
  return has_extension(path, ".eps") || has_extension(path, ".epsf");
}
