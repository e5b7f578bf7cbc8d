// The last twelve documents previewed, offered in the File menu's recent-files submenu
// (recentMenu). The list lives in memory while the application runs; it is read from the
// preferences at start-up and written back at quit. Main thread only.
#pragma once

// Slot 0 is unused; slots 1 to 12 hold the list, newest first, each a NUL-terminated path
// of at most 255 bytes; every slot after the first empty one is empty.
extern char RecentFile[13][256];
// Entries show their whole path instead of the name after the last "/". False at start.
extern bool useFullPaths;

// Loads the list from RECENTFILE1..12, drops entries whose files are gone, builds the submenu.
void SetRecentMenu();
// Puts path at the top of the list (moving it there when it is already listed). A path
// longer than a slot holds is not remembered, and the list stays as it was.
void SaveRecentFile(const char* path);
// The submenu's item was chosen: an entry previews its file again (or, when the file has
// gone, is removed with a console line); the divider does nothing; the switch flips the
// display; the last item empties the list.
void OpenRecentFile(int item);
void DeleteRecentFile(int item);
void DeleteAllRecentItems();
void ShowFullRecentPaths();
// Appends the divider, the display switch and "Remove all items" when the submenu has entries.
void Add3Items();
// Writes the twelve keys, empty slots as empty values. A quit step.
void SaveRecentItems();
