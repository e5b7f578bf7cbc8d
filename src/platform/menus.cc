/*
 * Gives the program numbered access to Qt's menus and carries a chosen item to one handler.
 * load_menu_bar puts a bar from an interface file into a window; on_menu_command and
 * on_menus_about_to_show then connect to the menus found at that moment, so the bar must be in
 * place before either is called. Before a menu opens, before a shortcut is matched and again when
 * an item fires, the window's entry in about_to_show brings the enabled states up to date. A
 * choice the handler declines falls through to standard_quit or to an edit command on the focused
 * text.
 */
#include "platform/menus.h"

#include <memory>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHash>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

#include "platform/accessible.h"
#include "platform/interface_file.h"

namespace platform {
namespace {
constexpr int kNotHandled = -9874;

std::function<void()> standard_quit;
QHash<const QObject*, std::function<void()>> about_to_show;  // by window

// The function is called where it lies in the hash, so a handler must not register or destroy a
// window that has an entry while it runs.
void run_about_to_show(const QObject* window) {
  auto it = about_to_show.constFind(window);
  if (it != about_to_show.constEnd()) (*it)();
}

// Turns the 1-based item into an action: with three actions, item 3 gives actions[2], while 0 and
// 4 give null. The item functions below rely on that null for their range check.
QAction* item_action(const QMenu* menu, int item) {
  if (!menu || item < 1) return nullptr;
  QList<QAction*> actions = menu->actions();
  return item <= actions.size() ? actions[item - 1] : nullptr;
}

// menuBar() would make an empty bar where there is none.
QList<QMenu*> menus_of(QMainWindow* window) {
  auto* bar = qobject_cast<QMenuBar*>(window->menuWidget());
  // findChildren searches the whole tree, so submenus are in the list too and callers need not
  // descend into them.
  return bar ? bar->findChildren<QMenu*>() : QList<QMenu*>();
}

// The standard edit commands act on the focused text, as the desktop's own menus would.
enum class EditCommand { none, undo, cut, copy, paste, select_all };

EditCommand edit_command(const QString& id) {
  if (id == "undo") return EditCommand::undo;
  // Codes are compared whole, so the blank that fills "cut " to four characters counts.
  if (id == "cut ") return EditCommand::cut;
  if (id == "copy") return EditCommand::copy;
  if (id == "past") return EditCommand::paste;
  if (id == "sall") return EditCommand::select_all;
  return EditCommand::none;
}

// The widget that had the focus when a menu bar took it for its keys (Alt alone, F10).
QPointer<QWidget> before_menu_bar;

void watch_focus_for_menu_bars() {
  static const bool watching = [] {
    QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget* old, QWidget* now) {
      // Moving from one menu bar to another keeps the widget noted first. The QPointer turns null
      // if that widget is deleted meanwhile.
      if (qobject_cast<QMenuBar*>(now) && !qobject_cast<QMenuBar*>(old)) before_menu_bar = old;
    });
    return true;
  }();
  (void)watching;
}

// The widget the edit commands act on: the one with the focus, or the one that had it
// before the menu bar took it.
QWidget* edit_target() {
  QWidget* focus = QApplication::focusWidget();
  return qobject_cast<QMenuBar*>(focus) ? before_menu_bar.data() : focus;
}

bool edit_command_possible(EditCommand command) {
  QWidget* focus = edit_target();
  // Asked only when it matters: reading the clipboard may wait for another program.
  auto clipboard_text = [] { return !QApplication::clipboard()->text().isEmpty(); };
  if (auto* line = qobject_cast<QLineEdit*>(focus)) {
    bool editable = !line->isReadOnly();
    switch (command) {
      case EditCommand::undo: return editable && line->isUndoAvailable();
      case EditCommand::cut: return editable && line->hasSelectedText();
      case EditCommand::copy: return line->hasSelectedText();
      case EditCommand::paste: return editable && clipboard_text();
      case EditCommand::select_all: return !line->text().isEmpty();
      case EditCommand::none: return false;
    }
  }
  // QPlainTextEdit and QTextEdit have no common base class with these functions, so each caller
  // reads the state from its own type and the rules stand here once.
  auto text_state = [&](bool read_only, Qt::TextInteractionFlags flags, bool selection, bool undo,
                        bool empty) {
    bool selectable = flags & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    switch (command) {
      case EditCommand::undo: return !read_only && undo;
      case EditCommand::cut: return !read_only && selection;
      case EditCommand::copy: return selection;
      case EditCommand::paste: return !read_only && clipboard_text();
      case EditCommand::select_all: return selectable && !empty;
      case EditCommand::none: return false;
    }
    return false;
  };
  if (auto* plain = qobject_cast<QPlainTextEdit*>(focus))
    return text_state(plain->isReadOnly(), plain->textInteractionFlags(),
                      plain->textCursor().hasSelection(), plain->document()->isUndoAvailable(),
                      plain->document()->isEmpty());
  if (auto* rich = qobject_cast<QTextEdit*>(focus))
    return text_state(rich->isReadOnly(), rich->textInteractionFlags(),
                      rich->textCursor().hasSelection(), rich->document()->isUndoAvailable(),
                      rich->document()->isEmpty());
  return false;
}

