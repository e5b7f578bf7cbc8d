#include "platform/text_view.h"

#include <algorithm>
#include <cstring>

#include <QAccessible>
#include <QAccessibleWidget>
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

// The console's text as a screen reader reads it: a log (Qt 6.4 has no such role; a terminal
// is the one whose new text readers speak as it comes), read-only, whose line ends are line
// feeds. Offsets are the document's; the text's own insertions are announced by Qt.
class LogAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit LogAccessible(TextView* view) : QAccessibleWidget(view, QAccessible::Terminal) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  void selection(int index, int* start, int* end) const override {
    QTextCursor c = view()->textCursor();
    bool any = index == 0 && c.hasSelection();
    *start = any ? c.selectionStart() : 0;
    *end = any ? c.selectionEnd() : 0;
  }
  int selectionCount() const override { return view()->textCursor().hasSelection() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index != 0) return;
    QTextCursor c = view()->textCursor();
    c.clearSelection();
    view()->setTextCursor(c);
  }
  void setSelection(int index, int start, int end) override {
    if (index != 0) return;
    view()->setTextCursor(span(start, end));
  }
  int cursorPosition() const override { return view()->textCursor().position(); }
  void setCursorPosition(int position) override { view()->setTextCursor(span(position, position)); }

  QString text(int start, int end) const override {
    QString part = span(start, end).selectedText();
    part.replace(QChar::ParagraphSeparator, QChar('\n'));
    part.replace(QChar::LineSeparator, QChar('\n'));
    return part;
  }
  QString text(QAccessible::Text t) const override { return QAccessibleWidget::text(t); }
  int characterCount() const override { return view()->document()->characterCount() - 1; }

  // Words, lines and sentences from the document around the offset, not from a copy of the
  // whole text, which may hold millions of characters. A line is one line of the log with
  // its line end, however the view wraps it.
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                       int* end) const override {
    *start = *end = -1;
    if (offset == -2) offset = cursorPosition();
    if (offset == -1) offset = characterCount();
    if (offset < 0 || offset > characterCount()) return QString();
    if (type == QAccessible::CharBoundary) {
      if (offset == characterCount()) return QString();
      *start = offset;
      *end = offset + (view()->document()->characterAt(offset).isHighSurrogate() ? 2 : 1);
    } else if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
      QTextBlock block = view()->document()->findBlock(offset);
      const QString line_ends = block.text();
      const int in = offset - block.position();
      const int after = static_cast<int>(line_ends.indexOf(QChar::LineSeparator, in));
      *start =
          block.position() +
          (in > 0 ? static_cast<int>(line_ends.lastIndexOf(QChar::LineSeparator, in - 1)) + 1 : 0);
      *end = after >= 0 ? block.position() + after + 1
                        : std::min(block.position() + block.length(), characterCount());
    } else {
      QPair<int, int> around =
          QAccessible::qAccessibleTextBoundaryHelper(span(offset, offset), type);
      *start = around.first;
      *end = around.second;
    }
    return text(*start, *end);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                           int* end) const override {
    int at_start, at_end;
    textAtOffset(offset, type, &at_start, &at_end);
    *start = *end = -1;
    if (at_start <= 0) return QString();
    return textAtOffset(at_start - 1, type, start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                          int* end) const override {
    int at_start, at_end;
    textAtOffset(offset, type, &at_start, &at_end);
    *start = *end = -1;
    if (at_end < 0 || at_end >= characterCount()) return QString();
    return textAtOffset(at_end, type, start, end);
  }

  QRect characterRect(int offset) const override {
    QRect r = view()->cursorRect(span(offset, offset));
    r.setWidth(view()->fontMetrics().horizontalAdvance(view()->document()->characterAt(offset)));
    r.moveTopLeft(view()->viewport()->mapToGlobal(r.topLeft()));
    return r;
  }
  int offsetAtPoint(const QPoint& point) const override {
    QPoint local = view()->viewport()->mapFromGlobal(point);
    if (!view()->viewport()->rect().contains(local)) return -1;
    return view()->cursorForPosition(local).position();
  }
  void scrollToSubstring(int start, int end) override {
    view()->setTextCursor(span(start, end));
    view()->ensureCursorVisible();
  }
  QString attributes(int, int* start, int* end) const override {
    *start = 0;
    *end = characterCount();
    return QString();
  }

 private:
  TextView* view() const { return static_cast<TextView*>(widget()); }
  QTextCursor span(int start, int end) const {
    QTextCursor c(view()->document());
    int last = characterCount();
    c.setPosition(std::clamp(start, 0, last));
    c.setPosition(std::clamp(end, 0, last), QTextCursor::KeepAnchor);
    return c;
  }
};

