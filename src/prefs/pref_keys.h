// Every key of the preference store, with what its reader uses when the key is absent.
// Values are strings: on/off as "1" and "0", numbers as decimal text, paths without a
// trailing slash. Readers name keys only through these constants.
#pragma once

#include <cstddef>

// How a reader turns a stored value into its setting.
enum class PrefRead {
  text,            // used whole; absent or empty: `absent`
  path,            // a folder or file path; absent or empty: `absent` (see the key's note)
  on_unless_zero,  // on when non-empty and not beginning with "0"; see pref_on_unless_zero
  on_if_one,       // on when beginning with "1"; see pref_on_if_one
  decimal,         // leading decimal digits
  font_name,       // a font's name as the font menu shows it
  window_bounds,   // "%hd %hd %hd %hd": top, left, bottom, right in screen coordinates
};

struct PrefKey {
  const char* name;
  const char* absent;  // the setting the reader falls back to, written as a value would be
  PrefRead read;

  constexpr operator const char*() const { return name; }
};

inline constexpr PrefKey PS2PDF_OPTION_STR{"PS2PDF_OPTION_STR", "", PrefRead::text};
inline constexpr PrefKey APPLE_PDF_STR{"APPLE_PDF_STR", "0", PrefRead::on_unless_zero};
inline constexpr PrefKey PDF2PS_OPTION_STR{"PDF2PS_OPTION_STR", "", PrefRead::text};
// Read once at start-up into usePDFTOPS.
inline constexpr PrefKey PDFTOPS_STR{"PDFTOPS_STR", "0", PrefRead::on_unless_zero};
// Absent or empty: 144 dpi, as the preferences dialog then shows.
inline constexpr PrefKey TIFF_OPTION_STR{"TIFF_OPTION_STR", "144", PrefRead::decimal};
// Shown by the preferences dialog only; no conversion reads it.
inline constexpr PrefKey TIFFSHOWPAGE{"TIFFSHOWPAGE", "0", PrefRead::on_if_one};
inline constexpr PrefKey TIFFCOMPRESS{"TIFFCOMPRESS", "0", PrefRead::on_if_one};
inline constexpr PrefKey PICT_RES{"PICT_RES", "144", PrefRead::decimal};
inline constexpr PrefKey PICT_PREVIEW{"PICT_PREVIEW", "0", PrefRead::on_if_one};
inline constexpr PrefKey PICT_DELETE{"PICT_DELETE", "0", PrefRead::on_if_one};
// Whether the menu commands ask before a conversion replaces a file (convert/
// conversion_support.h); absent: they ask.
inline constexpr PrefKey ASK_REPLACE{"ASK_REPLACE", "1", PrefRead::on_unless_zero};
inline constexpr PrefKey GV_PARAM_STR{"GV_PARAM_STR", "", PrefRead::text};
// Absent, or not an existing folder: the home folder.
inline constexpr PrefKey GSDIR{"GSDIR", "", PrefRead::path};
// Read through get_str_resource: a command of 255 characters or more reads back as absent.
inline constexpr PrefKey GSCOMMAND{"GSCOMMAND", "", PrefRead::text};
// Written by the input chooser and the merge dialog; the choosers open there when no
// chooser was left anywhere before.
inline constexpr PrefKey TEXDIR{"TEXDIR", "", PrefRead::path};
inline constexpr PrefKey PDFMERGE_INFILES{"PDFMERGE_INFILES", "", PrefRead::text};
inline constexpr PrefKey PDFMERGE_OUTFILE{"PDFMERGE_OUTFILE", "", PrefRead::text};
// Absent, empty, or not an existing folder: the merge dialog shows the home folder.
inline constexpr PrefKey PDFMERGE_DIR{"PDFMERGE_DIR", "", PrefRead::path};
// Read once at start-up into doDebug.
inline constexpr PrefKey DEBUG1{"DEBUG1", "0", PrefRead::on_if_one};
// Absent: the system font. A name that matches no installed font: "Monaco".
inline constexpr PrefKey FONTNAME{"FONTNAME", "", PrefRead::font_name};
// "9", "10", "12" or "14". Absent or unreadable: 12-point text, while the size menu marks
// its 10-point item.
inline constexpr PrefKey FONTSIZE{"FONTSIZE", "12", PrefRead::decimal};
// Absent, fewer than four numbers, or off every screen: left 10, top 45, right 600,
// bottom 300. Written when the console closes at quit.
inline constexpr PrefKey GSWINDOW{"GSWINDOW", "45 10 300 600", PrefRead::window_bounds};

// The recent-files list: RECENTFILE followed by the slot number ("%s%d"), slots 1 to 12, each
// a path or "" for an empty slot (absent or empty: empty slot).
inline constexpr PrefKey RECENTFILE{"RECENTFILE", "", PrefRead::path};
inline constexpr int kRecentFileSlots = 12;

// Every key but the RECENTFILE slots, in the order above.
inline constexpr PrefKey kPrefKeys[] = {
    PS2PDF_OPTION_STR,
    APPLE_PDF_STR,
    PDF2PS_OPTION_STR,
    PDFTOPS_STR,
    TIFF_OPTION_STR,
    TIFFSHOWPAGE,
    TIFFCOMPRESS,
    PICT_RES,
    PICT_PREVIEW,
    PICT_DELETE,
    ASK_REPLACE,
    GV_PARAM_STR,
    GSDIR,
    GSCOMMAND,
    TEXDIR,
    PDFMERGE_INFILES,
    PDFMERGE_OUTFILE,
    PDFMERGE_DIR,
    DEBUG1,
    FONTNAME,
    FONTSIZE,
    GSWINDOW,
};

// The two on/off rules. A null value is an absent key: off.
constexpr bool pref_on_unless_zero(const char* value) {
  return value != nullptr && value[0] != '\0' && value[0] != '0';
}
constexpr bool pref_on_if_one(const char* value) { return value != nullptr && value[0] == '1'; }
