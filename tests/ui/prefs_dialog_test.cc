// The preferences dialog loaded from the real interface file: what it shows for stored and
// absent keys, the tabs and the tab last shown, the default buttons, OK and Cancel.
#include "ui/prefs_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>

#include "convert/conversion_support.h"
#include "convert/raster.h"
#include "platform/dialog_controls.h"
#include "prefs/pref_keys.h"
#include "ui_test_support.h"

namespace {
using namespace ui_test;

// Gives null when the dialog has no control of that id or when it is not a checkbox. The tests
// that call it use the result at once, so the id must be one the loaded interface file has.
QCheckBox* box(QWidget* w, int id) {
  return qobject_cast<QCheckBox*>(platform::control_by_id(w, id));
}
// Clicks tab n (1-based) as the user does.
void click_tab(QWidget* w, int n) {
  auto* tabs = qobject_cast<QTabWidget*>(platform::control_by_id(w, 3));
  // A failed ASSERT leaves only this helper: the test that called it goes on, with the tab
  // unchanged.
  ASSERT_NE(tabs, nullptr);
  QTabBar* bar = tabs->tabBar();
  // tabRect counts from 0 and answers in the bar's own coordinates, which is what mouseClick
  // expects, so tab 4 is clicked at the centre of tabRect(3).
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(n - 1).center());
}
// The pane shown, as 1001..1005; 0 when not exactly one is.
int pane_shown(QWidget* w) {
  int shown = 0;
  // A second visible pane turns shown into -1, and it stays there: with 1001 and 1003 visible it
  // goes 1001, then -1, and the function returns 0.
  for (int pane = 1001; pane <= 1005; ++pane)
    if (platform::control_visible(w, pane)) shown = shown ? -1 : pane;
  return shown < 0 ? 0 : shown;
}

class PrefsDialog : public UiTest {
 protected:
  // Opens the dialog and runs look inside it, then presses the button (1 OK, 2 Cancel).
  bool open(std::function<void(QWidget*)> look, int button) {
    DialogAnswers dialogs;
    // The answer is queued before GetPrefs runs, because GetPrefs returns only once the dialog is
    // done with. The lambda may hold look and button by reference, as both outlive that call.
    dialogs.then([&](QWidget* w) {
      EXPECT_EQ(platform::window_refcon(w), kPrefsRefcon);
      look(w);
      click(w, button);
    });
    return GetPrefs();
  }
};

TEST_F(PrefsDialog, AnEmptyStoreShowsTheDefaultsAndOKStoresThem) {
  // Expectations inside the callback prove nothing if it never runs; this flag shows that it did.
  bool seen = false;
  EXPECT_TRUE(open(
      [&](QWidget* w) {
        seen = true;
        for (int id : {6, 9, 52}) EXPECT_EQ(field(w, id)->text(), "") << id;
        EXPECT_EQ(field(w, 11)->text(), "144");
        EXPECT_EQ(field(w, 15)->text(), "144");
        for (int id : {4, 7, 10, 13, 14, 17}) EXPECT_FALSE(box(w, id)->isChecked()) << id;
        EXPECT_TRUE(box(w, 18)->isChecked()) << "the conversions ask before they replace";
        EXPECT_TRUE(platform::control_visible(w, 4));
      },
      1));
  EXPECT_TRUE(seen);
  struct Stored {
    const char* key;
    const char* value;
  };
  // After OK an unchecked box is stored as "0", while a text field left empty leaves its key
  // absent. That is why the three option strings differ from the checkboxes here.
  for (const Stored& s :
       {Stored{TIFF_OPTION_STR, "144"}, Stored{PICT_RES, "144"}, Stored{TIFFSHOWPAGE, "0"},
        Stored{TIFFCOMPRESS, "0"}, Stored{PICT_PREVIEW, "0"}, Stored{PICT_DELETE, "0"},
        Stored{PDFTOPS_STR, "0"}, Stored{APPLE_PDF_STR, "0"}, Stored{ASK_REPLACE, "1"},
        Stored{PS2PDF_OPTION_STR, "(absent)"}, Stored{PDF2PS_OPTION_STR, "(absent)"},
        Stored{GV_PARAM_STR, "(absent)"}})
    EXPECT_EQ(pref(s.key), s.value) << s.key;
}

