// Placement of notices, their hold timers, the idle clock, quitting and
// the command line.
#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

#include <gtest/gtest.h>

#include "client/kd/base/DesktopSeams.h"
#include "client/kd/app/ShellRules.h"
#include "client/kd/ui/TrayNotice.h"
#include "client/kd/ui/InputHooks.h"

namespace {

// QApplication keeps references to argc and argv for as long as it lives, so they are static. Qt
// allows one application object per process, so an existing one is reused, and the new one is
// never deleted.
void ensure_app() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

// The edge is found from the strip that the work area leaves free on the screen. With work ending
// at y 760 of 800 the panel is at the bottom, and a 200 x 100 notice goes to x 1000 - 200 = 800, y
// 760 - 100 = 660.
TEST(NoticePlacement, EdgesCornersAndSlides) {
  const QRect screen(0, 0, 1000, 800);
  struct Case {
    QRect work;
    TaskbarEdge edge;
    QRect placed;      // for a 200 x 100 notice
    // Mode 1 starts one notice size away along a single axis: for the bottom edge, y 660 + 100 =
    // 760 with x unchanged. Mode 2 shifts the other axis too, so x becomes 800 + 200 = 1000.
    QPoint origin1;    // mode 1
    QPoint origin2;    // mode 2 (diagonal)
  };
  const Case cases[] = {
      {QRect(0, 0, 1000, 760), kEdgeBottom, QRect(800, 660, 200, 100),
       QPoint(800, 760), QPoint(1000, 760)},
      {QRect(0, 40, 1000, 760), kEdgeTop, QRect(800, 40, 200, 100),
       QPoint(800, -60), QPoint(1000, -60)},
      {QRect(60, 0, 940, 800), kEdgeLeft, QRect(60, 700, 200, 100),
       QPoint(-140, 700), QPoint(-140, 800)},
      {QRect(0, 0, 940, 800), kEdgeRight, QRect(740, 700, 200, 100),
       QPoint(940, 700), QPoint(940, 800)},
      // No panel at all: the bottom.
      {QRect(0, 0, 1000, 800), kEdgeBottom, QRect(800, 700, 200, 100),
       QPoint(800, 800), QPoint(1000, 800)},
  };
  for (const Case& c : cases) {
    TaskbarEdge edge = GetTaskbarEdge(screen, c.work);
    EXPECT_EQ(edge, c.edge) << c.work.x() << "," << c.work.y();
    QRect placed = PlaceNotice(QSize(200, 100), c.work, edge);
    EXPECT_EQ(placed, c.placed) << edge;
    EXPECT_EQ(NoticeSlideOrigin(placed, edge, 1), c.origin1) << edge;
    EXPECT_EQ(NoticeSlideOrigin(placed, edge, 2), c.origin2) << edge;
    // Extra bits beside the mode, as in 0x11, must not change the origin. Mode 0 starts at the
    // final place, so nothing moves.
    EXPECT_EQ(NoticeSlideOrigin(placed, edge, 0x11), c.origin1) << edge;
    EXPECT_EQ(NoticeSlideOrigin(placed, edge, 0), placed.topLeft()) << edge;
  }
  // Taller than the work area: cut to its height, inside it.
  QRect tall = PlaceNotice(QSize(200, 5000), QRect(0, 0, 1000, 760), kEdgeBottom);
  EXPECT_EQ(tall, QRect(800, 0, 200, 760));
}

TEST(Notice, HoldsWhilePointerRestsThenCloses) {
  ensure_app();
  QPoint pointer(-1000, -1000);
  // The lambda refers to the local pointer variable, so the seam has to be reset before the test
  // returns; the last line does that.
  desktop_seams().cursor_pos = [&] { return pointer; };
  ASSERT_TRUE(ShowTrayMessage("<b>Posted</b> &lt;x&gt;", 0, 30));
  ASSERT_EQ(CountTrayMessages(), 1);
  // Find it and rest the pointer on it.
  QPointer<CTrayMessageWnd> notice;
  // The QPointer turns null by itself once the notice is destroyed, which is how the test later
  // sees that it closed.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* n = dynamic_cast<CTrayMessageWnd*>(w)) notice = n;
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->width(), CTrayMessageWnd::kWidth + 2);
  pointer = notice->frameGeometry().center();
  // Outside a running exec() loop, processEvents does not carry out deleteLater. Without the
  // explicit DeferredDelete pass a closed notice would never be destroyed and isNull() would stay
  // false.
  auto spin = [](int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  };
  // Outlasts the display time of 30, so a notice still present here is being held by the pointer.
  spin(150);
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->holding());
  pointer = QPoint(-1000, -1000);
  spin(200);
  EXPECT_TRUE(notice.isNull());
  EXPECT_EQ(CountTrayMessages(), 0);

  ShowTrayMessage("a", 1, 0);  // no display time: stays until closed
  ShowTrayMessage("b", 2, 0);
  spin(50);
  EXPECT_EQ(CountTrayMessages(), 2);
  CloseTrayMessages();
  EXPECT_EQ(CountTrayMessages(), 0);
  desktop_seams().cursor_pos = nullptr;
}

