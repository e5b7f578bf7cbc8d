#include "platform/file_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>

namespace platform {
namespace {
std::function<void(QFileDialog*)> test_hook;
// By client name: where its last chooser was left (also in the memory file), and how large
// it was (for the run).
QHash<QString, QString> last_folders;
QHash<QString, QSize> last_sizes;
QString memory_file;  // "" for no memory beyond the run
constexpr char kFolderGroup[] = "LastFolder/";

std::string local_path(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString remembered_folder(const QString& client) {
  if (!last_folders.contains(client) && !memory_file.isEmpty())
    last_folders.insert(
        client,
        QSettings(memory_file, QSettings::IniFormat).value(kFolderGroup + client).toString());
  return last_folders.value(client);
}

void remember_folder(const QString& client, const QString& folder) {
  last_folders.insert(client, folder);
  if (!memory_file.isEmpty())
    QSettings(memory_file, QSettings::IniFormat).setValue(kFolderGroup + client, folder);
}

// The first of these that names an existing folder, else the home folder.
QString start_folder(const QStringList& candidates) {
  for (const QString& c : candidates)
    if (!c.isEmpty() && QFileInfo(c).isDir()) return c;
  return QDir::homePath();
}

// Where the user left the chooser: beside the file chosen or named, in the folder chosen, or
// where it was showing when cancelled.
QString left_in(QFileDialog& dialog, FileDialogKind kind, bool confirmed) {
  QStringList chosen = confirmed ? dialog.selectedFiles() : QStringList();
  if (chosen.isEmpty()) return dialog.directory().absolutePath();
  QFileInfo item(chosen.first());
  return kind == FileDialogKind::choose_folder ? item.absoluteFilePath() : item.absolutePath();
}

// Asks the caller's filter about every item the dialog would list.
class ItemFilter : public QSortFilterProxyModel {
 public:
  ItemFilter(FileDialogFilterProc filter, QObject* parent)
      : QSortFilterProxyModel(parent), filter_(std::move(filter)) {}
  void refilter() { invalidateFilter(); }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* model = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!model || !filter_) return true;
    QModelIndex index = model->index(row, 0, parent);
    return filter_(local_path(model->filePath(index)), model->isDir(index));
  }

 private:
  FileDialogFilterProc filter_;
};

void hide_child(QFileDialog& dialog, const char* name) {
  if (auto* w = dialog.findChild<QWidget*>(QLatin1String(name))) w->hide();
}

// The detail view's size, type and date columns as wide as what they show, the name column
// taking the rest: Qt's fixed default widths cut "264 bytes" and "EPS image" short.
void fit_detail_columns(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!view) return;
  QHeaderView* header = view->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
}
}  // namespace

bool run_file_dialog(const FileDialogOptions& options, FileDialogEventProc event_proc,
                     FileDialogFilterProc filter_proc, QWidget* parent, FileDialogRef* created) {
  QFileDialog dialog(parent, QString::fromStdString(options.title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setWindowModality(Qt::ApplicationModal);
  QString client = QString::fromStdString(options.client_name);
  dialog.setWindowRole(client);
  dialog.setDirectory(
      start_folder({remembered_folder(client), QFile::decodeName(options.folder.c_str())}));
  dialog.resize(last_sizes.value(client, QSize(820, 520)));
  fit_detail_columns(dialog);

  QStringList filters;
  switch (options.kind) {
    case FileDialogKind::open_file:
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::ExistingFile);
      // Every item lists every name; the filter routine decides what is shown.
      for (const std::string& item : options.popup)
        filters << QString::fromStdString(item) + " (*)";
      if (!filters.isEmpty()) {
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setNameFilters(filters);
      }
      break;
    case FileDialogKind::save_file:
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode(QFileDialog::AnyFile);
      dialog.selectFile(QString::fromStdString(options.default_name));
      hide_child(dialog, "fileTypeCombo");
      hide_child(dialog, "fileTypeLabel");
      break;
    case FileDialogKind::choose_folder:
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::Directory);
      break;
  }

  ItemFilter* proxy = nullptr;
  if (filter_proc) {
    proxy = new ItemFilter(std::move(filter_proc), &dialog);
    dialog.setProxyModel(proxy);
  }
  FileDialogRef self = &dialog;
  if (created) *created = self;
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                   [&, proxy](const QString& filter) {
                     FileDialogEvent e{FileDialogMessage::popup_select, self};
                     // The dialog reports the item as shown, its pattern hidden.
                     e.popup_index = static_cast<int>(filters.indexOf(filter));
                     for (int i = 0; e.popup_index < 0 && i < int(options.popup.size()); ++i)
                       if (filter == QString::fromStdString(options.popup[i])) e.popup_index = i;
                     if (e.popup_index >= 0 && event_proc) event_proc(e);
                     if (proxy) proxy->refilter();
                   });

  if (test_hook) {
    QPointer<QFileDialog> running(&dialog);
    QTimer::singleShot(0, &dialog, [running] {
      test_hook(running);
      if (running && running->isVisible()) running->reject();
    });
  }
  bool confirmed = dialog.exec() == QDialog::Accepted;

  if (event_proc) {
    if (confirmed) {
      FileDialogEvent e{FileDialogMessage::user_action, self};
      QStringList chosen = dialog.selectedFiles();
      if (options.kind == FileDialogKind::save_file) {
        e.action = FileDialogAction::save_as;
        if (!chosen.isEmpty()) {
          QFileInfo info(chosen.first());
          e.selection.push_back(local_path(info.absolutePath()));
          e.file_name = local_path(info.fileName());
        }
      } else {
        e.action = options.kind == FileDialogKind::open_file ? FileDialogAction::open
                                                             : FileDialogAction::choose;
        for (const QString& c : chosen) e.selection.push_back(local_path(c));
      }
      event_proc(e);
    } else {
      event_proc(FileDialogEvent{FileDialogMessage::cancel, self});
    }
    event_proc(FileDialogEvent{FileDialogMessage::terminate, self});
  }
  remember_folder(client, left_in(dialog, options.kind, confirmed));
  last_sizes.insert(client, dialog.size());
  return true;
}

void set_file_dialog_memory_folder(const std::string& folder) {
  // Nothing can be created under /dev/null, so there Qt's writes fail and leave no trace.
  QString path = folder.empty() ? QStringLiteral("/dev/null") : QFile::decodeName(folder.c_str());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
  memory_file = folder.empty() ? QString() : path + "/FolioscopeChoosers.conf";
  last_folders.clear();
}

void set_file_dialog_test_hook(std::function<void(QFileDialog*)> hook) {
  test_hook = std::move(hook);
}

}  // namespace platform