TEST_F(PrefsDialog, StoredValuesAreShownByEachKeysRule) {
  struct Case {
    const char* key;
    const char* value;
    int control;
    bool on;
  };
  // Checkboxes: APPLE_PDF_STR and PDFTOPS_STR are on unless empty or "0...", the others only
  // on "1...".
  std::vector<Case> cases = {
      {APPLE_PDF_STR, "0", 4, false},
      {APPLE_PDF_STR, "", 4, false},
      {APPLE_PDF_STR, "1", 4, true},
      {APPLE_PDF_STR, "yes", 4, true},
      {PDFTOPS_STR, "01", 7, false},
      {PDFTOPS_STR, "2", 7, true},
      {TIFFSHOWPAGE, "1", 10, true},
      {TIFFSHOWPAGE, "2", 10, false},
      {TIFFCOMPRESS, "10", 17, true},
      {PICT_PREVIEW, "1", 13, true},
      {PICT_DELETE, "0", 14, false},
      {PICT_DELETE, "1", 14, true},
      // Asking is on unless "0...", and on for a store from before the key.
      {ASK_REPLACE, "0", 18, false},
      {ASK_REPLACE, "", 18, true},
      {ASK_REPLACE, "1", 18, true},
  };
  // Only the first character decides: "01" leaves PDFTOPS_STR off and "10" turns TIFFCOMPRESS on,
  // while "2" is on for PDFTOPS_STR and off for TIFFSHOWPAGE.
  for (const Case& c : cases) {
    set_str_resource(c.key, c.value);
    // Starts as the opposite of what is expected, so a dialog that never opened fails the case
    // instead of passing it.
    bool on = !c.on;
    // Closed with Cancel, so that showing one case stores nothing the next case could pick up.
    open([&](QWidget* w) { on = box(w, c.control)->isChecked(); }, 2);
    EXPECT_EQ(on, c.on) << c.key << " = \"" << c.value << "\"";
  }
  // Both numbers differ from the default of 144, so a field that ignored the store would be
  // noticed.
  set_str_resource(TIFF_OPTION_STR, "300");
  set_str_resource(PICT_RES, "72");
  set_str_resource(PS2PDF_OPTION_STR, "-dPDFSETTINGS=/printer");
  set_str_resource(GV_PARAM_STR, "-scale 2");
  open(
      [&](QWidget* w) {
        EXPECT_EQ(field(w, 11)->text(), "300");
        EXPECT_EQ(field(w, 15)->text(), "72");
        EXPECT_EQ(field(w, 6)->text(), "-dPDFSETTINGS=/printer");
        EXPECT_EQ(field(w, 52)->text(), "-scale 2");
      },
      2);
}

// A resolution that is absent or empty is shown as the one the conversions then use.
TEST_F(PrefsDialog, AResolutionNotStoredIsShownAsTheOneInForce) {
  struct Case {
    const PrefKey& key;
    int field;
    const char* stored;  // null: absent, as in a new store
  };
  // The absent cases come first, while this loop has not yet written either key.
  for (const Case& c : {Case{TIFF_OPTION_STR, 11, nullptr}, Case{PICT_RES, 15, nullptr},
                        Case{TIFF_OPTION_STR, 11, ""}, Case{PICT_RES, 15, ""}}) {
    std::string what = std::string(c.key.name) + (c.stored ? " empty" : " absent");
    if (c.stored) set_str_resource(c.key, c.stored);
    int in_force = 0;
    // The expected number comes from the function that reads the resolution for a conversion, not
    // from a constant here, so dialog and conversions cannot drift apart unnoticed.
    ASSERT_TRUE(read_resolution(c.key, &in_force, "a.eps")) << what;
    QString shown;
    open([&](QWidget* w) { shown = field(w, c.field)->text(); }, 2);
    EXPECT_EQ(shown.toStdString(), std::to_string(in_force)) << what;
  }
  // Falling back to the default is silent, both when the resolution is read and when the dialog
  // shows it.
  EXPECT_EQ(console.lines(), "");
}

