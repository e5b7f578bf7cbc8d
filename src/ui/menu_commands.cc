/*
 * Carries out the commands of the console's menus and keeps their check marks and enabled states
 * current. A chosen item arrives at myAppHandler, which passes its menu ID and item index to
 * do_menus, and that calls the command or a helper for the menu. The Convert commands leave the
 * chosen paths in the shared in_file and out_file before a converter runs. SetUpMenus has to come
 * before the handlers are installed, because it fills the menu pointers that the marking and
 * enabling routines use.
 */
#include "ui/menu_commands.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

#include "base/fixed_text.h"
#include "base/quit.h"
#include "base/state.h"
#include "console/console_output.h"
#include "convert/conversion_support.h"
#include "convert/custom_command.h"
#include "convert/file_info.h"
#include "convert/pdf2ps.h"
#include "convert/pdf_utilities.h"
#include "convert/pict.h"
#include "convert/ps2eps.h"
#include "convert/ps2pdf.h"
#include "convert/raster.h"
#include "convert/viewer.h"
#include "platform/desktop.h"
#include "platform/interface_file.h"
#include "platform/menus.h"
#include "platform/text_compare.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"
#include "ui/console_window.h"
#include "ui/dialogs.h"
#include "ui/file_choosers.h"
#include "ui/prefs_dialog.h"
#include "ui/recent_files.h"

QMenu* appleMenu;
QMenu* fileMenu;
QMenu* editMenu;
QMenu* convertMenu;
QMenu* optionsMenu;
QMenu* recentMenu;
QMenu* ConsoleFontMenu;
QMenu* ConsoleFontSizeMenu;

namespace {
constexpr int kNotHandled = -9874;
// These must equal the IDs in the interface file. The recent, font and size submenus are found by
// position in SetUpMenus but dispatched by these IDs in do_menus, so moving one affects both
// places.
constexpr int16_t kAppleMenuID = 128, kFileMenuID = 133, kEditMenuID = 131, kConvertMenuID = 135,
                  kOptionsMenuID = 132, kRecentMenuID = 137, kFontMenuID = 164, kSizeMenuID = 165;
// Indexed by item - 1, in the order of the size submenu. CheckConsoleFontSize holds the reverse
// mapping and has to change with it.
constexpr const char* kSizes[] = {"9", "10", "12", "14"};

// True after the refusal of a file that no tool reads (convert/file_info.h).
bool refuse_unreadable(const char* path) {
  return refuse_content(path, document_content(path), path);
}

// The EPS commands take what converts as EPS, by its content first (reads_as_eps).
bool chosen_eps(const char* path) {
  // The content test comes first, so a file that passes gets no message. One that fails gets
  // either the refusal of refuse_unreadable or the line below, not both.
  if (reads_as_eps(path)) return true;
  if (!refuse_unreadable(path)) text_printf("%s is not an eps file.\n", path);
  return false;
}

// Item 2 is absent because it only holds the recent-files submenu, whose choices reach do_menus
// under that submenu's own ID.
void file_command(uint16_t item) {
  switch (item) {
    case 1:
      if (get_input_file(in_file, nullptr)) do_view(in_file);
      break;
    case 4: SaveConsole(); break;
    default: break;
  }
}

// The input's name with the output's extension, so that Enter writes the output beside the
// input (where the save chooser opens, as the input chooser was left there); an output of
// the input's own kind gets the first free name beside it, since it cannot be the input.
std::string proposed_name(const char* input, const char* extension) {
  // With extension .eps, /a/fig.ps gives fig.eps, while /a/fig.eps would give itself and so takes
  // the first free name instead. Only the last extension is replaced: a.b.ps becomes a.b.eps. The
  // folder is dropped, since the chooser supplies it.
  std::filesystem::path proposed = std::filesystem::path(input).replace_extension(extension);
  if (proposed == input) proposed = first_free_name(input);
  return proposed.filename().string();
}

// The input chooser, the save chooser titled prompt with a name of extension proposed, then
// convert. The save chooser has asked before it named an existing file, so the conversion
// replaces it without asking again.
void convert_to_chosen(const char* filter, const char* prompt, const char* extension,
                       void (*convert)()) {
  // The order matters: the proposed name is made from in_file, which the first chooser fills.
  // Cancelling either chooser ends the command before anything is converted.
  if (!get_input_file(in_file, filter) ||
      !put_output_file(out_file, prompt, proposed_name(in_file, extension).c_str()))
    return;
  // The save chooser creates an empty file for a new name, so the output exists by now in the
  // normal case. Under the caller's ask rule the user would be questioned even about a name just
  // typed. The object has to live until convert returns.
  ExistingOutputRule chosen(ExistingOutput::replace);
  convert();
}

// Items 1, 6, 7 and 9 let the user name the output; items 2, 3, 4, 10, 11 and 15 pass no output
// name to the converter. Indexes 5, 8, 12, 14 and 16 have no command. Inserting a menu item shifts
// the indexes after it, and the cases must follow.
void convert_command(uint16_t item) {
  // An output named after its input may be a file of the user's: asked about first.
  ExistingOutputRule rule(ExistingOutput::ask);
  switch (item) {
    case 1: convert_to_chosen(".eps", "Save eps file as", ".eps", [] { do_eps2eps(); }); break;
    case 2:
      if (!get_input_file(in_file, ".eps")) return;
      if (reads_as_eps(in_file))
        epstopdf(in_file, nullptr);
      else
        refuse_unreadable(in_file);
      break;
    case 3:
    // PNG and TIFF share the choice and the check; only the converter differs.
    case 4:
      if (!get_input_file(in_file, ".eps") || !chosen_eps(in_file)) return;
      if (item == 3)
        epstopng(in_file, nullptr);
      else
        epstotiff(in_file, nullptr);
      break;
    case 6: convert_to_chosen(".pdf", "Save pdf file as", ".pdf", [] { do_pdf2pdf(); }); break;
    case 7: convert_to_chosen(".pdf", "Save ps file as", ".ps", [] { pdf_to_ps(nullptr); }); break;
    case 9:
      convert_to_chosen(".ps", "Save text file as", ".txt", [] { do_ps2ascii(nullptr); });
      break;
    case 10:
      if (get_input_file(in_file, ".ps")) do_ps2eps(nullptr);
      break;
    case 11:
      // The filter goes by extension, so a file ending in .ps may still hold EPS. Its content
      // picks the converter.
      if (!get_input_file(in_file, ".ps")) return;
      if (reads_as_eps(in_file))
        epstopdf(in_file, nullptr);
      else
        do_ps2pdf(nullptr);
      break;
    case 13: do_pdfmerge(); break;
    case 15: {
      if (!get_input_file(in_file, nullptr)) return;
      // By what the file holds; its name decides only between EPS and PostScript.
      unsigned kind = document_content(in_file).kind;
      // EPS is tested before the general kinds because an EPS file is PostScript too, and the
      // later test could send it to do_ps2pict. The message at the end is printed only when
      // refuse_unreadable has not already refused the file.
      if (reads_as_eps(in_file))
        epstopict(in_file, nullptr);
      else if (kind == kPdfDocument)
        do_pdf2pict(in_file, nullptr);
      else if (kind == kPostScriptDocument)
        do_ps2pict(in_file);
      else if (!refuse_unreadable(in_file))
        text_printf("%s is not an eps, ps or pdf file.\n", in_file);
      break;
    }
    case 17:
      // On OK the dialog has already put the command and folder in place, so ExecuteCommand needs
      // no arguments. On Cancel nothing runs.
      if (GetCommandLine()) ExecuteCommand();
      break;
    default: break;
  }
}

// The flag, the check mark and the stored preference change together. SetUpMenus draws the mark
// from doDebug alone, so a change that skipped one of them would leave them disagreeing.
void toggle_debug() {
  doDebug = !doDebug;
  platform::check_menu_item(optionsMenu, 1, doDebug);
  set_str_resource(DEBUG1, doDebug ? "1" : "0");
}

void options_command(uint16_t item) {
  switch (item) {
    case 1: toggle_debug(); break;
    case 2: ShowParameters(); break;
    default: break;
  }
}

void uncheck_all(QMenu* menu) {
  for (int i = 1, n = platform::count_menu_items(menu); i <= n; ++i)
    platform::check_menu_item(menu, i, false);
}
}  // namespace

