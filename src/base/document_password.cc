/*
 * Holds one password for the whole process and spells passwords as a Ghostscript argument.
 */
#include "base/document_password.h"

#include <utility>

namespace {
std::string run_password;
}  // namespace

void set_document_password(std::string password) { run_password = std::move(password); }

const std::string& document_password() { return run_password; }

std::string password_arguments(const std::string& password) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string words = "-dPDFPassword=<";
  // Unsigned, so that bytes above 0x7F index kHex correctly: 0xE9 gives "e9".
  for (unsigned char c : password) {
    words += kHex[c >> 4];
    words += kHex[c & 0xF];
  }
  return words + ">\n";
}
