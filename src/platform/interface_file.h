// Windows and the menu bar come by name from the interface file: a folder of Qt Designer
// files read at run time, one per window ("wait" is wait.ui). Users may restyle them.
#pragma once

#include <string>

class QMainWindow;
class QWidget;

namespace platform {

void set_interface_folder(const std::string& folder);
const std::string& interface_folder();

// Loads the window; null when its file or top widget cannot be loaded. The caller owns it.
QWidget* create_window_from_interface(const char* name, QWidget* parent = nullptr);

// Moves the menu bar of the named file (a main window's menu bar) into window. False when
// the file has none. Menus keep their dynamic properties (menuID, commandID).
bool set_menu_bar_from_interface(QMainWindow* window, const char* name);

}  // namespace platform
