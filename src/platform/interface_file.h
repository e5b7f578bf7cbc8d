// Windows and the menu bar come by name from the interface file: a folder of Qt Designer
// files read at run time, one per window ("wait" is wait.ui). Users may restyle them.
#pragma once

#include <string>

class QWidget;

namespace platform {

void set_interface_folder(const std::string& folder);
const std::string& interface_folder();

// Loads the window; null when its file or top widget cannot be loaded. The caller owns it.
// Whatever a screen reader reads in it has a name: the clear buttons of its fields too.
QWidget* create_window_from_interface(const char* name, QWidget* parent = nullptr);

}  // namespace platform
