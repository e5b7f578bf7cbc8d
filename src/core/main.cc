// folioscope [--echo-console] [FILE...]
#include <signal.h>

#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QCommandLineParser>

#include "console/console_output.h"
#include "console/console_window.h"
#include "core/job_runner.h"
#include "core/quit.h"
#include "core/startup.h"
#include "core/state.h"
#include "platform/desktop.h"
#include "platform/processes.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Folioscope");
  QApplication::setApplicationVersion(FOLIOSCOPE_VERSION);
  QApplication::setQuitOnLastWindowClosed(false);

  QCommandLineParser options;
  options.setApplicationDescription("Converts and previews PostScript, EPS and PDF documents.");
  options.addHelpOption();
  options.addVersionOption();
  options.addOption({"echo-console", "Also write every console message to standard output."});
  options.addPositionalArgument("FILE", "Documents to open, as an 'odoc' event opens them.", "[FILE...]");
  options.process(app);
  set_console_echo(options.isSet("echo-console"));

  platform::adopt_orphaned_descendants();
  if (!initial()) return 0;
  add_quit_step(TextCleanUp);

  platform::install_main_loop_wakeup([] { CheckScriptWait(); });
  struct sigaction sa {};
  sa.sa_handler = mysighandler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &sa, nullptr);
  change_env();
  platform::on_termination_signals(QuitApplication);
  platform::on_application_state_change([](bool active) {
    inBackground = !active;
    if (active) restore();
  });
  return QApplication::exec();
}
