/*
 * Turns the words after --batch into a checked BatchOptions, or into one sentence saying why they
 * are refused. A light scan first tells whether the words name a conversion verb; only then does
 * the full parse run getopt over a copy, collect the words that are no option, take the first as
 * the verb and check the whole call. The reverse step writes the options out again as arguments
 * for a run with one file. The usage and help texts are built from the same verb table that the
 * checks read. The parse uses getopt's global variables, so two parses must not overlap.
 */
#include "app/batch_options.h"

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/batch_verbs.h"
#include "convert/raster.h"

namespace {

// Ghostscript's options go into a buffer of 512 bytes (convert/conversion_support.h).
constexpr std::size_t kMaxGsOptions = 511;
// Below INT_MAX, so that a page number accepted by whole_number fits the int it is stored in.
constexpr int kMaxPage = 1'000'000'000;

// The codes start above every character value, so they cannot be mistaken for an option letter or
// for the 1 that getopt returns for a word that is no option.
enum LongOnly { kPages = 1000, kGsOptions, kVersion };

// getopt's own ':' first (a missing value is told apart), and "-" before it: the words that
// are no option come back in their place, one by one, whatever POSIXLY_CORRECT says.
constexpr char kShortOptions[] = "-:o:O:r:j:nqh";
// A long option with a short form returns the same letter, so one case serves both. The row of
// nulls ends the table for getopt_long and gives the loop in takes_next_word a row without a name
// to pass over.
constexpr option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"output-dir", required_argument, nullptr, 'O'},
    {"resolution", required_argument, nullptr, 'r'},
    {"pages", required_argument, nullptr, kPages},
    {"gs-options", required_argument, nullptr, kGsOptions},
    {"no-clobber", no_argument, nullptr, 'n'},
    {"quiet", no_argument, nullptr, 'q'},
    {"jobs", required_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The options whose value is the next word, in the scan for the verb; the scripting verbs'
// --timeout among them.
bool takes_next_word(const std::string& word) {
  // Only the exact word counts: "--timeout=5" holds its value already, and the word after it may
  // be the verb.
  if (word == "--timeout" || word == "--password" || word == "--password-file") return true;
  // Two characters exactly, since "-r300" has its value inside and must not swallow the next word.
  if (word.size() == 2 && word[0] == '-') return std::strchr("oOrj", word[1]) != nullptr;
  for (const option& o : kLongOptions)
    if (o.name && o.has_arg == required_argument && word == std::string("--") + o.name) return true;
  return false;
}

// A whole decimal number from low to high; false for anything else.
bool whole_number(const std::string& text, int low, int high, int* value) {
  // strtol would let leading blanks and a sign through, so " 5", "+5" and "-5" are stopped here.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(text.c_str(), &end, 10);
  // "12x" leaves end at the x and is refused; a number too long for a long sets ERANGE. *value is
  // written only after the range check, so a refused text leaves it as it was.
  if (*end != '\0' || errno == ERANGE || n < low || n > high) return false;
  *value = static_cast<int>(n);
  return true;
}

// The option as it was typed, for a message about its value: "--pages" of "--pages=x" or of
// "--pages x", "-r" of "-r x", "-rx" or "-nrx". before is the word before the one getopt
// read last.
std::string typed_option(int option, const std::string& word, const std::string& value,
                         const std::string& before) {
  // A value that is the whole word was typed apart from its option, so a long option is the word
  // before it. The last return needs a letter as its code; --pages and --gs-options have none, but
  // they are always typed with "--" and leave by one of the first two returns.
  if (word == value && before.starts_with("--")) return before;
  if (word != value && word.starts_with("--")) return word.substr(0, word.find('='));
  return std::string("-") + static_cast<char>(option);
}

// Always false, so that a check can store its message and fail in one return statement.
bool refuse(std::string* problem, std::string text) {
  *problem = std::move(text);
  return false;
}

// The verbs that take an option, for the refusal of another: "tiff, png, pnm and pict".
std::string verbs_taking(bool ConversionVerb::*takes) {
  // takes points at one of the table's yes-or-no members, so the list follows the table when a
  // verb gains or loses an option.
  std::vector<const char*> names;
  for (const ConversionVerb& v : conversion_verbs())
    if (v.*takes) names.push_back(v.name);
  std::string list;
  // With four names, the second and third get a comma before them and the fourth " and "; a single
  // name stands alone.
  for (std::size_t i = 0; i < names.size(); ++i)
    list += std::string(i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return list;
}

// Refuses an option that was given to a verb without a use for it; one that was not given passes
// for every verb.
bool suits_verb(const ConversionVerb& verb, bool given, bool ConversionVerb::*takes,
                const char* option, std::string* problem) {
  if (!given || verb.*takes) return true;
  return refuse(problem,
                std::string(option) + " is for " + verbs_taking(takes) + ", not for " + verb.name);
}

// The value of option, typed as word.
bool read_value(int option, const char* value, const std::string& word, BatchOptions* options,
                std::string* problem) {
  std::string text = value;
  switch (option) {
    case 'o': options->output = text; break;
    case 'O': options->output_dir = text; break;
    case 'r':
      // The lower bound of 1 keeps 0 free to mean "not given", which is how check_call and
      // batch_arguments_for read it. The same holds for the first page.
      if (!whole_number(text, 1, kMaxResolution, &options->resolution))
        return refuse(problem, word + " needs a resolution from 1 to " +
                                   std::to_string(kMaxResolution) + " dots per inch, not \"" +
                                   text + "\"");
      break;
    case 'j':
      if (!whole_number(text, 1, INT_MAX, &options->jobs))
        return refuse(problem, word + " needs a number of jobs, 1 or more, not \"" + text + "\"");
      break;
    case kPages: {
      // "3-5" splits at index 1 into "3" and "5". "-5" and "3-" leave an empty half, "3-5-7"
      // leaves "5-7", and whole_number refuses them all. The two numbers are compared last, once
      // both have been stored, which is what turns "5-3" away.
      std::size_t dash = text.find('-');
      if (dash == std::string::npos ||
          !whole_number(text.substr(0, dash), 1, kMaxPage, &options->first_page) ||
          !whole_number(text.substr(dash + 1), 1, kMaxPage, &options->last_page) ||
          options->first_page > options->last_page)
        return refuse(problem,
                      "--pages needs FIRST-LAST, two page numbers from 1 with FIRST not after "
                      "LAST, not \"" +
                          text + "\"");
      break;
    }
    case kGsOptions:
      // Counted in bytes: 511 and the closing zero fill the buffer of 512.
      if (text.size() > kMaxGsOptions)
        return refuse(problem, "--gs-options is too long (" + std::to_string(text.size()) +
                                   " bytes, at most " + std::to_string(kMaxGsOptions) + ")");
      options->gs_options = text;
      break;
    default: break;
  }
  return true;
}

// The checks that need the whole command line.
bool check_call(BatchOptions* options, std::string* problem) {
  // The parse has looked the verb up before it calls this, and the pointer is followed below
  // without another test.
  const ConversionVerb* verb = find_conversion_verb(options->verb);
  if (!verb) return refuse(problem, "no verb given");
  bool merge = options->verb == "merge";
  if (merge) {
    // This has to come before OUTPUT is moved into options->output, while anything in there can
    // only be from -o.
    if (!options->output.empty() || !options->output_dir.empty())
      return refuse(problem, "merge names its OUTPUT before its files, without -o or -O");
    // files still begins with OUTPUT here, hence two words at least. "merge all.pdf a.ps b.ps"
    // leaves all.pdf as the output and a.ps and b.ps as the files.
    if (options->files.size() < 2)
      return refuse(problem, "merge takes OUTPUT and one FILE or more");
    options->output = options->files.front();
    options->files.erase(options->files.begin());
  } else if (options->files.empty()) {
    return refuse(problem, options->verb + " takes one FILE or more");
  }
  // For merge, OUTPUT has already left the list, so its own empty name is caught further down.
  for (const std::string& file : options->files) {
    if (file.empty()) return refuse(problem, "an empty file name");
    // Standard input can be read once only, so it is refused beside other files.
    if (file == kStandardStream && (merge || options->files.size() > 1))
      return refuse(problem, merge ? "merge reads files, not standard input (-)"
                                   : "standard input (-) can only be the one input");
  }
  // The first option that does not suit stops the chain, and problem names that one.
  if (!suits_verb(*verb, options->resolution != 0, &ConversionVerb::resolution, "-r", problem) ||
      !suits_verb(*verb, options->first_page != 0, &ConversionVerb::pages, "--pages", problem) ||
      !suits_verb(*verb, options->gs_options.has_value(), &ConversionVerb::gs_options,
                  "--gs-options", problem))
    return false;
  // merge must leave here: its output is filled in by now, and with several files the rule for -o
  // below would refuse it.
  if (merge) return options->output.empty() ? refuse(problem, "an empty file name") : true;
  if (!options->output.empty() && !options->output_dir.empty())
    return refuse(problem, "-o and -O exclude each other: give one of them");
  if (!options->output.empty() && options->files.size() > 1)
    return refuse(problem, "-o names the output of one input; for several, give -O DIR");
  // The loop above has made sure that "-" is the only file. -O does not help here, as a folder
  // gives no file name.
  if (options->files.front() == kStandardStream && options->output.empty())
    return refuse(problem,
                  "standard input has no name to name the output after: give -o FILE, or -o - "
                  "for standard output");
  if (!options->output_dir.empty()) {
    struct stat st;
    // stat follows links, so a link to a folder will do. Looking now stops a wrong folder before
    // any file is converted.
    bool there = stat(options->output_dir.c_str(), &st) == 0;
    if (!there || !S_ISDIR(st.st_mode))
      return refuse(problem, "-O needs an existing folder; \"" + options->output_dir + "\" is " +
                                 (there ? "not a folder"
                                        : std::string("not there (") + std::strerror(errno) + ")"));
  }
  return true;
}

}  // namespace

// Chooses between the two parsers before either has run, so it reads the options of both and
// reports no error. In "-r 300 png a.eps" it passes over -r and 300 and looks up png.
bool names_conversion_verb(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // After "--" the next word is the verb whatever it begins with; a "--" at the end names none.
    if (word == "--") return i + 1 < args.size() && find_conversion_verb(args[i + 1]);
    if (word.size() > 1 && word[0] == '-') {
      // Without this step the 300 of "-r 300" would be looked up as the verb.
      if (takes_next_word(word)) ++i;
      continue;
    }
    return find_conversion_verb(word) != nullptr;
  }
  // Options alone, such as --help, name no verb, and run_batch then hands them to run_request.
  return false;
}

