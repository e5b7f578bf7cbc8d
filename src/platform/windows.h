// Window-level services: the reference constant kept beside a window, sheets over a
// parent window, and modal loops that keep handling timers, bus calls and signals.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace platform {

void set_window_refcon(QWidget* window, long refcon);
long window_refcon(const QWidget* window);  // 0 when none was set

// A sheet is a dialog that hangs over its parent and stays above it. It blocks nothing: the
// caller's modal loop and the menus' enabling rules decide what may run meanwhile.
void show_sheet(QWidget* sheet, QWidget* parent);
// A sheet that asks something before work can go on: window-modal, so that the parent and
// its menus take no input until it has gone. Placed as show_sheet places it.
void show_modal_sheet(QWidget* sheet, QWidget* parent);
void hide_sheet(QWidget* sheet);
// Shown and mapped, and neither it nor its parent minimised (a window manager hides a
// dialog with its parent). show_sheet maps a sheet that is shown but not mapped anew.
bool window_in_sight(const QWidget* window);

// Shows the window application-modal (when not already shown, and show is set) and runs a
// nested event loop until end_modal_loop is called for it (ending a window that runs no loop
// does nothing).
void run_modal_loop(QWidget* window, bool show = true);
void end_modal_loop(QWidget* window);
bool in_modal_loop(const QWidget* window);
// True while an application-modal window is shown: a dialog, a file chooser, a message box.
bool modal_window_shown();

// Makes a dialog of window that keeps the size its contents ask for and asks the window
// manager for a title and a close box only: no minimise or maximise button, no resizing.
// Before it is shown.
void make_fixed_size_dialog(QWidget* window);

// Shows the window in front of the others and gives it the focus.
void bring_to_front(QWidget* window);
void set_window_title(QWidget* window, const std::string& title);

// Calls handler for each key press in the window, whichever of its widgets has the focus,
// never for a modifier (Shift, Ctrl, Alt, AltGr, ...) or lock key alone. key_down is true
// only for a key going down now: false for a key's auto-repeat and for every press of a key
// that was already down at the last ignore_keys_held_now(), until it is released. A true
// result swallows the key; other keys go their usual way.
void on_key_press(QWidget* window, std::function<bool(bool key_down)> handler);

// The keys down now (as the display tells, so also those whose press or release went to
// another window) count as held since before: none of their presses is a key going down
// until the key has been released.
void ignore_keys_held_now();

// Calls handler when a dialog window is dismissed without its buttons (Escape, the window
// manager's close).
void on_window_rejected(QWidget* window, std::function<void()> handler);

// The wait sheet described in code, for an interface file without "wait": a progress bar
// (control 13), a description (10), the progress in words (12), the elapsed time (11) and
// Cancel (1).
QWidget* create_built_in_wait_window(QWidget* parent);

}  // namespace platform
