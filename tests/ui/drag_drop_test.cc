// Drags over the real console window, sent to its window as Qt's own drag handling sends
// them (enter then move, move, leave, drop), carrying file URLs: which drags are
// highlighted and where, which drops are previewed (in a stand-in gv), and which are refused
// and how.
#include "ui/drag_drop.h"

#include <cstdlib>
#include <sstream>

#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QUrl>
#include <QWindow>

#include "ui/console_window.h"
#include "ui/dialogs.h"
#include "ui/file_choosers.h"
#include "ui_test_support.h"

namespace {
using namespace ui_test;

// One drag over a window, step by step as QGuiApplication delivers it.
class DragOver {
 public:
  DragOver(QWidget* window, QMimeData* data,
           Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction)
      : window_(window), data_(data), offered_(offered) {}
  ~DragOver() { delete data_; }

  // Returns whether the window took the drag there.
  bool enter(QPoint at) {
    QDragEnterEvent enter(at, offered_, data_, Qt::LeftButton, Qt::NoModifier);
    send(&enter);
    Qt::DropAction taken = enter.isAccepted() ? enter.dropAction() : Qt::IgnoreAction;
    return move(at, taken);
  }
  bool move(QPoint at) { return move(at, last_); }
  void leave() {
    QDragLeaveEvent leave;
    send(&leave);
  }
  // The action the window took the drop with; IgnoreAction when it refused it.
  Qt::DropAction drop(QPoint at) {
    QDropEvent drop(at, offered_, data_, Qt::LeftButton, Qt::NoModifier);
    send(&drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
  }

 private:
  bool move(QPoint at, Qt::DropAction taken) {
    QDragMoveEvent move(at, offered_, data_, Qt::LeftButton, Qt::NoModifier);
    if (taken != Qt::IgnoreAction && (offered_ & taken)) {
      move.setDropAction(taken);
      move.accept();
    }
    send(&move);
    last_ = move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
    return move.isAccepted();
  }
  void send(QEvent* e) { QCoreApplication::sendEvent(window_->windowHandle(), e); }

  QWidget* window_;
  QMimeData* data_;
  Qt::DropActions offered_;
  Qt::DropAction last_ = Qt::IgnoreAction;
};

QMimeData* files(const std::vector<std::string>& paths) {
  QList<QUrl> urls;
  for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

class DragDrop : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // The real console, built once for the binary as start-up builds it; its lines go to the
    // recording sink.
    static QWidget* real = SetUpTextWindow("Folioscope");
    theConsole = real;
    set_console_sink(&console);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(theConsole));
    InstallDragHandlers();
    std::filesystem::create_directory(folder.file("fakebin"));
    write_file(folder.file("fakebin/gv"),
               "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + folder.file("gv.calls") + "'\n");
    std::filesystem::permissions(folder.file("fakebin/gv"), std::filesystem::perms::owner_all);
    setenv("PATH", (folder.file("fakebin") + ":" + std::getenv("PATH")).c_str(), 1);
  }

