#include "platform/interface_file.h"

#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QUiLoader>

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
  if (w && parent) w->setWindowFlags(w->windowFlags() | Qt::Dialog);
  return w;
}

bool set_menu_bar_from_interface(QMainWindow* window, const char* name) {
  QWidget* loaded = load(name, nullptr);
  if (!loaded) return false;
  auto* main = qobject_cast<QMainWindow*>(loaded);
  QMenuBar* bar = main ? main->menuBar() : loaded->findChild<QMenuBar*>();
  if (!bar) {
    delete loaded;
    return false;
  }
  bar->setParent(nullptr);
  window->setMenuBar(bar);
  delete loaded;
  return true;
}

}  // namespace platform
