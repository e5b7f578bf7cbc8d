// The console's text engine: an append-only, read-only text with carriage-return line ends,
// shown in a scrolling view that wraps at its edge, whose text the keyboard and the mouse
// can select (and the standard edit commands copy) but not edit.
//
// Appends are UTF-8 in pieces of any size: a character split between two pieces is put
// together, and bytes that are not UTF-8 show as replacement characters. They are batched
// and shown at the next turn of the event loop, at once on flush(), or as soon as a batch
// grows large, so an append costs what it adds, whatever is already shown.
//
// The text is bounded: once it holds more than `capacity` characters, the oldest lines give
// way (an eighth of it at a time) and a first line says how many characters were dropped
// since the last clear. text() is what the view shows, so a saved console is what was seen.
//
// While the end is in sight, new text scrolls into view; a reader who scrolled back keeps
// the place.
//
// To a screen reader it is a log: new text is announced as Qt announces an insertion, once
// for everything appended between two turns of the event loop, however long.
#pragma once

#include <optional>
#include <string>

#include <QPlainTextEdit>
#include <QTextCursor>

namespace platform {

class TextView : public QPlainTextEdit {
 public:
  TextView(QWidget* parent, int capacity);

  void append_text(const char* text, std::size_t length);  // UTF-8, CR line ends
  void flush();                                            // show what is pending, now
  void clear_text();
  std::string text();  // everything shown and pending, UTF-8 with CR line ends
  void set_font_and_size(const std::string& family, int points);

 protected:
  // The reader moves the place with the keys, the wheel and the mouse.
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void show_pending();
  void insert_pending();  // into the batch of this turn of the event loop
  void end_batch();
  void keep_within_capacity();
  void go_to_end();  // when following
  bool end_in_sight();

  const int capacity_;
  char carry_[3];  // the start of a character whose other bytes are still to come
  int carried_ = 0;
  QString pending_;
  std::optional<QTextCursor> batch_;  // the one edit of this turn's insertions, while open
  bool scheduled_ = false;
  long long dropped_ = 0;  // characters dropped since the last clear
  int notice_length_ = 0;  // the first line that says so, with its line end
  bool following_ = true;  // the end is in sight, so new text scrolls into view
  bool going_to_end_ = false;
  int paragraph_length_ = 0;  // characters in the view's last paragraph
};

}  // namespace platform
