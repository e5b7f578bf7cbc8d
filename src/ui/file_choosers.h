// File and folder choosers (Qt's own non-native dialogs, so they behave alike everywhere and
// tests can answer them). Application-modal; main thread only.
#pragma once

#include <cstddef>

// The save chooser: title, default name ("Untitled" when empty), destination. The chosen
// file is created empty at once. False on cancel or when the path does not fit.
bool put_file(const char* title, const char* default_name, char* destination, std::size_t size);
