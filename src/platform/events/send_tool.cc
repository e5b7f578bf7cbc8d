#include "platform/events/send_tool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/events/utf8.h"

namespace platform {
namespace {

// The argument pattern of a verb. It settles how many arguments parse_verb accepts and how they
// are laid out as parameters, so verbs that differ only in their ID share one case.
enum class Shape { Files, InputOutput, PdfOutput, Command, Bare };

struct Verb {
  const char* name;
  const char* event_class;
  Shape shape;
  bool converts = false;  // writes an output of its own: takes --no-clobber
};

constexpr Verb kVerbs[] = {
    {"odoc", "aevt", Shape::Files},
    {"conv", "TRVN", Shape::Files, true},
    {"epsf", "TRVN", Shape::Files, true},
    {"etif", "TRVN", Shape::Files, true},
    {"epic", "TRVN", Shape::Files, true},
    {"pdfp", "TRVN", Shape::Files, true},
    {"cdoc", "TRVN", Shape::InputOutput, true},
    {"dscs", "TRVN", Shape::PdfOutput, true},
    {"exec", "TRVN", Shape::Command},
    {"quit", "aevt", Shape::Bare},
    {"oapp", "aevt", Shape::Bare},
    {"pdoc", "aevt", Shape::Bare},
    {"done", "TRVN", Shape::Bare},
};

// The event parameter of --no-clobber: long 1.
constexpr char kKeepKey[] = "keep";

const char kUsage[] =
    "Usage: folioscope-send [--timeout SECONDS] [--wait[=SECONDS]] [--no-clobber]\n"
    "                       VERB [ARGUMENTS...]\n"
    "Sends one scripting event to the running Folioscope on the session bus and waits for\n"
    "its answer.\n"
    "\n"
    "  odoc FILE...                 open the documents\n"
    "        folioscope-send odoc report.pdf\n"
    "  conv FILE...                 convert PostScript and EPS files to PDF\n"
    "        folioscope-send conv report.ps figure.eps\n"
    "  epsf|etif|epic|pdfp FILE...  convert the first file to EPS, TIFF, PICT or PostScript\n"
    "        folioscope-send epsf chart.ps; folioscope-send etif logo.eps\n"
    "        folioscope-send epic logo.eps; folioscope-send pdfp report.pdf\n"
    "  cdoc INPUT OUTPUT            convert INPUT to the PDF file OUTPUT\n"
    "        folioscope-send cdoc report.ps /tmp/report.pdf\n"
    "  dscs PDF OUTPUT              write a DSC file for PDF\n"
    "        folioscope-send dscs report.pdf report.dsc\n"
    "  exec TEXT [FOLDER]           run TEXT as a shell command line (sh -c), as you, in\n"
    "                               FOLDER, else in the current folder (\"-q ...\" gets gs\n"
    "                               in front)\n"
    "        folioscope-send exec \"-q -dBATCH -dNOPAUSE -sDEVICE=bbox a.ps\"\n"
    "  quit | oapp | pdoc | done    the events without parameters\n"
    "        folioscope-send quit; folioscope-send --timeout 2 oapp\n"
    "        folioscope-send pdoc; folioscope-send done\n"
    "  raw CLASS ID [KEY=TYPE:VALUE ...]\n"
    "                               any event; TYPE is TEXT, long, fsrf or fss; a KEY\n"
    "                               given more than once becomes a list of its values\n"
    "        folioscope-send raw TRVN conv ----=fsrf:a.ps keep=long:1\n"
    "\n"
    "The verbs of FILE... take one at least. Relative paths are made absolute first.\n"
    "The bus carries only UTF-8: a name that is not is refused before anything is sent\n"
    "(folioscope --batch takes it). The reply's \"----\" status goes to standard\n"
    "output (0 for a request that succeeded without one), its \"errs\" text to\n"
    "standard error.\n"
    "\n"
    "Options:\n"
    "  --timeout SECONDS  give up when no answer came within SECONDS (default: wait as\n"
    "                     long as the request takes)\n"
    "        folioscope-send --timeout 300 cdoc big.ps /tmp/big.pdf\n"
    "  --wait[=SECONDS]   when Folioscope is busy with another request, send it again\n"
    "                     until it is taken (for SECONDS at most; default: no limit)\n"
    "        %.pdf: %.eps ; folioscope-send --wait cdoc $< $@\n"
    "  -n, --no-clobber   keep an output that exists already: that document is not\n"
    "                     converted, and the reply says so (exit status 1); without\n"
    "                     it a conversion replaces the file, as ps2pdf does (for\n"
    "                     conv, cdoc, dscs, epsf, etif, epic and pdfp; sent as\n"
    "                     keep=long:1)\n"
    "        folioscope-send --no-clobber conv *.ps\n"
    "  --help             show this text\n"
    "        folioscope-send --help\n"
    "  --version          show the version\n"
    "        folioscope-send --version\n"
    "\n"
    "When Folioscope is not running and the session bus knows how to start it (its\n"
    "service file is installed), the bus starts it and the request waits for it.\n"
    "\n"
    "Exit status: 0 when the result is 0; 1 when it is not, with \"error N (WHAT IT\n"
    "MEANS)\" on standard error (an output kept by --no-clobber among them); 2 when\n"
    "nothing was sent (a usage error, such as a verb without its files, or a name the\n"
    "bus cannot carry) or no answer came: no Folioscope answers on the bus, it could\n"
    "not be started, or --timeout passed. The numbers: -43 file not found, -120\n"
    "folder not found, -128 cancelled, -1700 a parameter of the wrong type, -1701 a\n"
    "parameter is missing, -1702 the request is damaged, -1708 not handled (busy, or\n"
    "not a request Folioscope takes), -1719 no such item in the list, -10000 the\n"
    "request failed (a job failed or was refused), -10004 sent by another user.\n";

// Makes relative paths absolute, noting the first that cannot be (the working folder is
// unknown) instead of sending a different path.
class Completer {
 public:
  explicit Completer(const std::string& cwd) : cwd_(cwd) {}
  std::string operator()(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    if (problem_.empty() && (cwd_.empty() || cwd_[0] != '/'))
      problem_ = "the working folder is unknown, so \"" + path + "\" cannot be made absolute";
    return (cwd_ == "/" ? "" : cwd_) + "/" + path;
  }
  // The working folder itself, noted as a problem when it is unknown.
  std::string here() {
    if (problem_.empty() && (cwd_.empty() || cwd_[0] != '/'))
      problem_ = "the working folder is unknown; name the folder to run in";
    return cwd_;
  }
  const std::string& problem() const { return problem_; }