// The cast gives null when there is no console or it is not a main window, and then nothing is
// built. The menu bar has to be loaded before menus are looked up by ID, and the parent menus
// before their submenus.
void SetUpMenus() {
  auto* window = qobject_cast<QMainWindow*>(theConsole);
  if (!window) return;
  if (!platform::load_menu_bar(window, "MainMenu")) {
    // Without menus most commands are out of reach: the user must know why.
    text_printf("The menus could not be read from %s/MainMenu.ui; only the console is shown.\n",
                platform::interface_folder().c_str());
    return;
  }
  appleMenu = platform::menu_by_id(kAppleMenuID);
  fileMenu = platform::menu_by_id(kFileMenuID);
  editMenu = platform::menu_by_id(kEditMenuID);
  convertMenu = platform::menu_by_id(kConvertMenuID);
  optionsMenu = platform::menu_by_id(kOptionsMenuID);
  recentMenu = platform::menu_item_submenu(fileMenu, 2);
  ConsoleFontMenu = platform::menu_item_submenu(editMenu, 8);
  ConsoleFontSizeMenu = platform::menu_item_submenu(editMenu, 9);
  // The fonts must be in the submenu before CheckFontMenu searches it. DoConsoleFont later reads
  // the chosen name back from the item's text.
  for (const std::string& name : platform::installed_font_names())
    platform::append_menu_item(ConsoleFontMenu, name);
  CheckConsoleFontSize();
  CheckFontMenu();
  platform::check_menu_item(optionsMenu, 1, doDebug);
  SetRecentMenu();
  platform::enable_menu_command("pref");
  window->menuBar()->update();
}

