/*
 * Runs the program's modal dialogs: about, merge, command line and the replace question.
 * open_dialog builds a window from the interface file and gives it a refcon, by which the shared
 * handlers tell the dialogs apart. run_dialog and run_sheet wire the events and normally loop
 * until close_dialog marks the window closed. Answers come back through variables shared by these
 * dialogs, not through the window, which may be gone by then. So a caller clears the flags before
 * opening, and reads flags and text only after the loop.
 */
#include "ui/dialogs.h"

#include <cstring>
#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "jobs/job_runner.h"
#include "platform/controls.h"
#include "platform/desktop.h"
#include "platform/dialog_controls.h"
#include "platform/interface_file.h"
#include "platform/system.h"
#include "platform/windows.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"
#include "ui/file_choosers.h"
#include "ui/prefs_dialog.h"

// Set by the Cancel button, by Escape or the close box, and when a loop is left from outside. The
// merge, command line and replace dialogs clear it before opening.
bool cancelDialog;
// OK copies the fields here while the window still exists; GetPdfMergeFiles hands them to its
// caller once the loop has ended.
char pdfmerge_in[1024];
char pdfmerge_out[1024];
char pdfmerge_folder[1024];
char gs_line[1024];
char gs_folder[1024];
// The shape last set through ArrowCursor or EditCursor. Both return early when it already matches,
// so pointer moves inside one region set nothing.
int currcurs = 1;

namespace {
// Returned by hits that leave the dialog open, a refused OK among them.
constexpr int kNotHandled = -9874;
constexpr int kOK = 1;
constexpr int kCancel = 2;
constexpr int kFolderButton = 3;
constexpr int kFieldCommand = 4;  // command line: the command; merge: the input files
constexpr int kFieldFolder = 5;
constexpr int kFieldOutput = 6;
constexpr int kKeepBoth = 7;  // the replace sheet
constexpr int kProblem = 7;   // merge and command line: what keeps the dialog from acting
constexpr int kReplaceQuestion = 10;
constexpr int kReplaceDetail = 11;
constexpr int kAboutVersion = 10;
// One less than the 1024-byte answer buffers, which leaves room for the NUL that GetEditData adds.
constexpr std::size_t kFieldLimit = 1023;
constexpr int kArrow = 1;
constexpr int kIBeam = 5;

std::function<void(QWidget*)> test_hook;
bool keep_both;

// To close: end the modal loop, then dispose of the window (once its signals are done).
void close_dialog(QWidget* window) {
  platform::end_modal_loop(window);
  window->hide();
  // deleteLater leaves the window in existence for a while, so this mark is how prepare_dialog and
  // run_until_closed tell a closed dialog from an open one.
  window->setProperty("folioscopeClosed", true);
  window->deleteLater();
}

// The field's text into buffer; false, with buffer empty and *why said in the console too,
// when it is longer than the buffer holds.
bool read_field(QWidget* window, int id, char* buffer, const char* what, std::string* why) {
  if (GetEditData(window, id, buffer, kFieldLimit)) return true;
  *why = std::string("The ") + what + " is longer than " + std::to_string(kFieldLimit) +
         " bytes; shorten it and try again.";
  text_printf("\n%s\n", why->c_str());
  // GetEditData has left the cut text here; clearing it keeps a shortened command or file list
  // from being used.
  buffer[0] = '\0';
  return false;
}

// The dialog stays open and says why, at the field to mend.
int refuse(QWidget* window, int field, const std::string& why) {
  // The dialogs hide this control when they open, so it shows only after a refusal. Returning
  // kNotHandled through dialog_control_hit skips close_dialog.
  SetStaticData(window, kProblem, why.c_str());
  platform::show_control(window, kProblem);
  platform::point_out_control(window, field, why);
  return kNotHandled;
}

// The working-folder button: a chosen folder is shown and stored at once.
void choose_folder(QWidget* window, char* folder, std::size_t size, const char* key) {
  char chosen[1024];
  // The label and the preference change only after the copy succeeds. Cancelling the dialog later
  // does not take the stored folder back.
  if (get_working_folder(chosen, "Select a working folder") && text_copy(folder, size, chosen)) {
    SetStaticData(window, kFieldFolder, folder);
    set_str_resource(key, folder);
  }
  platform::invalidate_window(window);
}

// The preset folder when it names an existing folder, else the home folder: the
// application's own folder is one where the user can write nothing once it is installed.
void take_folder(char* folder, std::size_t size, const char* preset) {
  if (preset && *preset && UnixPathToFolder(preset) && text_copy(folder, size, preset)) return;
  // appPath is the last resort, for a home folder that cannot be copied into the buffer.
  if (!text_copy(folder, size, platform::home_folder())) text_copy(folder, size, appPath);
}

void track_cursor(QWidget* window, int x, int y) {
  auto inside = [&](int id) { return platform::control_bounds(window, id).contains(x, y); };
  switch (platform::window_refcon(window)) {
    case kPdfMergeRefcon:
      // The || binds before the ?:, so the I-beam shows over either field and the arrow everywhere
      // else.
      inside(kFieldCommand) || inside(kFieldOutput) ? EditCursor() : ArrowCursor();
      break;
    case kCommandLineRefcon: inside(kFieldCommand) ? EditCursor() : ArrowCursor(); break;
    case kPrefsRefcon: inside(PrefsEditField(window)) ? EditCursor() : ArrowCursor(); break;
    default: break;
  }
}
}  // namespace

