// The wait sheet: the job's wait as a sheet over the console (the interface file's "wait"
// window, else a built-in one) with Cancel, the job's description, its seconds and its
// progress; its Cancel, its close box and a key pressed in it cancel the job.
#pragma once

#include <functional>

class QWidget;

// Jobs from now on wait in the sheet (made at the first wait, over theConsole as it is then).
void use_wait_sheet();

// The handler of the wait sheet's control hits (the shared dialog handler, once it is
// installed); until then control 1 is Cancel.
void set_wait_sheet_handler(std::function<int(QWidget* window, int control)> handler);