TEST_F(PrefsDialog, ItReopensOnTheTabShownLastInTheRun) {
  // This variable outlives a single dialog, so the test sets it rather than depend on what ran
  // before. It holds a pane id, not a tab number: tab 4 is 1004.
  lastTabControl = 1001;  // as at the start of a run
  int first = 0, after_click = 0, reopened = 0, tab_value = 0;
  open(
      [&](QWidget* w) {
        first = pane_shown(w);
        click_tab(w, 4);
        after_click = pane_shown(w);
      },
      2);
  EXPECT_EQ(first, 1001);
  EXPECT_EQ(after_click, 1004);
  // The first dialog ended with Cancel and the second ends with OK; the tab is remembered either
  // way, unlike the settings.
  EXPECT_EQ(lastTabControl, 1004);
  open(
      [&](QWidget* w) {
        // Pane and tab value are read before the click below, which would replace the state
        // carried over from the first dialog.
        reopened = pane_shown(w);
        tab_value = platform::control_value(w, 3);
        click_tab(w, 2);
      },
      1);
  EXPECT_EQ(reopened, 1004);
  EXPECT_EQ(tab_value, 4);
  EXPECT_EQ(lastTabControl, 1002);
}

// The dialog is as wide as its tabs, whatever the font: every tab shows whole, none hides
// behind scroll arrows, at the desktop's size and at twice it (as at 192 dpi).
TEST_F(PrefsDialog, EveryTabShowsWholeAtAnyFontSize) {
  // The font belongs to the whole application, so it is kept here and put back at the end;
  // otherwise later dialogs would open at twice the size.
  const QFont desktop_font = QApplication::font();
  for (int scale : {1, 2}) {
    QFont font = desktop_font;
    font.setPointSizeF(desktop_font.pointSizeF() * scale);
    QApplication::setFont(font);
    QStringList cut;
    // A count of -1 fails the check for 0 below if the callback does not run or stops at its
    // ASSERT.
    int arrows = -1;
    open(
        [&](QWidget* w) {
          // A child widget counts as visible only once its window is, so counting arrows earlier
          // would give 0 whatever the layout.
          EXPECT_TRUE(QTest::qWaitFor([&] { return w->isVisible(); }));
          auto* tabs = qobject_cast<QTabWidget*>(platform::control_by_id(w, 3));
          ASSERT_NE(tabs, nullptr);
          QTabBar* bar = tabs->tabBar();
          arrows = 0;
          // The scroll arrows are child widgets of the tab bar; each visible one adds 1.
          for (QWidget* button : bar->findChildren<QWidget*>()) arrows += button->isVisible();
          for (int i = 0; i < bar->count(); ++i) {
            QRect tab = bar->tabRect(i);
            // The ampersand marks the shortcut letter and is not drawn, so it must not count
            // towards the text's width.
            QString text = bar->tabText(i).remove('&');
            // A tab is cut in either of two ways: it reaches outside the bar, or it is narrower
            // than its own text.
            if (!bar->rect().contains(tab) ||
                tab.width() < bar->fontMetrics().horizontalAdvance(text))
              cut << text;
          }
        },
        2);
    EXPECT_EQ(cut.join("; ").toStdString(), "") << "at " << scale << " times the font";
    EXPECT_EQ(arrows, 0) << "at " << scale << " times the font";
  }
  QApplication::setFont(desktop_font);
}

