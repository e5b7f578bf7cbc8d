// folioscope [--echo-console] [FILE...], read before the QApplication exists: --help,
// --version, a usage error and a missing display then need no display of their own (Qt ends
// the process with an abort when it cannot open one). Qt's own options (-platform NAME,
// -style NAME, -reverse, ...) are accepted and left for Qt.
#pragma once

#include <cstdio>
#include <string>

#include <QStringList>

struct StartOptions {
  bool echo_console = false;
  // Local paths, as given; a file: URL has become its path. Other URLs are left out, each
  // named on the error stream.
  QStringList files;
  // The display the arguments name (-display), else empty.
  QString display;
  // The platform the arguments name (-platform), else empty.
  QString platform;
};

// The text of --help.
const char* folioscope_usage();

// arguments[0] is the program. Returns -1 when the program is to start with *options;
// otherwise the exit status: 0 after --help or --version (printed on out), 2 after a usage
// error (a message and a hint on err). --batch is main's to see first (app/batch.h): here it
// is a usage error, since it must be the first argument.
int read_command_line(const QStringList& arguments, StartOptions* options, std::FILE* out,
                      std::FILE* err);

// Why no X display can be used ("DISPLAY is not set", "the X display \":5\" does not accept a
// connection"); empty when the one DISPLAY names answers.
std::string x_display_problem();

// The platform Qt is to start on, for its -platform option. Where the user named none (-platform,
// QT_QPA_PLATFORM) it is X ("xcb") whenever an X display answers, in a Wayland session too:
// only X tells which keys are down, as the key that cancels a job needs, and gv needs X
// anyway; a Wayland session without one starts natively ("wayland"). Empty where the user's
// choice stands. False with *problem saying what is missing when nothing can show the console:
// an X platform needs a display that accepts a connection; other platforms are Qt's to judge.
bool choose_platform(const StartOptions& options, QString* platform, std::string* problem);