 private:
  const std::string& cwd_;
  std::string problem_;
};

// Plain text and both kinds of file reference travel as text and differ only in the four-character
// type, so "fss " needs its trailing space.
WireDescriptor text_descriptor(const char* type, std::string text) {
  WireDescriptor d;
  d.type = type;
  d.value.kind = WireValue::Kind::Text;
  d.value.text = std::move(text);
  return d;
}

WireDescriptor list_descriptor(std::vector<WireDescriptor> items) {
  WireDescriptor d;
  d.type = "list";
  d.value.kind = WireValue::Kind::List;
  d.value.items = std::move(items);
  return d;
}

// Reads a positive number of seconds, fractions allowed, into whole milliseconds. *ms is written
// only on success.
bool parse_seconds(const char* option, const std::string& text, int* ms, std::string* problem) {
  char* end = nullptr;
  errno = 0;
  double seconds = std::strtod(text.c_str(), &end);
  // An empty text needs its own test, as strtod then stops at the terminator just as it does after
  // a complete number. strtod also accepts "inf" and "nan", which isfinite turns away, and errno
  // catches values out of range.
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(seconds) || seconds <= 0) {
    *problem =
        std::string(option) + " needs a number of seconds greater than 0, not \"" + text + "\"";
    return false;
  }
  // Rounded up so that a tiny limit does not become 0: 0.0004 s gives 1 ms, and 1.5 s gives 1500.
  // The cap stays one below INT_MAX, because libdbus takes INT_MAX as no limit at all.
  double m = std::ceil(seconds * 1000.0);
  *ms = m >= INT_MAX - 1 ? INT_MAX - 1 : static_cast<int>(m);
  return true;
}

// KEY=TYPE:VALUE of the raw verb.
bool parse_raw_parameter(const std::string& arg, Completer& absolute, std::string* key,
                         WireDescriptor* desc, std::string* problem) {
  // The first '=' ends the key and the first ':' after it ends the type, so the value may hold
  // both: "dest=fsrf:/a:b=c" gives the value "/a:b=c". Without an '=', colon becomes npos as well,
  // and one test covers both cases.
  std::size_t eq = arg.find('=');
  std::size_t colon = eq == std::string::npos ? eq : arg.find(':', eq + 1);
  if (colon == std::string::npos) {
    *problem = "\"" + arg + "\" is not KEY=TYPE:VALUE";
    return false;
  }
  *key = arg.substr(0, eq);
  std::string type = arg.substr(eq + 1, colon - eq - 1);
  std::string value = arg.substr(colon + 1);
  if (type == "TEXT") {
    *desc = text_descriptor("TEXT", value);
  } else if (type == "fsrf") {
    *desc = text_descriptor("fsrf", absolute(value));
  } else if (type == "fss" || type == "fss ") {
    *desc = text_descriptor("fss ", absolute(value));
  } else if (type == "long") {
    int32_t n = 0;
    // from_chars takes no leading space or '+' and reports overflow, so 2147483648 is refused.
    // Comparing end with the end of the value refuses leftovers such as "12x".
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size()) {
      *problem = "\"" + value + "\" is not a 32-bit integer";
      return false;
    }
    desc->type = "long";
    desc->value.kind = WireValue::Kind::Int32;
    desc->value.number = n;
  } else {
    *problem = "the type \"" + type + "\" is not TEXT, long, fsrf or fss";
    return false;
  }
  return true;
}

