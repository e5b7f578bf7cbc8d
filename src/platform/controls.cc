/*
 * Finds widgets by the number in their controlID property and acts on them by their actual Qt
 * class. Each function that takes a number searches the window anew through control_by_id(), so
 * there is no table to keep in step with the widgets. When the number is not found, the setters do
 * nothing and control_text() returns an empty string.
 */
#include "platform/controls.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

namespace platform {
namespace {
// "QXDG:12" gives 12. A missing property, another prefix or a tail that is no number gives 0,
// which the hit handler reads as no ID.
int parse_id(const QVariant& id) {
  QString s = id.toString();
  if (!s.startsWith(QLatin1String("QXDG:"))) return 0;
  bool ok = false;
  int n = s.mid(5).toInt(&ok);
  return ok ? n : 0;
}
}  // namespace

QWidget* control_by_id(QWidget* window, int number) {
  if (!window) return nullptr;
  // findChildren() returns only descendants, so the window itself is checked apart.
  if (parse_id(window->property("controlID")) == number) return window;
  for (QWidget* w : window->findChildren<QWidget*>())
    if (parse_id(w->property("controlID")) == number) return w;
  return nullptr;
}

int control_number(const QWidget* control) {
  return control ? parse_id(control->property("controlID")) : 0;
}

void install_control_hit_handler(QWidget* window, const ControlHitHandler& handler) {
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
    int n = control_number(b);
    if (n == 0) continue;
    // setChecked() does not emit clicked, so a change made by code is no hit. With window as the
    // context, the connection ends when window is destroyed.
    QObject::connect(b, &QAbstractButton::clicked, window,
                     [window, n, handler] { handler(window, n); });
  }
}

void set_control_text(QWidget* window, int number, const std::string& text) {
  QWidget* w = control_by_id(window, number);
  QString t = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
  if (auto* e = qobject_cast<QLineEdit*>(w))
    e->setText(t);
  else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
    p->setPlainText(t);
  else if (auto* x = qobject_cast<QTextEdit*>(w))
    x->setPlainText(t);
  else if (auto* l = qobject_cast<QLabel*>(w))
    l->setText(t), l->repaint();
  else if (auto* b = qobject_cast<QAbstractButton*>(w))
    b->setText(t);
}

std::string control_text(QWidget* window, int number) {
  QWidget* w = control_by_id(window, number);
  QString t;
  if (auto* e = qobject_cast<QLineEdit*>(w))
    t = e->text();
  else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
    t = p->toPlainText();
  else if (auto* x = qobject_cast<QTextEdit*>(w))
    t = x->toPlainText();
  else if (auto* l = qobject_cast<QLabel*>(w))
    t = l->text();
  else if (auto* b = qobject_cast<QAbstractButton*>(w))
    t = b->text();
  return t.toStdString();
}

void set_control_progress(QWidget* window, int number, int done, int total,
                          const std::string& text) {
  auto* bar = qobject_cast<QProgressBar*>(control_by_id(window, number));
  if (!bar) return;
  // A range of 0 to 0 is Qt's busy bar. The range is set before the value because QProgressBar
  // ignores a value outside it.
  bar->setRange(0, total > 0 ? total : 0);
  bar->setValue(total > 0 ? done : 0);
  bar->setFormat(QString::fromStdString(text));
}

void point_out_control(QWidget* window, int number, const std::string& note) {
  QWidget* w = control_by_id(window, number);
  if (!w) return;
  w->setAccessibleDescription(QString::fromStdString(note));
  // setFocus() on a control that already has the focus would change nothing, so the focus is
  // dropped first.
  w->clearFocus();
  w->setFocus(Qt::OtherFocusReason);
}

}  // namespace platform
