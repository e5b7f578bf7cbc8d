/*
 * Follows drags over the application's windows with one event filter on qApp, reports them to the
 * installed handlers and draws a frame as feedback. An enter describes the data once and moves
 * update only the position; a drop describes it again. Handlers get EnterHandler, EnterWindow,
 * then InWindow at the enter and each move, and LeaveWindow, LeaveHandler at the end, after a drop
 * too. Positions and rectangles count from the top left of the area: a main window's central
 * widget, else the window itself.
 */
#include "platform/drag_drop.h"

#include <QApplication>
#include <QDropEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QWindow>

namespace platform {
namespace {
constexpr int kFrameWidth = 2;
const char kHighlightName[] = "dragHighlight";

class Highlight : public QWidget {
 public:
  explicit Highlight(QWidget* area) : QWidget(area) {
    setObjectName(kHighlightName);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }
  void place(AreaRect clip, AreaRect frame) {
    // Right and bottom are exclusive but QRect's corner points inclusive, hence the -1. The frame
    // is held relative to clip: clip.left 10 and frame.left 5 give -5, so that edge falls outside
    // the widget and is not drawn.
    frame_ = QRect(QPoint(frame.left - clip.left, frame.top - clip.top),
                   QPoint(frame.right - clip.left - 1, frame.bottom - clip.top - 1));
    setGeometry(QRect(QPoint(clip.left, clip.top), QPoint(clip.right - 1, clip.bottom - 1)));
    raise();
    show();
    // A new frame within the same clip changes no geometry, so a repaint must be asked for.
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (frame_.width() <= 0 || frame_.height() <= 0) return;
    QPainter painter(this);
    // The ring is the frame less its inside: 10 by 10 leaves out the inner 6 by 6. A frame 4 or
    // less across has no inside and is filled whole.
    QRegion ring = QRegion(frame_).subtracted(
        QRegion(frame_.adjusted(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth)));
    for (const QRect& r : ring) painter.fillRect(r, palette().color(QPalette::Highlight));
  }

 private:
  QRect frame_;
};

QWidget* area_of(QWidget* window) {
  if (auto* main = qobject_cast<QMainWindow*>(window))
    if (QWidget* central = main->centralWidget()) return central;
  return window;
}

QWidget* widget_of(QObject* object) {
  // Only events sent to the native window of a top-level widget are taken; for others this is null
  // and the filter lets them go on.
  auto* native = qobject_cast<QWindow*>(object);
  if (!native) return nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowHandle() == native) return w;
  return nullptr;
}

// The file's path as the URL names it, byte for byte, also for names that are not UTF-8.
std::string local_path(const QUrl& url) {
  // The fully encoded path is plain ASCII, so Latin-1 loses nothing, and %FF becomes the single
  // byte FF.
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

// What the drag carries; asking an external source costs a round trip, so once per drag
// and once more at the drop.
Drag describe(const QMimeData* data) {
  Drag drag;
  // A source that has gone by the drop offers its URL list but delivers none.
  const QList<QUrl> urls = data && data->hasUrls() ? data->urls() : QList<QUrl>();
  if (!urls.isEmpty()) {
    drag.items = static_cast<int>(urls.size());
    const QUrl& first = urls.front();
    const QString host = first.host();
    std::string path = local_path(first);
    // No file's name holds a NUL: such a path would read as a shorter one.
    if (first.isLocalFile() && (host.isEmpty() || host == "localhost") &&
        path.find('\0') == std::string::npos) {
      drag.first_is_file = true;
      drag.first_path = std::move(path);
    }
  } else if (data && !data->formats().isEmpty()) {
    drag.items = 1;
  }
  return drag;
}

void locate(Drag& drag, const QDropEvent& event, QWidget* window) {
  QPoint at = area_of(window)->mapFrom(window, event.position().toPoint());
  drag.x = at.x();
  drag.y = at.y();
}

// Copy rather than move, so that the source keeps its file; link when copying is not offered.
Qt::DropAction harmless_action(Qt::DropActions offered) {
  if (offered & Qt::CopyAction) return Qt::CopyAction;
  if (offered & Qt::LinkAction) return Qt::LinkAction;
  // A source that offers only a move is refused.
  return Qt::IgnoreAction;
}

class DragFilter : public QObject {
 public:
  explicit DragFilter(QObject* parent) : QObject(parent) {}
  DragHandlers handlers;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave &&
        type != QEvent::Drop)
      return false;
    QWidget* window = widget_of(object);
    if (!window) return false;
    if (type == QEvent::DragLeave) {
      leave(window);
      return true;
    }
    auto& drop = static_cast<QDropEvent&>(*event);
    if (type == QEvent::Drop) {
      Drag dropped = describe(drop.mimeData());
      locate(dropped, drop, window);
      // The source is answered first; receive runs only for a drop that was taken.
      if (answer(drop)) handlers.receive(window, dropped);
      // Qt sends no DragLeave after a drop, so the leave messages are sent here.
      leave(window);
      return true;
    }
    if (type == QEvent::DragEnter) drag_ = describe(drop.mimeData());
    locate(drag_, drop, window);
    if (type == QEvent::DragEnter) {
      handlers.tracking(DragMessage::EnterHandler, window, drag_);
      handlers.tracking(DragMessage::EnterWindow, window, drag_);
    }
    handlers.tracking(DragMessage::InWindow, window, drag_);
    answer(drop);
    return true;
  }

 private:
  bool answer(QDropEvent& event) const {
    Qt::DropAction action = harmless_action(event.possibleActions());
    // welcome is asked afresh at each enter, move and drop, but only when a usable action is
    // offered.
    bool take = action != Qt::IgnoreAction && handlers.welcome();
    if (take) {
      event.setDropAction(action);
      event.accept();
    } else {
      event.setDropAction(Qt::IgnoreAction);
      event.ignore();
    }
    return take;
  }
  void leave(QWidget* window) const {
    handlers.tracking(DragMessage::LeaveWindow, window, Drag{});
    handlers.tracking(DragMessage::LeaveHandler, window, Drag{});
  }

  Drag drag_;  // the drag in progress, as it entered
};

DragFilter* installed;
}  // namespace

void install_drag_handlers(DragHandlers handlers) {
  // Later calls swap the handlers in the one filter, which qApp owns.
  if (!installed) {
    installed = new DragFilter(qApp);
    qApp->installEventFilter(installed);
  }
  installed->handlers = std::move(handlers);
}

AreaRect drag_area_bounds(QWidget* window) {
  QWidget* area = area_of(window);
  return AreaRect{0, 0, area->width(), area->height()};
}

void show_drag_highlight(QWidget* window, AreaRect clip, AreaRect frame) {
  QWidget* area = area_of(window);
  // The cast relies on the name being given to Highlight alone. A hidden highlight is found again
  // and reused.
  auto* highlight = static_cast<Highlight*>(drag_highlight_widget(window));
  if (!highlight) highlight = new Highlight(area);
  highlight->place(clip, frame);
}

void hide_drag_highlight(QWidget* window) {
  if (QWidget* highlight = drag_highlight_widget(window)) highlight->hide();
}

QWidget* drag_highlight_widget(QWidget* window) {
  // Direct children only, so that a widget of that name deeper in the area is not taken for this
  // one.
  return area_of(window)->findChild<QWidget*>(kHighlightName, Qt::FindDirectChildrenOnly);
}

}  // namespace platform
