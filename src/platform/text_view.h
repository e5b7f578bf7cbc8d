// The console's text engine: an append-only, read-only text with carriage-return line ends,
// shown in a scrolling view that wraps at its edge and allows no selection. Appends are
// batched and shown at the next turn of the event loop, or at once on flush(), so a long
// log stays cheap to append.
#pragma once

#include <QPlainTextEdit>
#include <string>

namespace platform {

class TextView : public QPlainTextEdit {
 public:
  explicit TextView(QWidget* parent = nullptr);

  void append_text(const char* text, std::size_t length);  // CR line ends
  void flush();                                             // show what is pending, now
  void clear_text();
  const std::string& text() const { return text_; }        // everything, CR line ends
  void set_font_and_size(const std::string& family, int points);

 private:
  void show_pending();

  std::string text_;
  QString pending_;
  bool scheduled_ = false;
};

}  // namespace platform
