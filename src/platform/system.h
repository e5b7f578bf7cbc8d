// The system release, the clock, the process's own identity and the standard folders.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The release as hexadecimal digits (0x1039 is 10.3.9). Linux counts as a current release.
bool system_version(long* version);

// Monotonic ticks of 1/60 second, wrapping at 32 bits.
uint32_t tick_count();

// The full path of the named program on the search path (PATH); "" when none is there.
std::string find_program(const char* name);

// The running executable (through /proc/self/exe, which resolves links); "" on failure.
std::string executable_path();

// The user's preferences folder: $XDG_CONFIG_HOME, else $HOME/.config, created 0700 when
// missing. "" when there is none.
std::string preferences_folder();

// The user's home folder: $HOME, else the account's, when it is a folder the user can write
// in; "" when there is none.
std::string home_folder();

// The private temporary folder: $XDG_RUNTIME_DIR/folioscope when that names a usable
// folder, else ${TMPDIR:-/tmp}/folioscope-<uid>; created 0700 when missing. Refused (""
// and a reason in *problem) when it is a link, not a folder, not ours, or open to others.
std::string temporary_folder(std::string* problem);

// A new folder in parent named prefix plus six random letters and digits, mode 0700; ""
// with errno set when none could be made.
std::string make_private_subfolder(const std::string& parent, const std::string& prefix);

// The width of the terminal on fd in columns; 0 when fd is no terminal.
int terminal_columns(int fd);

// True when nobody can read what is written on fd any more: the reading end of its pipe or
// the other end of its socket is closed, or its terminal has hung up. Asks without writing.
bool reader_has_gone(int fd);

// True when the X display that DISPLAY names accepts a connection.
bool x_display_accepts_connection();

}  // namespace platform
