// The start-up of the desktop application: the start of app/startup.h with the console, the
// menus and the interface file, in a fixed order.
#pragma once

// The start-up sequence up to the event loop's handlers; true when the program can run.
bool initial();

// On a start with no documents to open, one line that says what to do, unless the start-up
// has put anything in the console but the note that a first start made the preferences file.
void show_first_step(bool documents_given);
