// The console window: the program's only document window, holding the menu bar and a
// read-only text view of every message and tool log. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/desktop.h"

class QWidget;

// The console font as a length-prefixed name, and its size in points.
extern unsigned char consoleFontName[256];
extern int32_t consoleFontSize;

// Builds the console (placed from GSWINDOW, font from FONTNAME and FONTSIZE), shows it and
// attaches it to the console output. Null when it could not be built.
QWidget* SetUpTextWindow(const char* title);

void Text_Activate(QWidget* window, bool active);
void Text_Update(QWidget* window);

// Applies FONTNAME and FONTSIZE to all of the console's text.
void SetFontAndSize();

// Asks for a file and writes the console's text into it, line feeds as line ends.
void SaveConsole();

// Stores the window's content rectangle under GSWINDOW (at quit).
void TextCleanUp();

// Puts the console's text, line feeds as line ends, in place of the file at path (written
// beside it and renamed over it, with the mode of the file it replaces; a link there is
// replaced, not followed); false, with a console line naming path and the old file as it
// was, on failure and for a path that is a folder, a FIFO or a device.
bool write_console_text(const char* path);

// The console's whole text, CR line ends.
const char* console_text();

// Placement: the saved rectangle when its 20-pixel title strip lies on a screen (the main
// screen's top 20 pixels, the menu bar, excluded), else left 10, top 45, right 600, bottom 300.
platform::ScreenRect console_placement(const char* saved,
                                       const std::vector<platform::Screen>& screens);

// The family shown for a FONTNAME value ("" when absent): a name no installed font has
// gives "Monaco", which stands for the desktop's fixed-width font.
const char* console_font_choice(const char* saved_name);
