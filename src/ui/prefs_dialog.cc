/*
 * Fills the preferences dialog from the stored preferences and writes its controls back to them.
 * GetPrefs loads the window, sets the controls, shows the pane last used and hands the window to
 * run_dialog; SavePrefs, SwitchPrefsTab and RestorePrefsDefault then work on that window through
 * the control IDs below. The tab control's value plus 1000 is the ID of the pane it shows, and
 * lastTabControl carries that ID from one opening to the next.
 */
#include "ui/prefs_dialog.h"

#include <cstring>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "convert/conversion_support.h"
#include "platform/controls.h"
#include "platform/dialog_controls.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"
#include "ui/dialogs.h"

// Has to name the pane now visible, since SwitchPrefsTab hides the one it finds here.
int32_t lastTabControl = 1001;
// Filled by GetPrefs before the window opens, so RestorePrefsDefault has them ready.
char defaultPsOptions[1024];
char defaultPdfOptions[1024];
char defaultGvOptions[1024];

namespace {
constexpr int kFirstPane = 1001;
constexpr int kLastPane = 1005;
constexpr int kPsOptions = 6, kApplePdf = 4;
constexpr int kPdfOptions = 9, kPdfToPs = 7;
constexpr int kTiffResolution = 11, kTiffShowPage = 10, kTiffCompress = 17;
constexpr int kPictResolution = 15, kPictPreview = 13, kPictDelete = 14;
constexpr int kGvOptions = 52;
constexpr int kAskReplace = 18;
constexpr std::size_t kStoredTextLimit = 500;

// A missing preference gives an empty field, not a built-in value; show_resolution differs in
// this.
void show_text(QWidget* window, int field, const PrefKey& key) {
  PrefValue v{get_string(key)};
  SetEditData(window, field, v.value ? v.value : "");
}

// A resolution absent or empty is the key's own, which the conversions use: shown as such.
void show_resolution(QWidget* window, int field, const PrefKey& key) {
  PrefValue v{get_string(key)};
  SetEditData(window, field, v.value && *v.value ? v.value : key.absent);
}

void show_check(QWidget* window, int box, bool on) {
  platform::set_control_value(window, box, on ? 1 : 0);
}

// The buffer has one byte more than the limit for the closing NUL. A longer text is stored cut to
// 500 bytes, without splitting a character.
void store_text(QWidget* window, int field, const PrefKey& key) {
  char text[kStoredTextLimit + 1];
  GetEditData(window, field, text, kStoredTextLimit);
  set_str_resource(key, text);
}

void store_check(QWidget* window, int box, const PrefKey& key) {
  set_str_resource(key, platform::control_value(window, box) > 0 ? "1" : "0");
}
}  // namespace

// False when the window cannot be loaded or the dialog was cancelled. While a job waits,
// run_dialog returns with the dialog still up, and true then says only that it has not been
// cancelled so far.
bool GetPrefs() {
  text_copy(defaultPsOptions, "-dCompatibilityLevel=1.4");
  text_copy(defaultPdfOptions, "-dLanguageLevel=1");
  text_copy(defaultGvOptions, "-geometry 900x700+10+40");
  // An earlier dialog's Cancel is still recorded here; left alone, it would make this one report a
  // cancel after OK.
  cancelDialog = false;
  QWidget* window = open_dialog("prefs", kPrefsRefcon);
  if (!window) return false;
  // All five panes are hidden first, so that only the one shown further down is visible.
  for (int pane = kFirstPane; pane <= kLastPane; ++pane) platform::hide_control(window, pane);

  show_text(window, kPsOptions, PS2PDF_OPTION_STR);
  if (have103) {
    PrefValue apple{get_string(APPLE_PDF_STR)};
    show_check(window, kApplePdf, pref_on_unless_zero(apple.value));
  } else {
    // SavePrefs skips this box under the same condition, so the stored choice survives while the
    // box is out of use.
    platform::hide_control(window, kApplePdf);
    platform::deactivate_control(window, kApplePdf);
  }
  show_text(window, kPdfOptions, PDF2PS_OPTION_STR);
  PrefValue pdftops{get_string(PDFTOPS_STR)};
  show_check(window, kPdfToPs, pref_on_unless_zero(pdftops.value));
  show_resolution(window, kTiffResolution, TIFF_OPTION_STR);
  show_check(window, kTiffShowPage, pref_on_if_one(get_str_resource(TIFFSHOWPAGE)));
  show_check(window, kTiffCompress, pref_on_if_one(get_str_resource(TIFFCOMPRESS)));
  show_resolution(window, kPictResolution, PICT_RES);
  PrefValue preview{get_string(PICT_PREVIEW)};
  show_check(window, kPictPreview, pref_on_if_one(preview.value));
  PrefValue remove{get_string(PICT_DELETE)};
  show_check(window, kPictDelete, pref_on_if_one(remove.value));
  show_text(window, kGvOptions, GV_PARAM_STR);
  show_check(window, kAskReplace, asks_before_replacing());

  // A lastTabControl of 1003 selects tab 3. This must come before PrefsEditField, which reads the
  // tab to find the field that gets the focus.
  platform::set_control_value(window, kPrefsTabControl, lastTabControl - 1000);
  platform::show_control(window, lastTabControl);
  // Typing goes to the pane shown, as it does in every dialog with a text field.
  SelectEditData(window, PrefsEditField(window));
  // The window may be gone after this call, so nothing below touches it.
  run_dialog(window, true);
  restore();
  return !cancelDialog;
}

