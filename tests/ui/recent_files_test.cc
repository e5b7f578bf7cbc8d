// The recent-files list and the real submenu of the interface file: adding, choosing each
// kind of item as the menu delivers it, loading at start-up and writing at quit through the
// real preference store. The viewer is a stand-in gv that records what it was asked to show.
#include "ui/recent_files.h"

#include <gmock/gmock.h>

#include <QAction>
#include <QMenu>

#include "platform/menus.h"
#include "prefs/pref_keys.h"
#include "ui/menu_commands.h"
#include "ui_test_support.h"

namespace {
using namespace ui_test;
using Texts = std::vector<std::string>;

constexpr int16_t kRecentMenuID = 137;
const std::string kDivider = "----";

class RecentFiles : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    useFullPaths = false;
    use_recording_viewer();
    SetUpMenus();
    InstallMenuEventHandler();
  }

  // Chooses the item as the menu delivers it.
  static void choose(int item) {
    ASSERT_GE(item, 1);
    ASSERT_LE(item, recentMenu->actions().size());
    recentMenu->actions()[item - 1]->trigger();
  }

  // A gv first on PATH that writes the file it was given into gv.log and ends.
  void use_recording_viewer() {
    std::filesystem::create_directory(folder.file("viewer"));
    std::string gv = folder.file("viewer/gv");
    write_file(gv, "#!/bin/sh\nfor a in \"$@\"; do last=$a; done\nprintf '%s\\n' \"$last\" >> '" +
                       folder.file("gv.log") + "'\n");
    std::filesystem::permissions(gv, std::filesystem::perms::owner_all);
    std::string path = folder.file("viewer") + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);
  }
  std::string viewed() { return read_file(folder.file("gv.log")); }

  // The list, newest first; fails when a filled slot follows an empty one.
  static Texts entries() {
    Texts list;
    bool ended = false;
    for (int k = 1; k <= 12; ++k) {
      if (RecentFile[k][0] == '\0') {
        ended = true;
      } else {
        EXPECT_FALSE(ended) << "slot " << k << " follows an empty slot";
        list.push_back(RecentFile[k]);
      }
    }
    return list;
  }
  // The submenu as shown, separators as kDivider.
  static Texts menu() {
    Texts texts;
    QList<QAction*> actions = recentMenu->actions();
    for (int i = 1; i <= actions.size(); ++i)
      texts.push_back(actions[i - 1]->isSeparator() ? kDivider
                                                    : platform::menu_item_text(recentMenu, i));
    return texts;
  }
  static Texts with_fixed_items(Texts shown, bool full) {
    if (shown.empty()) return shown;
    shown.push_back(kDivider);
    shown.push_back(full ? "Show file names only" : "Show full paths");
    shown.push_back("Remove all items");
    return shown;
  }
  static void add_all(const Texts& paths) {
    for (const std::string& p : paths) SaveRecentFile(p.c_str());
  }
  static std::string key(int slot) { return "RECENTFILE" + std::to_string(slot); }

  // A path of exactly `size` bytes in the test folder, made of nested folders; the file
  // exists.
  std::string file_of_length(std::size_t size) {
    std::string path = folder.path();
    while (path.size() + 1 + 100 < size) {
      path += "/" + std::string(99, 'd');
      std::filesystem::create_directory(path);
    }
    path += "/" + std::string(size - path.size() - 1, 'f');
    write_file(path, "%!PS\n");
    EXPECT_EQ(path.size(), size);
    return path;
  }
};

TEST_F(RecentFiles, AddingKeepsTheNewestFirstWithoutDuplicates) {
  Texts thirteen;
  for (int i = 1; i <= 13; ++i) thirteen.push_back("/docs/f" + std::to_string(i) + ".ps");
  Texts newest_twelve(thirteen.rbegin(), thirteen.rbegin() + 12);
  struct Case {
    const char* name;
    Texts added;
    Texts list;
  } cases[] = {
      {"one", {"/docs/a.ps"}, {"/docs/a.ps"}},
      {"a thirteenth drops the oldest", thirteen, newest_twelve},
      {"C of A B C goes to the top", {"/C", "/B", "/A", "/C"}, {"/C", "/A", "/B"}},
      {"the newest again changes nothing", {"/B", "/A", "/A"}, {"/A", "/B"}},
      {"the oldest of twelve moves up, nothing drops",
       [&] {
         Texts t(thirteen.begin(), thirteen.begin() + 12);
         t.push_back(thirteen[0]);
         return t;
       }(),
       [&] {
         Texts t(thirteen.rbegin() + 1, thirteen.rend() - 1);
         t.insert(t.begin(), thirteen[0]);
         return t;
       }()},
      {"letter case makes another entry",
       {"/x/a.ps", "/x/A.ps", "/X/a.ps"},
       {"/X/a.ps", "/x/A.ps", "/x/a.ps"}},
  };
  for (const Case& c : cases) {
    DeleteAllRecentItems();
    add_all(c.added);
    EXPECT_EQ(entries(), c.list) << c.name;
    EXPECT_EQ(platform::count_menu_items(recentMenu), static_cast<int>(c.list.size()) + 3)
        << c.name;
  }
}

