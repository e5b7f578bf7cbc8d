// Drags over the application's windows, in the terms the system's drag handlers know: a
// tracking message per step of a drag, a receive call for its drop, and the drop highlight.
//
// Drags are taken at the level of each window (its native window), whatever widget lies
// under the mouse, so that a drag crosses the window's children without leaving it. A
// window's drop area is its central widget when it is a main window, else the window
// itself; positions and bounds are in that area's coordinates. Qt's steps become: the drag
// enters a window - enter handler, enter window, in window; it moves - in window; it leaves
// - leave window, leave handler; it is dropped - the receive call, then leave window and
// leave handler. A drop is only ever taken as a copy (or a link), never as a move, so that
// no source deletes the dropped file. Main thread only.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace platform {

enum class DragMessage { EnterHandler = 1, EnterWindow, InWindow, LeaveWindow, LeaveHandler };

// What the system needs to know of a drag.
struct Drag {
  int items = 0;               // URLs carried, or 1 for a drag of other data
  bool first_is_file = false;  // the first item is a local file (a file: URL on this host)
  std::string first_path;      // its path, byte for byte, when it is one
  int x = 0, y = 0;            // the mouse in the drop area
};

// A rectangle in a drop area's coordinates: left and top inside, right and bottom outside.
struct AreaRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct DragHandlers {
  std::function<void(DragMessage, QWidget* window, const Drag&)> tracking;
  std::function<void(QWidget* window, const Drag&)> receive;
  // Whether the drag in progress may be dropped; asked after each tracking message.
  std::function<bool()> welcome;
};

// Takes the drags of every window of the application from now on (installing again
// replaces the handlers). Needs a QApplication.
void install_drag_handlers(DragHandlers handlers);

// The drop area of window: (0, 0) to its width and height.
AreaRect drag_area_bounds(QWidget* window);

// Shows the highlight, a frame drawn inside frame, with nothing painted outside clip; the
// window's contents stay visible through it. Replaces a highlight shown before.
void show_drag_highlight(QWidget* window, AreaRect clip, AreaRect frame);
void hide_drag_highlight(QWidget* window);

// The widget that draws window's highlight, visible while it is shown (for tests); null
// before the first highlight.
QWidget* drag_highlight_widget(QWidget* window);

}  // namespace platform
