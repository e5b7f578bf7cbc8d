// What dialogs need of their controls beyond text (platform/controls.h): values of
// checkboxes and tab controls, visibility, bounds, selection and focus, and the pointer's
// movements over a window. Controls are found by control ID as in controls.h.
#pragma once

#include <functional>

class QWidget;

namespace platform {

// A checkbox: 1 when on, 0 when off. A tab control: the 1-based index of the tab shown.
// Other controls: 0 (setting does nothing).
int control_value(QWidget* window, int number);
void set_control_value(QWidget* window, int number, int value);

// A tab control's hit is a change of its tab, by the user or by set_control_value.
void install_tab_hit_handler(QWidget* window,
                             const std::function<void(QWidget* window, int number)>& handler);

void show_control(QWidget* window, int number);
void hide_control(QWidget* window, int number);
bool control_visible(QWidget* window, int number);  // not hidden itself (ancestors aside)
void deactivate_control(QWidget* window, int number);
bool control_active(QWidget* window, int number);

struct WindowRect {
  int left, top, right, bottom;  // right and bottom exclusive
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};
// The control's bounds in the window's coordinates; empty when there is no such control.
WindowRect control_bounds(QWidget* window, int number);

// Selects characters from..to of an edit field (clamped to its text) and gives it the
// keyboard focus.
void select_control_text(QWidget* window, int number, int from, int to);

// Redraws the whole window (at the next turn of the event loop), or one control at once.
void invalidate_window(QWidget* window);
void redraw_control(QWidget* window, int number);

// Calls handler with the pointer's position in window coordinates whenever it moves over the
// window or any of its controls, no button needed.
void on_pointer_moved(QWidget* window, std::function<void(int x, int y)> handler);

}  // namespace platform
