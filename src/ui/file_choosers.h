// The file choosers: pick an input file (optionally narrowed to one extension), name a new
// file, pick a working folder. Application-modal dialogs of platform/file_dialogs.h, over
// the console, all shown for the client "Torvane": each opens where the last one was left
// (the input's folder, for a save chooser after an input chooser), across runs too; before
// any was left anywhere, in the last input folder (TEXDIR). Main thread only; one at a time.
//
// Results are POSIX paths written into the caller's buffer. A path that does not fit (the
// buffer, or 510 bytes for a chosen item) is refused with a console line: false, and the
// buffer holds "". A cancelled or failed chooser gives false without a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_dialogs.h"

// The shared chooser state. The popup state (selector, mapInt, gExt) outlives a chooser:
// the folder chooser lists files by what the last input chooser left.
extern std::string replyFSRef;    // the chosen item; in the save chooser its folder
extern char replyFileName[1024];  // the name typed in the save chooser
extern bool didCancel;
extern int32_t selector;     // 0-based popup position last chosen
extern char gExt[16];        // the extension of the popup's extension item
extern int32_t mapInt[4];    // per popup position: 1 the extension item, 4 all files
extern char values[4][256];  // the popup's texts
extern platform::FileDialogRef gModalToApplicationNavDialogRef;  // input or folder chooser
extern platform::FileDialogRef modalToWindowNavDialogRef;        // save chooser

// The input chooser titled "Select an input file". With an extension (".eps") its popup
// offers "All files with .eps extension" (chosen first) and "All files"; without, only
// "All files". True and the path in destination when a file was chosen.
bool get_file(char* destination, std::size_t size, const char* extension);

// As get_file, then stores the file's folder under TEXDIR. Cancel empties destination.
bool get_input_file(char* destination, std::size_t size, const char* extension);
template <std::size_t N>
bool get_input_file(char (&destination)[N], const char* extension) {
  return get_input_file(destination, N, extension);
}

// The save chooser with prompt as title; the name field starts with default_name, or
// "Untitled" when it is null or empty. Cancel empties destination.
bool put_output_file(char* destination, std::size_t size, const char* prompt,
                     const char* default_name);
template <std::size_t N>
bool put_output_file(char (&destination)[N], const char* prompt, const char* default_name) {
  return put_output_file(destination, N, prompt, default_name);
}

// The save chooser itself. When no file of the chosen name exists, an empty one is created
// before the path comes back (a failure to create it is ignored); an existing file is left
// as it is, for the caller to replace. False on cancel, on an empty name, or when the path
// does not fit.
bool put_file(const char* title, const char* default_name, char* destination, std::size_t size);

// The folder chooser with that title. True and the folder's path when one was chosen.
bool get_working_folder(char* destination, std::size_t size, const char* title);
template <std::size_t N>
bool get_working_folder(char (&destination)[N], const char* title) {
  return get_working_folder(destination, N, title);
}

// True when path names an existing folder (links followed).
bool UnixPathToFolder(const char* path);

// The event and filter routines every chooser runs with.
void myEventProc1(const platform::FileDialogEvent& event);
bool myFilterProc1(const std::string& path, bool is_folder);