// Stores the controls of all panes, not just the visible one. Each box is written as "1" or "0",
// so an unchecked box leaves an explicit value.
void SavePrefs(QWidget* window) {
  store_text(window, kTiffResolution, TIFF_OPTION_STR);
  store_check(window, kTiffShowPage, TIFFSHOWPAGE);
  store_check(window, kTiffCompress, TIFFCOMPRESS);
  store_text(window, kPictResolution, PICT_RES);
  store_check(window, kPictPreview, PICT_PREVIEW);
  store_check(window, kPictDelete, PICT_DELETE);
  store_text(window, kPdfOptions, PDF2PS_OPTION_STR);
  // The running program's flag is updated along with the preference, so the new choice is in
  // usePDFTOPS at once.
  usePDFTOPS = platform::control_value(window, kPdfToPs) == 1;
  set_str_resource(PDFTOPS_STR, usePDFTOPS ? "1" : "0");
  store_text(window, kPsOptions, PS2PDF_OPTION_STR);
  if (have103)
    set_str_resource(APPLE_PDF_STR, platform::control_value(window, kApplePdf) == 1 ? "1" : "0");
  store_text(window, kGvOptions, GV_PARAM_STR);
  // An interface file from before the checkbox must not turn the question off.
  if (platform::control_by_id(window, kAskReplace)) store_check(window, kAskReplace, ASK_REPLACE);
}

// Expects the tab control to hold the new value while lastTabControl still names the old pane.
// Going from 1001 to tab 4 hides 1001, shows 1004 and focuses the PICT resolution. Hiding comes
// before showing, so choosing the current tab again leaves its pane visible.
void SwitchPrefsTab(QWidget* window) {
  int pane = platform::control_value(window, kPrefsTabControl) + 1000;
  platform::hide_control(window, lastTabControl);
  platform::show_control(window, pane);
  lastTabControl = pane;
  SelectEditData(window, PrefsEditField(window));
  platform::invalidate_window(window);
}

// Changes only the field's text; the preference keeps its value until SavePrefs reads the field.
void RestorePrefsDefault(QWidget* window, int button) {
  switch (button) {
    case kPsDefaultButton: SetEditData(window, kPsOptions, defaultPsOptions); break;
    case kPdfDefaultButton: SetEditData(window, kPdfOptions, defaultPdfOptions); break;
    case kGvDefaultButton: SetEditData(window, kGvOptions, defaultGvOptions); break;
    default: break;
  }
}

// Tab 5, and a value outside 1 to 5, gives the gv options field, so the caller always gets a
// usable ID.
int PrefsEditField(QWidget* window) {
  switch (platform::control_value(window, kPrefsTabControl)) {
    case 1: return kPsOptions;
    case 2: return kPdfOptions;
    case 3: return kTiffResolution;
    case 4: return kPictResolution;
    default: return kGvOptions;
  }
}
