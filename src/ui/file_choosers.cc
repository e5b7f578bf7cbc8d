#include "ui/file_choosers.h"

#include <cstdio>

#include <QFileDialog>

#include "core/fixed_text.h"
#include "core/state.h"

bool put_file(const char* title, const char* default_name, char* destination, std::size_t size) {
  QFileDialog dialog(theConsole, QString::fromUtf8(title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.selectFile(QString::fromUtf8(default_name && *default_name ? default_name : "Untitled"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  QByteArray path = dialog.selectedFiles().first().toUtf8();
  if (!text_copy(destination, size, std::string_view(path.constData(), path.size()))) return false;
  if (FILE* f = std::fopen(destination, "w")) std::fclose(f);
  return true;
}
