#include "jobs/wait_sheet.h"

#include <string>
#include <utility>

#include "base/state.h"
#include "jobs/job_runner.h"
#include "platform/controls.h"
#include "platform/interface_file.h"
#include "platform/windows.h"

namespace {
constexpr long kWaitRefcon = 145;
constexpr int kWaitCancel = 1;
constexpr int kWaitDescription = 10;
constexpr int kWaitElapsed = 11;
constexpr int kWaitProgress = 12;
constexpr int kWaitProgressBar = 13;

std::function<int(QWidget*, int)> wait_sheet_handler;

class WaitSheet : public WaitView {
 public:
  void ignore_keys_held_now() override { platform::ignore_keys_held_now(); }
  void set_description(const std::string& text) override {
    platform::set_control_text(window(), kWaitDescription, text);
  }
  void set_elapsed(const std::string& text) override {
    platform::set_control_text(window(), kWaitElapsed, text);
  }
  void set_progress(const std::string& text, ProgressFigures figures) override {
    platform::set_control_text(window(), kWaitProgress, text);
    platform::set_control_progress(window(), kWaitProgressBar, figures.done, figures.total, text);
  }
  void set_console_title(const std::string& title) override {
    if (theConsole) platform::set_window_title(theConsole, title);
  }
  void show() override { platform::show_sheet(window(), theConsole); }
  void hide() override {
    if (window_) platform::hide_sheet(window_);
  }
  bool in_sight() override { return window_ && platform::window_in_sight(window_); }
  void run() override { platform::run_modal_loop(window(), false); }
  void end() override {
    if (window_) platform::end_modal_loop(window_);
  }

 private:
  QWidget* window() {
    if (!window_) make();
    return window_;
  }
  void make() {
    // Whichever window results gets the same handlers below.
    window_ = platform::create_window_from_interface("wait", theConsole);
    if (!window_) window_ = platform::create_built_in_wait_window(theConsole);
    platform::set_window_refcon(window_, kWaitRefcon);
    // Closing the sheet from the window manager is its Cancel button.
    platform::on_window_rejected(window_, [] {
      if (job_waiting()) WaitSheetCancel();
    });
    // The handler is looked up at each hit, so one installed after the sheet was made takes effect
    // too.
    platform::install_control_hit_handler(window_, [](QWidget* w, int n) {
      if (wait_sheet_handler) return wait_sheet_handler(w, n);
      if (n == kWaitCancel) WaitSheetCancel();
      return 0;
    });
    // A key press in the sheet is the console's kill of the running tool; a repeat must not
    // reach the dialog either, whose Escape would be Cancel.
    platform::on_key_press(window_, job_key_press);
  }
  QWidget* window_ = nullptr;
};

}  // namespace

void use_wait_sheet() {
  // Static, because the job runner is given its address and uses it after this returns.
  static WaitSheet sheet;
  set_wait_view(&sheet);
}

// An empty handler brings back the plain Cancel.
void set_wait_sheet_handler(std::function<int(QWidget*, int)> handler) {
  wait_sheet_handler = std::move(handler);
}
