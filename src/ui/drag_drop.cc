/*
 * Decides which drags the console welcomes and starts a preview of the file that is dropped.
 * During the drag, dragTrackingHandler leaves its decision in acceptDrag, which the welcome
 * callback hands back to the platform. On the drop, dragReceiveHandler makes its own checks
 * without reading acceptDrag, then passes the path to runDragFile through dragFile.
 */
#include "ui/drag_drop.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "convert/viewer.h"
#include "jobs/job_report.h"
#include "platform/windows.h"

bool acceptDrag;
char dragFile[1024];

namespace {
// The scroll-bar strips at the right and at the bottom, and the highlight's inset.
constexpr int kStrip = 16;
constexpr int kInset = 2;

// Judges by the name alone; whether the file exists and what kind it is are left to
// droppable_file.
bool previewable_name(const char* path) {
  return has_extension(path, ".ps") || has_extension(path, ".eps") || has_extension(path, ".pdf");
}

void refuse_drop(const char* path, const char* reason) {
  text_printf("\nThe dropped file %s cannot be previewed: %s.\n", path, reason);
  note_job_failure(path, reason);
}

// Only the console takes drops, and not while a chooser or dialog is open: a file dropped
// then would become the input of the job being set up.
bool takes_drops(const QWidget* window) {
  return window && window == theConsole && !platform::modal_window_shown();
}

// True when path names a file that gv can be given; else says why not.
bool droppable_file(const char* path) {
  char reason[128];
  // The limit is in_file's, NUL included, and the later copy into dragFile relies on this test
  // having passed.
  if (std::strlen(path) >= sizeof in_file) {
    text_format(reason, sizeof reason, "its path is too long (%zu bytes, at most %zu)",
                std::strlen(path), sizeof in_file - 1);
    refuse_drop(path, reason);
    return false;
  }
  struct stat info;
  if (stat(path, &info) != 0) {
    struct stat link;
    // stat follows links, so ENOENT can mean a missing file or a link whose target is gone; lstat
    // looks at the link itself and separates the two. For a plainly missing file lstat fails with
    // ENOENT as well, so errno still gives the right reason.
    bool dangling = errno == ENOENT && lstat(path, &link) == 0 && S_ISLNK(link.st_mode);
    refuse_drop(path,
                dangling ? "it is a link to a file that does not exist" : std::strerror(errno));
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    refuse_drop(path, "it is a folder");
    return false;
  }
  // Links were followed above, so a link to an ordinary file passes, while pipes, sockets and
  // devices stop here.
  if (!S_ISREG(info.st_mode)) {
    refuse_drop(path, "it is not an ordinary file");
    return false;
  }
  return true;
}
}  // namespace

int dragTrackingHandler(platform::DragMessage message, QWidget* window,
                        const platform::Drag& drag) {
  switch (message) {
    case platform::DragMessage::EnterHandler:
      // Settled once on entry. A job or dialog that starts while the drag is still in the window
      // is caught by the second test in dragReceiveHandler.
      acceptDrag = drag.items == 1 && drag.first_is_file && !inRun && takes_drops(window);
      break;
    case platform::DragMessage::InWindow: {
      if (!acceptDrag) break;
      // Right and bottom edges are exclusive. An area of 600 by 400 at the origin shrinks to 584
      // by 384, so x 583 is inside and 584 is not, and the frame runs from 2,2 to 582,382.
      platform::AreaRect area = platform::drag_area_bounds(window);
      area.right -= kStrip;
      area.bottom -= kStrip;
      bool inside =
          drag.x >= area.left && drag.x < area.right && drag.y >= area.top && drag.y < area.bottom;
      if (inside) {
        platform::AreaRect frame{area.left + kInset, area.top + kInset, area.right - kInset,
                                 area.bottom - kInset};
        platform::show_drag_highlight(window, area, frame);
      } else {
        platform::hide_drag_highlight(window);
      }
      break;
    }
    case platform::DragMessage::LeaveWindow: platform::hide_drag_highlight(window); break;
    case platform::DragMessage::EnterWindow:
    case platform::DragMessage::LeaveHandler: break;
  }
  return 0;
}

int dragReceiveHandler(QWidget* window, const platform::Drag& drag) {
  if (drag.items == 0 || !drag.first_is_file) return 0;
  const char* path = drag.first_path.c_str();
  if (!previewable_name(path)) return 0;
  platform::hide_drag_highlight(window);
  // This refusal prints nothing, unlike those of droppable_file, which explain what is wrong with
  // the file itself.
  if (inRun || !takes_drops(window)) return 0;
  if (!droppable_file(path)) return 0;
  text_copy(dragFile, path);  // fits: shorter than in_file
  runDragFile();
  return 0;
}

void runDragFile() { do_view(dragFile); }

void InstallDragHandlers() {
  // The welcome callback reads acceptDrag when it is called, so it reports the latest decision and
  // not the value at installation.
  platform::install_drag_handlers({.tracking = dragTrackingHandler,
                                   .receive = dragReceiveHandler,
                                   .welcome = [] { return acceptDrag; }});
}
