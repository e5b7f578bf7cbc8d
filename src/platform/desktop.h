// Desktop services: front or back, fonts, screens, cursors.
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

}  // namespace platform
