// The Updates page with new rows and fetch errors, and the three pages of a
// list, as a user sees them under a real X server (xvfb-run, xcb): each is
// shown in its head, photographed into build/screenshots/ and checked for
// what the picture must hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>
#include <set>
#include <string>

#include "client/ccore/KList.h"
#include "client/ccore/ListSummary.h"
#include "client/ccore/MList.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/docs/KDDirDoc.h"
#include "client/kd/docs/KDDirPages.h"
#include "client/kd/docs/KDHead.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/KDListPages.h"
#include "platform/HtmlPane.h"
#include "platform/SettingsStore.h"
#include "tests/ccore/listdir_fixture.h"
#include "tests/kd/docs/doc_support.h"
#include "tests/kd/thread_support.h"
#include "tests/kd/docs/screen_support.h"
#include "tests/support/clipped_texts.h"
#include "tests/support/doc_harness.h"

namespace {

using qtest::colours_in;
using qtest::photograph;

using engine_test::slurp;



// The child lies wholly inside the picture.
bool inside(const QImage& image, QWidget* top, QWidget* w) {
  // The child's corner is mapped to the coordinates of top, so the picture has to be one of top
  // itself, with matching pixels.
  return image.rect().contains(QRect(w->mapTo(top, QPoint(0, 0)), w->size()));
}

// The document and its head are handed over to members once they are set up, so that the tear-down
// can take them apart in the right order even when a test stops early.
class PageScreens : public test_support::DesktopOnEngine {
 protected:
  void SetUp() override {
    // Checked before the desktop starts: on another platform the pictures would not be those of a
    // real X server.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    EngineTest::SetUp();
    CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR);
    StartDesktop();
  }
  void TearDown() override {
    // The head leaves the document before it is destroyed, so the document never keeps a pointer
    // to a dead view. Contents and document follow, and the desktop they were made on stops last.
    if (head && doc) doc->RemoveView(head.get());
    head.reset();
    if (doc) doc->DeleteContents();
    doc.reset();
    StopDesktop();
  }

  std::unique_ptr<CKDDoc> doc;
  std::unique_ptr<CKDHead> head;
  qtest::SpyFrame frame;
};

TEST_F(PageScreens, UpdatesPageWithNewRowsAndErrors) {
  const int64_t now = 1'200'000'000;
  accounts->find_account(1)->checked = UTCtime(now);
  const char* titles[] = {"Groceries", "Team tasks", "Book club"};
  for (int i = 0; i < 3; ++i) {
    auto s = std::make_unique<ListSummary>();
    s->server_id = ID(1);
    s->list_id = ID(static_cast<uint32_t>(i + 1));
    s->account_id = 1;
    s->title = titles[i];
    s->is_new = true;
    s->open_count = i;
    // The third list was checked a day (86400 seconds) before the account's last check, so the
    // page has an older row besides the current ones.
    s->checked = UTCtime(i == 2 ? now - 86400 : now);
    s->updated = UTCtime(now - 3600 * (i + 1));
    s->updater = i == 1 ? "bob@example.com" : "ann@example.com";
    dir().add_summary(std::move(s));
  }
  auto dirdoc = std::make_unique<CKDDirDoc>(docs_app());
  ASSERT_TRUE(dirdoc->OnNewDocument());
  // The unique_ptr owns the document, so it must not delete itself when its last view is removed.
  dirdoc->set_auto_delete(false);
  // Two errors, so that the page shows the plural "errors" looked for below.
  dirdoc->update_errors().add(1213, "M1L9");
  dirdoc->update_errors().add(1213, "M1L10");
  auto h = std::make_unique<CKDDirHead>();
  frame.show(*dirdoc, *h);
  h->OnInitialUpdate();
  h->resize(720, 420);
  // Kept because the member head has only the base type, which the page calls below cannot use.
  CKDDirHead* dir_head = h.get();
  doc = std::move(dirdoc);
  head = std::move(h);
  dir_head->SelectPage(1, false);
  QImage image = photograph(*dir_head, "page_updates");
  auto* pane = IsHtmlControl(dir_head->updates()->GetDlgItem(kIdUpdatesPane));
  ASSERT_NE(pane, nullptr);
  const std::string shown = pane->toPlainText().toStdString();
  for (const char* want : {"Groceries", "Team tasks", "Book club", "Updated by", "New from",
                           "errors"})
    EXPECT_NE(shown.find(want), std::string::npos) << want << "\n" << shown;
  // An empty pane has few colours; more than 8 means that text was really painted.
  EXPECT_GT(colours_in(image, dir_head, pane), 8);
  EXPECT_TRUE(inside(image, dir_head, pane));
}