// Acts on a control number according to the window's refcon, since the dialogs reuse the same
// numbers. OK checks and stores the answers first and closes only when none was refused.
int dialog_control_hit(QWidget* window, int control) {
  long refcon = platform::window_refcon(window);
  switch (control) {
    case kOK:
      // On the wait sheet, OK and Cancel both cancel the wait. Returning here keeps close_dialog
      // from deleting the sheet.
      if (refcon == kWaitSheetRefcon) {
        WaitSheetCancel();
        return 0;
      }
      if (refcon == kPrefsRefcon) {
        SavePrefs(window);
      } else if (refcon == kPdfMergeRefcon) {
        std::string why;
        // Both are cleared before either is read, so a refusal at the first field cannot leave an
        // earlier dialog's output name behind.
        pdfmerge_in[0] = pdfmerge_out[0] = '\0';
        if (!read_field(window, kFieldCommand, pdfmerge_in, "list of files to merge", &why))
          return refuse(window, kFieldCommand, why);
        if (!read_field(window, kFieldOutput, pdfmerge_out, "output file name", &why))
          return refuse(window, kFieldOutput, why);
        if (!pdfmerge_in[0])
          return refuse(window, kFieldCommand,
                        pdfmerge_out[0] ? "Name the files to merge."
                                        : "Name the files to merge and the output file.");
        if (!pdfmerge_out[0]) return refuse(window, kFieldOutput, "Name the output file.");
      } else if (refcon == kCommandLineRefcon) {
        std::string why;
        gs_line[0] = '\0';
        if (!read_field(window, kFieldCommand, gs_line, "command", &why))
          return refuse(window, kFieldCommand, why);
        if (!gs_line[0]) return refuse(window, kFieldCommand, "Type the command to run.");
        // The command and its folder are handed over only once the command is accepted; a
        // cancelled dialog leaves both as they were.
        text_copy(command_line, gs_line);
        text_copy(curr_dir, gs_folder);
      }
      // The about box and the replace sheet come straight here. For the sheet, cancelDialog and
      // keep_both are then both still false, which AskReplace reads as Replace.
      close_dialog(window);
      return 0;
    case kCancel:
      // The sheet belongs to the job runner: never disposed of here.
      if (refcon == kWaitSheetRefcon) {
        WaitSheetCancel();
        return 0;
      }
      cancelDialog = true;
      close_dialog(window);
      return 0;
    case kKeepBoth:
      // Number 7 is also kProblem in the merge and command line dialogs, so it counts as a button
      // only on the replace sheet.
      if (refcon != kReplaceRefcon) return kNotHandled;
      keep_both = true;
      close_dialog(window);
      return 0;
    // Control 3 is the folder button in two dialogs but switches tabs in the preferences; in all
    // three the dialog stays open.
    case kFolderButton:
      if (refcon == kPdfMergeRefcon)
        choose_folder(window, pdfmerge_folder, sizeof pdfmerge_folder, TEXDIR);
      else if (refcon == kCommandLineRefcon)
        choose_folder(window, gs_folder, sizeof gs_folder, GSDIR);
      else if (refcon == kPrefsRefcon)
        SwitchPrefsTab(window);
      return kNotHandled;
    case kPsDefaultButton:
    case kPdfDefaultButton:
    case kGvDefaultButton:
      if (refcon == kPrefsRefcon) RestorePrefsDefault(window, control);
      return kNotHandled;
    default: return kNotHandled;
  }
}

