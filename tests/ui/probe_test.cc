/*
 * Types a folder and then a file name into the save and open choosers, in two ways, and prints to
 * stderr what the chooser reports after each step; it has no expectations to fail.
 */
#include "ui/file_choosers.h"
#include "ui_test_support.h"
namespace {
using namespace ui_test;
using Probe = UiTest;
void attempt(QFileDialog* d, const std::string& dir, const std::string& name, int mode) {
  QLineEdit* field = name_field(d);
  if (mode == 0) { d->setDirectory(QString::fromStdString(dir)); }
  // Return on a folder's path makes the chooser enter it, and the wait lets that finish before the
  // name replaces the text. Mode 0 sets the folder directly.
  if (mode == 1) { field->setText(QString::fromStdString(dir)); QTest::keyClick(field, Qt::Key_Return); QTest::qWait(100);}
  fprintf(stderr, "a sel=%s text=%s dir=%s\n", qPrintable(d->selectedFiles().join(",")), qPrintable(field->text()), qPrintable(d->directory().absolutePath()));
  field->setText(QString::fromStdString(name));
  fprintf(stderr, "b sel=%s text=%s\n", qPrintable(d->selectedFiles().join(",")), qPrintable(field->text()));
  QTest::keyClick(field, Qt::Key_Return);
  fprintf(stderr, "c visible=%d sel=%s\n", d->isVisible(), qPrintable(d->selectedFiles().join(",")));
}
TEST_F(Probe, Typing) {
  make_file("a.ps", "x");
  for (int mode : {0, 1}) {
  FileAnswers answers;
  answers.then([&](QFileDialog* d) { attempt(d, folder.path(), "new.ps", mode); });
  char path[512];
  fprintf(stderr, "put %d\n", put_file("t", "x", path, sizeof path));
  // Unlike new.ps above, a.ps exists, as an open chooser needs.
  answers.then([&](QFileDialog* d) { attempt(d, folder.path(), "a.ps", mode); });
  fprintf(stderr, "get %d\n", get_file(path, sizeof path, nullptr));
  }
}
}