void run_edit_command(EditCommand command) {
  QWidget* focus = edit_target();
  // Checked again here, since the focus or selection may have changed after the item was enabled.
  // The check also lets through just the three text classes, which all have the slots named below.
  if (!focus || !edit_command_possible(command)) return;
  const char* slot = command == EditCommand::undo    ? "undo"
                     : command == EditCommand::cut   ? "cut"
                     : command == EditCommand::copy  ? "copy"
                     : command == EditCommand::paste ? "paste"
                                                     : "selectAll";
  QMetaObject::invokeMethod(focus, slot);
}

void update_edit_items(QMainWindow* window) {
  for (QMenu* menu : menus_of(window))
    for (QAction* a : menu->actions()) {
      // Items with other command IDs keep the state they have.
      EditCommand command = edit_command(a->property("commandID").toString());
      if (command != EditCommand::none) a->setEnabled(edit_command_possible(command));
    }
}

// Runs a window's about-to-show handlers before a key press is matched against its
// shortcuts, so that an item enabled or disabled by them takes its shortcut along.
class ShortcutWatch : public QObject {
 public:
  explicit ShortcutWatch(QMainWindow* window) : QObject(window), window_(window) {
    // The filter sits on the application because key events go to the focused widget, not to its
    // window; eventFilter then picks out those of its own window.
    qApp->installEventFilter(this);
  }
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() != QEvent::ShortcutOverride || !window_) return false;
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (widget && widget->window() == window_) run_about_to_show(window_);
    // False lets the event go on to its receiver, so the shortcut is still matched.
    return false;
  }

 private:
  QPointer<QMainWindow> window_;
};
}  // namespace

bool load_menu_bar(QMainWindow* window, const char* name) {
  std::unique_ptr<QWidget> loaded(create_window_from_interface(name));
  if (!loaded) return false;
  auto* bar = loaded->findChild<QMenuBar*>();
  if (!bar) return false;
  // The file's actions and action groups belong to its top widget, which goes: the menu bar
  // takes them.
  const QObjectList children = loaded->children();  // a copy: reparenting changes the list
  for (QObject* o : children)
    if (qobject_cast<QAction*>(o) || qobject_cast<QActionGroup*>(o)) o->setParent(bar);
  // Takes the bar out of the loaded widget, which would otherwise delete it on return; setMenuBar
  // then makes the window its owner.
  bar->setParent(nullptr);
  window->setMenuBar(bar);
  // A screen reader names each menu by its title, and tells which items can be checked.
  for (QMenu* menu : bar->findChildren<QMenu*>())
    if (menu->accessibleName().isEmpty()) menu->setAccessibleName(shown_label(menu->title()));
  use_accessible_toggles_and_tabs();
  return true;
}

// The first match wins where two menus share an ID. As menu_id gives 0 for a menu without one,
// asking for 0 finds the first such menu.
QMenu* menu_by_id(int id) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<QMainWindow*>(top);
    if (!window) continue;
    for (QMenu* m : menus_of(window))
      if (menu_id(m) == id) return m;
  }
  return nullptr;
}

int menu_id(const QMenu* menu) {
  if (!menu) return 0;
  bool ok = false;
  int id = menu->property("menuID").toInt(&ok);
  return ok ? id : 0;
}

int count_menu_items(const QMenu* menu) {
  return menu ? static_cast<int>(menu->actions().size()) : 0;
}

QMenu* menu_item_submenu(QMenu* menu, int item) {
  QAction* a = item_action(menu, item);
  return a ? a->menu() : nullptr;
}

std::string menu_item_text(QMenu* menu, int item) {
  QAction* a = item_action(menu, item);
  return a ? shown_label(a->text()).toStdString() : std::string();
}

