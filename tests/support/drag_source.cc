// A window that starts a real drag of the files named on its command line when the mouse
// goes down in it, as a file manager does, so that tests can drop files on our windows
// through the window system (xdotool moves the mouse). Each finished drag prints the action
// the target took ("copy", "move", "link" or "ignore") on its own line.
#include <cstdio>

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>

namespace {
class Source : public QWidget {
 public:
  explicit Source(QList<QUrl> urls) : urls_(std::move(urls)) {}

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setUrls(urls_);
    drag->setMimeData(data);
    Qt::DropAction taken = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    const char* name = taken == Qt::CopyAction   ? "copy"
                       : taken == Qt::MoveAction ? "move"
                       : taken == Qt::LinkAction ? "link"
                                                 : "ignore";
    std::printf("%s\n", name);
    std::fflush(stdout);
  }

 private:
  QList<QUrl> urls_;
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QList<QUrl> urls;
  for (const QString& path : QApplication::arguments().mid(1)) urls << QUrl::fromLocalFile(path);
  Source source(urls);
  source.setWindowTitle("drag source");
  source.setGeometry(1000, 700, 200, 150);
  source.show();
  return app.exec();
}
