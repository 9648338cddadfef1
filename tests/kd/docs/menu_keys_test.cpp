// Alt+letter and a menu's letters reach one thing each: the menus of a list
// window and of My Lists are opened as a person opens them (a click on the
// menu bar's title, Right on an entry with a submenu, Shift+F10 in the
// grid), and no two entries of one menu share a mnemonic; no two of a
// window's menu titles and the fields its head's page shows share one.
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QTest>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/kd/docs/KDDirPages.h"
#include "client/kd/docs/KDDocFrames.h"
#include "client/kd/docs/KDFrame.h"
#include "client/kd/docs/KDFramesHost.h"
#include "client/kd/docs/KDGridPane.h"
#include "client/kd/docs/KDHead.h"
#include "tests/ccore/listdir_fixture.h"
#include "tests/kd/docs/frame_fixture.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/doc_harness.h"
#include "tests/support/list_files.h"
#include "tests/support/mnemonics.h"

namespace {

constexpr int kDeadlineMs = 5000;

std::vector<QString> Entries(const QMenu* menu) {
  std::vector<QString> out;
  for (const QAction* a : menu->actions())
    if (a->isVisible() && !a->isSeparator()) out.push_back(a->text());
  return out;
}

// The clashes of menu and of each submenu its entries open, by path.
std::string WalkMenu(QMenu* menu, const std::string& path) {
  std::string report;
  if (const std::string clash = test_support::MnemonicClashes(Entries(menu)); !clash.empty())
    report += path + ":\n" + clash;
  for (QAction* a : menu->actions()) {
    if (a->menu() == nullptr || !a->isVisible() || !a->isEnabled()) continue;
    menu->setActiveAction(a);
    QTest::keyClick(menu, Qt::Key_Right);
    QMenu* sub = a->menu();
    if (!QTest::qWaitFor([sub] { return sub->isVisible(); }, kDeadlineMs)) {
      report += path + " > " + a->text().toStdString() + ": Right does not open it\n";
      continue;
    }
    report += WalkMenu(sub, path + " > " + a->text().toStdString());
    QTest::keyClick(sub, Qt::Key_Escape);
    if (!QTest::qWaitFor([sub] { return !sub->isVisible(); }, kDeadlineMs))
      report += path + " > " + a->text().toStdString() + ": Escape does not close it\n";
  }
  return report;
}

class MenuKeys : public qtest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    ASSERT_TRUE(grid_test::LoadViewers());
    host = install_frames_host();
  }

  // Every menu of the frame's bar, and its bar with each page of its head.
  std::string WalkWindow(CKDFrame* frame) {
    std::string report;
    frame->show();
    frame->activateWindow();
    QMenuBar* bar = frame->menuBar();
    std::vector<QString> titles;
    for (QAction* top : bar->actions()) {
      if (!top->isVisible() || top->menu() == nullptr) continue;
      titles.push_back(top->text());
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
      QMenu* menu = top->menu();
      if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, kDeadlineMs)) {
        report += top->text().toStdString() + ": a click does not open it\n";
        continue;
      }
      report += WalkMenu(menu, top->text().toStdString());
      QTest::keyClick(menu, Qt::Key_Escape);
      if (!QTest::qWaitFor([menu] { return !menu->isVisible(); }, kDeadlineMs))
        report += top->text().toStdString() + ": Escape does not close it\n";
    }
    CKDHead* head = frame->head();
    CKDTabCtrl* tabs = head->tab_ctrl();
    for (int i = 0; i < tabs->count(); ++i) {
      QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
      CKDTabPage* page = head->Page(i);
      if (!QTest::qWaitFor([page] { return page->isVisible(); }, kDeadlineMs)) {
        report += tabs->tabText(i).toStdString() + ": a click does not show the page\n";
        continue;
      }
      std::vector<QString> shown = titles;
      for (const QString& t : test_support::MnemonicTexts(page)) shown.push_back(t);
      if (const std::string clash = test_support::MnemonicClashes(shown); !clash.empty())
        report += "the menu bar and the page " + tabs->tabText(i).toStdString() + ":\n" + clash;
    }
    return report;
  }

  // The grid's context menu, as Shift+F10 opens it: it runs a loop of its
  // own, so it is read from a timer while it shows.
  std::string WalkContextMenu(QWidget* grid) {
    grid->setFocus();
    std::string report = "Shift+F10 opens no menu in the grid\n";
    bool done = false;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr && waited.elapsed() < kDeadlineMs) return;
      poll.stop();
      if (menu != nullptr) {
        report = WalkMenu(menu, "the grid's context menu");
        menu->close();
      }
      done = true;
    });
    poll.start(10);
    QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
    if (!QTest::qWaitFor([&done] { return done; }, 2 * kDeadlineMs)) return report;
    return report;
  }

  KDFramesHost* host = nullptr;
};

TEST_F(MenuKeys, NoTwoEntriesOfAMenuNorTwoFieldsOfAWindowShareAMnemonic) {
  const std::string file = listdir + "keys.qns";
  engine_test::spit(file, test_support::posted_list_xml(1, 31, "Keys", "editor", 2));
  ASSERT_TRUE(app->OpenDocumentFile(file));
  CKDListFrame* list = test_support::NewestListFrame();
  ASSERT_NE(list, nullptr);
  list->resize(1000, 700);
  std::string report = WalkWindow(list);
  CKDGridWindow* window = test_support::GridWindowOf(*list);
  ASSERT_NE(window, nullptr);
  report += WalkContextMenu(window);

  auto* dir = qobject_cast<CKDDirFrame*>(host->ShowDirectoryWindow());
  ASSERT_NE(dir, nullptr);
  dir->resize(1000, 600);
  report += WalkWindow(dir);
  EXPECT_EQ(report, "");
}

}  // namespace
