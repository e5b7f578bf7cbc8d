// The one quit path: the Quit menu item, the 'quit' event, closing the console window, SIGTERM
// and SIGINT all end here. Each part of the program that saves something at quit registers
// its step once; whatever runs long asks quitting() to stop early.
#pragma once

void add_quit_step(void (*step)());

// Runs the quit steps in the order they were added (the saves, then the end of a running
// job) and ends the event loop so that the process exits with status 0. Safe to call inside a
// nested modal loop: every loop is left.
void QuitApplication();

// True once QuitApplication has run; long operations stop early.
bool quitting();