  // The text area, where drops land and the highlight shows.
  static QWidget* area() { return theConsole->findChild<QPlainTextEdit*>(); }
  // A point of the text area, in the window's coordinates (what Qt's drag events carry).
  static QPoint at(int x, int y) { return area()->mapTo(theConsole, QPoint(x, y)); }
  static QPoint middle() { return at(area()->width() / 2, area()->height() / 2); }
  static bool highlighted() {
    QWidget* h = platform::drag_highlight_widget(theConsole);
    return h && h->isVisible();
  }
  std::string previewed() {
    (void)QTest::qWaitFor([&] { return !read_file(folder.file("gv.calls")).empty(); }, 2000);
    return read_file(folder.file("gv.calls"));
  }
};

TEST_F(DragDrop, DropsByKindOfItemAndName) {
  std::filesystem::create_directory(folder.file("x.ps"));
  std::filesystem::create_symlink(folder.file("nowhere.ps"), folder.file("broken.ps"));
  struct Case {
    std::vector<std::string> names;
    bool highlighted;
    bool previewed;
    const char* refusal;  // the end of the console line, or null for none
  } cases[] = {
      {{"a.ps"}, true, true, nullptr},
      {{"a.EPS"}, true, true, nullptr},
      {{"Report.Pdf"}, true, true, nullptr},
      {{"a.epsf"}, true, false, nullptr},
      {{"notes.txt"}, true, false, nullptr},
      {{"a.ps", "b.ps"}, false, false, nullptr},
      {{"x.ps"}, true, false, "it is a folder."},
      {{"broken.ps"}, true, false, "it is a link to a file that does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.front() + (c.names.size() > 1 ? " and more" : ""));
    std::vector<std::string> paths;
    for (const std::string& n : c.names) {
      paths.push_back(folder.file(n));
      if (!std::filesystem::exists(paths.back()) && !std::filesystem::is_symlink(paths.back()))
        write_file(paths.back(), kTinyPs);
    }
    std::filesystem::remove(folder.file("gv.calls"));
    console.reset();
    in_file[0] = '\0';

    DragOver drag(theConsole, files(paths));
    EXPECT_EQ(drag.enter(middle()), c.highlighted);
    EXPECT_EQ(highlighted(), c.highlighted);
    EXPECT_EQ(drag.drop(middle()) != Qt::IgnoreAction, c.highlighted);
    EXPECT_FALSE(highlighted());
    if (c.previewed) {
      EXPECT_EQ(in_file, paths.front());
      EXPECT_EQ(previewed(), paths.front() + "\n");
    } else {
      EXPECT_STREQ(in_file, "");
      EXPECT_EQ(console.lines().find("Current directory is"), std::string::npos);
    }
    if (c.refusal) {
      EXPECT_EQ(console.lines(), "\nThe dropped file " + paths.front() +
                                     " cannot be previewed: " + c.refusal + "\n");
    } else if (!c.previewed) {
      EXPECT_EQ(console.lines(), "");
    }
  }
}

TEST_F(DragDrop, OnlyOneLocalFileIsWelcome) {
  auto text = new QMimeData;
  text->setText("a.ps");
  auto web = new QMimeData;
  web->setUrls({QUrl("https://example.org/a.ps")});
  auto remote = new QMimeData;
  remote->setUrls({QUrl("file://elsewhere.example.org/tmp/a.ps")});
  auto with_nul = new QMimeData;
  with_nul->setUrls({QUrl::fromEncoded("file:///tmp/x.ps%00.txt")});
  for (QMimeData* data : {text, web, remote, with_nul}) {
    SCOPED_TRACE(data->hasUrls() ? data->urls().front().toString().toStdString() : "text");
    DragOver drag(theConsole, data);
    EXPECT_FALSE(drag.enter(middle()));
    EXPECT_FALSE(highlighted());
    EXPECT_EQ(drag.drop(middle()), Qt::IgnoreAction);
  }
  EXPECT_STREQ(in_file, "");
}

// The highlight: shown while the mouse is in the text area less the 16-pixel strips at its
// right and bottom, a frame 2 pixels inside that rectangle, nothing painted in the strips.
TEST_F(DragDrop, TheHighlightLeavesOutTheStripsAndIsInsetByTwoPixels) {
  DragOver drag(theConsole, files({make_file("a.ps", kTinyPs)}));
  const int w = area()->width(), h = area()->height();
  ASSERT_GT(w, 100);
  ASSERT_GT(h, 100);
  drag.enter(middle());
  struct Point {
    int x, y;
    bool shown;
  } points[] = {{0, 0, true},          {w - 17, h / 2, true},  {w - 16, h / 2, false},
                {w / 2, h - 17, true}, {w / 2, h - 16, false}, {w - 1, h - 1, false},
                {w / 2, h / 2, true}};
  for (const Point& p : points) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_TRUE(drag.move(at(p.x, p.y))) << "the drag stays welcome in the strips";
    EXPECT_EQ(highlighted(), p.shown);
  }
  QWidget* highlight = platform::drag_highlight_widget(theConsole);
  EXPECT_EQ(highlight->geometry(), QRect(0, 0, w - 16, h - 16));

  QImage shot = area()->grab().toImage();
  const QColor frame = area()->palette().color(QPalette::Highlight);
  auto is_frame = [&](int x, int y) { return shot.pixelColor(x, y) == frame; };
  const int right = w - 16, bottom = h - 16;  // the first column and row of the strips
  for (int x : {2, 3, right - 4, right - 3}) EXPECT_TRUE(is_frame(x, h / 2)) << "x " << x;
  for (int x : {0, 1, 4, right - 5, right - 2, right - 1, right, w - 8})
    EXPECT_FALSE(is_frame(x, h / 2)) << "x " << x;
  for (int y : {2, 3, bottom - 4, bottom - 3}) EXPECT_TRUE(is_frame(w / 2, y)) << "y " << y;
  for (int y : {1, 4, bottom - 2, bottom, h - 8}) EXPECT_FALSE(is_frame(w / 2, y)) << "y " << y;

  drag.leave();
  EXPECT_FALSE(highlighted());
}

TEST_F(DragDrop, ADragThatEnteredDuringAJobStaysUnwelcomeAfterIt) {
  DragOver drag(theConsole, files({make_file("a.ps", kTinyPs)}));
  inRun = true;
  EXPECT_FALSE(drag.enter(middle()));
  inRun = false;
  EXPECT_FALSE(drag.move(at(10, 10)));
  EXPECT_FALSE(highlighted());
  EXPECT_EQ(drag.drop(at(10, 10)), Qt::IgnoreAction);
  EXPECT_STREQ(in_file, "");
}

TEST_F(DragDrop, ADropWhileAJobRunsIsIgnoredEvenWhenTheDragEnteredBefore) {
  DragOver drag(theConsole, files({make_file("a.ps", kTinyPs)}));
  EXPECT_TRUE(drag.enter(middle()));
  inRun = true;
  EXPECT_NE(drag.drop(middle()), Qt::IgnoreAction);
  EXPECT_FALSE(highlighted());
  EXPECT_STREQ(in_file, "");
  EXPECT_EQ(console.lines(), "");
}

// While a chooser or a dialog is open, a drop would change the job being set up: no window
// takes it, neither the open one nor the console. Other windows never take drops.
TEST_F(DragDrop, NoWindowTakesADropWhileAChooserOrDialogIsOpen) {
  std::string dropped = make_file("c.pdf", kTinyPs);
  std::string chosen = make_file("a.eps", kTinyEps);
  struct Refused {
    bool entered = true, highlight = true;
    Qt::DropAction taken = Qt::CopyAction;
  };
  auto drop_on = [&](QWidget* window, QPoint where) {
    Refused r;
    DragOver drag(window, files({dropped}));
    r.entered = drag.enter(where);
    r.highlight = highlighted();
    r.taken = drag.drop(where);
    return r;
  };
  auto expect_refused = [&](const Refused& r, const char* what) {
    EXPECT_FALSE(r.entered) << what;
    EXPECT_FALSE(r.highlight) << what;
    EXPECT_EQ(r.taken, Qt::IgnoreAction) << what;
  };
  text_copy(in_file, chosen);
  Refused on_chooser, on_console_under_chooser, on_dialog, on_console_under_dialog;
  FileAnswers answers;
  answers.then([&](QFileDialog* d) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    on_chooser = drop_on(d, QPoint(d->width() / 2, d->height() / 2));
    on_console_under_chooser = drop_on(theConsole, middle());
    d->reject();
  });
  char out[512];
  EXPECT_FALSE(put_output_file(out, "Save eps file as", nullptr));
  DialogAnswers dialogs;
  dialogs.then([&](QWidget* w) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    on_dialog = drop_on(w, QPoint(w->width() / 2, w->height() / 2));
    on_console_under_dialog = drop_on(theConsole, middle());
  });
  aboutApp();
  QWidget other;
  other.resize(200, 200);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  Refused on_other = drop_on(&other, QPoint(100, 100));

  expect_refused(on_chooser, "on the chooser");
  expect_refused(on_console_under_chooser, "on the console, the chooser open");
  expect_refused(on_dialog, "on the dialog");
  expect_refused(on_console_under_dialog, "on the console, the dialog open");
  expect_refused(on_other, "on another window");
  EXPECT_EQ(in_file, chosen);
  EXPECT_EQ(read_file(folder.file("gv.calls")), "");
  EXPECT_EQ(console.lines(), "");

  Refused after = drop_on(theConsole, middle());  // once they are closed, the console takes it
  EXPECT_EQ(after.taken, Qt::CopyAction);
  EXPECT_EQ(in_file, dropped);
  EXPECT_EQ(previewed(), dropped + "\n");
}

