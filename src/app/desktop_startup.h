// The start-up of the desktop application: the start of app/startup.h with the console, the
// menus and the interface file, in a fixed order.
#pragma once

// The start-up sequence up to the event loop's handlers; true when the program can run.
bool initial();
