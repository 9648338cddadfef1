// Heads, tab pages and tool bars with plain pages: the head's height, the
// focus leaving a page at either end, lazy regeneration, the page chosen
// by an undone act, the edit texts, the tab pieces and the tool bar strips.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "client/kd/ui/StyleBox.h"
#include "client/kd/docs/KDHead.h"
#include "client/kd/docs/KDToolBar.h"
#include "tests/kd/kd_test_dir.h"

namespace {

// Records what a head tells its pane site, so tests can count events instead of inspecting the
// head. The counters are never reset within a test: the second departure in the Tab test is
// therefore checked as a size of two, not one.
struct SpySite : CKDPaneSite {
  int shown = 0;
  std::vector<QWidget*> left;
  void ShowHeadPane() override { ++shown; }
  void OnPaneNotify(QWidget* pane) override { left.push_back(pane); }
};

// A page with three edits: a line, a tab-keeping text and a line.
class EditPage : public CKDListPage {
 public:
  // Qt chains focus in the order the children are constructed, so building first, text, last in
  // this order is what Tab and Shift+Tab walk through in the tests.
  explicit EditPage(int id, QWidget* parent = nullptr) : CKDListPage(id, parent) {
    first = new QLineEdit(this);
    text = new QPlainTextEdit(this);
    // Tab typed here becomes a character in the text instead of moving the focus, the exception
    // the head's Tab handling has to respect.
    text->setTabChangesFocus(false);
    last = new QLineEdit(this);
    first->setGeometry(5, 5, 100, 20);
    text->setGeometry(5, 30, 100, 40);
    last->setGeometry(5, 75, 100, 20);
    SetTemplateSize(200, 80);
  }
  // Logging the argument rather than rebuilding anything lets a test see both how many
  // regenerations ran and which request's argument survived.
  void RegenContent(intptr_t argument) override { regens.push_back(argument); }
  QLineEdit* first;
  QPlainTextEdit* text;
  QLineEdit* last;
  std::vector<intptr_t> regens;
};

class Heads : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_thread_record();
    CKDStyleBox_folder();
  }
  static void CKDStyleBox_folder() { CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR); }

  // A shown, active head with two edit pages.
  std::unique_ptr<CKDHead> edit_head() {
    auto head = std::make_unique<CKDHead>();
    // The site is set before layout, so the ShowHeadPane calls made from here on are counted.
    head->SetPaneSite(&site);
    // The page's own id and the second argument differ on purpose: FindPageById(217) later yields
    // index 1, which shows that the lookup goes by the id given to the page.
    head->AddPage(page0 = new EditPage(216), 215);
    head->AddPage(page1 = new EditPage(217), 216);
    head->resize(400, 300);
    head->show();
    head->activateWindow();
    // QApplication::focusWidget() reports a widget only while a window of the application is
    // active, so the focus checks depend on this wait. EXPECT is used because ASSERT cannot return
    // from a function with a result.
    EXPECT_TRUE(QTest::qWaitForWindowActive(head.get()));
    head->InitialLayout();
    return head;
  }

  // Belongs to the fixture, so it outlives the heads, which are locals of the test bodies and hold
  // a pointer to it.
  SpySite site;
  EditPage* page0 = nullptr;
  EditPage* page1 = nullptr;
};

TEST_F(Heads, NeededHeightIsFixedWithoutPagesAndTabPlusPageWithOne) {
  CKDHead empty;
  empty.InitialLayout();
  // Without pages the height is a constant; with pages it is 28 for the tab bar plus the height of
  // the shown page.
  EXPECT_EQ(empty.GetNeededHeight(), 175);
  EXPECT_EQ(empty.shown_page(), -1);

  auto head = edit_head();
  EXPECT_EQ(head->shown_page(), 0);
  EXPECT_EQ(head->GetNeededHeight(), 28 + page0->GetPageHeight());
  EXPECT_GT(page0->GetPageHeight(), 50);
  EXPECT_GE(site.shown, 1);
  EXPECT_EQ(head->FindPageById(217), 1);
  EXPECT_EQ(head->FindPageById(999), -1);
  // Two pages have indexes 0 and 1, so 2 is the first index out of range, and it throws instead of
  // being clamped.
  EXPECT_THROW(head->ShowPage(2, false), demand_error);
}

