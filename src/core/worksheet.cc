/*
 * Prints the job's log to the console and deletes it; after a cancel the log is deleted unread.
 */
#include "core/worksheet.h"

#include <cstdio>
#include <memory>

#include "console/console_output.h"
#include "core/state.h"

void CopyWorksheet() {
  if (!userCancel) {
    std::unique_ptr<FILE, int (*)(FILE*)> log(std::fopen(worksheet, "rb"), std::fclose);
    if (!log) return;
    text_printf("\n");
    char piece[1001];
    for (;;) {
      // Reads 1000 bytes, which leaves room for the terminator.
      std::size_t n = std::fread(piece, 1, 1000, log.get());
      piece[n] = '\0';
      if (n == 0) break;
      text_printf("%s", piece);
    }
  }
  std::remove(worksheet);
}
