// What every conversion does the same way before it runs a job: refusing a path or a
// command that does not fit, or an output that is the input itself (each with a console
// line and a note in the job report), and reading a preference it owns.
#pragma once

#include <cstddef>
#include <cstdlib>

// A value from get_string, freed when it goes; value is null when the key is absent.
struct PrefValue {
  char* value;
  ~PrefValue() { std::free(value); }
};

// "The path %s is too long (at most N bytes). Nothing was converted." Returns -1.
int refuse_long_path(const char* path, std::size_t size);

// True (after the console line and the note under document) when output is the very file
// input is: the tools create their output before they read, so it would be destroyed.
bool refuse_same_file(const char* input, const char* output, const char* document);

// Reads the option text under key into options (size bytes); absent leaves it "". A text
// that does not fit is refused: "The NAME options are too long (N characters, at most M).
// Nothing was converted." with a note under document, and false comes back.
bool read_options(char* options, std::size_t size, const char* key, const char* options_name,
                  const char* document);

// Notes a command that compose_command refused (it has said so). Returns false.
bool refuse_long_command(const char* document);

// True when the name ends in ".eps" or ".epsf", letter case aside.
bool is_eps_name(const char* path);
