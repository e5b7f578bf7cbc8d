// The desktop application, Contents/libexec/folioscope-desktop: folioscope [--echo-console]
// [FILE...] becomes it (app/main.cc).
#include <cstdio>
#include <string>

#include <QApplication>

#include "app/command_line.h"
#include "app/desktop_startup.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "base/quit.h"
#include "base/state.h"
#include "console/console_output.h"
#include "convert/conversion_support.h"
#include "convert/pdf_utilities.h"
#include "jobs/job_runner.h"
#include "jobs/wait_sheet.h"
#include "platform/events/event_service.h"
#include "platform/main_loop.h"
#include "platform/processes.h"
#include "ui/console_window.h"
#include "ui/dialogs.h"
#include "ui/drag_drop.h"
#include "ui/menu_commands.h"
#include "ui/recent_files.h"

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  StartOptions options;
  int status = read_command_line(arguments, &options, stdout, stderr);
  if (status >= 0) return status;
  std::string no_display;
  if (!display_is_reachable(options, &no_display)) {
    std::fprintf(stderr, "folioscope: cannot start: %s.\n", no_display.c_str());
    return 1;
  }
  // The program that was started, for ps and pkill, not the file it became.
  platform::set_process_name("folioscope");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Folioscope");
  QApplication::setApplicationVersion(FOLIOSCOPE_VERSION);
  QApplication::setQuitOnLastWindowClosed(false);

  set_console_echo(options.echo_console);
  int handed_over = become_single_instance(options.files);
  if (handed_over >= 0) return handed_over;

  if (!initial()) return 0;
  add_quit_step(TextCleanUp);
  add_quit_step(SaveRecentItems);
  // Last, so that the saves are done before the wait for the job's clean-up.
  add_quit_step(EndRunningJobAtQuit);

  install_completion_notice();
  change_env();
  platform::on_termination_signals([](int) { QuitApplication(); });
  set_wait_sheet_handler(dialog_control_hit);
  set_pdfmerge_asker(GetPdfMergeFiles);
  set_replace_question(AskReplace);
  InstallDragHandlers();
  InstallAppEventHandler();
  open_files_at_start(options.files);
  show_first_step(!options.files.isEmpty());
  int exit_status = QApplication::exec();
  platform::finish_event_service();
  return exit_status;
}