TEST_F(RecentFiles, APathThatDoesNotFitASlotIsNotRememberedNorCut) {
  std::string longest = "/" + std::string(254, 'a');  // 255 bytes: fits
  add_all({"/docs/b.ps", "/docs/a.ps"});
  const Texts before = {"/docs/a.ps", "/docs/b.ps"};
  const Texts before_menu = with_fixed_items({"a.ps", "b.ps"}, false);
  for (const std::string& refused :
       {longest + "a", "/" + std::string(600, 'b'), std::string(), std::string("/docs/tab\t.ps"),
        std::string("/docs/line\nfeed.ps"), std::string("/docs/del\x7f.ps")}) {
    SaveRecentFile(refused.c_str());
    EXPECT_EQ(entries(), before) << refused.size() << " bytes";
    EXPECT_EQ(menu(), before_menu) << refused.size() << " bytes";
  }
  SaveRecentFile(nullptr);
  EXPECT_EQ(entries(), before);
  SaveRecentFile(longest.c_str());
  EXPECT_EQ(entries(), (Texts{longest, "/docs/a.ps", "/docs/b.ps"}));
}

TEST_F(RecentFiles, TheMenuShowsNamesOrPathsAsTheyAreAndTheSwitchFlipsThem) {
  Texts paths = {"/docs/plain.ps", "/docs/(paren.eps", "/d;x/semi;colon.pdf",
                 "/docs/a & b.ps", "no-slash.ps",      "/docs/(-"};
  add_all(Texts(paths.rbegin(), paths.rend()));
  ASSERT_EQ(entries(), paths);
  Texts names = {"plain.ps", "(paren.eps", "semi;colon.pdf", "a & b.ps", "no-slash.ps", "(-"};
  EXPECT_EQ(menu(), with_fixed_items(names, false));
  int n = platform::count_menu_items(recentMenu);

  choose(n - 1);
  EXPECT_TRUE(useFullPaths);
  EXPECT_EQ(menu(), with_fixed_items(paths, true));
  do_menus(kRecentMenuID, n - 1);
  EXPECT_FALSE(useFullPaths);
  EXPECT_EQ(menu(), with_fixed_items(names, false));

  // The form chosen holds for what comes later.
  do_menus(kRecentMenuID, n - 1);
  SaveRecentFile("/new/one.ps");
  EXPECT_EQ(menu()[0], "/new/one.ps");
  EXPECT_EQ(menu().back(), "Remove all items");
  EXPECT_EQ(menu()[menu().size() - 2], "Show file names only");
}

TEST_F(RecentFiles, EachItemOfTheSubmenuDoesItsOwnThing) {
  std::string a = make_file("a.ps", kTinyPs), b = make_file("b b.eps", kTinyEps),
              c = make_file("c.pdf", "%PDF-1.4\n");
  add_all({c, b, a});  // a, b, c with a newest
  const Texts list = {a, b, c};
  const Texts shown = with_fixed_items({"a.ps", "b b.eps", "c.pdf"}, false);

  // The divider, and items past the end, do nothing at all.
  for (int item : {4, 7, 0, -1}) {
    OpenRecentFile(item);
    EXPECT_EQ(entries(), list) << item;
    EXPECT_EQ(menu(), shown) << item;
  }
  do_menus(kRecentMenuID, 4);
  EXPECT_EQ(entries(), list);
  EXPECT_EQ(console.lines(), "");

  // An entry previews its file, which moves to the top.
  choose(3);
  EXPECT_EQ(entries(), (Texts{c, a, b}));
  EXPECT_EQ(menu(), with_fixed_items({"c.pdf", "a.ps", "b b.eps"}, false));
  EXPECT_THAT(console.lines(), testing::HasSubstr(c));
  EXPECT_TRUE(QTest::qWaitFor([&] { return viewed() == c + "\n"; })) << viewed();

  // A file that has gone is said so and leaves the list, without a preview.
  std::filesystem::remove(a);
  console.clear();
  do_menus(kRecentMenuID, 2);
  EXPECT_EQ(console.lines(), a + " not found. Deleting it from the list.\n");
  EXPECT_EQ(entries(), (Texts{c, b}));
  EXPECT_EQ(menu(), with_fixed_items({"c.pdf", "b b.eps"}, false));
  EXPECT_EQ(viewed(), c + "\n");

  // "Remove all items" empties the submenu, its fixed items too.
  choose(5);
  EXPECT_EQ(entries(), Texts{});
  EXPECT_EQ(menu(), Texts{});
  do_menus(kRecentMenuID, 1);  // nothing left to choose
  EXPECT_EQ(entries(), Texts{});
}