TEST_F(PrefsDialog, TheDefaultButtonsFillTheirFieldAndOnlyOKStores) {
  // A stored value unlike the default makes it visible whether Cancel kept the store or the button
  // wrote straight to it.
  set_str_resource(PDF2PS_OPTION_STR, "-dMine");
  QString pdf_field;
  open(
      [&](QWidget* w) {
        click_tab(w, 2);
        click(w, 8);
        pdf_field = field(w, 9)->text();
      },
      2);
  EXPECT_EQ(pdf_field, "-dLanguageLevel=1");
  EXPECT_EQ(pref(PDF2PS_OPTION_STR), "-dMine");

  // One OK stores fields from two tabs, including the one on tab 1 that is hidden again by then.
  open(
      [&](QWidget* w) {
        click_tab(w, 1);
        click(w, 5);
        click_tab(w, 5);
        click(w, 51);
      },
      1);
  EXPECT_EQ(pref(PS2PDF_OPTION_STR), "-dCompatibilityLevel=1.4");
  EXPECT_EQ(pref(GV_PARAM_STR), "-geometry 900x700+10+40");
  EXPECT_EQ(pref(PDF2PS_OPTION_STR), "-dMine");
}

TEST_F(PrefsDialog, OKSetsUsePDFTOPSAtOnceAndCancelLeavesEverything) {
  // The whole file is compared, so a change to a key this test does not name would show too.
  std::string before = read_file(folder.file("Folioscope5Prefs"));
  open(
      [&](QWidget* w) {
        click_tab(w, 2);
        click(w, 7);
        field(w, 9)->setText("-dX");
      },
      2);
  EXPECT_FALSE(usePDFTOPS);
  EXPECT_EQ(read_file(folder.file("Folioscope5Prefs")), before);
  EXPECT_TRUE(cancelDialog);

  // The box starts unchecked again because Cancel stored nothing, so this click turns it on. The
  // next dialog starts from the stored "1", and the same click turns it off.
  open(
      [&](QWidget* w) {
        click_tab(w, 2);
        click(w, 7);
      },
      1);
  EXPECT_TRUE(usePDFTOPS);
  EXPECT_EQ(pref(PDFTOPS_STR), "1");
  open(
      [&](QWidget* w) {
        click_tab(w, 2);
        click(w, 7);
      },
      1);
  EXPECT_FALSE(usePDFTOPS);
  EXPECT_EQ(pref(PDFTOPS_STR), "0");
}

TEST_F(PrefsDialog, WithoutTheSystemConverterItsCheckboxIsHiddenAndNeverStored) {
  have103 = false;
  set_str_resource(APPLE_PDF_STR, "1");
  bool visible = true, active = true;
  open(
      [&](QWidget* w) {
        visible = platform::control_visible(w, 4);
        active = platform::control_active(w, 4);
      },
      1);
  EXPECT_FALSE(visible);
  EXPECT_FALSE(active);
  EXPECT_EQ(pref(APPLE_PDF_STR), "1");
  // With the box visible, OK would store "0" for an unchecked one. An absent key afterwards shows
  // that the hidden box is skipped, not stored as off.
  set_str_resource(APPLE_PDF_STR, "");
  open([](QWidget*) {}, 1);
  EXPECT_EQ(pref(APPLE_PDF_STR), "(absent)");
}

TEST_F(PrefsDialog, LongTextsAreStoredCutTo500BytesWithoutSplittingACharacter) {
  open(
      [&](QWidget* w) {
        field(w, 6)->setText(QString(600, 'o'));
        // The é takes bytes 500 and 501, so a plain cut at 500 would keep half of it. The whole
        // character goes, and the tail after it.
        field(w, 52)->setText(QString(499, 'g') + QString::fromUtf8("é") + "tail");
      },
      1);
  char* ps = get_string(PS2PDF_OPTION_STR);
  char* gv = get_string(GV_PARAM_STR);
  // Building a std::string from null is undefined, so a missing value has to end the test here.
  ASSERT_NE(ps, nullptr);
  ASSERT_NE(gv, nullptr);
  EXPECT_EQ(std::string(ps), std::string(500, 'o'));
  EXPECT_EQ(std::string(gv), std::string(499, 'g'));  // the two-byte é does not fit
  std::free(ps);
  std::free(gv);
}

