/*
 * Reads the command line of a start with a window and finds out whether there is a display to open
 * it on. read_command_line fills a StartOptions or says that the program should end, and
 * choose_platform takes the display and platform from those options, so it comes second. Qt's own
 * options are declared here only so that they and their values are not mistaken for unknown
 * options or files.
 */
#include "app/command_line.h"

#include <sys/stat.h>

#include <cstdlib>

#include <QCommandLineParser>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include "app/batch_options.h"
#include "platform/system.h"

namespace {

// Only the first part of the help; folioscope_usage adds the batch lines and the batch help behind
// it.
const char kUsage[] =
    "Usage: folioscope [--echo-console] [FILE...]\n"
    "       folioscope --batch VERB [OPTIONS] FILE...   (see below)\n"
    "Converts and previews PostScript, EPS and PDF documents. FILEs (paths or file: URLs)\n"
    "are opened as the 'odoc' request opens them; when Folioscope already runs in this\n"
    "session, they are handed to it and this start ends.\n"
    "\n"
    "Options:\n"
    "  --echo-console  also write every console message to standard output\n"
    "        folioscope --echo-console report.ps\n"
    "  -h, --help      show this text\n"
    "        folioscope --help\n"
    "  -v, --version   show the version\n"
    "        folioscope --version\n"
    "\n"
    "Qt's own options (-platform NAME, -display NAME, -style NAME, ...) are passed to Qt.\n"
    "Exit status: 0, or 1 when Folioscope cannot start, 2 for a usage error.\n"
    "\n";

// Qt's command-line options of GUI applications, with and without a value.
const char* const kQtValueOptions[] = {"platform",
                                       "platformpluginpath",
                                       "platformtheme",
                                       "plugin",
                                       "display",
                                       "geometry",
                                       "qwindowgeometry",
                                       "qwindowtitle",
                                       "qwindowicon",
                                       "style",
                                       "stylesheet",
                                       "session",
                                       "name",
                                       "title"};
// These take no value: declared as value options they would swallow the file name that follows.
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

bool exists(const QString& path) {
  struct stat st;
  return stat(QFile::encodeName(path).constData(), &st) == 0;
}

// A FILE argument: a path as it is, a file: URL as its path; false for other URLs.
bool local_path(const QString& argument, QString* path) {
  // The start of a URL, a scheme and a colon, which a plain file name can have too.
  static const QRegularExpression url_start("^[A-Za-z][A-Za-z0-9+.-]*:");
  // An existing file wins over its looks, so one named notes:1.ps opens as a path. It is also a
  // path when it does not exist, since it has neither "://" nor "file:" at its start; a missing
  // name stays a path, to be reported when it is opened.
  if (exists(argument) || !url_start.match(argument).hasMatch() ||
      (!argument.contains(QLatin1String("://")) && !argument.startsWith(QLatin1String("file:")))) {
    *path = argument;
    return true;
  }
  QUrl url(argument);
  if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty()) return false;
  *path = url.toLocalFile();
  return !path->isEmpty();
}

}  // namespace

const char* folioscope_usage() {
  // Static, so that the pointer returned stays valid after the call; the text is put together
  // once, at the first call.
  static const std::string usage = kUsage + std::string(batch_usage_lines()) + "\n" + batch_help();
  return usage.c_str();
}

// Returns -1 when the start should go on with *options, else the exit status: 0 after the help or
// version on out, 2 after a usage error on err.
int read_command_line(const QStringList& arguments, StartOptions* options, std::FILE* out,
                      std::FILE* err) {
  *options = StartOptions{};

  QCommandLineParser parser;
  // So that -platform xcb reads as Qt reads it, not as the letters p, l, a, ...
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  QCommandLineOption help({"h", "help"}, "");
  QCommandLineOption version({"v", "version"}, "");
  QCommandLineOption echo("echo-console", "");
  // Known only so that a misplaced --batch gets the hint below and not "unknown option".
  QCommandLineOption batch("batch", "");
  parser.addOptions({help, version, echo, batch});
  for (const char* name : kQtValueOptions) parser.addOption({name, "", "value"});
  for (const char* name : kQtFlagOptions) parser.addOption({name, ""});
  // parse, unlike process, neither prints nor ends the program, so the message and the status are
  // chosen here.
  if (!parser.parse(arguments)) {
    std::fprintf(err, "folioscope: %s\nTry \"folioscope --help\".\n",
                 parser.errorText().toLocal8Bit().constData());
    return 2;
  }
  if (parser.isSet(batch)) {
    std::fputs(
        "folioscope: --batch comes first: folioscope --batch VERB ARGUMENTS...\n"
        "Try \"folioscope --help\".\n",
        err);
    return 2;
  }
  if (parser.isSet(help)) {
    std::fputs(folioscope_usage(), out);
    return 0;
  }
  if (parser.isSet(version)) {
    std::fprintf(out, "Folioscope %s\n", FOLIOSCOPE_VERSION);
    return 0;
  }
  options->echo_console = parser.isSet(echo);
  options->display = parser.value("display");
  options->platform = parser.value("platform");
  // An argument that is no local file is reported and left out; the start goes on with the others.
  for (const QString& argument : parser.positionalArguments()) {
    QString path;
    if (local_path(argument, &path))
      options->files << path;
    else
      std::fprintf(err, "folioscope: %s is not a local file; it was not opened.\n",
                   argument.toLocal8Bit().constData());
  }
  return -1;
}

// Why the X display of the environment cannot be used, or "" when it can.
std::string x_display_problem() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "DISPLAY is not set";
  if (!platform::x_display_accepts_connection())
    return std::string("the X display \"") + display + "\" does not accept a connection";
  return "";
}

// True when a start can go on: *platform then names the platform to use, or is empty to leave Qt's
// choice as it stands. False comes with *problem set.
bool choose_platform(const StartOptions& options, QString* platform, std::string* problem) {
  platform->clear();
  QString chosen = options.platform;
  if (chosen.isEmpty()) chosen = QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
  // Cuts the parameters off a platform's name: xcb:abc counts as xcb.
  chosen = chosen.section(':', 0, 0);
  // Another platform that was asked for, such as offscreen, needs no X display, so none is tested.
  if (!chosen.isEmpty() && chosen != QLatin1String("xcb")) return true;
  // Qt opens the display named by -display itself.
  std::string no_x = options.display.isEmpty() ? x_display_problem() : "";
  // X is tried first, so it is chosen even when a Wayland display is there too.
  if (no_x.empty()) {
    if (chosen.isEmpty()) *platform = QStringLiteral("xcb");
    return true;
  }
  // Wayland steps in only when no platform was named; xcb that was asked for fails with the reason
  // instead.
  if (chosen.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    *platform = QStringLiteral("wayland");
    return true;
  }
  *problem = qEnvironmentVariableIsEmpty("DISPLAY")
                 ? "there is no display to show the console on (" + no_x + ")"
                 : no_x;
  // Without DISPLAY the problem reads "there is no display to show the console on (DISPLAY is not
  // set)"; with one that refuses, it is the reason alone.
  return false;
}
