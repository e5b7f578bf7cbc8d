/*
 * Builds the desktop program's state in one fixed sequence, from system flags and folders through
 * the console window to menus and settings. find_folders runs before there is a console, so it
 * leaves the reason for a refused temporary folder in a file-level string, which initial() prints
 * once the window is up.
 */
#include "app/desktop_startup.h"

#include <string>

#include "app/startup.h"
#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "platform/file_dialogs.h"
#include "platform/interface_file.h"
#include "platform/system.h"
#include "prefs/pref_store.h"
#include "scripting/apple_event_suite.h"
#include "ui/console_window.h"
#include "ui/menu_commands.h"

namespace {

// Why the temporary folder was refused; reported once the console exists.
std::string temporary_folder_problem;

void find_folders() {
  std::string tmp = platform::temporary_folder(&temporary_folder_problem);
  if (!text_copy(prefsPath, platform::preferences_folder())) prefsPath[0] = '\0';
  platform::set_file_dialog_memory_folder(prefsPath);
  // Leftovers of ended processes go before this process starts using the folder. An empty tmp is
  // still passed on below, which leaves tmpPath empty.
  if (!tmp.empty()) remove_abandoned_work_folders(tmp);
  use_temporary_folder(tmp);
}

}  // namespace

bool initial() {
  learn_system();
  DoAEInstallation();
  find_folders();
  check_config();
  // Sets contentsPath, which the interface folder below and the search paths in read_settings are
  // built from.
  locate_bundle(platform::executable_path());
  text_copy(ptitle, "Folioscope");
  platform::set_interface_folder(std::string(contentsPath) + "/Resources/Folioscope");
  // Qt reports no activation before the first window is shown: count as in front.
  inBackground = false;
  theConsole = SetUpTextWindow(ptitle);
  Text_Activate(theConsole, !inBackground);
  Text_Update(theConsole);
  if (!temporary_folder_problem.empty())
    text_printf(
        "The private temporary folder cannot be used: %s. Conversions cannot run until "
        "that is mended.\n",
        temporary_folder_problem.c_str());
  make_config();
  SetUpMenus();
  // Needs the console, since it prints the search paths when doDebug is set.
  read_settings();
  restore();
  return true;
}
