/*
 * Reads and changes dialog controls by number, looking each one up through control_by_id() at
 * every call and choosing the action by its Qt class. A number that is not found leaves the
 * setters without effect and gives 0, false or an empty rectangle from the readers. Pointer moves
 * take another path: one event filter per on_pointer_moved() call sits on the window and its
 * widgets and passes positions to the handler.
 */
#include "platform/dialog_controls.h"

#include <algorithm>

#include <QAbstractButton>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>

#include "platform/controls.h"

namespace platform {
namespace {
// Watches one widget's pointer moves and reports them in its window's coordinates.
class PointerWatch : public QObject {
 public:
  // The window is the QObject parent, so it deletes the watch and window_ cannot outlive it.
  PointerWatch(QWidget* window, std::function<void(int, int)> handler)
      : QObject(window), window_(window), handler_(std::move(handler)) {}
  void watch(QWidget* w) {
    // Without mouse tracking Qt sends moves only while a button is held.
    w->setMouseTracking(true);
    w->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseMove) return false;
    auto* w = static_cast<QWidget*>(watched);
    QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
    // Each widget on the way up sees the same move; only the one under the pointer reports.
    if (w->childAt(p) && w->childAt(p)->hasMouseTracking()) return false;
    // A move at (3, 4) in a widget that lies at (10, 20) in the window is reported as (13, 24).
    QPoint in_window = w == window_ ? p : w->mapTo(window_, p);
    handler_(in_window.x(), in_window.y());
    return false;
  }

 private:
  QWidget* window_;
  std::function<void(int, int)> handler_;
};
}  // namespace

int control_value(QWidget* window, int number) {
  QWidget* w = control_by_id(window, number);
  // Qt counts tabs from 0 and gives -1 when there are none, so an empty tab control yields 0.
  if (auto* tabs = qobject_cast<QTabWidget*>(w)) return tabs->currentIndex() + 1;
  if (auto* b = qobject_cast<QAbstractButton*>(w))
    return b->isCheckable() && b->isChecked() ? 1 : 0;
  return 0;
}

void set_control_value(QWidget* window, int number, int value) {
  QWidget* w = control_by_id(window, number);
  if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
    // With 3 tabs, value 2 shows the tab at index 1, while 0 and 4 are ignored.
    if (value >= 1 && value <= tabs->count()) tabs->setCurrentIndex(value - 1);
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    if (b->isCheckable()) b->setChecked(value != 0);
  }
}

void install_tab_hit_handler(QWidget* window,
                             const std::function<void(QWidget* window, int number)>& handler) {
  for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
    int n = control_number(tabs);
    if (n == 0) continue;
    // currentChanged is not emitted when the tab already shown is chosen again, so that is no hit.
    QObject::connect(tabs, &QTabWidget::currentChanged, window,
                     [window, n, handler](int) { handler(window, n); });
  }
}

void show_control(QWidget* window, int number) {
  if (QWidget* w = control_by_id(window, number)) w->setVisible(true);
}

void hide_control(QWidget* window, int number) {
  if (QWidget* w = control_by_id(window, number)) w->setVisible(false);
}

bool control_visible(QWidget* window, int number) {
  QWidget* w = control_by_id(window, number);
  // isVisible() would be false for every control while the window is not yet shown; isHidden()
  // tells only of the control's own state.
  return w && !w->isHidden();
}

void deactivate_control(QWidget* window, int number) {
  if (QWidget* w = control_by_id(window, number)) w->setEnabled(false);
}

bool control_active(QWidget* window, int number) {
  QWidget* w = control_by_id(window, number);
  // Also false when an ancestor is disabled, as Qt disables the children with it.
  return w && w->isEnabled();
}

WindowRect control_bounds(QWidget* window, int number) {
  QWidget* w = control_by_id(window, number);
  if (!w || w == window) return {0, 0, 0, 0};
  QPoint top_left = w->mapTo(window, QPoint(0, 0));
  return {top_left.x(), top_left.y(), top_left.x() + w->width(), top_left.y() + w->height()};
}

void select_control_text(QWidget* window, int number, int from, int to) {
  QWidget* w = control_by_id(window, number);
  if (auto* line = qobject_cast<QLineEdit*>(w)) {
    int length = static_cast<int>(line->text().size());
    // end is clamped from start on, so from 5 and to 2 select nothing here, whereas the two text
    // edits below select backwards from 5 to 2.
    int start = std::clamp(from, 0, length), end = std::clamp(to, start, length);
    line->setSelection(start, end - start);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
    QTextCursor c = plain->textCursor();
    // characterCount() includes the final paragraph separator: "abc" counts 4, and 3 is the last
    // valid position.
    int length = plain->document()->characterCount() - 1;
    c.setPosition(std::clamp(from, 0, length));
    c.setPosition(std::clamp(to, 0, length), QTextCursor::KeepAnchor);
    // textCursor() returned a copy, so the selection shows only once it is set back.
    plain->setTextCursor(c);
  } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
    QTextCursor c = rich->textCursor();
    int length = rich->document()->characterCount() - 1;
    c.setPosition(std::clamp(from, 0, length));
    c.setPosition(std::clamp(to, 0, length), QTextCursor::KeepAnchor);
    rich->setTextCursor(c);
  }
  if (w) w->setFocus(Qt::OtherFocusReason);
}

void invalidate_window(QWidget* window) {
  if (window) window->update();
}

void redraw_control(QWidget* window, int number) {
  if (QWidget* w = control_by_id(window, number)) w->repaint();
}

// Widgets added to the window later are not watched. Another call adds a second watch beside the
// first, and both handlers are then called.
void on_pointer_moved(QWidget* window, std::function<void(int x, int y)> handler) {
  auto* watch = new PointerWatch(window, std::move(handler));
  watch->watch(window);
  for (QWidget* w : window->findChildren<QWidget*>()) watch->watch(w);
}

}  // namespace platform