// Class, ID and keys are put into the event as typed, without a check of their length, so that
// malformed events can be sent as well.
bool parse_raw(const std::vector<std::string>& rest, Completer& absolute, WireEvent* event,
               std::string* problem) {
  if (rest.size() < 2) {
    *problem = "raw needs CLASS and ID";
    return false;
  }
  event->event_class = rest[0];
  event->event_id = rest[1];
  // Each key's place, and whether its values have become a list yet.
  std::map<std::string, std::pair<std::size_t, bool>> seen;
  for (std::size_t i = 2; i < rest.size(); ++i) {
    std::string key;
    WireDescriptor desc;
    if (!parse_raw_parameter(rest[i], absolute, &key, &desc, problem)) return false;
    // emplace leaves an existing entry alone, so a repeated key finds the index of its first
    // value. An index is stored and not a pointer, since push_back may move the parameters.
    auto [at, fresh] = seen.emplace(key, std::make_pair(event->parameters.size(), false));
    if (fresh) {
      event->parameters.push_back(WireParameter{key, std::move(desc)});
      continue;
    }
    WireDescriptor& held = event->parameters[at->second.first].descriptor;
    // Only the second value wraps the first in a list; without the flag a third would nest one
    // list in another. For a=long:1 a=long:2 a=long:3 the single parameter goes from 1 to (1, 2)
    // to (1, 2, 3).
    if (!at->second.second) held = list_descriptor({std::move(held)});
    at->second.second = true;
    held.value.items.push_back(std::move(desc));
  }
  return true;
}

// Walks lists recursively and prints one line for each value inside, so nesting does not show and
// an empty list prints nothing.
void print_descriptor(const Descriptor& d, std::FILE* out) {
  if (d.type == kTypeLong) {
    std::fprintf(out, "%d\n", d.number);
  } else if (d.type == kTypeList) {
    for (const Descriptor& item : d.items) print_descriptor(item, out);
  } else {
    std::fprintf(out, "%s\n", d.data.c_str());
  }
}

bool is_password_option(const std::string& arg) {
  return arg == "--password" || arg == "--password-file" || arg.rfind("--password=", 0) == 0 ||
         arg.rfind("--password-file=", 0) == 0;
}

// The password option at args[*i] (and its value, *i moved on to it) into request; false on
// a usage error.
bool take_password_option(const std::vector<std::string>& args, std::size_t* i,
                          SendRequest* request, std::string* problem) {
  const std::string& arg = args[*i];
  std::size_t eq = arg.find('=');
  std::string option = arg.substr(0, eq);
  // Each value given is one to hide: one is all there may be.
  if (!request->password_option.empty()) {
    *problem = "give one password: --password or --password-file, once";
    return false;
  }
  if (eq == std::string::npos && ++*i == args.size()) {
    *problem = option + (option == "--password" ? " needs the password" : " needs a file");
    return false;
  }
  request->password_option = option;
  request->password_value = eq == std::string::npos ? args[*i] : arg.substr(eq + 1);
  request->password_at = option == "--password" ? static_cast<int>(*i) : -1;
  return true;
}

