// Desktop services: front or back, fonts, screens, cursors, and the wake-up of the main loop
// from a signal handler.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// A call on every change of whether Qt reports the application active.
void on_application_state_change(std::function<void(bool active)> changed);

// Font names are family names as the desktop shows them. The font database tells families
// of one name from different foundries apart as "Family [Foundry]"; such a name stands for
// its plain family here too.
std::string plain_font_family(const std::string& name);
// 0 when no installed font has that family (letter case aside), else a positive number for it.
int font_number(const std::string& name);
std::string system_font_name();
std::string fixed_font_name();
// Every installed family once, by its plain name, in the database's order.
std::vector<std::string> installed_font_names();
// The same of a list of database names: the rule above, for tests.
std::vector<std::string> plain_font_families(const std::vector<std::string>& database_names);

struct ScreenRect {
  int top, left, bottom, right;
};
// Active screens in the system's order; the main (primary) screen is flagged.
struct Screen {
  ScreenRect bounds;
  bool main;
};
std::vector<Screen> active_screens();

// Both do nothing in a process without a GUI (folioscope --batch).
void set_arrow_cursor();
void set_ibeam_cursor();

// A pipe whose read end the main loop watches: a signal handler calls wake_main_loop()
// (async-signal-safe), and the callback then runs on the main thread.
void install_main_loop_wakeup(std::function<void()> on_wake);
void wake_main_loop();

// Calls handler with the signal's number on the main thread when one of the signals arrives
// (SIGTERM, SIGINT, and SIGHUP when hangup is set).
void on_termination_signals(std::function<void(int signal)> handler, bool hangup = false);

// Calls handler on the main thread after a child of ours has ended (SIGCHLD); more than one
// handler may be added.
void on_child_ended(std::function<void()> handler);

// True when the X display that DISPLAY names accepts a connection.
bool x_display_accepts_connection();

}  // namespace platform
