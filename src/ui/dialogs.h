// The small modal dialogs (the about box, the PDF-merge and command-line dialogs, the
// preferences dialog of ui/prefs_dialog.h), the sheet that asks before a file is replaced and
// the wait sheet's Cancel, all served by one event routine, dialogEventHandler, which tells
// the windows apart by their reference constant. Windows come from the interface file. Main
// thread only.
#pragma once

#include <cstddef>
#include <functional>

#include "convert/conversion_support.h"

class QWidget;

// Reference constants of the dialog windows.
constexpr long kPdfMergeRefcon = 128;
constexpr long kCommandLineRefcon = 129;
constexpr long kWaitSheetRefcon = 145;
constexpr long kReplaceRefcon = 146;
constexpr long kPrefsRefcon = 160;
constexpr long kAboutRefcon = 200;

// Shared by all dialogs. cancelDialog is set by a dialog's Cancel (also Escape and the
// window's close box) and keeps its value until the next opener clears it.
extern bool cancelDialog;
extern char pdfmerge_in[1024];
extern char pdfmerge_out[1024];
extern char pdfmerge_folder[1024];
extern char gs_line[1024];
extern char gs_folder[1024];
// The cursor these routines last set: 1 the arrow (at start), 5 the I-beam.
extern int currcurs;

// Shows the about box until its OK closes it. Stores nothing.
void aboutApp();

// The merge dialog with the three texts as presets (an empty folder, or one that is not an
// existing folder, shows the home folder, or appPath when there is none). On OK the texts
// are replaced by the answers and true comes back; an answer that does not fit its buffer
// is refused with a console line (false, texts unchanged). False on Cancel. The folder
// chosen with its button is stored under TEXDIR at once, even when the dialog is then
// cancelled.
bool GetPdfMergeFiles(char* in_files, std::size_t in_size, char* out_file, std::size_t out_size,
                      char* folder, std::size_t folder_size);
template <std::size_t A, std::size_t B, std::size_t C>
bool GetPdfMergeFiles(char (&in_files)[A], char (&out_file)[B], char (&folder)[C]) {
  return GetPdfMergeFiles(in_files, A, out_file, B, folder, C);
}

// The command-line dialog (command from GSCOMMAND, folder from GSDIR, else as the merge
// dialog's). On OK the command is in command_line and the folder in curr_dir, both stored
// (GSCOMMAND, GSDIR), and true comes back. The folder chosen with its button is stored
// under GSDIR at once.
bool GetCommandLine();

// The question of the conversions (convert/conversion_support.h) about path, an existing file:
// the sheet "replace" over the console, window-modal, "“NAME” already exists. Replace it?",
// with Replace, Cancel and Keep Both, which writes free_name instead. Keep Both is the default
// button (Enter): nothing is lost by it; Escape and the close box are Cancel, and so are a
// sheet that cannot be loaded (after its console line) and the quit.
ReplaceAnswer AskReplace(const char* path, const char* free_name);

// The events the shared routine is given. Only control hits and pointer moves are acted on.
enum class DialogEventKind { control_hit, mouse_moved, other };
struct DialogEvent {
  DialogEventKind kind = DialogEventKind::other;
  int control = 0;   // control_hit: the control's ID number
  int x = 0, y = 0;  // mouse_moved: the pointer in window coordinates
};
// Returns 0 when handled, -9874 when the window's standard handling should run as well.
int dialogEventHandler(const DialogEvent& event, QWidget* window);

// The control-hit case alone, in the form the wait sheet's handler takes.
int dialog_control_hit(QWidget* window, int control);

// Field helpers, by control ID. SetStaticData redraws at once. GetEditData copies at most max
// bytes (never splitting a character) and a NUL into buffer, which holds max + 1 bytes; it
// returns false when the field held more. SelectEditData selects characters 0 to 300 and
// gives the field the keyboard focus.
void SetStaticData(QWidget* window, int id, const char* text);
void SetEditData(QWidget* window, int id, const char* text);
bool GetEditData(QWidget* window, int id, char* buffer, std::size_t max);
void SelectEditData(QWidget* window, int id);

// The I-beam over edit fields, the arrow elsewhere; each is set only when currcurs says
// the other was set last.
void EditCursor();
void ArrowCursor();

// The opening steps shared by every dialog: the window by name from the interface file, over
// the console, with its reference constant (null when it cannot be loaded) ...
QWidget* open_dialog(const char* name, long refcon);
// ... then the shared routine installed on it, shown, and its modal loop run until the
// routine closes it (OK, Cancel, Escape, the close box). The window is gone afterwards.
// A dialog whose buttons do all its work (self_contained: About, Preferences) that opens
// while a job waits returns once it is shown, and stays up: a loop of its own would hold
// the job's end, its report and its reply until the dialog closed.
void run_dialog(QWidget* window, bool self_contained = false);
// The same for a sheet: it hangs over the console and holds only the console's input.
void run_sheet(QWidget* window);

// Tests: hook(window) runs inside each dialog's and sheet's modal loop, once it is shown, to answer
// the real window. A dialog still open when the hook returns is cancelled. Empty: no hook.
void set_dialog_test_hook(std::function<void(QWidget* window)> hook);
