#include "platform/text_view.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

namespace platform {

TextView::TextView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  document()->setDocumentMargin(5);
  setFocusPolicy(Qt::StrongFocus);
  setContextMenuPolicy(Qt::NoContextMenu);
}

void TextView::append_text(const char* text, std::size_t length) {
  text_.append(text, length);
  QString piece = QString::fromUtf8(text, static_cast<int>(length));
  if (piece.contains(QChar(0xFFFD))) piece = QString::fromLatin1(text, static_cast<int>(length));
  piece.replace(QChar('\r'), QChar('\n'));
  pending_ += piece;
  if (!scheduled_) {
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] { show_pending(); });
  }
}

void TextView::show_pending() {
  scheduled_ = false;
  if (pending_.isEmpty()) return;
  QScrollBar* bar = verticalScrollBar();
  bool at_end = bar->value() == bar->maximum();
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(pending_);
  pending_.clear();
  if (at_end) bar->setValue(bar->maximum());
}

void TextView::flush() {
  show_pending();
  viewport()->repaint();
}

void TextView::clear_text() {
  text_.clear();
  pending_.clear();
  QPlainTextEdit::clear();
}

void TextView::set_font_and_size(const std::string& family, int points) {
  QFont f(QString::fromStdString(family));
  if (points > 0) f.setPointSize(points);
  setFont(f);
  document()->setDefaultFont(f);
}

}  // namespace platform