void check_menu_item(QMenu* menu, int item, bool checked) {
  QAction* a = item_action(menu, item);
  if (!a) return;
  // An item becomes checkable when it is first checked; unchecking one that never was leaves it a
  // plain item.
  if (checked) a->setCheckable(true);
  a->setChecked(checked);
}

bool menu_item_checked(QMenu* menu, int item) {
  QAction* a = item_action(menu, item);
  return a && a->isChecked();
}

void enable_menu_item(QMenu* menu, int item) {
  if (QAction* a = item_action(menu, item)) a->setEnabled(true);
}

void disable_menu_item(QMenu* menu, int item) {
  if (QAction* a = item_action(menu, item)) a->setEnabled(false);
}

bool menu_item_enabled(QMenu* menu, int item) {
  QAction* a = item_action(menu, item);
  return a && a->isEnabled();
}

void enable_all_menu_items(QMenu* menu) {
  if (!menu) return;
  for (QAction* a : menu->actions())
    a->menu() ? enable_submenu_while_filled(a->menu()) : a->setEnabled(true);
}

void enable_submenu_while_filled(QMenu* submenu) {
  // QMenu::isEmpty skips separators and hidden actions, so a submenu holding nothing else counts
  // as empty.
  if (submenu) submenu->menuAction()->setEnabled(!submenu->isEmpty());
}

void disable_all_menu_items(QMenu* menu) {
  if (menu)
    for (QAction* a : menu->actions()) a->setEnabled(false);
}

// Later items move up by one: after item 2 of 4 is deleted, the old item 3 is item 2. To delete
// several, go from the last to the first.
void delete_menu_item(QMenu* menu, int item) {
  QAction* a = item_action(menu, item);
  if (!a) return;
  menu->removeAction(a);
  // removeAction only takes the action out of the menu. One made by append_menu_item belongs to
  // the menu and is deleted, but later, as it may be the one now being triggered; one from the
  // interface file has another owner and stays.
  if (a->parent() == menu) a->deleteLater();
}

void append_menu_item(QMenu* menu, const std::string& text) {
  if (!menu) return;
  QString shown = QString::fromStdString(text);
  // Qt reads a single & as a mnemonic mark, so "A&B" must go in as "A&&B" to be shown whole.
  shown.replace('&', "&&");
  menu->addAction(shown);
}

void append_menu_separator(QMenu* menu) {
  if (menu) menu->addSeparator();
}

void enable_menu_command(const char* command) {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<QMainWindow*>(top))
      for (QMenu* m : menus_of(window))
        for (QAction* a : m->actions())
          if (a->property("commandID").toString() == QLatin1String(command)) a->setEnabled(true);
}

void on_menu_command(QMainWindow* window, const MenuCommandHandler& handler) {
  for (QMenu* menu : menus_of(window)) {
    QObject::connect(menu, &QMenu::triggered, window, [window, menu, handler](QAction* a) {
      // A submenu's choice is reported by each menu above it too: only its own menu counts.
      int index = static_cast<int>(menu->actions().indexOf(a));
      if (index < 0) return;
      // A shortcut may fire an item that the enabling handlers would have disabled.
      run_about_to_show(window);
      if (!a->isEnabled()) return;
      MenuCommand command{a->property("commandID").toString().toStdString(), menu_id(menu),
                          index + 1};
      int status = handler(command);
      if (status != kNotHandled) return;
      // For example, a declined "copy" copies from the focused text, while an ID that is neither
      // "quit" nor an edit command does nothing more.
      EditCommand edit = edit_command(QString::fromStdString(command.command_id));
      if (command.command_id == "quit" && standard_quit)
        standard_quit();
      else if (edit != EditCommand::none)
        run_edit_command(edit);
    });
  }
}

void set_standard_quit(std::function<void()> quit) { standard_quit = std::move(quit); }

void on_menus_about_to_show(QMainWindow* window, std::function<void()> handler) {
  watch_focus_for_menu_bars();
  // insert replaces an earlier entry, so a window has one handler, the last one given. The edit
  // items are updated first, which lets the handler override their state.
  about_to_show.insert(window, [window, handler = std::move(handler)] {
    update_edit_items(window);
    handler();
  });
  // Without this, a later window at the same address would find the old entry. The pointer serves
  // just as a key here, since the window is already being destroyed.
  QObject::connect(window, &QObject::destroyed, [window] { about_to_show.remove(window); });
  for (QMenu* menu : menus_of(window))
    QObject::connect(menu, &QMenu::aboutToShow, window, [window] { run_about_to_show(window); });
  new ShortcutWatch(window);
}

}  // namespace platform