// A drop is taken as a copy, or a link, never as a move: the source must keep its file.
TEST_F(DragDrop, ADropIsNeverTakenAsAMove) {
  std::string path = make_file("a.ps", kTinyPs);
  struct Case {
    Qt::DropActions offered;
    Qt::DropAction taken;
  } cases[] = {{Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction},
               {Qt::MoveAction | Qt::LinkAction, Qt::LinkAction},
               {Qt::MoveAction, Qt::IgnoreAction}};
  for (const Case& c : cases) {
    DragOver drag(theConsole, files({path}), c.offered);
    drag.enter(middle());
    EXPECT_EQ(drag.drop(middle()), c.taken);
  }
  EXPECT_EQ(read_file(path), kTinyPs);
}

TEST_F(DragDrop, APathLongerThanTheInputBufferIsRefusedOnceAndNotCut) {
  // Folders of 200-byte names, so that the file's path passes 511 bytes, and then 1023.
  std::string deep = folder.path();
  std::vector<std::string> dropped;
  for (int level = 0; level < 6; ++level) {
    deep += "/" + std::string(200, 'a' + level);
    std::filesystem::create_directory(deep);
    if (level == 2 || level == 5) dropped.push_back(deep + "/long.ps");
  }
  for (const std::string& path : dropped) {
    SCOPED_TRACE(path.size());
    ASSERT_GT(path.size(), sizeof in_file - 1);
    write_file(path, kTinyPs);
    console.reset();
    std::string before = "/earlier/preview.ps";
    text_copy(in_file, before);
    DragOver drag(theConsole, files({path}));
    EXPECT_TRUE(drag.enter(middle()));
    drag.drop(middle());
    EXPECT_EQ(console.lines(), "\nThe dropped file " + path +
                                   " cannot be previewed: its path is too long (" +
                                   std::to_string(path.size()) + " bytes, at most 511).\n");
    EXPECT_EQ(in_file, before);
  }
  EXPECT_EQ(read_file(folder.file("gv.calls")), "");
}

