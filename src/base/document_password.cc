#include "base/document_password.h"

#include <utility>

namespace {
std::string password;
}  // namespace

void set_document_password(std::string text) { password = std::move(text); }

const std::string& document_password() { return password; }

std::string password_arguments(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string words = "-dPDFPassword=<";
  for (unsigned char c : text) {
    words += kHex[c >> 4];
    words += kHex[c & 0xF];
  }
  return words + ">\n";
}
