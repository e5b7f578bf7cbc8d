// The desktop application, Contents/libexec/folioscope-desktop: folioscope [--echo-console]
// [FILE...] becomes it (app/main.cc).
#include <cstdio>
#include <string>
#include <vector>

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

// What can end the start without a window comes before QApplication is built. The hand-over to a
// running instance follows, ahead of initial(), so a second start creates no console and does no
// preference work. The handlers go in between initial() and exec().
int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  StartOptions options;
  int status = read_command_line(arguments, &options, stdout, stderr);
  if (status >= 0) return status;
  QString platform;
  std::string no_display;
  if (!choose_platform(options, &platform, &no_display)) {
    std::fprintf(stderr, "folioscope: cannot start: %s.\n", no_display.c_str());
    return 1;
  }
  // As an option, not in the environment, which the tools and commands inherit.
  QByteArray platform_name = platform.toLocal8Bit();
  // QApplication takes a char** and keeps referring to argc and argv, so the option needs writable
  // storage, and these variables are declared before app in order to outlive it.
  char platform_option[] = "-platform";
  std::vector<char*> qt_argv(argv, argv + argc);
  if (!platform.isEmpty())
    qt_argv.insert(qt_argv.begin() + (argc > 0 ? 1 : 0), {platform_option, platform_name.data()});
  // Counted before the closing null is added, which argc must leave out: a plain start on X gives
  // program, -platform, xcb and a count of 3.
  int qt_argc = static_cast<int>(qt_argv.size());
  qt_argv.push_back(nullptr);
  // The program that was started, for ps and pkill, not the file it became.
  platform::set_process_name("folioscope");
  QApplication app(qt_argc, qt_argv.data());
  QApplication::setApplicationName("Folioscope");
  QApplication::setApplicationVersion(FOLIOSCOPE_VERSION);
  // Closing the last visible window must not end the loop by itself, because QuitApplication has
  // the quit steps to run first.
  QApplication::setQuitOnLastWindowClosed(false);

  set_console_echo(options.echo_console);
  int handed_over = become_single_instance(options.files);
  // 0 ends this process too: it means that the first instance took the files.
  if (handed_over >= 0) return handed_over;

  if (!initial()) return 0;
  // Asks Qt for the platform in use, since options.platform is empty when choose_platform made the
  // choice.
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    std::string no_x = x_display_problem();
    if (!no_x.empty())
      text_printf(
          "Previews open in gv, which needs an X server; this Wayland session has none (%s).\n",
          no_x.c_str());
  }
  add_quit_step(TextCleanUp);
  add_quit_step(SaveRecentItems);
  // Last, so that the saves are done before the wait for the job's clean-up.
  add_quit_step(EndRunningJobAtQuit);

  install_completion_notice();
  // After initial(), which sets PATH and other variables, and before the loop, where opened files
  // can start tools that inherit them.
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