// A source that has gone by the drop still names the URL list but delivers none.
TEST_F(DragDrop, ADropWhoseSourceDeliversNoUrlsIsIgnored) {
  QMimeData* data = files({make_file("a.ps", kTinyPs)});
  DragOver drag(theConsole, data);
  EXPECT_TRUE(drag.enter(middle()));
  data->setData("text/uri-list", QByteArray());
  ASSERT_TRUE(data->hasUrls());
  drag.drop(middle());
  EXPECT_FALSE(highlighted());
  EXPECT_STREQ(in_file, "");
  EXPECT_EQ(console.lines(), "");
}

TEST_F(DragDrop, AFileThatVanishesDuringTheDragIsRefused) {
  std::string path = make_file("brief.eps", kTinyEps);
  DragOver drag(theConsole, files({path}));
  EXPECT_TRUE(drag.enter(middle()));
  EXPECT_TRUE(highlighted());
  std::filesystem::remove(path);
  drag.drop(middle());
  EXPECT_EQ(console.lines(),
            "\nThe dropped file " + path + " cannot be previewed: No such file or directory.\n");
  EXPECT_STREQ(in_file, "");
}

// With the real gv: each dropped kind of document opens a viewer window on the display.
TEST_F(DragDrop, DroppedDocumentsOpenRealViewerWindows) {
  std::string kept;  // PATH without the test's stand-in viewers
  std::stringstream path(std::getenv("PATH"));
  for (std::string part; std::getline(path, part, ':');)
    if (part.rfind(folder.path(), 0) != 0) kept += (kept.empty() ? "" : ":") + part;
  setenv("PATH", kept.c_str(), 1);
  std::string ps = make_file("page.ps", kTinyPs), eps = make_file("figure.eps", kTinyEps);
  std::string pdf = folder.file("doc.pdf");
  ASSERT_EQ(std::system(("gs -q -dSAFER -sDEVICE=pdfwrite -o '" + pdf + "' '" + ps + "'").c_str()),
            0);
  for (const std::string& doc : {ps, eps, pdf}) {
    DragOver drag(theConsole, files({doc}));
    ASSERT_TRUE(drag.enter(middle()));
    EXPECT_EQ(drag.drop(middle()), Qt::CopyAction);
    std::string search =
        "timeout 10 xdotool search --sync --onlyvisible --name '^gv: " + doc + "$' >/dev/null 2>&1";
    EXPECT_EQ(std::system(search.c_str()), 0) << "no window for " << doc << console.lines();
  }
}

}  // namespace
