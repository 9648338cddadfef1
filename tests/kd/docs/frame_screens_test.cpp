// The directory window and a list window as a user sees them, under a real
// X server (xvfb-run, xcb): the tool bars with their texts, the three tab
// states and a request's progress bar, photographed into
// build/screenshots/ and checked for what the pictures must hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <set>
#include <string>

#include "client/ccore/KList.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/docs/KDDocFrames.h"
#include "client/kd/docs/KDFramesHost.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/KDToolBar.h"
#include "platform/SettingsStore.h"
#include "tests/ccore/listdir_fixture.h"
#include "tests/kd/docs/frame_fixture.h"
#include "tests/kd/prompter_script.h"
#include "tests/kd/thread_support.h"
#include "tests/kd/docs/screen_support.h"

namespace {

using qtest::colours_in;

QImage photograph(QWidget& w, const char* name) {
  return qtest::photograph(w, name, 150);
}

using engine_test::slurp;



QRgb pixel_of(const QImage& image, QWidget* top, QWidget* w, QPoint p) {
  return image.pixel(w->mapTo(top, p));
}

class FrameScreens : public qtest::FrameTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    FrameTest::SetUp();
    host = install_frames_host();
  }
  void TearDown() override {
    FrameTest::TearDown();
  }
  void check_tool_bar(const QImage& shot, CKDFrame& frame, int command, const char* text) {
    QToolButton* button = frame.tool_bar()->ButtonOf(command);
    ASSERT_NE(button, nullptr) << command;
    EXPECT_EQ(button->text().toStdString(), text);
    // Image and text: far more than a flat button's colours.
    EXPECT_GT(colours_in(shot, &frame, button), 8) << command;
  }

  ScriptedPrompter prompter;
  KDFramesHost* host = nullptr;
};

TEST_F(FrameScreens, DirectoryWindow) {
  auto* frame = qobject_cast<CKDDirFrame*>(host->ShowDirectoryWindow());
  ASSERT_NE(frame, nullptr);
  frame->resize(820, 560);
  const QImage shot = photograph(*frame, "frame-directory");
  EXPECT_EQ(frame->windowTitle(), "My Lists - Quarnel");
  check_tool_bar(shot, *frame, cmd::kFileNew, "New List");
  check_tool_bar(shot, *frame, cmd::kCheckUpdates, "Check Updates");
  EXPECT_EQ(frame->tool_bar()->ButtonOf(cmd::kFileOpen)->popupMode(),
            QToolButton::MenuButtonPopup);
  CKDTabCtrl* tabs = frame->head()->tab_ctrl();
  EXPECT_EQ(tabs->tabText(0), "My Lists");
  EXPECT_GT(colours_in(shot, frame, tabs, tabs->tabRect(0)), 3);
}

TEST_F(FrameScreens, ListWindowDuringARequest) {
  CKDListDoc* doc = host->list_template().NewUntitledList(false);
  ASSERT_NE(doc, nullptr);
  CKDListFrame* frame = test_support::NewestListFrame();
  ASSERT_NE(frame, nullptr);
  frame->resize(980, 600);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  frame->OnRequestProgress(0, 0);
  frame->OnRequestProgress(3, 0);
  frame->OnRequestProgress(5, 60);
  // Tab 1 selected, the mouse over tab 2, tab 0 normal.
  CKDTabCtrl* tabs = frame->head()->tab_ctrl();
  frame->head()->SelectPage(1, false);
  QTest::mouseMove(tabs, tabs->tabRect(2).center());
  // The X server delivers the pointer's move when it gets to it.
  for (int i = 0; i < 50 && tabs->PieceSet(2) != 3; ++i) QTest::qWait(100);
  ASSERT_EQ(tabs->PieceSet(1), 0);
  ASSERT_EQ(tabs->PieceSet(2), 3);
  ASSERT_EQ(tabs->PieceSet(0), 6);
  const QImage shot = photograph(*frame, "frame-list-request");

  check_tool_bar(shot, *frame, cmd::kListPost, "Post List");
  check_tool_bar(shot, *frame, cmd::kAddNewColumn, "Add Column");
  QProgressBar* bar = frame->progress_bar();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->value(), 10);
  EXPECT_GT(colours_in(shot, frame, bar), 2);
  EXPECT_EQ(frame->status_label()->text(), "Connected, submitting request to the server...");
  // The three states are drawn from different pieces.
  // Above the text, inside every piece set's body.
  const auto body = [&](int tab) {
    return pixel_of(shot, frame, tabs, QPoint(tabs->tabRect(tab).center().x(), 5));
  };
  const QRgb normal = body(0);
  const QRgb selected = body(1);
  const QRgb hot = body(2);
  EXPECT_NE(normal, selected);
  EXPECT_NE(hot, selected);
  EXPECT_NE(hot, normal);
}

}  // namespace
