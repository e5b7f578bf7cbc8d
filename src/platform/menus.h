// Menus addressed as the system addresses them: a menu by its menu ID (the dynamic property
// menuID that the interface file gives it), an item by its 1-based index among the menu's
// actions, separators and submenus counted. Main thread only.
//
// A command is delivered when an item is chosen with the mouse, the keyboard or its
// shortcut. Before a shortcut is matched, and before a menu is shown, the "about to show"
// handlers run, so that items disabled by them can be neither chosen nor triggered.
#pragma once

#include <functional>
#include <string>

class QMainWindow;
class QMenu;
class QWidget;

namespace platform {

// Loads the menu bar of the named interface file (a main window's menu bar) into window,
// with every menu, submenu and action. False, and window unchanged, when there is none.
bool load_menu_bar(QMainWindow* window, const char* name);

// The menu of that ID in a window's menu bar (submenus included); null when none.
QMenu* menu_by_id(int id);
int menu_id(const QMenu* menu);  // 0 when it has none

// Items. An index outside 1..count_menu_items is ignored (no item, "", false).
int count_menu_items(const QMenu* menu);
QMenu* menu_item_submenu(QMenu* menu, int item);
std::string menu_item_text(QMenu* menu, int item);  // as shown, without mnemonic marks
void check_menu_item(QMenu* menu, int item, bool checked);
bool menu_item_checked(QMenu* menu, int item);
void enable_menu_item(QMenu* menu, int item);
void disable_menu_item(QMenu* menu, int item);
bool menu_item_enabled(QMenu* menu, int item);
// An item that opens an empty submenu stays disabled: it would open nothing, and a submenu
// that was asked to open while empty no longer opens once it has items.
void enable_all_menu_items(QMenu* menu);
// Enables the item that opens submenu exactly when submenu has items.
void enable_submenu_while_filled(QMenu* submenu);
void disable_all_menu_items(QMenu* menu);  // the menu itself still opens
void delete_menu_item(QMenu* menu, int item);
void append_menu_item(QMenu* menu, const std::string& text);  // the text is shown as given
void append_menu_separator(QMenu* menu);  // a separator line, an item that cannot be chosen

// Enables every item whose commandID is command (a four-character code) in every menu bar.
void enable_menu_command(const char* command);

// One chosen item. command_id is the item's commandID ("" when it has none).
struct MenuCommand {
  std::string command_id;
  int menu_id = 0;
  int item = 0;
};
// The handler returns 0 when it handled the command, -9874 when the standard handling should
// run as well; the standard handling of "quit" is the function given to set_standard_quit,
// and of "undo", "cut ", "copy", "past" and "sall" the edit command on the focused text (the
// text that had the focus, while the menu bar has it for its keys).
using MenuCommandHandler = std::function<int(const MenuCommand&)>;
void on_menu_command(QMainWindow* window, const MenuCommandHandler& handler);
void set_standard_quit(std::function<void()> quit);

// Runs before any menu of window's menu bar is shown and before a shortcut of it is matched.
void on_menus_about_to_show(QMainWindow* window, std::function<void()> handler);

}  // namespace platform
