// The preference store: the resource file prefsPath/Folioscope5Prefs, one 'Cstr' record per
// key (name: the key; data: the value and a NUL). Keys are listed in prefs/pref_keys.h.
//
// No cache: every call opens the file, does its one lookup or update and closes it, so a
// value written by one caller is what the next reader sees. Main thread only.
//
// Reading: a key is absent when the store is unusable, the record is missing, or its data
// is 0 or 1 byte long; the value is the data up to its first NUL, never past the data.
// Keys longer than 255 bytes are refused (absent, or 0 from a write). A file over 32 MB is
// taken as unreadable.
//
// Writing is durable and shared safely between Folioscope processes of one user: under an
// exclusive flock on prefsPath/Folioscope5Prefs.lock the file is read, changed, written in
// full to a temporary file beside it (Folioscope5Prefs.new.XXXXXX, with the old file's
// mode), flushed, renamed over it and the folder flushed. A store that is a symbolic link is
// written where it points. A write that fails for any reason (full disk, file-size limit,
// read-only folder) returns 0 and leaves the old file as it was; a temporary file left by a
// killed writer is removed by the next write. Readers take no lock: the rename makes each
// open see either the old or the new file whole.
//
// A file that exists but cannot be read or parsed is never written, nor replaced by the
// template: it reads as absent and writes return 0, and make_config says so once.
//
// An empty prefsPath means there is no preferences folder: nothing is read or written
// anywhere (least of all at the root of the file system), every key reads as absent, and
// make_config or the first write, whichever comes first, says once that no setting is saved.
#pragma once

#include <string_view>

// True when the file could be opened and parsed at the last check_config.
extern bool havePrefs;

// From now on nothing is written (folioscope --batch): writes return 0, make_config copies
// nothing, and a user without a preferences file reads the template's settings, as the
// application's first start would give them. Call before check_config.
void use_preferences_read_only();

// For this process only, until cleared: every read of key gives value, as if the store held
// it ("" reads as absent), whatever the store holds, and nothing is written (folioscope
// --batch's options for one run override the user's settings so).
void override_preference(const char* key, std::string_view value);
void clear_preference_overrides();

// Sets havePrefs. Runs before the console exists, so it prints nothing.
void check_config();

// Creates the file by copying the template contentsPath/Resources/Folioscope5Prefs into
// prefsPath, when check_config found none; prints what it does and, if the copy did not
// give a usable file, the two failure lines. For a damaged file, or when there is no
// folder, it copies nothing and prints one line. Call once, right after the console exists.
void make_config();

// Opens the store read-only: returns a file descriptor (at most 32767) that the caller
// closes, or -1 when it cannot be opened. Rebuilds the path on every call.
short myFSpOpenResFile();

// The value in a static 256-byte buffer that every call overwrites, or null for absent
// (also for a value of 255 bytes or more).
char* get_str_resource(const char* key);

// The value in a zero-filled buffer one byte longer than the record's data, allocated with
// malloc: the caller releases it with free(). Null for absent or when memory runs out.
char* get_string(const char* key);

// Replaces the key's record, or adds one with an ID that no other 'Cstr' record uses.
// Returns 1 when the new file is in place, 0 otherwise (file unchanged).
int set_str_resource(const char* key, const char* value);
