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

// Whether Qt can open a window: an X platform (the default) needs a display that accepts a
// connection. False with *problem saying what is missing. Other platforms are Qt's to judge.
bool display_is_reachable(const StartOptions& options, std::string* problem);