// The I-beam and the keys both go to the edit field of the tab shown.
TEST_F(PrefsDialog, TheEditFieldOfTheTabShownTakesTheIBeamAndTheKeys) {
  std::vector<int> fields;
  open(
      [&](QWidget* w) {
        EXPECT_EQ(w->focusWidget(), field(w, PrefsEditField(w))) << "on opening";
        for (int tab = 1; tab <= 5; ++tab) {
          click_tab(w, tab);
          fields.push_back(PrefsEditField(w));
          EXPECT_TRUE(field(w, fields.back())->isVisible()) << tab;
          EXPECT_EQ(w->focusWidget(), field(w, fields.back())) << tab;
        }
      },
      2);
  // One field for each tab, in tab order.
  EXPECT_EQ(fields, (std::vector<int>{6, 9, 11, 15, 52}));
}

TEST_F(PrefsDialog, WithoutAStoreItOpensWithDefaultsAndOKWritesNothing) {
  // With no store the dialog must still open, and OK must still set usePDFTOPS for the running
  // program.
  havePrefs = false;
  bool seen = false;
  open(
      [&](QWidget* w) {
        seen = true;
        EXPECT_EQ(field(w, 11)->text(), "144");
        click_tab(w, 2);
        click(w, 7);
      },
      1);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(usePDFTOPS);
  // Put back before the store is looked at, to show that OK wrote nothing to it.
  havePrefs = true;
  EXPECT_EQ(pref(TIFF_OPTION_STR), "(absent)");
}

TEST_F(PrefsDialog, TheQuestionBeforeReplacingIsTurnedOffAndOnByItsCheckbox) {
  // On its box, as a person clicks it: the row is wider than the box and its text.
  auto toggle = [](QWidget* w) {
    QCheckBox* ask = box(w, 18);
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(ask, Qt::LeftButton, {}, QPoint(8, ask->height() / 2));
  };
  // An absent key shows the box checked, so the first click turns asking off and the second turns
  // it on again.
  open(toggle, 1);
  EXPECT_EQ(pref(ASK_REPLACE), "0");
  EXPECT_FALSE(asks_before_replacing());
  open(toggle, 1);
  EXPECT_EQ(pref(ASK_REPLACE), "1");

  // A restyled interface file from before the checkbox leaves the setting as it was.
  std::string restyled = folder.file("restyled");
  // Without the recursive option, copy takes the files directly in the folder but not its
  // subfolders.
  std::filesystem::copy(kBundle + "/Resources/Folioscope", restyled);
  std::string ui = read_file(restyled + "/prefs.ui");
  std::size_t from = ui.find("<widget class=\"QCheckBox\" name=\"askReplace\">");
  ASSERT_NE(from, std::string::npos);
  // The 9 is the length of the closing tag, so the element goes with its end tag. This holds while
  // the checkbox contains no nested widget.
  ui.erase(from, ui.find("</widget>", from) + 9 - from);
  // The 29 is the length of the whole tabstop element, which would otherwise name a widget that is
  // gone. If the text is not found, erase throws.
  ui.erase(ui.find("<tabstop>askReplace</tabstop>"), 29);
  write_file(restyled + "/prefs.ui", ui);
  platform::set_interface_folder(restyled);
  // OK must not take the missing checkbox for an unchecked one, which would store "0".
  set_str_resource(ASK_REPLACE, "1");
  bool found = true;
  open([&](QWidget* w) { found = platform::control_by_id(w, 18) != nullptr; }, 1);
  EXPECT_FALSE(found);
  EXPECT_EQ(pref(ASK_REPLACE), "1");
}

}  // namespace
