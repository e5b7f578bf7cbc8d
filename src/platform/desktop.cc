/*
 * Wraps Qt's application state, font database, screens and cursor stack in plain C++ types. Font
 * lookup and font list both reduce names to the plain family first, so they agree on which
 * database entries are one family. The cursor functions check for a GUI application themselves;
 * the rest expect one to be running.
 */
#include "platform/desktop.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>

namespace platform {
namespace {
bool has_gui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()); }
}  // namespace

void on_application_state_change(std::function<void(bool)> changed) {
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                   [changed = std::move(changed)](Qt::ApplicationState s) {
                     // Hidden, inactive and suspended all count as not active.
                     changed(s == Qt::ApplicationActive);
                   });
}

std::string plain_font_family(const std::string& name) {
  // The last " [" counts: "Courier [Foundry]" is cut at 7 to "Courier". A name that begins with
  // the tag is kept, as nothing would be left of it.
  std::size_t tag = name.rfind(" [");
  if (tag == std::string::npos || tag == 0 || name.back() != ']') return name;
  return name.substr(0, tag);
}

int font_number(const std::string& name) {
  QStringList families = QFontDatabase::families();
  QString wanted = QString::fromStdString(plain_font_family(name));
  // The number is the 1-based place of the first match in the database's present list, so it holds
  // only while that list is unchanged.
  for (int i = 0; i < families.size(); ++i)
    if (QString::fromStdString(plain_font_family(families[i].toStdString()))
            .compare(wanted, Qt::CaseInsensitive) == 0)
      return i + 1;
  return 0;
}

std::string system_font_name() {
  return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString();
}

std::string fixed_font_name() {
  return QFontDatabase::systemFont(QFontDatabase::FixedFont).family().toStdString();
}

std::vector<std::string> plain_font_families(const std::vector<std::string>& database_names) {
  std::vector<std::string> names;
  QSet<QString> seen;
  for (const std::string& n : database_names) {
    std::string plain = plain_font_family(n);
    // The folded key only finds duplicates; the first spelling met is the one kept.
    QString key = QString::fromStdString(plain).toCaseFolded();
    if (seen.contains(key)) continue;
    seen.insert(key);
    names.push_back(std::move(plain));
  }
  return names;
}

std::vector<std::string> installed_font_names() {
  std::vector<std::string> database;
  for (const QString& f : QFontDatabase::families()) database.push_back(f.toStdString());
  return plain_font_families(database);
}

std::vector<Screen> active_screens() {
  std::vector<Screen> screens;
  QScreen* primary = QGuiApplication::primaryScreen();
  for (QScreen* s : QGuiApplication::screens()) {
    QRect g = s->geometry();
    // Edges are exclusive, unlike QRect::bottom(): top 0 and height 1080 give bottom 1080.
    screens.push_back(
        {{g.top(), g.left(), g.top() + g.height(), g.left() + g.width()}, s == primary});
  }
  return screens;
}

void set_arrow_cursor() {
  if (!has_gui()) return;
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void set_ibeam_cursor() {
  if (!has_gui()) return;
  // Clearing the stack first leaves one override at most, however often this is called.
  set_arrow_cursor();
  QApplication::setOverrideCursor(Qt::IBeamCursor);
}

}  // namespace platform
