/*
 * Reduces both texts to a folded form and compares those.
 */
#include "platform/text_compare.h"

#include <QString>

namespace platform {
namespace {
QString folded(const std::string& text) {
  QString decomposed = QString::fromUtf8(text.data(), static_cast<int>(text.size()))
                           .normalized(QString::NormalizationForm_D);
  QString out;
  // Needs the decomposed form: "è" becomes "e" and a separate mark, and only the mark is dropped.
  for (QChar c : decomposed)
    if (c.category() != QChar::Mark_NonSpacing) out += c;
  return out.toCaseFolded();
}
}  // namespace

bool equal_ignoring_case_and_marks(const std::string& a, const std::string& b) {
  return folded(a) == folded(b);
}

}  // namespace platform
