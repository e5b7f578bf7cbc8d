// folioscope --batch VERB [OPTIONS] FILE... with one of the conversion verbs (app/batch_verbs.h):
// the options that override the preferences for this run only, read and checked before
// anything runs. As with GNU tools, options may stand before the verb or among the files, up
// to a "--" after which every word is a file; an input "-" is standard input:
//   -o, --output FILE       the output of the one input; "-" is standard output
//   -O, --output-dir DIR    every output in DIR (an existing folder), not beside its input
//   -r, --resolution DPI    of an image: 1 to 10000 dots per inch
//       --pages FIRST-LAST  only those pages (Ghostscript's first and last page, pdftops' -f/-l)
//       --gs-options TEXT   Ghostscript's extra options instead of the preferences' (at most
//                           511 bytes); Ghostscript then runs where they name another tool
//   -n, --no-clobber        keep an output that exists already
//   -q, --quiet             nothing but errors
//   -j, --jobs N            N files at once (default: one per core, when there are several)
//   -h, --help / --version
// The scripting verbs (conv, cdoc, ...) are read as folioscope-send reads them
// (platform/events/send_tool.h) and take none of these; their --password and --password-file
// are known here only so that the verb after them is found.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct BatchOptions {
  std::string verb{};
  std::vector<std::string> files{};  // as given
  std::string output{};              // -o, or merge's OUTPUT; "-" is standard output
  std::string output_dir{};          // -O
  int resolution = 0;                // 0: the preferences'
  int first_page = 0;                // 0: every page
  int last_page = 0;
  std::optional<std::string> gs_options{};
  bool no_clobber = false;
  bool quiet = false;
  int jobs = 0;  // 0: not given
  bool help = false;
  bool version = false;
};

// The standard streams' name as a file.
inline constexpr char kStandardStream[] = "-";

// True when the verb of args (the words after --batch: the first that is no option and no
// option's value) is a conversion verb, also when the words hold a usage error; false for a
// scripting verb, for none and for an unknown word.
bool names_conversion_verb(const std::vector<std::string>& args);

// Reads args; false with *problem ("unknown option \"-x\"") for a usage error. Checks that
// each option suits the verb, that -O names an existing folder, and that "-" and -o are used
// as they can be: standard input as the one input and with -o, -o with one input only.
bool parse_batch_options(const std::vector<std::string>& args, BatchOptions* options,
                         std::string* problem);

// The arguments after --batch of a run of its own for one of the files (the children of -j):
// the verb, every option but -j, and the file after "--".
std::vector<std::string> batch_arguments_for(const BatchOptions& options, const std::string& file);

// The usage lines that follow a usage error.
const char* batch_usage_lines();

// The --batch part of --help: every verb and option, each with an example.
const std::string& batch_help();