int dialogEventHandler(const DialogEvent& event, QWidget* window) {
  switch (event.kind) {
    case DialogEventKind::control_hit: return dialog_control_hit(window, event.control);
    case DialogEventKind::mouse_moved: track_cursor(window, event.x, event.y); return 0;
    case DialogEventKind::other: break;
  }
  return kNotHandled;
}

void SetStaticData(QWidget* window, int id, const char* text) {
  platform::set_control_text(window, id, text);
  platform::redraw_control(window, id);
}

void SetEditData(QWidget* window, int id, const char* text) {
  platform::set_control_text(window, id, text);
}

// The buffer must hold max + 1 bytes. False means the text was cut to fit.
bool GetEditData(QWidget* window, int id, char* buffer, std::size_t max) {
  std::string text = platform::control_text(window, id);
  bool whole = text.size() <= max;
  // With max 1023 and a two-byte character at bytes 1022 and 1023, n starts at 1023, finds a
  // continuation byte there and steps back to 1022, so the whole character is dropped. A text that
  // fits skips the loop, because n equals its size.
  std::size_t n = whole ? text.size() : max;
  // Never end inside a UTF-8 sequence.
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return whole;
}

void SelectEditData(QWidget* window, int id) { platform::select_control_text(window, id, 0, 300); }

void EditCursor() {
  if (currcurs == kIBeam) return;
  platform::set_ibeam_cursor();
  currcurs = kIBeam;
}

void ArrowCursor() {
  if (currcurs == kArrow) return;
  platform::set_arrow_cursor();
  currcurs = kArrow;
}

// Returns null, after a console line, when the window cannot be loaded; the merge, command line
// and replace callers then answer as if cancelled. The refcon must be set before the dialog runs,
// because the handlers choose by it.
QWidget* open_dialog(const char* name, long refcon) {
  QWidget* window = platform::create_window_from_interface(name, theConsole);
  if (!window) {
    text_printf("\nThe window \"%s\" could not be loaded from the interface file in %s.\n", name,
                platform::interface_folder().c_str());
    return nullptr;
  }
  platform::set_window_refcon(window, refcon);
  return window;
}

namespace {
// The shared routine on window, and the test hook once it shows.
void prepare_dialog(QWidget* window) {
  auto hit = [](QWidget* w, int n) {
    return dialogEventHandler(DialogEvent{DialogEventKind::control_hit, n}, w);
  };
  platform::install_control_hit_handler(window, hit);
  platform::install_tab_hit_handler(window, [hit](QWidget* w, int n) { hit(w, n); });
  platform::on_pointer_moved(window, [window](int x, int y) {
    dialogEventHandler(DialogEvent{DialogEventKind::mouse_moved, 0, x, y}, window);
  });
  // Escape and the window manager's close box are the Cancel button.
  platform::on_window_rejected(window, [window] {
    // Without this test, a rejection arriving after OK would set cancelDialog and discard the
    // accepted answers.
    if (!window->property("folioscopeClosed").toBool()) dialog_control_hit(window, kCancel);
  });
  QPointer<QWidget> running(window);
  // The zero delay lets the hook run from the event loop, after the dialog is shown. The hook may
  // close or destroy the window, hence the guarded pointer; a dialog it leaves open is cancelled
  // so that the loop ends.
  if (test_hook)
    QTimer::singleShot(0, window, [running] {
      test_hook(running);
      if (running && !running->property("folioscopeClosed").toBool())
        dialog_control_hit(running, kCancel);
    });
}

void run_until_closed(QWidget* window) {
  // The window can be deleted before the loop returns; the guarded pointer is null then.
  QPointer<QWidget> running(window);
  platform::run_modal_loop(window, false);
  // A loop left from outside (the quit) counts as cancelled.
  if (running && !running->property("folioscopeClosed").toBool()) {
    cancelDialog = true;
    close_dialog(running);
  }
}
}  // namespace

void run_dialog(QWidget* window, bool self_contained) {
  prepare_dialog(window);
  window->setWindowModality(Qt::ApplicationModal);
  window->show();
  // While a job waits, a self-contained dialog is only shown and closes through its own handlers,
  // because a nested loop would hold up the wait's return. The caller must therefore need no
  // answer.
  if (self_contained && job_waiting()) return;
  run_until_closed(window);
}