TEST_F(Heads, TabLeavesThePageAtItsEndsAndStaysInATabKeepingEdit) {
  auto head = edit_head();
  page0->first->setFocus();
  QTest::keyClick(page0->first, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), page0->text);
  // The text keeps its tab.
  QTest::keyClick(page0->text, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), page0->text);
  EXPECT_EQ(page0->text->toPlainText(), "\t");
  EXPECT_TRUE(site.left.empty());

  page0->last->setFocus();
  QTest::keyClick(page0->last, Qt::Key_Tab);
  // Tab past the last field does not wrap to the first: the head reports itself to the site, once.
  ASSERT_EQ(site.left.size(), 1u);
  EXPECT_EQ(site.left[0], head.get());

  // Before the first field comes the tab bar; its arrows choose the page
  // with the keys staying on it, Tab goes into the page, Shift+Tab leaves.
  page0->first->setFocus();
  // Qt delivers Shift+Tab as Key_Backtab. From the first field it stops at the tab bar, so the
  // site's count stays at one until a second Shift+Tab leaves the bar.
  QTest::keyClick(page0->first, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(site.left.size(), 1u);
  ASSERT_EQ(QApplication::focusWidget(), head->tab_ctrl());
  QTest::keyClick(head->tab_ctrl(), Qt::Key_Right);
  EXPECT_EQ(head->shown_page(), 1);
  EXPECT_EQ(QApplication::focusWidget(), head->tab_ctrl());
  QTest::keyClick(head->tab_ctrl(), Qt::Key_Left);
  EXPECT_EQ(head->shown_page(), 0);
  QTest::keyClick(head->tab_ctrl(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), page0->first);
  QTest::keyClick(page0->first, Qt::Key_Backtab, Qt::ShiftModifier);
  QTest::keyClick(head->tab_ctrl(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(site.left.size(), 2u);

  // Enter moves on, Escape changes nothing and closes nothing.
  page0->first->setFocus();
  QTest::keyClick(page0->first, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), page0->text);
  page0->last->setFocus();
  QTest::keyClick(page0->last, Qt::Key_Escape);
  EXPECT_TRUE(page0->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), page0->last);

  // The focus coming back from the grid lands in the shown page.
  page0->first->setFocus();
  // Focus is put on the first field beforehand, so ending on the last one proves that the call
  // moves it and does not merely keep the present field.
  head->OnTakeFocus();
  EXPECT_EQ(QApplication::focusWidget(), page0->last);
}

TEST_F(Heads, AHiddenPageRegeneratesOnceWhenShown) {
  auto head = edit_head();
  // Requests 1 to 5 reach a page that is not shown; processing events must leave them pending
  // rather than run them.
  for (int i = 0; i < 5; ++i) page1->RequestRegen(i + 1);
  QApplication::processEvents();
  EXPECT_TRUE(page1->regens.empty());
  head->SelectPage(1, true);
  QApplication::processEvents();
  // The five requests collapse into one regeneration with argument 0: the arguments given while
  // hidden are dropped.
  EXPECT_EQ(page1->regens, std::vector<intptr_t>{0});
  EXPECT_FALSE(page1->regen_pending());

  // A visible page regenerates from the queue, once for many requests.
  page1->RequestRegen(7);
  page1->RequestRegen(8);
  // Still one entry, because a request only queues work and nothing runs before events are
  // processed. Then 7 runs and 8 is absorbed, so the first argument wins.
  EXPECT_EQ(page1->regens.size(), 1u);
  QApplication::processEvents();
  EXPECT_EQ(page1->regens, (std::vector<intptr_t>{0, 7}));
}

TEST_F(Heads, UndoneActsSelectTheirPage) {
  CKDListHead head;
  head.SetPaneSite(&site);
  // The pages are created here, so the page count and tab texts can be read only afterwards.
  head.OnInitialUpdate();
  ASSERT_EQ(head.PageCount(), 3);
  EXPECT_EQ(head.Page(0)->template_id(), 216);
  EXPECT_EQ(head.Page(1)->template_id(), 217);
  EXPECT_EQ(head.Page(2)->template_id(), 362);
  EXPECT_EQ(head.tab_ctrl()->tabText(0), "Summary");
  EXPECT_EQ(head.tab_ctrl()->tabText(1), "Users");
  EXPECT_EQ(head.tab_ctrl()->tabText(2), "Publishing");

  struct Case {
    int code, act, page;
  };
  // Act 5 selects page 1 and acts 1, 2 and 8 select page 0, whether undone or redone. The cases
  // share one head, so their order matters: 5 then 1 moves from page 1 back to page 0, while the
  // last case starts on page 0 already.
  const Case cases[] = {{kAnnoUndone, 5, 1}, {kAnnoUndone, 1, 0}, {kAnnoRedone, 5, 1},
                        {kAnnoRedone, 2, 0}, {kAnnoUndone, 8, 0}};
  for (const Case& c : cases) {
    Anno anno{c.code, c.act, 0, 0};
    head.OnUpdate(nullptr, kHintAnno, &anno);
    EXPECT_EQ(head.shown_page(), c.page) << c.code << " " << c.act;
  }
  // The tab bar shows the page the head shows.
  EXPECT_EQ(head.tab_ctrl()->currentIndex(), head.shown_page());
}

TEST_F(Heads, DirectoryHeadHasMyListsAndUpdates) {
  CKDDirHead head;
  head.OnInitialUpdate();
  ASSERT_EQ(head.PageCount(), 2);
  EXPECT_EQ(head.my_lists()->template_id(), 207);
  EXPECT_EQ(head.updates()->template_id(), 208);
  EXPECT_TRUE(head.updates()->attached());
  EXPECT_EQ(head.tab_ctrl()->tabText(0), "My Lists");
  EXPECT_EQ(head.tab_ctrl()->tabText(1), "Updates");
}