TEST_F(RecentFiles, TheLastEntryGoneLeavesAnEmptySubmenu) {
  add_all({"/gone/x.ps"});
  do_menus(kRecentMenuID, 1);
  EXPECT_EQ(console.lines(), "/gone/x.ps not found. Deleting it from the list.\n");
  EXPECT_EQ(entries(), Texts{});
  EXPECT_EQ(menu(), Texts{});
}

// An empty submenu would open nothing (and, once asked to open, would not open again when
// filled): its File menu item is enabled only while there are entries, also after a job.
TEST_F(RecentFiles, TheSubmenuCanBeOpenedOnlyWhileItHasEntries) {
  auto openable = [] { return platform::menu_item_enabled(fileMenu, 2); };
  EXPECT_FALSE(openable()) << "an empty list at start";
  add_all({"/docs/a.ps"});
  EXPECT_TRUE(openable());
  inRun = true;
  ChangeMenus(nullptr);
  EXPECT_FALSE(openable()) << "during a job";
  inRun = false;
  ChangeMenus(nullptr);
  EXPECT_TRUE(openable()) << "after a job";
  DeleteAllRecentItems();
  EXPECT_FALSE(openable());
  ChangeMenus(nullptr);
  EXPECT_FALSE(openable()) << "the end of a job opens no empty submenu";
}

TEST_F(RecentFiles, TheListSurvivesWritingAndLoadingThroughTheStore) {
  Texts files;
  for (const char* name : {"one.ps", "two (2).eps", "three;3.pdf"})
    files.push_back(make_file(name));
  add_all(files);
  SaveRecentItems();
  EXPECT_EQ(pref("RECENTFILE1"), files[2]);
  EXPECT_EQ(pref("RECENTFILE3"), files[0]);
  for (int k = 4; k <= 12; ++k) EXPECT_EQ(pref(key(k).c_str()), "(absent)") << k;

  DeleteAllRecentItems();
  SetRecentMenu();
  EXPECT_EQ(entries(), (Texts{files[2], files[1], files[0]}));
  EXPECT_EQ(menu(), with_fixed_items({"three;3.pdf", "two (2).eps", "one.ps"}, false));

  // Remove all, then the quit's write: every key is empty, also those that held entries.
  for (int k = 1; k <= 12; ++k) set_str_resource(key(k).c_str(), files[0].c_str());
  do_menus(kRecentMenuID, 6);
  SaveRecentItems();
  for (int k = 1; k <= 12; ++k) {
    EXPECT_EQ(pref(key(k).c_str()), "(absent)") << k;
    char* copy = get_string(key(k).c_str());
    EXPECT_EQ(copy, nullptr) << k;
    std::free(copy);
  }
  SetRecentMenu();
  EXPECT_EQ(menu(), Texts{});
}

TEST_F(RecentFiles, LoadingKeepsOnlyUsableEntriesAndMovesTheRestUp) {
  std::string a = make_file("a.ps"), b = make_file("b.ps"), gone = folder.file("gone.ps"),
              d = make_file("d.ps");
  std::string fits = file_of_length(255), too_long = file_of_length(256);
  ASSERT_EQ(too_long.substr(0, 255), fits) << "cut, the long value would name a file";
  std::string line_feed = make_file("a\n.ps");
  make_file("relative.ps");
  struct Case {
    const char* name;
    std::vector<std::string> stored;  // RECENTFILE1.., "" left empty
    Texts list;
  } cases[] = {
      {"slot 3 gone: slot 4 becomes entry 3", {a, b, gone, d}, {a, b, d}},
      {"an empty slot between", {a, "", b}, {a, b}},
      {"255 bytes fit", {fits, a}, {fits, a}},
      {"256 bytes are an empty slot, never cut", {too_long, a}, {a}},
      {"not an absolute path", {"relative.ps", a}, {a}},
      {"control bytes", {line_feed, "\x01\x02", b}, {b}},
      {"a repeated entry", {a, b, a}, {a, b}},
      {"twelve all gone", std::vector<std::string>(12, gone), {}},
  };
  std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());  // where relative.ps is
  for (const Case& c : cases) {
    for (int k = 1; k <= 12; ++k)
      set_str_resource(key(k).c_str(),
                       k <= static_cast<int>(c.stored.size()) ? c.stored[k - 1].c_str() : "");
    SetRecentMenu();
    EXPECT_EQ(entries(), c.list) << c.name;
    Texts names;
    for (const std::string& p : c.list) names.push_back(p.substr(p.rfind('/') + 1));
    EXPECT_EQ(menu(), with_fixed_items(names, false)) << c.name;
  }
  std::filesystem::current_path(here);
  // What was dropped stays in the store until the quit writes the list.
  EXPECT_EQ(pref(key(12).c_str()), gone);
}

}  // namespace