TEST(InputIdle, KeysCountAMoveToTheSameSpotDoesNot) {
  ensure_app();
  // The tracker reads this variable as its clock, so the test sets the time by hand and never
  // waits.
  int64_t now = 1000;
  InputIdleTracker tracker([&] { return now; });
  QWidget target;
  qApp->installEventFilter(&tracker);  // as the real hooks sit
  now = 1500;
  // Creating the tracker counts as input: 1500 - 1000 = 500.
  EXPECT_EQ(tracker.MsSinceLastInput(), 500);
  // sendEvent delivers at once, passing the application's filters first, so the result can be
  // checked on the next line.
  auto move_to = [&](QPoint p) {
    QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(p), QPointF(p),
                  Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &e);
  };
  move_to(QPoint(10, 10));
  EXPECT_EQ(tracker.MsSinceLastInput(), 0);
  now = 2000;
  move_to(QPoint(10, 10));
  // The repeated position left the last input at 1500, hence 2000 - 1500 = 500. Further down, a
  // move by a single pixel does count.
  EXPECT_EQ(tracker.MsSinceLastInput(), 500);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QCoreApplication::sendEvent(&target, &key);
  EXPECT_EQ(tracker.MsSinceLastInput(), 0);
  now = 2300;
  move_to(QPoint(11, 10));
  EXPECT_EQ(tracker.MsSinceLastInput(), 0);

  qApp->removeEventFilter(&tracker);
  EXPECT_EQ(GetMsSinceLastInput(), 0);  // no hooks installed
  // Installed twice on purpose: a second call has to be harmless, and one removal follows.
  InstallInputHooks();
  InstallInputHooks();
  EXPECT_GE(GetMsSinceLastInput(), 0);
  RemoveInputHooks();
}

// An open frame always keeps the program running. With none left it stays only if it is both told
// to and has a tray icon to be reached by.
TEST(ShellRules, QuitOrStay) {
  struct Case { int frames; bool keep; bool tray; bool quit; };
  const Case cases[] = {
      {1, false, true, false}, {1, true, true, false}, {0, false, true, true},
      {0, true, true, false},  {0, true, false, true}, {0, false, false, true},
      {2, true, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShouldQuitWithoutFrames(c.frames, c.keep, c.tray), c.quit)
        << c.frames << c.keep << c.tray;
}

// Links are passed on unresolved, while a file URL is decoded to a plain path. "--print" needs its
// one file, and "new" accepts nothing after it.
TEST(ShellRules, CommandLine) {
  using K = CommandLine::Kind;
  struct Case { std::vector<std::string> args; K kind; std::string arg; };
  const Case cases[] = {
      {{}, K::kNothing, ""},
      {{"new"}, K::kNothing, ""},
      {{"a.qns"}, K::kOpen, "a.qns"},
      {{"quarnel:M1L2"}, K::kOpen, "quarnel:M1L2"},
      {{"file:///home/a/b%20c.qns"}, K::kOpen, "/home/a/b c.qns"},
      {{"--print", "a.qns"}, K::kPrint, "a.qns"},
      {{"--print"}, K::kUsage, ""},
      {{"a", "b"}, K::kUsage, ""},
      {{"--help"}, K::kUsage, ""},
      {{"new", "x"}, K::kUsage, ""},
  };
  for (const Case& c : cases) {
    CommandLine cl = ParseCommandLine(c.args);
    // The first row has no arguments, so args[0] may not be read for it.
    EXPECT_EQ(cl.kind, c.kind) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(cl.argument, c.arg);
  }
}

}  // namespace
