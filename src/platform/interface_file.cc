/*
 * Builds windows from Qt Designer files at run time. set_interface_folder records where the files
 * are and must come before the first create_window_from_interface, which opens one file there, has
 * QUiLoader make its widgets and then names the clear buttons.
 */
#include "platform/interface_file.h"

#include <QFile>
#include <QLineEdit>
#include <QToolButton>
#include <QUiLoader>
#include <QWidget>

#include "platform/accessible.h"

namespace platform {
namespace {
std::string folder;

QWidget* load(const char* name, QWidget* parent) {
  QFile file(QString::fromStdString(folder) + '/' + QString::fromUtf8(name) + ".ui");
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  QUiLoader loader;
  return loader.load(&file, parent);
}

// Qt gives the clear button of a field no name: a screen reader would read a bare button.
void name_clear_buttons(QWidget* window) {
  for (QLineEdit* field : window->findChildren<QLineEdit*>()) {
    if (!field->isClearButtonEnabled()) continue;
    for (QToolButton* button : field->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
      if (button->accessibleName().isEmpty()) {
        button->setAccessibleName(QObject::tr("Clear"));
        button->setToolTip(QObject::tr("Clear"));
      }
  }
}
}  // namespace

void set_interface_folder(const std::string& f) { folder = f; }
const std::string& interface_folder() { return folder; }

QWidget* create_window_from_interface(const char* name, QWidget* parent) {
  use_accessible_toggles_and_tabs();
  QWidget* w = load(name, parent);
  if (!w) return nullptr;
  // Qt draws a widget that has a parent inside that parent unless a window flag is set; Qt::Dialog
  // makes it a window of its own above it.
  if (parent) w->setWindowFlags(w->windowFlags() | Qt::Dialog);
  name_clear_buttons(w);
  return w;
}

}  // namespace platform
