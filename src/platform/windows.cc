#include "platform/windows.h"

#include <xcb/xcb.h>

#include <bitset>
#include <cstdlib>
#include <set>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace platform {
namespace {
constexpr const char* kRefconProperty = "folioscopeRefCon";

QHash<const QWidget*, QEventLoop*> modal_loops;

// The X display's connection; null without one, also in a process without a GUI (batch).
xcb_connection_t* x11_connection() {
  auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// The keys counted as held since before, by their native codes (X keycodes), and the keys
// seen going down and not yet up, for a platform whose display cannot be asked.
struct KeyTracker : QObject {
  std::set<quint32> held, down;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->isAutoRepeat()) return false;
    quint32 code = key->nativeScanCode();
    if (e->type() == QEvent::KeyPress) {
      down.insert(code);
    } else {
      down.erase(code);
      // A repeat whose press reaches another window of ours than its release comes as a
      // real release: the display knows whether the key is still down.
      std::bitset<256> now;
      if (held.contains(code) && !(display_keys_down(&now) && code < now.size() && now[code]))
        held.erase(code);
    }
    return false;
  }
  static bool display_keys_down(std::bitset<256>* keys) {
    xcb_connection_t* c = x11_connection();
    if (!c) return false;
    xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    if (!reply) return false;
    for (std::size_t i = 0; i < keys->size(); ++i)
      keys->set(i, (reply->keys[i / 8] >> (i % 8)) & 1);
    std::free(reply);
    return true;
  }
};

KeyTracker& key_tracker() {
  static KeyTracker* tracker = [] {
    auto* t = new KeyTracker;
    QCoreApplication::instance()->installEventFilter(t);
    return t;
  }();
  return *tracker;
}

// Qt may count a window as shown and exposed that the window manager has left unmapped (a
// dialog shown again just as its application comes to the front): the display tells.
bool mapped_on_display(const QWidget* window) {
  xcb_connection_t* c = x11_connection();
  if (!c || !window->windowHandle())
    return window->windowHandle() ? window->windowHandle()->isExposed() : true;
  auto id = static_cast<xcb_window_t>(window->winId());
  xcb_get_window_attributes_reply_t* reply =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
  bool mapped = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(reply);
  return mapped;
}

// A modifier or lock key pressed alone only changes what the next key means.
bool is_modifier(const QKeyEvent& e) {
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
    case Qt::Key_ScrollLock: return true;
    default: return false;
  }
}
}  // namespace

void set_window_refcon(QWidget* window, long refcon) {
  window->setProperty(kRefconProperty, QVariant::fromValue<qlonglong>(refcon));
}

long window_refcon(const QWidget* window) {
  return window ? static_cast<long>(window->property(kRefconProperty).toLongLong()) : 0;
}

namespace {
void hang_sheet(QWidget* sheet, QWidget* parent, Qt::WindowModality modality) {
  // Its hints stay: a fixed-size sheet must not become one that the window manager resizes.
  if (parent && sheet->parentWidget() != parent)
    sheet->setParent(parent,
                     (sheet->windowFlags() & ~Qt::WindowType_Mask) | Qt::Sheet | Qt::Dialog);
  sheet->setWindowModality(modality);
  if (parent) {
    // Centre over the console, near its top, as a sheet would hang.
    QPoint top = parent->mapToGlobal(QPoint(0, 0));
    sheet->adjustSize();
    sheet->move(top.x() + (parent->width() - sheet->width()) / 2, top.y() + 20);
  }
  // One that is shown but not mapped is mapped anew.
  if (sheet->isVisible() && !mapped_on_display(sheet)) sheet->hide();
  sheet->show();
  sheet->raise();
}
}  // namespace

void show_sheet(QWidget* sheet, QWidget* parent) {
  // Not modal: the console's menus must stay usable under the sheet (their enabling follows
  // the job), and a key press in the console must still reach it.
  hang_sheet(sheet, parent, Qt::NonModal);
}

void show_modal_sheet(QWidget* sheet, QWidget* parent) {
  hang_sheet(sheet, parent, Qt::WindowModal);
  sheet->activateWindow();
}

void hide_sheet(QWidget* sheet) { sheet->hide(); }

bool window_in_sight(const QWidget* window) {
  if (!window || !window->isVisible() || window->isMinimized()) return false;
  if (!mapped_on_display(window)) return false;
  const QWidget* parent = window->parentWidget();
  return !(parent && parent->window()->isMinimized());
}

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

bool in_modal_loop(const QWidget* window) { return modal_loops.contains(window); }

void set_window_title(QWidget* window, const std::string& title) {
  window->setWindowTitle(QString::fromStdString(title));
}

void bring_to_front(QWidget* window) {
  window->show();
  window->raise();
  window->activateWindow();
}

void on_key_press(QWidget* window, std::function<bool(bool)> handler) {
  key_tracker();
  // On the application, since a key goes to whichever widget of the window has the focus:
  // the menu bar's, after a lone Alt, as much as the text's.
  struct KeyFilter : QObject {
    KeyFilter(QWidget* w, std::function<bool(bool)> h)
        : QObject(w), window(w), handler(std::move(h)) {}
    bool eventFilter(QObject* target, QEvent* e) override {
      if (e->type() != QEvent::KeyPress || !target->isWidgetType()) return false;
      auto* key = static_cast<QKeyEvent*>(e);
      if (static_cast<QWidget*>(target)->window() != window || is_modifier(*key)) return false;
      return handler(!key->isAutoRepeat() && !key_tracker().held.contains(key->nativeScanCode()));
    }
    QWidget* window;
    std::function<bool(bool)> handler;
  };
  QCoreApplication::instance()->installEventFilter(new KeyFilter(window, std::move(handler)));
}

void ignore_keys_held_now() {
  KeyTracker& tracker = key_tracker();
  std::bitset<256> now;
  if (!KeyTracker::display_keys_down(&now)) {
    tracker.held = tracker.down;
    return;
  }
  tracker.held.clear();
  for (std::size_t code = 0; code < now.size(); ++code)
    if (now[code]) tracker.held.insert(static_cast<quint32>(code));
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
  auto* bar = new QProgressBar(dialog);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setAccessibleName(QObject::tr("Progress"));
  bar->setProperty("controlID", "QXDG:13");
  auto* progress = new QLabel(dialog);
  progress->setProperty("controlID", "QXDG:12");
  auto* elapsed = new QLabel(dialog);
  elapsed->setProperty("controlID", "QXDG:11");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Cancel)->setProperty("controlID", "QXDG:1");
  layout->addWidget(bar);
  layout->addWidget(description);
  layout->addWidget(progress);
  layout->addWidget(elapsed);
  layout->addWidget(buttons);
  make_fixed_size_dialog(dialog);
  return dialog;
}

}  // namespace platform
