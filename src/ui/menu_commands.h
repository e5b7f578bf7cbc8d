// The menu bar of the console window and its commands. Menus and items are addressed by
// menu ID and 1-based item index, as the interface file "MainMenu" lays them out:
//   128 application: 1 About, 2 Preferences ('pref'), 4 Quit ('quit')
//   133 File: 1 preview a file, 2 recent files (submenu 137), 4 save the console text
//   131 Edit: 6 clear the console, 8 console font (submenu 164), 9 console size (165: 9, 10,
//       12, 14 points)
//   135 Convert: 1-4 EPS to EPS, PDF, PNG, TIFF; 6-7 PDF to PDF, PostScript; 9-11 PostScript
//       to text, EPS, PDF; 13 merge PDF files; 15 to PICT; 17 a Ghostscript command
//   132 Options: 1 debug messages, 2 Ghostscript parameters (no X11 item: X11 starts with gv)
// Main thread only.
#pragma once

#include <cstdint>

class QMenu;
class QWidget;

// Set once by SetUpMenus; null when the interface file had no menu bar.
extern QMenu* appleMenu;
extern QMenu* fileMenu;
extern QMenu* editMenu;
extern QMenu* convertMenu;
extern QMenu* optionsMenu;
extern QMenu* recentMenu;
extern QMenu* ConsoleFontMenu;
extern QMenu* ConsoleFontSizeMenu;

// Builds the console's menu bar: the installed fonts in the font submenu and the check marks
// of the size, font and debug items. Needs the console window and the preference store.
// Without a menu bar in the interface file nothing happens.
void SetUpMenus();

// The application events, in the terms of the menu layer and the desktop.
enum class AppEventKind { process_command, activated, deactivated, menu_enable_items };
struct AppEvent {
  AppEventKind kind;
  const char* command_id = "";  // process_command: "pref", "quit", ... or ""
  int16_t menu_id = 0;
  uint16_t item = 0;
};
// Always -9874, so that the standard handling runs after it ('quit' quits). 'pref' opens the
// preferences dialog first; every command but 'quit' then goes to do_menus.
int myAppHandler(const AppEvent& event);

// Connects myAppHandler to the console's menus (after SetUpMenus) and to the desktop's
// activation, and makes the standard quit the one quit path.
void InstallAppEventHandler();
// The menus' part of it alone.
void InstallMenuEventHandler();

// Runs one menu item's command. Unknown menus and items do nothing.
void do_menus(int16_t menu, uint16_t item);

// While inRun: every File, Convert and Options item and Edit items 6, 8 and 9 disabled;
// otherwise all of them enabled. The window is not used.
void ChangeMenus(QWidget* window);

// The console font and size submenus: record a choice (FONTNAME, FONTSIZE) and move the mark;
// or put the mark where the stored preference says (size: 9, 10, 12, else 14; missing or
// unreadable counts as 10; font: the first item equal to FONTNAME, case and accents aside).
void DoConsoleFont(int16_t item);
void DoConsoleFontSize(int16_t item);
void CheckFontMenu();
void CheckConsoleFontSize();
