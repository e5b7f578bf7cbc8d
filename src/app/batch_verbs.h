// The conversion verbs of folioscope --batch, one for each conversion the menus offer and
// named by what it makes, and one call of a verb in this process. Each verb calls the
// conversion that its menu command calls (convert/), under the rules and settings that the
// run's options give (app/batch_options.h), which are never written to the preferences.
// Main thread only.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "app/batch_options.h"

struct ConversionVerb {
  const char* name;
  const char* arguments;  // "FILE..." or "OUTPUT FILE..."
  const char* summary;    // for --help
  const char* example;    // a command line, for --help
  const char* extension;  // of an output named after its input
  unsigned refused;       // the kinds of input refused (convert/conversion_support.h)
  const char* request;    // what it takes, in a refusal: "pdf converts PostScript and EPS to PDF"
  bool pages;             // takes --pages
  bool resolution;        // takes -r
  bool gs_options;        // takes --gs-options
  // Runs the conversion of inputs (absolute paths of existing files; one but for merge) into
  // output (an absolute path whose folder exists).
  void (*convert)(std::span<const std::string> inputs, const char* output);
};

std::span<const ConversionVerb> conversion_verbs();
// Null for a name that is no conversion verb.
const ConversionVerb* find_conversion_verb(std::string_view name);

// The settings of the options for this process, before start-up reads any: the resolution
// and Ghostscript's options in place of the stored ones, and Ghostscript itself where the
// preferences choose pdftops or the system's converter but the options ask for what only
// Ghostscript does.
void use_batch_settings(const BatchOptions& options);

// Where a derived output goes: beside input (or in folder, when not empty), its name that of
// input less its extension plus extension; "-rewritten" goes before the extension where that
// would be input itself.
std::string output_named_after(const std::string& input, const std::string& folder,
                               const char* extension);

// One call of a conversion verb in this process, once start-up has run: options.files holds
// its one input (merge: all of its files). Relative paths are taken in cwd. Standard input is
// first read into a file in the private folder, named after the kind its first bytes show;
// a result for standard output is made there and then written out. go_on is asked during
// both copies; once it says false they end. Returns 0 when the output was made; -43 when an
// input does not exist, -120 when an output's folder does not exist (nothing runs then);
// else -10000 (a failure or a refusal) or -128 (a cancel), as the job report has it. *reply
// has one line per problem, "DOCUMENT: REASON.", with standard input and output named so;
// *to_standard_output is set when the result went there.
int run_conversion(const BatchOptions& options, const std::string& cwd,
                   const std::function<bool()>& go_on, std::string* reply,
                   bool* to_standard_output);
