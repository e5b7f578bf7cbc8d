/*
 * Builds widgets at run time from .ui files, looked up by name in one process-wide folder that has
 * to be set before the first load.
 */
#include "platform/interface_file.h"

#include <QFile>
#include <QUiLoader>
#include <QWidget>

namespace platform {
namespace {
std::string folder;

QWidget* load(const char* name, QWidget* parent) {
  QFile file(QString::fromStdString(folder) + '/' + QString::fromUtf8(name) + ".ui");
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  QUiLoader loader;
  return loader.load(&file, parent);
}
}  // namespace

void set_interface_folder(const std::string& f) { folder = f; }
const std::string& interface_folder() { return folder; }

QWidget* create_window_from_interface(const char* name, QWidget* parent) {
  QWidget* w = load(name, parent);
  // With a parent the loaded widget would be drawn inside it; the dialog flag keeps it a window.
  if (w && parent) w->setWindowFlags(w->windowFlags() | Qt::Dialog);
  return w;
}

}  // namespace platform
