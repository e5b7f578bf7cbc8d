/*
 * Runs the open, save and folder choosers and turns each choice into one path in the caller's
 * buffer. A chooser clears didCancel and calls platform::run_file_dialog; myEventProc1 records the
 * choice in the shared reply variables, and the chooser reads them once the dialog is over. The
 * input chooser also fills the popup tables beforehand, and myFilterProc1 uses them with selector
 * to decide which files are listed. All of this state is global, so one chooser must finish before
 * the next starts.
 */
#include "ui/file_choosers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base/fixed_text.h"
#include "base/state.h"
#include "console/console_output.h"
#include "convert/file_info.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"

std::string replyFSRef;
char replyFileName[1024];
bool didCancel;
int32_t selector;
char gExt[16];
int32_t mapInt[4] = {1, 2, 3, 4};
char values[4][256];
// myEventProc1 uses these two references to tell which sort of chooser is running, so each must be
// null again once its dialog has ended.
platform::FileDialogRef gModalToApplicationNavDialogRef;
platform::FileDialogRef modalToWindowNavDialogRef;

namespace {
constexpr const char* kClientName = "Torvane";
constexpr int kExtensionItem = 1;
// A chosen item's path is made in a buffer of this size, its NUL included.
constexpr std::size_t kItemPathSize = 511;

// Number of popup entries filled so far; it indexes values and mapInt in step, so a text and its
// meaning share a position.
int popup_count;

// Always false, so callers can return its result directly. The size passed in counts the NUL,
// hence the one less in the message.
bool refuse_long_path(const std::string& path, std::size_t fits) {
  text_printf("\nThe path %s is too long (at most %zu bytes); choose one with a shorter path.\n",
              path.c_str(), fits - 1);
  return false;
}

// The chosen item's path into destination.
bool take_item_path(char* destination, std::size_t size) {
  // The smaller limit wins: a 1024-byte destination still takes at most 510 bytes, and a 256-byte
  // one takes 255.
  std::size_t fits = size < kItemPathSize ? size : kItemPathSize;
  if (replyFSRef.size() >= fits) {
    destination[0] = '\0';
    return refuse_long_path(replyFSRef, fits);
  }
  return text_copy(destination, size, replyFSRef);
}

// Runs an input or folder chooser; the chosen item's path goes to destination.
bool run_item_chooser(const platform::FileDialogOptions& options, char* destination,
                      std::size_t size) {
  if (!platform::run_file_dialog(options, myEventProc1, myFilterProc1, theConsole,
                                 &gModalToApplicationNavDialogRef)) {
    // Cleared here for a dialog that failed to run. A leftover reference would be taken for the
    // running chooser by myEventProc1 when a later save chooser ends.
    gModalToApplicationNavDialogRef = nullptr;
    return false;
  }
  // The cancel flag has to be tested as well, because after a cancel replyFSRef can still hold the
  // item chosen last time.
  if (didCancel || replyFSRef.empty()) return false;
  return take_item_path(destination, size);
}

platform::FileDialogOptions chooser_options(platform::FileDialogKind kind, const char* title) {
  platform::FileDialogOptions options;
  options.kind = kind;
  options.client_name = kClientName;
  options.title = title;
  // Before any chooser was left anywhere (a first start, a memory lost): the last input
  // folder.
  if (const char* last_input = get_str_resource(TEXDIR)) options.folder = last_input;
  return options;
}

bool nav_get_file1(char* destination, std::size_t size, const char* extension, const char* title) {
  platform::FileDialogOptions options = chooser_options(platform::FileDialogKind::open_file, title);
  gExt[0] = '\0';
  popup_count = 0;
  // With ".eps", position 0 maps to 1 (the extension item) and position 1 to 4 (all files).
  // Without an extension, "All files" moves up to position 0, which then maps to 4. The filter
  // therefore goes through mapInt and never reads a position directly.
  if (extension && *extension) {
    text_format(values[popup_count], sizeof values[0], "All files with %s extension", extension);
    mapInt[popup_count++] = kExtensionItem;
    text_copy(gExt, extension);
  }
  text_copy(values[popup_count], "All files");
  mapInt[popup_count++] = 4;
  for (int i = 0; i < popup_count; ++i) options.popup.emplace_back(values[i]);
  // The popup opens on its first entry, so a position left by an earlier chooser must not go on
  // filtering.
  selector = 0;
  didCancel = false;
  return run_item_chooser(options, destination, size);
}

bool nav_put_file1(const char* title, const char* default_name, char* destination,
                   std::size_t size) {
  platform::FileDialogOptions options = chooser_options(platform::FileDialogKind::save_file, title);
  options.default_name = default_name && *default_name ? default_name : "Untitled";
  didCancel = false;
  if (!platform::run_file_dialog(options, myEventProc1, nullptr, theConsole,
                                 &modalToWindowNavDialogRef)) {
    modalToWindowNavDialogRef = nullptr;
    return false;
  }
  if (didCancel || replyFileName[0] == '\0') return false;
  std::string path = replyFSRef;
  // A slash is added only where one is lacking: "/work" and "out.pdf" give "/work/out.pdf", while
  // the root folder gives "/out.pdf" and not a doubled slash.
  if (path.empty() || path.back() != '/') path += '/';
  path += replyFileName;
  if (path.size() >= size) {
    destination[0] = '\0';
    return refuse_long_path(path, size);
  }
  // Made only when nothing of that name exists: a file chosen for replacing keeps its bytes
  // until its job writes it, and a job can still see that it is its own input.
  int made = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  // Only the file's existence is wanted, so the descriptor is closed at once. A negative result
  // covers both an existing file and a failed creation, and the path is returned either way.
  if (made >= 0) close(made);
  return text_copy(destination, size, path);
}

bool nav_get_working_folder1(char* destination, std::size_t size, const char* title) {
  platform::FileDialogOptions options =
      chooser_options(platform::FileDialogKind::choose_folder, title);
  didCancel = false;
  return run_item_chooser(options, destination, size);
}
}  // namespace

