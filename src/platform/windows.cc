#include "platform/windows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QHash>
#include <QVariant>
#include <QWidget>

namespace platform {
namespace {
constexpr const char* kRefconProperty = "folioscopeRefCon";

QHash<const QWidget*, QEventLoop*> modal_loops;

// A key of its own going down: not a modifier or lock key pressed alone (they only change
// what the next key means), nor the repeat of a key held down.
bool is_key_down(const QKeyEvent& e) {
  if (e.isAutoRepeat()) return false;
  switch (e.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
      return false;
    default:
      return true;
  }
}
}  // namespace

void set_window_refcon(QWidget* window, long refcon) {
  window->setProperty(kRefconProperty, QVariant::fromValue<qlonglong>(refcon));
}

long window_refcon(const QWidget* window) {
  return window ? static_cast<long>(window->property(kRefconProperty).toLongLong()) : 0;
}

void show_sheet(QWidget* sheet, QWidget* parent) {
  if (parent && sheet->parentWidget() != parent) sheet->setParent(parent, Qt::Sheet | Qt::Dialog);
  // Not modal: the console's menus must stay usable under the sheet (their enabling follows
  // the job), and a key press in the console must still reach it.
  sheet->setWindowModality(Qt::NonModal);
  if (parent) {
    // Centre over the console, near its top, as a sheet would hang.
    QPoint top = parent->mapToGlobal(QPoint(0, 0));
    sheet->adjustSize();
    sheet->move(top.x() + (parent->width() - sheet->width()) / 2, top.y() + 20);
  }
  sheet->show();
  sheet->raise();
}

void hide_sheet(QWidget* sheet) { sheet->hide(); }

bool modal_window_shown() { return QApplication::activeModalWidget() != nullptr; }

void make_fixed_size_dialog(QWidget* window) {
  window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint);
  if (QLayout* layout = window->layout())
    layout->setSizeConstraint(QLayout::SetFixedSize);
  else
    window->setFixedSize(window->sizeHint());
}

void run_modal_loop(QWidget* window, bool show) {
  if (show && !window->isVisible()) {
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
  }
  QEventLoop loop;
  QEventLoop* outer = modal_loops.value(window);
  modal_loops.insert(window, &loop);
  loop.exec(QEventLoop::DialogExec);
  if (outer)
    modal_loops.insert(window, outer);
  else
    modal_loops.remove(window);
}

void end_modal_loop(QWidget* window) {
  if (QEventLoop* loop = modal_loops.value(window)) loop->quit();
}

bool in_modal_loop(const QWidget* window) {
  return modal_loops.contains(window);
}

void set_window_title(QWidget* window, const std::string& title) {
  window->setWindowTitle(QString::fromStdString(title));
}

void bring_to_front(QWidget* window) {
  window->show();
  window->raise();
  window->activateWindow();
}

void on_key_press(QWidget* window, std::function<bool()> handler) {
  // On the application, since a key goes to whichever widget of the window has the focus:
  // the menu bar's, after a lone Alt, as much as the text's.
  struct KeyFilter : QObject {
    KeyFilter(QWidget* w, std::function<bool()> h) : QObject(w), window(w), handler(std::move(h)) {}
    bool eventFilter(QObject* target, QEvent* e) override {
      if (e->type() != QEvent::KeyPress || !target->isWidgetType()) return false;
      return static_cast<QWidget*>(target)->window() == window &&
             is_key_down(*static_cast<QKeyEvent*>(e)) && handler();
    }
    QWidget* window;
    std::function<bool()> handler;
  };
  QCoreApplication::instance()->installEventFilter(new KeyFilter(window, std::move(handler)));
}

void on_window_rejected(QWidget* window, std::function<void()> handler) {
  if (auto* dialog = qobject_cast<QDialog*>(window))
    QObject::connect(dialog, &QDialog::rejected, dialog, std::move(handler));
}

QWidget* create_built_in_wait_window(QWidget* parent) {
  auto* dialog = new QDialog(parent);
  dialog->setWindowTitle(QObject::tr("Folioscope is working"));
  auto* layout = new QVBoxLayout(dialog);
  auto* description = new QLabel(QObject::tr("Running…"), dialog);
  description->setProperty("controlID", "QXDG:10");
  auto* progress = new QLabel(dialog);
  progress->setProperty("controlID", "QXDG:12");
  auto* elapsed = new QLabel(dialog);
  elapsed->setProperty("controlID", "QXDG:11");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Cancel)->setProperty("controlID", "QXDG:1");
  layout->addWidget(description);
  layout->addWidget(progress);
  layout->addWidget(elapsed);
  layout->addWidget(buttons);
  return dialog;
}

}  // namespace platform