TEST_F(Heads, EditTextsKeepLineFeedsAndReportOnlyTheUsersChanges) {
  EditPage page(216);
  std::string text;
  CKDTabPage::SetEditText(page.text, "one\ntwo");
  CKDTabPage::SetEditText(page.first, "line");
  // Text set by the program does not count as a change.
  EXPECT_FALSE(CKDTabPage::GetEditTextIfModified(page.text, text));
  EXPECT_FALSE(CKDTabPage::GetEditTextIfModified(page.first, text));
  EXPECT_EQ(page.text->toPlainText(), "one\ntwo");

  page.show();
  page.text->setFocus();
  // Setting the text leaves the cursor at the start; without this move the typed line would land
  // before "one".
  page.text->moveCursor(QTextCursor::End);
  QTest::keyClick(page.text, Qt::Key_Return);
  QTest::keyClicks(page.text, "three");
  ASSERT_TRUE(CKDTabPage::GetEditTextIfModified(page.text, text));
  EXPECT_EQ(text, "one\ntwo\nthree");
  // A successful read clears the modified state, so the same edit is reported once.
  EXPECT_FALSE(CKDTabPage::GetEditTextIfModified(page.text, text));

  QTest::keyClicks(page.first, "!");
  ASSERT_TRUE(CKDTabPage::GetEditTextIfModified(page.first, text));
  EXPECT_EQ(text, "line!");
}

TEST_F(Heads, TabPiecesFollowSelectionAndHover) {
  CKDTabCtrl tabs;
  tabs.addTab("One");
  tabs.addTab("Two");
  tabs.addTab("Three");
  tabs.resize(400, 28);
  tabs.show();
  EXPECT_EQ(tabs.piece_width(), 8);
  tabs.setCurrentIndex(1);
  QTest::mouseMove(&tabs, tabs.tabRect(2).center());
  // The selected tab uses set 0, the hovered one 3 and the rest 6.
  EXPECT_EQ(tabs.PieceSet(1), 0);
  EXPECT_EQ(tabs.PieceSet(2), 3);
  EXPECT_EQ(tabs.PieceSet(0), 6);
  EXPECT_EQ(tabs.tabRect(0).height(), 28);
  QImage shot = tabs.grab().toImage();
  EXPECT_FALSE(shot.isNull());
}

TEST(ToolBarText, TheSecondOrThirdPieceOfTheCommandString) {
  struct Case {
    const char* string;
    const char* text;
  };
  // The text is what follows the last line feed. A string without one gives an empty text, not the
  // whole string.
  const Case cases[] = {
      {"Saves the list", ""},
      {"Saves the list\nSave List", "Save List"},
      {"Check for new lists, but do not download their updated content\nGet Headers Only",
       "Get Headers Only"},
      {"Long tip\nShort tip\nText", "Text"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ToolButtonText(c.string), c.text) << c.string;
}

TEST(ToolBar, StripsAreCutByTheirHeightWithTheirMaskColours) {
  ensure_thread_record();
  struct Case {
    int id, width, height, count, buttons;
  };
  const Case cases[] = {{127, 16, 15, 9, 9}, {128, 32, 32, 16, 16}, {129, 32, 32, 6, 6}};
  for (const Case& c : cases) {
    CKDToolBar bar;
    ASSERT_TRUE(bar.LoadToolBar(c.id));
    ASSERT_TRUE(bar.LoadImages(c.id));
    bar.SizeButtons();
    bar.SetButtonTexts();
    EXPECT_EQ(bar.image_width(), c.width) << c.id;
    EXPECT_EQ(bar.image_height(), c.height) << c.id;
    EXPECT_EQ(bar.image_count(), c.count) << c.id;
    EXPECT_EQ(static_cast<int>(bar.Commands().size()), c.buttons) << c.id;
    EXPECT_EQ(bar.iconSize(), QSize(c.width, c.height));
    // The corner is background: transparent after the mask.
    QImage first = bar.image(0).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0) << c.id;
  }
  CKDToolBar list;
  list.LoadToolBar(128);
  list.SetButtonTexts();
  EXPECT_EQ(list.ActionOf(32784)->text(), "Post List");
  EXPECT_EQ(list.ActionOf(57643)->text(), "Undo");
  EXPECT_EQ(list.ActionOf(12345), nullptr);
  // A failed load returns false and keeps the buttons already there: 57603 is still triggered
  // below.
  EXPECT_FALSE(list.LoadToolBar(200));

  std::vector<std::pair<int, int64_t>> ran;
  // Set after the buttons were loaded, yet the existing actions reach it, and trigger() calls it
  // before returning.
  list.SetCommandHandler([&](int id, int64_t data) { ran.push_back({id, data}); });
  list.ActionOf(57603)->trigger();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].first, 57603);
}

}  // namespace
