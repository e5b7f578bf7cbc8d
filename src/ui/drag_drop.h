// Drops on the application's windows: a PostScript, EPS or PDF file dropped on the console
// is previewed as the File menu's preview command would preview it. Main thread only.
#pragma once

#include "platform/drag_drop.h"

class QWidget;

// Whether the drag in progress may be dropped: decided when it enters a window, kept until
// it enters another. A drag is welcome when it carries one item, a local file, no job runs,
// the window is the console and no chooser or dialog is open.
extern bool acceptDrag;

// The path of the dropped file, once it has passed every check of the receive handler.
extern char dragFile[1024];

// The tracking handler: decides acceptDrag when a drag enters, and while a welcome drag is in
// the window shows the highlight 2 pixels inside the drop area less its 16-pixel strips at
// the right and at the bottom, when the mouse lies within that shortened area (hidden
// outside it). Leaving the window hides the highlight. Always 0.
int dragTrackingHandler(platform::DragMessage message, QWidget* window, const platform::Drag& drag);

// The receive handler: a dropped file named .ps, .eps or .pdf (letter case aside) hides the
// highlight and, when no job runs and the console takes drops (as above), is previewed; anything
// else is ignored without a word, and the highlight is left to the leave message. A path longer
// than in_file holds, a folder, a link to nothing and a file that is gone are refused with a
// console line (also noted in the job report); nothing is previewed then. Always 0: the platform
// counts the drop taken.
int dragReceiveHandler(QWidget* window, const platform::Drag& drag);

// Previews dragFile (do_view).
void runDragFile();

// Installs both handlers for every window of the application, once, before the event loop.
void InstallDragHandlers();
