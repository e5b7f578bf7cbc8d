// File choosers: Qt's own (non-native) file dialogs, application-modal, so that they behave
// alike on every desktop and tests can answer them. The caller sees them as the system's
// choosers were seen: through an event routine (cancel, popup choice, the user's confirming
// action, the end of the dialog) and a filter routine asked for every item the dialog lists.
// Main thread only; one chooser at a time.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;

namespace platform {

enum class FileDialogKind { open_file, save_file, choose_folder };

struct FileDialogOptions {
  FileDialogKind kind = FileDialogKind::open_file;
  // Names the caller: each client's dialogs open in the folder its last one was left in
  // (kept from run to run in the memory folder below) and at the size its last one ended
  // with in this run; the window role carries the name for the window manager.
  std::string client_name;
  // Where to open when the client's last dialog was left nowhere that still exists; when
  // this is no folder either, the home folder.
  std::string folder;
  std::string title;
  std::vector<std::string> popup;  // open_file: the filter popup's items; the first is chosen
  std::string default_name;        // save_file: the name field's first text
};

// Opaque identity of a running chooser.
using FileDialogRef = const void*;

enum class FileDialogMessage { cancel, popup_select, user_action, terminate };
enum class FileDialogAction { open, save_as, choose };

struct FileDialogEvent {
  FileDialogMessage message;
  FileDialogRef dialog = nullptr;
  int popup_index = 0;                               // popup_select: 0-based
  FileDialogAction action = FileDialogAction::open;  // user_action
  // user_action: the chosen file or folder (open, choose), or the destination folder (save_as).
  std::vector<std::string> selection{};
  std::string file_name{};  // save_as: the typed name
};

using FileDialogEventProc = std::function<void(const FileDialogEvent&)>;
// True to list the item. Folders pass through it too (is_folder set). Empty: every item.
using FileDialogFilterProc = std::function<bool(const std::string& path, bool is_folder)>;

// Creates the chooser over parent (may be null), runs it until the user confirms or
// cancels, and ends with a terminate event. The events arrive in this order: popup_select
// for each popup choice; then user_action (confirmed) or cancel; then terminate. `created`,
// when given, receives the dialog's identity before it runs. False when it could not run.
bool run_file_dialog(const FileDialogOptions& options, FileDialogEventProc event_proc,
                     FileDialogFilterProc filter_proc, QWidget* parent,
                     FileDialogRef* created = nullptr);

// Where the dialogs keep what they remember from run to run (the folder each client's last
// dialog was left in; Qt's recent folders, sidebar, columns): in folder, or nowhere when it
// is "" (then the folders are remembered for the run only). Left to itself Qt takes
// $HOME/.config, and the root of the file system when HOME is unset. What was remembered in
// the memory folder before is what the next dialog follows.
void set_file_dialog_memory_folder(const std::string& folder);

// Tests: hook(dialog) runs inside the chooser's modal loop, once it is shown; it answers
// the real dialog (types a name, picks a filter, clicks). A chooser still open when the
// hook returns is cancelled, so no test waits on one. An empty hook restores the user.
void set_file_dialog_test_hook(std::function<void(QFileDialog*)> hook);

}  // namespace platform
