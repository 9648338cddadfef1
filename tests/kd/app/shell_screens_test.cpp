// What the user sees of the shell, under a real X server (xvfb-run, xcb):
// a notice in the bottom-right corner and the "My Lists" window, each
// photographed into build/screenshots/.
#include <set>
#include <string>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "client/kd/app/KDAppShell.h"
#include "client/kd/ui/TrayNotice.h"
#include "platform/CommandRunner.h"
#include "tests/support/screenshot.h"

namespace {

using test_support::colours_in;

class NoThreadsShell : public CKDAppShell {
 protected:
  int RunningThreadCount() override { return 0; }
  void CancelRunningThreads() override {}
  void ReapFinishedThreads() override {}
};

struct QuietRunner : CommandRunner {
  CommandResult run(const std::string&, const std::vector<std::string>&, int, bool,
                    size_t) override {
    CommandResult r;
    r.started = r.finished = true;
    r.exit_code = 0;
    return r;
  }
};

TEST(ShellScreens, NoticeSitsInTheBottomRightCorner) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  ASSERT_TRUE(ShowTrayMessage("<b>Groceries</b> was posted.<br>3 rows changed.", 1, 0));
  QScreen* screen = QGuiApplication::primaryScreen();
  QRect work = screen->availableGeometry();
  // The notice slides in; it ends in the corner.
  CTrayMessageWnd* notice = nullptr;
  (void)QTest::qWaitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* n = dynamic_cast<CTrayMessageWnd*>(w)) notice = n;
    return notice && notice->frameGeometry().bottomRight() == work.bottomRight();
  }, 5000);
  ASSERT_NE(notice, nullptr);
  QRect frame = notice->frameGeometry();
  EXPECT_EQ(frame.right(), work.right());
  EXPECT_EQ(frame.bottom(), work.bottom());
  QImage shot;
  (void)QTest::qWaitFor([&] {
    shot = screen->grabWindow(0).toImage();
    return colours_in(shot, frame) > 3;
  }, 5000);
  ASSERT_TRUE(test_support::save_screenshot(shot, "notice_bottom_right.png"));
  // Text and border are drawn there: more than the background's colour.
  EXPECT_GT(colours_in(shot, frame), 3);
  EXPECT_LE(colours_in(shot, QRect(0, 0, 100, 100)), 2);  // nothing else on screen
  CloseTrayMessages();
}

TEST(ShellScreens, MyListsWindow) {
  QuietRunner runner;
  set_command_runner(&runner);
  NoThreadsShell shell;
  ASSERT_TRUE(shell.InitInstance({}));
  QWidget* frame = shell.GetDirFrame();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  QTest::qWait(200);
  QImage image = frame->grab().toImage();
  ASSERT_TRUE(test_support::save_screenshot(image, "my_lists.png"));
  EXPECT_EQ(frame->windowTitle(), "My Lists - Quarnel");
  EXPECT_GT(colours_in(image, image.rect()), 10);
  // No tray on this display: closing the window ends the program.
  frame->close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return shell.quitting(); }, 5000));
  shell.ExitInstance();
  set_command_runner(nullptr);
}

}  // namespace
