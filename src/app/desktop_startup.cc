#include "app/desktop_startup.h"

#include <cstring>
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
// The length of the console's note that a first start made the preferences file: the one
// text of the start-up that is no problem of it.
std::size_t first_start_note;

std::size_t console_length() {
  FlushOutput();
  return std::strlen(console_text());
}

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
  bool had_preferences = havePrefs;
  std::size_t before_note = console_length();
  make_config();
  if (!had_preferences && havePrefs) first_start_note = console_length() - before_note;
  SetUpMenus();
  read_settings();
  restore();
  return true;
}

void show_first_step(bool documents_given) {
  if (documents_given || console_length() > first_start_note) return;
  text_printf(
      "Drop a PostScript, EPS or PDF file here, or choose a conversion from the Convert "
      "menu.\n");
}
