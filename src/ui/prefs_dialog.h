// The preferences dialog: the window "prefs" (refcon 160), five tabs of conversion options
// read from the store when it opens and written back, all at once, on OK. Cancel writes
// nothing. It runs on the shared dialog routine of ui/dialogs.h, which calls the branches
// below. Main thread only.
//
// Controls by ID: tab control 3 with panes 1001..1005; edit fields 6 (PS2PDF_OPTION_STR),
// 9 (PDF2PS_OPTION_STR), 11 (TIFF_OPTION_STR) and 15 (PICT_RES), each "144" when absent or
// empty, as the conversions read it, 52 (GV_PARAM_STR); checkboxes 4 (APPLE_PDF_STR, hidden and
// inactive without have103), 7 (PDFTOPS_STR), 10 (TIFFSHOWPAGE), 17 (TIFFCOMPRESS), 13
// (PICT_PREVIEW), 14 (PICT_DELETE), and below the tabs 18 (ASK_REPLACE, on when absent); default
// buttons 5, 8 and 51 for fields 6, 9 and 52.
#pragma once

#include <cstdint>

class QWidget;

// The pane shown last (1001..1005); kept for the run, not stored.
extern int32_t lastTabControl;
extern char defaultPsOptions[1024];   // "-dCompatibilityLevel=1.4"
extern char defaultPdfOptions[1024];  // "-dLanguageLevel=1"
extern char defaultGvOptions[1024];   // "-geometry 900x700+10+40"

constexpr int kPrefsTabControl = 3;
constexpr int kPsDefaultButton = 5;
constexpr int kPdfDefaultButton = 8;
constexpr int kGvDefaultButton = 51;

// Opens the dialog on the tab shown last, runs it until OK or Cancel; true unless cancelled.
// While a job waits it returns true once the dialog is up (ui/dialogs.h, run_dialog).
bool GetPrefs();

// Branches of the shared routine. SavePrefs stores every control in a fixed order, each
// text cut to at most 500 bytes (never inside a character), and sets usePDFTOPS at once.
void SavePrefs(QWidget* window);
void SwitchPrefsTab(QWidget* window);
void RestorePrefsDefault(QWidget* window, int button);
// The edit field that the I-beam tracking tests, chosen by the tab shown.
int PrefsEditField(QWidget* window);
