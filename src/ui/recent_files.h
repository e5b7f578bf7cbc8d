// The last twelve documents previewed, offered in the File menu's recent-files submenu
// (recentMenu of ui/menu_commands.h). The list lives in memory while the application runs;
// it is read from the preferences at start-up and written back at quit. It listens to the
// viewer (convert/viewer.h), so every preview that starts, from a menu, a drop or a request,
// puts its document at the top. Main thread only.
#pragma once

// Slot 0 is unused; slots 1 to 12 hold the list, newest first, each a NUL-terminated path
// of at most 255 bytes; every slot after the first empty one is empty.
extern char RecentFile[13][256];
// Entries show their whole path instead of the name after the last "/". False at start.
extern bool useFullPaths;

// The operations below leave recentMenu holding one item per entry, its text the path or the
// part after its last "/" (the whole entry when it has none) shown as it is, then a divider,
// the display switch ("Show full paths" / "Show file names only") and "Remove all items"; no
// items at all when the list is empty, and then its item in the File menu is disabled.
// Without a recentMenu the list still works.

// Loads the list from RECENTFILE1..12 and builds the submenu. A slot whose value is empty, is
// not an absolute path that fits a slot (255 bytes at most, no control bytes), repeats an
// earlier entry or names a file that is gone is dropped, and the later entries move up; the
// keys keep their old values until SaveRecentItems writes the list.
void SetRecentMenu();
// Puts path at the top of the list (moving it there when it is already listed, byte for
// byte, letter case counting); a thirteenth entry drops the oldest. A null or empty path, one
// longer than a slot holds or one with control bytes is not remembered, and the list stays as
// it was. path may point into RecentFile.
void SaveRecentFile(const char* path);
// The submenu's item was chosen: an entry previews its file again through do_view, which
// moves it to the top (or, when the file has gone, is removed with a console line); the
// divider does nothing; the switch flips the display; the last item empties the list. Items
// are counted from the list, so an item outside the submenu does nothing.
void OpenRecentFile(int item);
// Removes entry item (1..count; anything else does nothing); the later ones move up.
void DeleteRecentFile(int item);
void DeleteAllRecentItems();
// Flips useFullPaths and relabels the entries and the switch.
void ShowFullRecentPaths();
// Appends the divider, the display switch and "Remove all items" when the submenu has entries.
void Add3Items();

// Writes the twelve keys, empty slots as empty values. A quit step.
void SaveRecentItems();
