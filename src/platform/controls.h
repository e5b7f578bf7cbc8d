// Controls found by control ID: the dynamic property controlID ("QXDG:1") that the interface
// file gives a widget. A control hit is a click on a button or a toggle of a checkbox.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace platform {

// The first widget in window whose controlID is "QXDG:<number>"; null when none.
QWidget* control_by_id(QWidget* window, int number);

// The number of the control's "QXDG:<n>" ID; 0 when it has none.
int control_number(const QWidget* control);

// Called for every hit of a control that has an ID; returns 0 when it handled the hit.
using ControlHitHandler = std::function<int(QWidget* window, int control_number)>;
void install_control_hit_handler(QWidget* window, const ControlHitHandler& handler);

// Text of an edit field, a static text or a button's title.
void set_control_text(QWidget* window, int number, const std::string& text);
std::string control_text(QWidget* window, int number);

// A progress bar: `done` of `total` steps, and text for what it shows (a screen reader
// reads the figures as its value); total 0 makes it a busy bar, with no value.
void set_control_progress(QWidget* window, int number, int done, int total,
                          const std::string& text);

// Gives the control the keyboard focus anew with note as its description, so that a screen
// reader reads the note with the control's name, as it does at any change of the focus.
void point_out_control(QWidget* window, int number, const std::string& note);

}  // namespace platform