// On false, *problem holds the message and *options may be half filled. On true with help or
// version set, neither the verb nor the files have been checked, so a caller has to look at those
// two first.
bool parse_batch_options(const std::vector<std::string>& args, BatchOptions* options,
                         std::string* problem) {
  *options = BatchOptions{};
  // getopt reads argv in place: a copy of its own, with a program name.
  std::vector<std::string> words = {"folioscope"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // The pointers lead into the strings of words, which must not grow or be reassigned from here
  // on.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  std::vector<std::string> positional;
  optind = 0;  // getopt starts afresh
  // getopt prints nothing of its own; the refusals below word the message instead.
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr)) != -1;) {
    // After an option with a value, optind stands past that value, so this is the value itself or
    // the word that contains it.
    std::string word = argv[optind - 1];
    // While getopt is still inside a first word such as "-nq", optind is 1 and there is no word
    // two places back.
    std::string before = optind >= 2 ? argv[optind - 2] : "";
    switch (c) {
      case 1: positional.emplace_back(optarg); break;
      case 'n': options->no_clobber = true; break;
      case 'q': options->quiet = true; break;
      // Returns at once, so a mistake later on the line does not keep the help from being shown.
      case 'h': options->help = true; return true;
      case kVersion: options->version = true; return true;
      case ':':
        return refuse(
            problem,
            (word.starts_with("--") ? word : std::string("-") + static_cast<char>(optopt)) +
                " needs a value");
      case '?':
        // For "--quiet=1" getopt leaves the option's code in optopt, and the message is that it
        // takes no value. For an unknown "--nope=1" optopt is 0, and the whole word is reported as
        // unknown.
        if (word.starts_with("--") && word.find('=') != std::string::npos && optopt)
          return refuse(problem, word.substr(0, word.find('=')) + " takes no value");
        return refuse(problem, "unknown option \"" +
                                   (word.starts_with("--") || !optopt
                                        ? word
                                        : std::string("-") + static_cast<char>(optopt)) +
                                   "\"");
      default:
        if (!read_value(c, optarg, typed_option(c, word, optarg, before), options, problem))
          return false;
        break;
    }
  }
  // getopt stops at "--" and leaves the words after it, which are files even when they begin with
  // "-".
  for (int i = optind; i < argc; ++i) positional.emplace_back(argv[i]);
  if (positional.empty()) return refuse(problem, "no verb given");
  // The verb is the first word that is no option, wherever the options stand: "-r 300 png a.eps
  // b.eps" gives png and two files.
  options->verb = positional.front();
  options->files.assign(positional.begin() + 1, positional.end());
  if (!find_conversion_verb(options->verb))
    return refuse(problem, "unknown verb \"" + options->verb + "\"");
  return check_call(options, problem);
}

