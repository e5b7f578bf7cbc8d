// Previews in gv, the X viewer. Each preview starts a gv of its own and returns at once: the
// application never waits for a viewer, and no job's Cancel or quit ever ends one. Main
// thread only.
#pragma once

// Previews the file at the absolute path: prints the "Current directory is" and "Processing"
// lines, starts gv in the file's folder (the previous preview's folder when that one cannot
// be entered) and hands the path to the preview listener (the recent files). A path longer than
// in_file holds, a command that does not fit command_line, a gv missing from the search path and
// a file that no tool reads (convert/document_input.h; its line ends "Nothing was opened.") are
// refused with a console line; nothing starts and the listener is not called. A gzip or bzip2
// file goes to gv as it is, once it has been read through whole (gv decompresses it itself); an
// xz file, which gv cannot read, as a decompressed copy in the private folder, removed when its
// viewer ends (or, when Folioscope ends first, at its next start). A viewer that ends with an
// error says so in the console, with its own message.
void do_view(const char* path);

// Who hears of each preview that started: the recent-files list, which installs itself as
// soon as it is part of the program. None at first.
void set_preview_listener(void (*listener)(const char* path));

// Previews the documents of the queue in order, at most 50 (a console line tells how many
// more were not opened), and empties it.
void doOpenDoc();

// True when the X display named by DISPLAY accepts a connection.
bool IsX11Running();

// Starts the viewer's command through the shell in folder (null: where the application
// runs), detached from every job, its exit watched and its message kept for the console.
// False, with errno set, when it could not be started.
bool InvokeToolView(const char* command, const char* folder);
