// folioscope [--echo-console] [FILE...]
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QCommandLineParser>

#include "console/console_output.h"
#include "console/console_window.h"
#include "convert/pdf_utilities.h"
#include "core/job_runner.h"
#include "core/quit.h"
#include "core/startup.h"
#include "core/state.h"
#include "platform/desktop.h"
#include "platform/processes.h"
#include "prefs/recent_files.h"
#include "scripting/single_instance.h"
#include "ui/dialogs.h"
#include "ui/drag_drop.h"
#include "ui/menu_commands.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Folioscope");
  QApplication::setApplicationVersion(FOLIOSCOPE_VERSION);
  // The event loop goes on with no window open. It is QuitApplication that ends it, after running
  // the quit steps, which closing the last window would skip.
  QApplication::setQuitOnLastWindowClosed(false);

  QCommandLineParser options;
  options.setApplicationDescription("Converts and previews PostScript, EPS and PDF documents.");
  options.addHelpOption();
  options.addVersionOption();
  options.addOption({"echo-console", "Also write every console message to standard output."});
  options.addPositionalArgument("FILE", "Documents to open, as an 'odoc' event opens them.", "[FILE...]");
  // Ends the process itself for --help, --version or an unknown option, so nothing below runs
  // then.
  options.process(app);
  set_console_echo(options.isSet("echo-console"));
  // Zero or more is an exit status and ends this process here, before any quit step or handler
  // exists; a negative result lets the start go on.
  int handed_over = become_single_instance(options.positionalArguments());
  if (handed_over >= 0) return handed_over;

  platform::adopt_orphaned_descendants();
  if (!initial()) return 0;
  // QuitApplication runs the steps in the order they are added here.
  add_quit_step(TextCleanUp);
  add_quit_step(SaveRecentItems);
  // Last, so that the saves are done before the wait for the job's clean-up.
  add_quit_step(EndRunningJobAtQuit);

  install_completion_notice();
  change_env();
  platform::on_termination_signals(QuitApplication);
  set_wait_sheet_handler(dialog_control_hit);
  set_pdfmerge_asker(GetPdfMergeFiles);
  InstallDragHandlers();
  InstallAppEventHandler();
  // Comes after the completion notice, the signal handling and the sheet handler are installed, so
  // that whatever opening a file sets off finds them in place.
  open_files_at_start(options.positionalArguments());
  return QApplication::exec();
}
