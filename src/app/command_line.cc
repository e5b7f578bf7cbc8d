#include "app/command_line.h"

#include <sys/stat.h>

#include <cstdlib>

#include <QCommandLineParser>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include "platform/system.h"

namespace {

const char kUsage[] =
    "Usage: folioscope [--echo-console] [FILE...]\n"
    "       folioscope --batch [--timeout SECONDS] [--no-clobber]\n"
    "                          [--password PASSWORD | --password-file FILE] VERB [ARGUMENTS...]\n"
    "Converts and previews PostScript, EPS and PDF documents. FILEs (paths or file: URLs)\n"
    "are opened as the 'odoc' request opens them; when Folioscope already runs in this\n"
    "session, they are handed to it and this start ends.\n"
    "\n"
    "Options:\n"
    "  --echo-console  also write every console message to standard output\n"
    "  -h, --help      show this text\n"
    "  -v, --version   show the version\n"
    "\n"
    "Qt's own options (-platform NAME, -display NAME, -style NAME, ...) are passed to Qt.\n"
    "Exit status: 0, or 1 when Folioscope cannot start, 2 for a usage error.\n"
    "\n"
    "--batch runs one request of folioscope-send (the same VERBs and ARGUMENTS, replies and\n"
    "exit status; see folioscope-send --help) in a process of its own: no window, no\n"
    "session bus, no other Folioscope needed, so that any number run at once. It reads the\n"
    "preferences and changes none; it has a temporary folder and tool log of its own and\n"
    "removes them at its end. The console goes to standard error, its last line says what\n"
    "was made; on a terminal a job longer than a second shows its progress on one line.\n"
    "Ctrl+C, SIGTERM or SIGHUP ends the job's tools and leaves nothing behind, and the run\n"
    "ends by that signal; so does a reader of its output or console that goes away (a pipe\n"
    "closed early, a dropped ssh connection), and the run ends by SIGPIPE (status 141).\n"
    "--timeout SECONDS cancels the request after that time (exit status 2). A conversion\n"
    "replaces an output that exists already, as ps2pdf does; with -n (--no-clobber) it keeps\n"
    "it, converts nothing for that document, says so, and the exit status is 1.\n"
    "A PDF that needs a password is refused until --password PASSWORD or --password-file\n"
    "FILE (its first line; - for standard input) gives it; Ghostscript reads it from a\n"
    "private file, so that no process list, console or log shows it.\n"
    "\n"
    "  make -j8 with the rule         %.pdf: %.eps ; folioscope --batch cdoc $< $@\n"
    "  find . -name '*.eps' -print0 | xargs -0 -n1 -P8 folioscope --batch conv\n"
    "  parallel folioscope --batch cdoc {} {.}.pdf ::: *.ps\n"
    "  parallel -S host1,host2 --transfer --return {.}.pdf --cleanup \\\n"
    "      folioscope --batch cdoc {} {.}.pdf ::: *.ps\n";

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
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

bool exists(const QString& path) {
  struct stat st;
  return stat(QFile::encodeName(path).constData(), &st) == 0;
}

// A FILE argument: a path as it is, a file: URL as its path; false for other URLs.
bool local_path(const QString& argument, QString* path) {
  static const QRegularExpression url_start("^[A-Za-z][A-Za-z0-9+.-]*:");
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

const char* folioscope_usage() { return kUsage; }

int read_command_line(const QStringList& arguments, StartOptions* options, std::FILE* out,
                      std::FILE* err) {
  *options = StartOptions{};

  QCommandLineParser parser;
  // So that -platform xcb reads as Qt reads it, not as the letters p, l, a, ...
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  QCommandLineOption help({"h", "help"}, "");
  QCommandLineOption version({"v", "version"}, "");
  QCommandLineOption echo("echo-console", "");
  QCommandLineOption batch("batch", "");
  parser.addOptions({help, version, echo, batch});
  for (const char* name : kQtValueOptions) parser.addOption({name, "", "value"});
  for (const char* name : kQtFlagOptions) parser.addOption({name, ""});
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
    std::fputs(kUsage, out);
    return 0;
  }
  if (parser.isSet(version)) {
    std::fprintf(out, "Folioscope %s\n", FOLIOSCOPE_VERSION);
    return 0;
  }
  options->echo_console = parser.isSet(echo);
  options->display = parser.value("display");
  options->platform = parser.value("platform");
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

bool display_is_reachable(const StartOptions& options, std::string* problem) {
  QString platform = options.platform;
  if (platform.isEmpty()) platform = QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
  platform = platform.section(':', 0, 0);
  if (!platform.isEmpty() && platform != QLatin1String("xcb")) return true;
  // Qt opens the display named by -display itself.
  if (!options.display.isEmpty()) return true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    *problem = "there is no display to show the console on (DISPLAY is not set)";
    return false;
  }
  if (!platform::x_display_accepts_connection()) {
    *problem = std::string("the X display \"") + display + "\" does not accept a connection";
    return false;
  }
  return true;
}