// The words parse_batch_options would read back as the same settings for one file: "pdf -n -O out
// a.ps b.ps" gives pdf, -O, out, -n, --, a.ps for the first. -o is left out because check_call
// refuses it with several files, and -j because one file has nothing to share out.
std::vector<std::string> batch_arguments_for(const BatchOptions& options, const std::string& file) {
  std::vector<std::string> args = {options.verb};
  if (!options.output_dir.empty()) args.insert(args.end(), {"-O", options.output_dir});
  if (options.resolution) args.insert(args.end(), {"-r", std::to_string(options.resolution)});
  if (options.first_page)
    args.insert(args.end(), {"--pages", std::to_string(options.first_page) + "-" +
                                            std::to_string(options.last_page)});
  // The text goes as a word of its own, so its blanks survive, and getopt takes it as the value
  // even when it begins with "-".
  if (options.gs_options) args.insert(args.end(), {"--gs-options", *options.gs_options});
  if (options.no_clobber) args.emplace_back("-n");
  if (options.quiet) args.emplace_back("-q");
  // The "--" keeps a file name that begins with "-" from being read as an option.
  args.insert(args.end(), {"--", file});
  return args;
}

// The string is built at the first call and kept until the program ends, so the pointer stays
// valid for the caller.
const char* batch_usage_lines() {
  static const std::string lines = [] {
    std::string verbs;
    for (const ConversionVerb& v : conversion_verbs())
      if (std::string(v.arguments) == "FILE...")
        verbs += (verbs.empty() ? "" : "|") + std::string(v.name);
    return "Usage: folioscope --batch " + verbs +
           " [OPTIONS] FILE...\n"
           "       folioscope --batch merge [OPTIONS] OUTPUT FILE...\n"
           "       folioscope --batch [--timeout SECONDS] [-n]\n"
           "                          [--password PASSWORD | --password-file FILE]\n"
           "                          SCRIPTING-VERB ARGUMENTS...\n";
  }();
  return lines.c_str();
}

