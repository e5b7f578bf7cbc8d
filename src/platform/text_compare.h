// Loose text comparison, as a person reads names: letter case and diacritical marks do not
// count ("geneva" equals "Genève").
#pragma once

#include <string>

namespace platform {

// Both texts are UTF-8.
bool equal_ignoring_case_and_marks(const std::string& a, const std::string& b);

}  // namespace platform