void run_sheet(QWidget* window) {
  prepare_dialog(window);
  platform::show_modal_sheet(window, theConsole);
  run_until_closed(window);
}

void set_dialog_test_hook(std::function<void(QWidget*)> hook) { test_hook = std::move(hook); }

void aboutApp() {
  QWidget* window = open_dialog("about box 103", kAboutRefcon);
  if (!window) return;
  platform::make_fixed_size_dialog(window);
  QString version = QCoreApplication::applicationVersion();
  if (!version.isEmpty())
    SetStaticData(window, kAboutVersion, ("Version " + version.toStdString()).c_str());
  run_dialog(window, true);
}

// The three buffers carry the presets in and the answers out. They change only when the result is
// true.
bool GetPdfMergeFiles(char* in_files, std::size_t in_size, char* out_file, std::size_t out_size,
                      char* folder, std::size_t folder_size) {
  cancelDialog = false;
  QWidget* window = open_dialog("pdfmerge", kPdfMergeRefcon);
  if (!window) return false;
  platform::make_fixed_size_dialog(window);
  platform::hide_control(window, kProblem);
  take_folder(pdfmerge_folder, sizeof pdfmerge_folder, folder);
  SetStaticData(window, kFieldFolder, pdfmerge_folder);
  if (in_files[0]) {
    SetEditData(window, kFieldCommand, in_files);
    SelectEditData(window, kFieldCommand);
  }
  if (out_file[0]) SetEditData(window, kFieldOutput, out_file);
  run_dialog(window);
  restore();
  if (cancelDialog) return false;
  std::size_t in = std::strlen(pdfmerge_in), out = std::strlen(pdfmerge_out),
              dir = std::strlen(pdfmerge_folder);
  // All three lengths are tested before anything is copied, so the caller never gets a mixture of
  // old and new. An in_size of 256 accepts 255 bytes and refuses 256, as the NUL needs one.
  if (in >= in_size || out >= out_size || dir >= folder_size) {
    text_printf(
        "\nThe merge dialog's answers are too long (at most %zu bytes of files, %zu of "
        "output name and %zu of folder). Nothing was merged.\n",
        in_size - 1, out_size - 1, folder_size - 1);
    return false;
  }
  text_copy(in_files, in_size, pdfmerge_in);
  text_copy(out_file, out_size, pdfmerge_out);
  text_copy(folder, folder_size, pdfmerge_folder);
  return true;
}

// The answer is left in command_line and curr_dir, which the OK hit fills.
bool GetCommandLine() {
  cancelDialog = false;
  QWidget* window = open_dialog("command line", kCommandLineRefcon);
  if (!window) return false;
  platform::make_fixed_size_dialog(window);
  platform::hide_control(window, kProblem);
  take_folder(gs_folder, sizeof gs_folder, get_str_resource(GSDIR));
  SetStaticData(window, kFieldFolder, gs_folder);
  if (const char* command = get_str_resource(GSCOMMAND))
    SetEditData(window, kFieldCommand, command);
  SelectEditData(window, kFieldCommand);
  run_dialog(window);
  if (!cancelDialog) {
    set_str_resource(GSDIR, gs_folder);
    set_str_resource(GSCOMMAND, command_line);
  }
  restore();
  return !cancelDialog;
}

// A sheet that cannot be loaded answers cancel, so nothing is replaced without a question.
ReplaceAnswer AskReplace(const char* path, const char* free_name) {
  cancelDialog = false;
  keep_both = false;
  QWidget* window = open_dialog("replace", kReplaceRefcon);
  if (!window) return ReplaceAnswer::cancel;
  platform::make_fixed_size_dialog(window);
  // For /tmp/a.pdf and the free name /tmp/a-1.pdf, the question names a.pdf, and the detail names
  // /tmp and a-1.pdf.
  std::filesystem::path existing(path);
  std::string question = "“" + existing.filename().string() + "” already exists. Replace it?";
  std::string detail = "It is in " + existing.parent_path().string() +
                       ". Replace writes over it; Keep Both writes the new file as “" +
                       std::filesystem::path(free_name).filename().string() + "” beside it.";
  SetStaticData(window, kReplaceQuestion, question.c_str());
  SetStaticData(window, kReplaceDetail, detail.c_str());
  run_sheet(window);
  restore();
  if (cancelDialog) return ReplaceAnswer::cancel;
  return keep_both ? ReplaceAnswer::keep_both : ReplaceAnswer::replace;
}