bool parse_verb(const std::string& verb, const std::vector<std::string>& rest, Completer& absolute,
                bool no_clobber, const std::string& password_option, WireEvent* event,
                std::string* problem) {
  const Verb* v = nullptr;
  for (const Verb& candidate : kVerbs)
    if (verb == candidate.name) v = &candidate;
  bool conversion = v && v->converts;
  if (no_clobber && !conversion && (v || verb == "raw")) {
    *problem =
        "--no-clobber is for the conversions (conv, cdoc, dscs, epsf, etif, epic, pdfp), "
        "not for " +
        verb + (v ? "" : " (give raw the parameter keep=long:1)");
    return false;
  }
  if (!password_option.empty() && !conversion && (v || verb == "raw")) {
    *problem = password_option +
               " is for the conversions (conv, cdoc, dscs, epsf, etif, epic, pdfp), not for " +
               verb;
    return false;
  }
  if (verb == "raw") return parse_raw(rest, absolute, event, problem);
  if (!v) {
    *problem = "unknown verb \"" + verb + "\"";
    return false;
  }
  event->event_class = v->event_class;
  event->event_id = v->name;
  for (const std::string& r : rest)
    if (r.empty() && v->shape != Shape::Command) {
      *problem = "an empty file name";
      return false;
    }
  auto wrong_count = [&](const char* wanted) {
    *problem = verb + " takes " + wanted;
    return false;
  };
  switch (v->shape) {
    case Shape::Files: {
      // An empty list would be answered 0 with nothing done: a script's empty glob.
      if (rest.empty()) return wrong_count("one FILE or more");
      std::vector<WireDescriptor> files;
      files.reserve(rest.size());
      for (const std::string& r : rest) files.push_back(text_descriptor("fsrf", absolute(r)));
      event->parameters.push_back({"----", list_descriptor(std::move(files))});
      break;
    }
    case Shape::InputOutput:
      if (rest.size() != 2) return wrong_count("INPUT OUTPUT");
      event->parameters.push_back(
          {"----", list_descriptor({text_descriptor("fsrf", absolute(rest[0])),
                                    text_descriptor("fss ", absolute(rest[1]))})});
      break;
    case Shape::PdfOutput:
      if (rest.size() != 2) return wrong_count("PDF OUTPUT");
      event->parameters.push_back({"----", text_descriptor("fsrf", absolute(rest[0]))});
      event->parameters.push_back({"dest", text_descriptor("fss ", absolute(rest[1]))});
      break;
    case Shape::Command:
      if (rest.empty() || rest.size() > 2) return wrong_count("TEXT [FOLDER]");
      if (rest.size() == 2 && rest[1].empty()) {
        *problem = "an empty folder name";
        return false;
      }
      event->parameters.push_back({"----", text_descriptor("TEXT", rest[0])});
      // Without a folder, where the caller is, as in a terminal.
      event->parameters.push_back(
          {"dest",
           text_descriptor("fss ", rest.size() == 2 ? absolute(rest[1]) : absolute.here())});
      break;
    case Shape::Bare:
      if (!rest.empty()) return wrong_count("no arguments");
      break;
  }
  if (no_clobber) {
    WireDescriptor keep;
    keep.type = "long";
    keep.value.kind = WireValue::Kind::Int32;
    keep.value.number = 1;
    event->parameters.push_back({kKeepKey, std::move(keep)});
  }
  return true;
}

}  // namespace

const char* send_tool_usage() { return kUsage; }

bool parse_send_arguments(const std::vector<std::string>& args, const std::string& cwd,
                          SendRequest* request, std::string* problem) {
  *request = SendRequest{};
  bool no_clobber = false;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      request->help = true;
      return true;
    }
    if (a == "--version") {
      request->version = true;
      return true;
    }
    if (a == "--timeout") {
      if (++i == args.size()) {
        *problem = "--timeout needs a number of seconds";
        return false;
      }
      if (!parse_seconds("--timeout", args[i], &request->timeout_ms, problem)) return false;
    } else if (a.rfind("--timeout=", 0) == 0) {
      if (!parse_seconds("--timeout", a.substr(10), &request->timeout_ms, problem)) return false;
    } else if (a == "--no-clobber" || a == "-n") {
      no_clobber = true;
    } else if (is_password_option(a)) {
      if (!take_password_option(args, &i, request, problem)) return false;
    } else if (a == "--wait") {
      request->wait = true;
    } else if (a.rfind("--wait=", 0) == 0) {
      request->wait = true;
      if (!parse_seconds("--wait", a.substr(7), &request->wait_ms, problem)) return false;
    } else if (a == "--") {
      ++i;
      break;
    } else if (a.size() > 1 && a[0] == '-') {
      *problem = "unknown option \"" + a + "\"";
      return false;
    } else {
      break;
    }
  }
  if (i == args.size()) {
    *problem = "no verb given";
    return false;
  }
  Completer absolute(cwd);
  std::vector<std::string> rest;
  bool conversion = std::any_of(std::begin(kVerbs), std::end(kVerbs),
                                [&](const Verb& v) { return v.converts && args[i] == v.name; });
  for (std::size_t at = i + 1; at < args.size(); ++at)
    if (!conversion || !is_password_option(args[at]))
      rest.push_back(args[at]);
    else if (!take_password_option(args, &at, request, problem))
      return false;
  if (!parse_verb(args[i], rest, absolute, no_clobber, request->password_option, &request->event,
                  problem))
    return false;
  if (absolute.problem().empty()) return true;
  *problem = absolute.problem();
  return false;
}

