#include "platform/text_view.h"

#include <algorithm>
#include <cstring>

#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

namespace platform {
namespace {
// Lines are gathered into paragraphs of about this many characters, joined by line
// separators: each paragraph of the view costs far more memory than its text, so one per
// line would make a long console cost several times its text. An append lays out again
// only the paragraph it goes into, so paragraphs stay short.
constexpr int kParagraphChars = 256;

// Past this many pending characters a batch is shown at once: no caller that appends for a
// long time without returning to the event loop makes the pending text grow without bound.
constexpr int kLargeBatch = 1 << 18;

// The length of the UTF-8 sequence that byte c starts: 1 for ASCII and for bytes that start
// none (they decode as replacement characters on their own).
std::size_t sequence_length(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 1;
}

// How many bytes at the end begin a character that the next piece may complete.
std::size_t incomplete_end(QByteArrayView bytes) {
  for (qsizetype back = 1; back <= std::min<qsizetype>(bytes.size(), 3); ++back) {
    auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    return sequence_length(c) > static_cast<std::size_t>(back) ? back : 0;
  }
  return 0;
}
}  // namespace

TextView::TextView(QWidget* parent, int capacity) : QPlainTextEdit(parent), capacity_(capacity) {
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
  // Wrapped lines are laid out after they are shown, and the range grows then: following
  // is decided by where the reader left the view, not by a look at the range at an append.
  QScrollBar* bar = verticalScrollBar();
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (following_) bar->setValue(maximum);
  });
  connect(bar, &QScrollBar::valueChanged, this,
          [this, bar](int value) { following_ = value == bar->maximum(); });
}

// A character split between pieces is held back until its last byte comes, so the pieces
// decode as their whole would. (Qt 6.4's stateful QStringDecoder would do the holding, but
// drops the byte that breaks off an incomplete sequence: "\xC3" then "x" gives no "x".)
void TextView::append_text(const char* text, std::size_t length) {
  QByteArrayView bytes(text, static_cast<qsizetype>(length));
  QByteArray joined;
  if (carried_ > 0) {
    joined.reserve(carried_ + bytes.size());
    joined.append(carry_, carried_).append(bytes);
    bytes = joined;
  }
  std::size_t held = incomplete_end(bytes);
  QString piece = QString::fromUtf8(bytes.first(bytes.size() - static_cast<qsizetype>(held)));
  std::memcpy(carry_, bytes.data() + bytes.size() - held, held);
  carried_ = static_cast<int>(held);
  piece.replace(QChar('\r'), QChar('\n'));
  pending_ += piece;
  if (pending_.size() >= kLargeBatch) {
    show_pending();
  } else if (!scheduled_) {
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] { show_pending(); });
  }
}

void TextView::show_pending() {
  scheduled_ = false;
  if (pending_.isEmpty()) return;
  for (QChar& c : pending_) {
    ++paragraph_length_;
    if (c != QChar('\n')) continue;
    if (paragraph_length_ < kParagraphChars)
      c = QChar::LineSeparator;
    else
      paragraph_length_ = 0;
  }
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(pending_);
  pending_.clear();
  keep_within_capacity();
}

void TextView::keep_within_capacity() {
  QTextDocument* doc = document();
  int count = doc->characterCount() - 1;  // without the document's final separator
  if (count <= capacity_) return;
  // An eighth at a time: seldom, and never a long pause.
  int cut = count - (capacity_ - capacity_ / 8);
  // Whole lines go, unless the line at the cut is so long that keeping all of it would
  // leave the text near its capacity.
  // Lines are paragraphs, or parts of one between line separators.
  QTextBlock block = doc->findBlock(cut);
  int offset = cut - block.position();
  int line_start =
      block.position() +
      (offset > 0 ? static_cast<int>(block.text().lastIndexOf(QChar::LineSeparator, offset - 1))
                  : -1) +
      1;
  if (count - line_start <= capacity_ - capacity_ / 16) {
    cut = line_start;
  } else if (doc->characterAt(cut).isLowSurrogate()) {
    ++cut;
  }
  dropped_ += cut - std::min(cut, notice_length_);
  QTextCursor cursor(doc);
  cursor.setPosition(cut, QTextCursor::KeepAnchor);
  QString notice =
      QStringLiteral("[%1 characters of older console text were dropped here]\n").arg(dropped_);
  cursor.insertText(notice);
  notice_length_ = static_cast<int>(notice.size());
}

void TextView::flush() {
  show_pending();
  viewport()->repaint();
}

void TextView::clear_text() {
  pending_.clear();
  carried_ = 0;
  dropped_ = 0;
  notice_length_ = 0;
  paragraph_length_ = 0;
  following_ = true;
  QPlainTextEdit::clear();
}

std::string TextView::text() {
  show_pending();
  QString all = document()->toRawText();
  all.replace(QChar::ParagraphSeparator, QChar('\r'));
  all.replace(QChar::LineSeparator, QChar('\r'));
  return all.toStdString();
}

void TextView::set_font_and_size(const std::string& family, int points) {
  QFont f(QString::fromStdString(family));
  if (points > 0) f.setPointSize(points);
  setFont(f);
  document()->setDefaultFont(f);
}

}  // namespace platform