void myEventProc1(const platform::FileDialogEvent& event) {
  using platform::FileDialogAction;
  using platform::FileDialogMessage;
  switch (event.message) {
    case FileDialogMessage::terminate:
      if (gModalToApplicationNavDialogRef)
        gModalToApplicationNavDialogRef = nullptr;
      else if (modalToWindowNavDialogRef)
        modalToWindowNavDialogRef = nullptr;
      break;
    case FileDialogMessage::cancel: didCancel = true; break;
    case FileDialogMessage::popup_select: selector = event.popup_index; break;
    case FileDialogMessage::user_action:
      if (event.action == FileDialogAction::save_as) {
        if (!event.selection.empty()) replyFSRef = event.selection.front();
        // A name that does not fit is left empty, which nav_put_file1 then treats as no choice,
        // without a message.
        replyFileName[0] = '\0';
        if (!text_copy(replyFileName, event.file_name)) replyFileName[0] = '\0';
      } else if (gModalToApplicationNavDialogRef && !event.selection.empty()) {
        replyFSRef = event.selection.front();
      }
      break;
  }
}

bool myFilterProc1(const std::string& path, bool is_folder) {
  // Folders stay listed whatever the popup says, so the user can still move through them to reach
  // a file.
  if (is_folder) return true;
  // A position outside the table counts as all files. With ".eps" offered, position 0 hides a.pdf
  // and position 1 shows it.
  int kind = selector >= 0 && selector < 4 ? mapInt[selector] : 4;
  return kind != kExtensionItem || has_extension(path.c_str(), gExt);
}

bool get_file(char* destination, std::size_t size, const char* extension) {
  return nav_get_file1(destination, size, extension, "Select an input file");
}

bool get_input_file(char* destination, std::size_t size, const char* extension) {
  // The path is taken into a local buffer first, because cutting it down to its folder for TEXDIR
  // must not shorten the caller's copy.
  char path[kItemPathSize];
  if (!get_file(path, sizeof path, extension) || !text_copy(destination, size, path)) {
    destination[0] = '\0';
    return false;
  }
  if (cut_at_last(path, '/')) set_str_resource(TEXDIR, path);
  return true;
}

bool put_output_file(char* destination, std::size_t size, const char* prompt,
                     const char* default_name) {
  // put_file does not touch destination when the chooser is cancelled, so it is emptied here to
  // keep an old path from being taken for the answer.
  if (!put_file(prompt, default_name ? default_name : "", destination, size)) {
    destination[0] = '\0';
    return false;
  }
  return true;
}

bool put_file(const char* title, const char* default_name, char* destination, std::size_t size) {
  return nav_put_file1(title, default_name, destination, size);
}

bool get_working_folder(char* destination, std::size_t size, const char* title) {
  return nav_get_working_folder1(destination, size, title);
}

bool UnixPathToFolder(const char* path) {
  bool folder = false;
  // Both parts are needed: an ordinary file may be found without error, but it leaves folder
  // false.
  return FSPathMakeFSSpec(path, nullptr, &folder) == 0 && folder;
}