TEST_F(PageScreens, TheThreeListPages) {
  auto list = std::make_unique<CKDListDoc>(docs_app());
  ASSERT_TRUE(list->OnNewDocument());
  list->list()->set_account(1);
  list->SetListTitle("Weekly shopping");
  list->SetDescription("What we need from the market\nand the bakery.");
  list->SetUser("ann@example.com", "Ann Arbor", role_editor);
  // No name is given here, so the pages also have a user who is known by address alone.
  list->SetUser("bob@example.com", "", role_reader);
  list->SetVisitorAccess(3, 1, 0);
  list->set_auto_delete(false);
  // A plain pointer for the calls below; the ownership moves to the member doc later.
  CKDListDoc* raw = list.get();
  auto h = std::make_unique<CKDListHead>();
  frame.show(*raw, *h);
  h->OnInitialUpdate();
  h->resize(720, 300);
  CKDListHead* list_head = h.get();
  doc = std::move(list);
  head = std::move(h);

  const char* names[] = {"page_summary", "page_users", "page_publishing"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    list_head->SelectPage(i, true);
    QImage image = photograph(*list_head, names[i]);
    CKDTabPage* page = list_head->Page(i);
    for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // Hidden controls do not show in the picture, so their position says nothing.
      if (!w->isVisible()) continue;
      EXPECT_TRUE(inside(image, list_head, w)) << ControlId(w);
      // Edits and panes reach to 8 pixels before the right edge.
      if (qobject_cast<QLineEdit*>(w) || IsHtmlControl(w)) {
        // QRect::right() is the last pixel inside the rectangle, one less than the edge, hence the
        // 1 added.
        EXPECT_EQ(w->geometry().right() + 1, page->width() - 8) << ControlId(w);
      }
    }
  }
  // The pages are reached by position, 1 for the users and 2 for publishing, in the order of the
  // names above.
  auto* users = dynamic_cast<CKDListPageUsers*>(list_head->Page(1));
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(users->role_edit(role_editor)->text(), "Ann Arbor <ann@example.com>");
  auto* publish = dynamic_cast<CKDListPagePublish*>(list_head->Page(2));
  ASSERT_NE(publish, nullptr);
  EXPECT_TRUE(publish->publish_check()->isChecked());
  // The entries of the box follow the levels, so read level 3 is the entry with index 3.
  EXPECT_EQ(publish->level_box(listpages::kRead)->currentIndex(), 3);
}

// Each page of My Lists and of a list shows its texts whole, at the default
// font and at one and a half times it.
TEST_F(PageScreens, EveryTextOfThePagesIsShownWhole) {
  // The font belongs to the whole application, so the normal one is kept to scale from and to put
  // back after each round.
  const QFont normal = QApplication::font();
  for (double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    QFont f = normal;
    f.setPointSizeF(normal.pointSizeF() * scale);
    QApplication::setFont(f);
    std::string report;
    // Each page in turn, as tall as the frame makes it for the page.
    auto clipped_in_pages = [](auto& head) {
      std::string found;
      for (int i = 0; i < head.PageCount(); ++i) {
        head.SelectPage(i, false);
        // The head only ever grows here: a page that needs less room keeps the height reached
        // before.
        head.resize(720, std::max(head.height(), head.GetNeededHeight()));
        // Gives pending layout and paint events time to run before the texts are measured.
        QTest::qWait(20);
        found += test_support::DescribeClippedTexts(test_support::FindClippedTexts(&head));
      }
      return found;
    };
    {
      auto dirdoc = std::make_unique<CKDDirDoc>(docs_app());
      ASSERT_TRUE(dirdoc->OnNewDocument());
      dirdoc->set_auto_delete(false);
      auto h = std::make_unique<CKDDirHead>();
      frame.show(*dirdoc, *h);
      h->OnInitialUpdate();
      h->resize(720, 420);
      h->show();
      // The sizes count only once the window is really on the screen.
      EXPECT_TRUE(QTest::qWaitForWindowExposed(h.get()));
      report += clipped_in_pages(*h);
      // The same order as in the tear-down, done by hand because these objects are local to the
      // block.
      dirdoc->RemoveView(h.get());
      h.reset();
      dirdoc->DeleteContents();
    }
    {
      auto list = std::make_unique<CKDListDoc>(docs_app());
      ASSERT_TRUE(list->OnNewDocument());
      list->list()->set_account(1);
      list->SetListTitle("Weekly shopping");
      list->SetUser("ann@example.com", "Ann Arbor", role_editor);
      list->set_auto_delete(false);
      auto h = std::make_unique<CKDListHead>();
      frame.show(*list, *h);
      h->OnInitialUpdate();
      h->resize(720, 300);
      h->show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(h.get()));
      report += clipped_in_pages(*h);
      list->RemoveView(h.get());
      h.reset();
      list->DeleteContents();
    }
    QApplication::setFont(normal);
    // The findings of both heads are compared as one text, so a failure lists every clipped text
    // of this font size at once.
    EXPECT_EQ(report, "");
  }
}

}  // namespace