// Built once, at the first call. The verbs and the lists of who takes which option come from the
// table that check_call uses; the rest is fixed text and has to be kept in step by hand, such as
// the limit of -r, which read_value takes from kMaxResolution.
const std::string& batch_help() {
  static const std::string help = [] {
    std::string text =
        "--batch converts without a window, a session bus or a running Folioscope, so that\n"
        "any number of runs work at once. Each run reads the preferences and changes none, has\n"
        "a temporary folder and tool log of its own and removes them at its end. The console\n"
        "goes to standard error; on a terminal a job longer than a second shows how far it has\n"
        "come (\"Page 3 of 12\", \"41 % read\") on one line. Ctrl+C, SIGTERM or SIGHUP ends the\n"
        "tools and leaves nothing behind, and the run ends by that signal; so does a reader of\n"
        "its output or console that goes away (a pipe closed early, a dropped ssh connection),\n"
        "and the run ends by SIGPIPE (status 141).\n"
        "\n"
        "The conversion verbs, one for each conversion of the menus, print nothing on standard\n"
        "output; each output goes beside its input, named after it (report.ps: report.pdf),\n"
        "and an output that exists is replaced, as ps2pdf does:\n";
    for (const ConversionVerb& v : conversion_verbs()) {
      std::string head = std::string("  ") + v.name + " " + v.arguments;
      // Pads to 24 characters so that the summaries line up, with one blank at least: a head of 13
      // grows to 24, one of 30 to 31.
      head.resize(std::max<std::size_t>(head.size() + 1, 24), ' ');
      text += head + v.summary + "\n" + "        " + v.example + "\n";
    }
    text +=
        "\n"
        "Their options, anywhere before \"--\", override the preferences for this run only:\n"
        "  -o, --output FILE       the output of the one input; - is standard output\n"
        "        zcat man.ps.gz | folioscope --batch pdf - -o - > man.pdf\n"
        "  -O, --output-dir DIR    the outputs in DIR, an existing folder\n"
        "        folioscope --batch pdf -O pdf *.ps\n"
        "  -r, --resolution DPI    the resolution of " +
        verbs_taking(&ConversionVerb::resolution) +
        " (1 to 10000)\n"
        "        folioscope --batch png -r 300 logo.eps\n"
        "      --pages FIRST-LAST  only those pages, for " +
        verbs_taking(&ConversionVerb::pages) +
        "\n"
        "        folioscope --batch ps --pages 3-5 report.pdf\n"
        "      --gs-options TEXT   Ghostscript's extra options instead of the preferences',\n"
        "                          for " +
        verbs_taking(&ConversionVerb::gs_options) +
        "\n"
        "        folioscope --batch rewrite --gs-options \"-dPDFSETTINGS=/ebook\" big.pdf\n"
        "  -n, --no-clobber        keep an output that exists already: that file is not\n"
        "                          converted, and the exit status is 1\n"
        "        folioscope --batch pdf -n *.ps\n"
        "  -q, --quiet             nothing but errors\n"
        "        folioscope --batch pdf -q figure.eps\n"
        "  -j, --jobs N            N files at once (default: one per core, when there are\n"
        "                          several), each as a run of its own, with one progress line\n"
        "                          on a terminal (\"12 of 64 files, 3 failed\") and a summary\n"
        "        folioscope --batch pdf -j 4 figures/*.eps\n"
        "An input - is standard input (the only input, with -o); its kind is found from its\n"
        "first bytes.\n"
        "\n"
        "The scripting verbs (odoc, conv, cdoc, dscs, epsf, etif, epic, pdfp, exec, raw, ...)\n"
        "run one request of folioscope-send, with the same arguments, replies and exit status\n"
        "(see folioscope-send --help); --timeout SECONDS cancels it after that time (exit\n"
        "status 2), -n (--no-clobber) keeps an output that exists, and --wait is accepted and\n"
        "has nothing to wait for:\n"
        "        %.pdf: %.eps ; folioscope --batch cdoc $< $@\n"
        "\n"
        "A PDF that needs a password is refused until --password PASSWORD or --password-file\n"
        "FILE (its first line; - for standard input), before a scripting verb or among its\n"
        "files, gives it; Ghostscript reads it from a private file, so that no process list,\n"
        "console or log shows it. The conversion verbs take no password.\n"
        "\n"
        "Exit status of --batch: 0 when every output was made; 1 when one was not, with a line\n"
        "for each and \"error N (WHAT IT MEANS)\" on standard error; 2 for a usage error, and\n"
        "when --timeout cancelled a request. folioscope-send --help lists the numbers.\n"
        "\n"
        "  make -j8 with the rule   %.pdf: %.eps ; folioscope --batch pdf -q $< -o $@\n"
        "  find . -name '*.eps' -print0 | xargs -0 -n1 -P8 folioscope --batch pdf -q\n"
        "  parallel folioscope --batch pdf -q {} ::: *.ps\n";
    return text;
  }();
  return help;
}
