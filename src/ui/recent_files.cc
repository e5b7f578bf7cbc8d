#include "ui/recent_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/fixed_text.h"
#include "console/console_output.h"
#include "convert/viewer.h"
#include "platform/menus.h"
#include "prefs/pref_keys.h"
#include "prefs/pref_store.h"
#include "ui/menu_commands.h"

char RecentFile[13][256];
bool useFullPaths;

namespace {
constexpr int kSlots = kRecentFileSlots;
constexpr int kFixedItems = 3;  // the divider, the display switch, "Remove all items"

// The number of entries: the run of filled slots from slot 1.
int entry_count() {
  int n = 0;
  while (n < kSlots && RecentFile[n + 1][0] != '\0') ++n;
  return n;
}

void empty_slots_after(int count) {
  for (int k = count + 1; k <= kSlots; ++k) RecentFile[k][0] = '\0';
}

// What an entry may hold: a path that fits a slot, with no control byte that a menu
// line would show as something else (a tab starts Qt's shortcut column, a line feed
// breaks the line).
bool fits_entry(std::string_view path) {
  if (path.empty() || path.size() >= sizeof RecentFile[0]) return false;
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// A stored value is taken only when it is an absolute path that fits; anything else
// (a hand-edited or damaged key) is an empty slot.
bool usable_stored_value(const char* value) {
  return value && value[0] == '/' && fits_entry(value);
}

void slot_key(char (&key)[32], int slot) {
  text_format(key, sizeof key, "%s%d", RECENTFILE.name, slot);
}

const char* shown_text(const char* path) {
  if (useFullPaths) return path;
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

const char* switch_text() { return useFullPaths ? "Show file names only" : "Show full paths"; }

// The submenu mirrors the list again: one item per entry in the current display form, then
// the fixed items.
void show_list() {
  for (int i = platform::count_menu_items(recentMenu); i >= 1; --i)
    platform::delete_menu_item(recentMenu, i);
  for (int k = 1; k <= kSlots && RecentFile[k][0] != '\0'; ++k)
    platform::append_menu_item(recentMenu, shown_text(RecentFile[k]));
  Add3Items();
  platform::enable_submenu_while_filled(recentMenu);
}

// Every document whose viewer started goes to the top of the list, wherever the preview
// came from.
[[maybe_unused]] const bool remembers_previews = (set_preview_listener(SaveRecentFile), true);

bool is_listed(const char* path, int count) {
  for (int k = 1; k <= count; ++k)
    if (std::strcmp(RecentFile[k], path) == 0) return true;
  return false;
}
}  // namespace

void SetRecentMenu() {
  int count = 0;
  for (int k = 1; k <= kSlots; ++k) {
    char key[32];
    slot_key(key, k);
    char* value = get_string(key);
    // Gone files drop out and the later entries move up; so do empty or unusable slots,
    // which keeps the list a run from slot 1.
    if (usable_stored_value(value) && access(value, F_OK) == 0 && !is_listed(value, count))
      text_copy(RecentFile[++count], value);
    std::free(value);
  }
  empty_slots_after(count);
  show_list();
}

void SaveRecentFile(const char* path) {
  if (!path || !fits_entry(path)) return;
  char added[sizeof RecentFile[0]];  // path may point into the table
  text_copy(added, path);
  int count = entry_count(), found = 0;
  for (int k = 1; k <= count && !found; ++k)
    if (std::strcmp(RecentFile[k], added) == 0) found = k;
  // The entries above its old place go down one slot; a new path moves them all, and the
  // oldest of twelve drops out.
  int moved = found ? found - 1 : std::min(count, kSlots - 1);
  if (!found && count < kSlots) ++count;
  for (int k = moved; k >= 1; --k) std::memcpy(RecentFile[k + 1], RecentFile[k], sizeof added);
  text_copy(RecentFile[1], added);
  empty_slots_after(count);
  show_list();
}

void OpenRecentFile(int item) {
  int count = entry_count();
  if (count == 0 || item < 1) return;
  int items = count + kFixedItems;
  if (item == items) {
    DeleteAllRecentItems();
  } else if (item == items - 1) {
    ShowFullRecentPaths();
  } else if (item <= count) {
    char path[sizeof RecentFile[0]];
    text_copy(path, RecentFile[item]);
    if (access(path, F_OK) == 0) {
      do_view(path);  // which puts it at the top itself
    } else {
      text_printf("%s not found. Deleting it from the list.\n", path);
      DeleteRecentFile(item);
    }
  }
}

void DeleteRecentFile(int item) {
  int count = entry_count();
  if (item < 1 || item > count) return;
  for (int k = item; k < count; ++k)
    std::memcpy(RecentFile[k], RecentFile[k + 1], sizeof RecentFile[0]);
  empty_slots_after(count - 1);
  show_list();
}

void DeleteAllRecentItems() {
  empty_slots_after(0);
  show_list();
}

void ShowFullRecentPaths() {
  useFullPaths = !useFullPaths;
  show_list();
}

void Add3Items() {
  if (platform::count_menu_items(recentMenu) == 0) return;
  platform::append_menu_separator(recentMenu);
  platform::append_menu_item(recentMenu, switch_text());
  platform::append_menu_item(recentMenu, "Remove all items");
}

void SaveRecentItems() {
  for (int k = 1; k <= kSlots; ++k) {
    char key[32];
    slot_key(key, k);
    set_str_resource(key, RecentFile[k]);
  }
}