bool read_password(const SendRequest& request, std::string* password, std::string* problem) {
  password->clear();
  if (request.password_option.empty()) return true;
  std::string text = request.password_value;
  std::string what = "the password";
  if (request.password_option == "--password-file") {
    const std::string& file = request.password_value;
    what = "the first line of " + (file == "-" ? std::string("standard input") : file);
    int fd = file == "-" ? STDIN_FILENO : open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      *problem = "--password-file: " + file + " cannot be opened (" + std::strerror(errno) + ")";
      return false;
    }
    text.clear();
    char c;
    // A byte at a time: what follows the first line on standard input is not ours to take.
    while (text.size() <= kMaxPassword) {
      ssize_t n = read(fd, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *problem = "--password-file: " + file + " cannot be read (" + std::strerror(errno) + ")";
        if (fd != STDIN_FILENO) close(fd);
        return false;
      }
      if (n == 0 || c == '\n') break;
      text += c;
    }
    if (fd != STDIN_FILENO) close(fd);
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  std::string why = text.empty() ? "is empty"
                    : text.size() > kMaxPassword
                        ? "is longer than " + std::to_string(kMaxPassword) + " bytes"
                    : text.find('\0') != std::string::npos ? "holds a zero byte"
                                                           : "";
  if (!why.empty()) {
    *problem = request.password_option + ": " + what + " " + why;
    return false;
  }
  *password = std::move(text);
  return true;
}

void hide_password(const SendRequest& request, char** args) {
  if (request.password_at < 0) return;
  char* value = args[request.password_at];
  if (std::strncmp(value, "--password=", 11) == 0) value += 11;
  for (; *value; ++value) *value = 'x';
}

bool bus_can_carry_event(const WireEvent& event, std::string* problem) {
  // Each string is named as the user gave it: a file's name, a text, a raw event's code.
  auto carried = [problem](const std::string& text, const char* what, const char* plural) {
    std::size_t at = first_byte_not_utf8(text);
    if (at == std::string::npos) return true;
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[at]));
    *problem = std::string("the ") + what + " \"" + escape_non_utf8(text) +
               "\" is not UTF-8 (byte " + byte + "); the bus carries only UTF-8 " + plural;
    return false;
  };
  auto descriptor = [&](const WireDescriptor& d, auto& self) -> bool {
    for (const WireDescriptor& item : d.value.items)
      if (!self(item, self)) return false;
    if (d.value.kind != WireValue::Kind::Text) return true;
    return d.type == "TEXT" ? carried(d.value.text, "text", "text")
                            : carried(d.value.text, "name", "names");
  };
  if (!carried(event.event_class, "class", "codes") || !carried(event.event_id, "ID", "codes"))
    return false;
  for (const WireParameter& p : event.parameters)
    if (!carried(p.key, "key", "codes") || !descriptor(p.descriptor, descriptor)) return false;
  return true;
}

int print_answer(int result, const Parameters& reply, std::FILE* out, std::FILE* err) {
  // One rule for every verb: a request that succeeded prints its status, 0 when its reply
  // holds none ('odoc', 'cdoc', the bare events).
  bool status_printed = false;
  for (const auto& [key, desc] : reply)
    if (key == kKeyDirectObject) {
      print_descriptor(desc, out);
      status_printed = true;
    }
  if (!status_printed && result == kNoError) std::fprintf(out, "0\n");
  for (const auto& [key, desc] : reply)
    if (key == kKeyErrorString && desc.type == kTypeText)
      std::fprintf(err, "%s\n", escape_non_utf8(desc.data).c_str());
  if (result != kNoError) {
    const char* words = result_words(result);
    if (*words)
      std::fprintf(err, "error %d (%s)\n", result, words);
    else
      std::fprintf(err, "error %d\n", result);
    return 1;
  }
  return 0;
}

}  // namespace platform