QAccessibleInterface* log_accessible(const QString&, QObject* object) {
  auto* view = dynamic_cast<TextView*>(object);
  return view ? new LogAccessible(view) : nullptr;
}
}  // namespace

TextView::TextView(QWidget* parent, int capacity) : QPlainTextEdit(parent), capacity_(capacity) {
  static const bool log_role = (QAccessible::installFactory(log_accessible), true);
  (void)log_role;
  setReadOnly(true);
  // Read, selected and copied with the keyboard and the mouse; typing edits nothing.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  document()->setDocumentMargin(5);
  setFocusPolicy(Qt::StrongFocus);
  setContextMenuPolicy(Qt::NoContextMenu);
  // Wrapped lines are laid out after they are shown, and the range grows then; the view also
  // puts its own place back once it has set a new range. So the end is taken after each
  // change of the range, and following is decided by what the reader sees once the place
  // moved (by the bar, or by a key or the mouse, which the view may move without telling
  // the bar), never by a look at the range.
  QScrollBar* bar = verticalScrollBar();
  connect(bar, &QScrollBar::rangeChanged, this, [this] {
    if (following_) QTimer::singleShot(0, this, [this] { go_to_end(); });
  });
  connect(bar, &QScrollBar::valueChanged, this, [this] {
    if (!going_to_end_) following_ = end_in_sight();
  });
}

void TextView::go_to_end() {
  if (!following_) return;
  going_to_end_ = true;
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
  going_to_end_ = false;
}

void TextView::keyPressEvent(QKeyEvent* event) {
  QPlainTextEdit::keyPressEvent(event);
  following_ = end_in_sight();
}

bool TextView::viewportEvent(QEvent* event) {
  bool handled = QPlainTextEdit::viewportEvent(event);
  switch (event->type()) {
    case QEvent::Wheel:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: following_ = end_in_sight(); break;
    default: break;
  }
  return handled;
}

bool TextView::end_in_sight() {
  QTextBlock block = firstVisibleBlock();
  if (!block.isValid()) return true;
  // The last paragraph's height holds the bottom margin.
  const qreal limit = viewport()->height() + document()->documentMargin() + 1;
  qreal bottom = blockBoundingGeometry(block).translated(contentOffset()).top();
  for (; block.isValid(); block = block.next()) {
    bottom += blockBoundingRect(block).height();
    if (bottom > limit) return false;
  }
  return true;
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
  if (pending_.size() >= kLargeBatch) insert_pending();
  if (!scheduled_) {
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] { show_pending(); });
  }
}

void TextView::show_pending() {
  scheduled_ = false;
  insert_pending();
  end_batch();
}

void TextView::insert_pending() {
  if (pending_.isEmpty()) return;
  for (QChar& c : pending_) {
    ++paragraph_length_;
    if (c != QChar('\n')) continue;
    if (paragraph_length_ < kParagraphChars)
      c = QChar::LineSeparator;
    else
      paragraph_length_ = 0;
  }
  if (!batch_.has_value()) {
    batch_.emplace(document());
    batch_->beginEditBlock();
  }
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(pending_);
  pending_.clear();
  if (document()->characterCount() - 1 > capacity_) {
    // Apart from the batch's insertion: one change from the top to the end would announce
    // the whole text.
    end_batch();
    keep_within_capacity();
  }
}

void TextView::end_batch() {
  if (!batch_.has_value()) return;
  batch_->endEditBlock();
  batch_.reset();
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
  go_to_end();
  viewport()->repaint();
}

void TextView::clear_text() {
  end_batch();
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
