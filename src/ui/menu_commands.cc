#include "ui/menu_commands.h"

#include <QMainWindow>

#include "core/state.h"
#include "platform/interface_file.h"

void SetUpMenus() {
  if (auto* window = qobject_cast<QMainWindow*>(theConsole))
    platform::set_menu_bar_from_interface(window, "MainMenu");
}
