#include "platform/accessible.h"

#include <utility>

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QAction>
#include <QActionGroup>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QWindow>

namespace platform {
namespace {

QMenu* menu_of(const QAction* action) {
  for (QObject* o : action->associatedObjects())
    if (auto* menu = qobject_cast<QMenu*>(o)) return menu;
  return nullptr;
}

// The one action of a menu item and of a tab: being pressed.
class Pressable : public QAccessibleActionInterface {
 public:
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction()) press();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 protected:
  virtual void press() = 0;
  void* action_interface(QAccessible::InterfaceType type) {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }
};

// An item of a menu that can be checked. It has no submenu: such an item cannot be checked.
class MenuToggle : public QAccessibleObject, public Pressable {
 public:
  explicit MenuToggle(QAction* action) : QAccessibleObject(action) {}

  bool isValid() const override { return QAccessibleObject::isValid() && menu(); }
  QWindow* window() const override { return menu() ? menu()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(menu());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return shown_label(action()->text());
    if (t == QAccessible::Accelerator)
      return action()->shortcut().toString(QKeySequence::NativeText);
    return QString();
  }
  QRect rect() const override {
    QMenu* m = menu();
    if (!m) return QRect();
    QRect r = m->actionGeometry(action());
    return QRect(m->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override {
    if (!action()->isCheckable()) return QAccessible::MenuItem;
    QActionGroup* group = action()->actionGroup();
    return group && group->isExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    QMenu* m = menu();
    s.invisible = !m || !m->isVisible() || !action()->isVisible();
    s.focused = m && m->activeAction() == action();
    s.disabled = !action()->isEnabled();
    s.checkable = action()->isCheckable();
    s.checked = action()->isChecked();
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override { return action_interface(type); }

 protected:
  // Pressed, an item is made the menu's current one, as Qt does with its own.
  void press() override {
    if (menu()) menu()->setActiveAction(action());
  }

 private:
  QAction* action() const { return static_cast<QAction*>(object()); }
  QMenu* menu() const { return menu_of(action()); }
};

class Tab : public QAccessibleInterface, public Pressable {
 public:
  Tab(QTabBar* bar, int index) : bar_(bar), index_(index) {}

  bool isValid() const override { return bar_ && index_ < bar_->count(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return bar_ ? bar_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(bar_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    if (!isValid()) return QString();
    if (t == QAccessible::Name) return shown_label(bar_->tabText(index_));
    if (t == QAccessible::Description) return bar_->tabToolTip(index_);
    return QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid() || !bar_->isVisible()) return QRect();
    QRect r = bar_->tabRect(index_);
    return QRect(bar_->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return QAccessible::PageTab; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) return s;
    bool current = bar_->currentIndex() == index_;
    s.selectable = true;
    s.selected = current;
    s.focusable = bar_->focusPolicy() != Qt::NoFocus;
    s.focused = current && bar_->hasFocus();
    s.disabled = !bar_->isTabEnabled(index_);
    s.invisible = !bar_->isVisible() || !bar_->isTabVisible(index_);
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override { return action_interface(type); }

 protected:
  void press() override {
    if (isValid()) bar_->setCurrentIndex(index_);
  }

 private:
  QPointer<QTabBar> bar_;
  int index_;
};

// The tabs first, then the bar's own buttons (the scroll arrows, where it has them).
class TabBar : public QAccessibleWidget {
 public:
  explicit TabBar(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
  ~TabBar() override {
    for (QAccessible::Id id : std::as_const(tabs_)) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return bar()->count() + QAccessibleWidget::childCount(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0) return nullptr;
    if (index >= bar()->count()) return QAccessibleWidget::child(index - bar()->count());
    auto known = tabs_.constFind(index);
    if (known != tabs_.constEnd()) return QAccessible::accessibleInterface(*known);
    auto* tab = new Tab(bar(), index);
    tabs_.insert(index, QAccessible::registerAccessibleInterface(tab));
    return tab;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (auto it = tabs_.constBegin(); it != tabs_.constEnd(); ++it)
      if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
    int own = QAccessibleWidget::indexOfChild(child);
    return own < 0 ? -1 : own + bar()->count();
  }
  // The list is named after the tab shown, as Qt names it.
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && bar()->currentIndex() >= 0)
      return shown_label(bar()->tabText(bar()->currentIndex()));
    return QAccessibleWidget::text(t);
  }

 private:
  QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }
  mutable QHash<int, QAccessible::Id> tabs_;
};

QAccessibleInterface* toggle_or_tabs(const QString&, QObject* object) {
  if (auto* action = qobject_cast<QAction*>(object))
    return action->isCheckable() && menu_of(action) ? new MenuToggle(action) : nullptr;
  if (auto* bar = qobject_cast<QTabBar*>(object)) return new TabBar(bar);
  return nullptr;
}
}  // namespace

void use_accessible_toggles_and_tabs() {
  static const bool installed = (QAccessible::installFactory(toggle_or_tabs), true);
  (void)installed;
}

QString shown_label(const QString& label) {
  QString out;
  for (qsizetype i = 0; i < label.size(); ++i) {
    if (label[i] == '&' && i + 1 < label.size())
      ++i;
    else if (label[i] == '&')
      continue;
    out += label[i];
  }
  return out;
}

}  // namespace platform