// After the preferences dialog, 'pref' still goes on to do_menus, where item 2 of the application
// menu matches nothing. 'quit' is held back because the standard handling carries it out.
int myAppHandler(const AppEvent& event) {
  switch (event.kind) {
    case AppEventKind::process_command:
      if (std::strcmp(event.command_id, "pref") == 0) GetPrefs();
      if (std::strcmp(event.command_id, "quit") != 0) do_menus(event.menu_id, event.item);
      break;
    case AppEventKind::activated:
      inBackground = false;
      restore();
      break;
    case AppEventKind::deactivated: inBackground = true; break;
    // The enabled states are recomputed each time the menus are about to show, so they follow
    // inRun without the jobs having to update them.
    case AppEventKind::menu_enable_items: ChangeMenus(QApplication::activeWindow()); break;
  }
  return kNotHandled;
}

void InstallMenuEventHandler() {
  if (auto* window = qobject_cast<QMainWindow*>(theConsole)) {
    platform::on_menu_command(window, [](const platform::MenuCommand& c) {
      // The event only borrows the command's text, which is valid during this call; myAppHandler
      // must not keep the pointer.
      return myAppHandler(AppEvent{AppEventKind::process_command, c.command_id.c_str(),
                                   static_cast<int16_t>(c.menu_id), static_cast<uint16_t>(c.item)});
    });
    platform::on_menus_about_to_show(
        window, [] { myAppHandler(AppEvent{AppEventKind::menu_enable_items}); });
  }
  // Done outside the test above, so quitting goes through QuitApplication even without a main
  // window.
  platform::set_standard_quit(QuitApplication);
}

void InstallAppEventHandler() {
  InstallMenuEventHandler();
  platform::on_application_state_change([](bool active) {
    myAppHandler(AppEvent{active ? AppEventKind::activated : AppEventKind::deactivated});
  });
}

// For font and size, the choice is recorded first and then applied: SetFontAndSize receives no
// argument that would tell it what was chosen.
void do_menus(int16_t menu, uint16_t item) {
  switch (menu) {
    case kAppleMenuID:
      if (item == 1) aboutApp();
      break;
    case kFileMenuID: file_command(item); break;
    case kEditMenuID:
      if (item == 6) ClearTextWindow();
      break;
    case kConvertMenuID: convert_command(item); break;
    case kOptionsMenuID: options_command(item); break;
    case kRecentMenuID: OpenRecentFile(item); break;
    case kFontMenuID:
      DoConsoleFont(static_cast<int16_t>(item));
      SetFontAndSize();
      break;
    case kSizeMenuID:
      DoConsoleFontSize(static_cast<int16_t>(item));
      SetFontAndSize();
      break;
    default: break;
  }
}

// File, Convert and Options are switched whole, but in Edit just the three items that touch the
// console's text or font, so the others keep their state during a job.
void ChangeMenus(QWidget*) {
  QMenu* whole[] = {fileMenu, convertMenu, optionsMenu};
  for (QMenu* m : whole)
    inRun ? platform::disable_all_menu_items(m) : platform::enable_all_menu_items(m);
  for (int item : {6, 8, 9})
    inRun ? platform::disable_menu_item(editMenu, item)
          : platform::enable_menu_item(editMenu, item);
}

// Clearing the old marks first keeps a single font marked. An item without text leaves the stored
// name as it was.
void DoConsoleFont(int16_t item) {
  uncheck_all(ConsoleFontMenu);
  std::string name = platform::menu_item_text(ConsoleFontMenu, item);
  platform::check_menu_item(ConsoleFontMenu, item, true);
  if (!name.empty()) set_str_resource(FONTNAME, name.c_str());
}

void DoConsoleFontSize(int16_t item) {
  uncheck_all(ConsoleFontSizeMenu);
  platform::check_menu_item(ConsoleFontSizeMenu, item, true);
  // The range test guards the array index: item 3 stores "12", while item 5 would read past the
  // end.
  if (item >= 1 && item <= 4) set_str_resource(FONTSIZE, kSizes[item - 1]);
}

// With nothing stored, no item is marked. Old marks are not cleared here, so it relies on a
// freshly filled submenu, as in SetUpMenus.
void CheckFontMenu() {
  const char* stored = get_str_resource(FONTNAME);
  if (!stored) return;
  // A name stored with its foundry tag ("Nimbus Sans [URW ]") marks its family.
  std::string name = platform::plain_font_family(stored);
  for (int i = 1, n = platform::count_menu_items(ConsoleFontMenu); i <= n; ++i)
    if (platform::equal_ignoring_case_and_marks(platform::menu_item_text(ConsoleFontMenu, i),
                                                name)) {
      platform::check_menu_item(ConsoleFontMenu, i, true);
      return;
    }
}

void CheckConsoleFontSize() {
  const char* stored = get_str_resource(FONTSIZE);
  int size;
  // Leading digits are enough: "12 pt" counts as 12, while an empty text or a word counts as 10.
  // Either size is read by sscanf or set here, so it is never used unset.
  if (!stored || std::sscanf(stored, "%d", &size) != 1) size = 10;
  uncheck_all(ConsoleFontSizeMenu);
  int item = size == 9 ? 1 : size == 10 ? 2 : size == 12 ? 3 : 4;
  platform::check_menu_item(ConsoleFontSizeMenu, item, true);
}
