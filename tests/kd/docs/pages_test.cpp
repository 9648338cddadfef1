// The directory pages and the list pages in their heads, over real
// documents, worked offscreen with QTest events: the Updates page's lazy
// rebuilds, its clear link and the tab it brings to the front; the Summary
// page's commits and focus after undo; the Users and Publishing pages for a
// manager and for the others; the publishing commands and their dialogs.
// Boxes are answered through the prompter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/ListSummary.h"
#include "client/ccore/MList.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/people/UserList.h"
#include "client/kd/docs/KDDirDoc.h"
#include "client/kd/docs/KDDirPages.h"
#include "client/kd/docs/KDHead.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/KDListPages.h"
#include "client/kd/docs/KDPageDialogs.h"
#include "client/kd/docs/PageRules.h"
#include "client/kd/res/string_ids_pages.h"
#include "platform/BoxStyle.h"
#include "platform/HtmlPane.h"
#include "platform/SettingsStore.h"
#include "tests/kd/docs/doc_support.h"
#include "tests/kd/docs/page_fixture.h"
#include "tests/kd/thread_support.h"

namespace {

using engine_test::slurp;
using engine_test::spit;

// When IsHtmlControl finds no pane under this id, the marker text comes back, so a failed
// comparison says why. A test that looks for absent text would also pass on the marker, so it
// should first find some expected text in the same pane.
std::string pane_text(CKDDialog& page, int id) {
  HtmlPane* pane = IsHtmlControl(page.GetDlgItem(id));
  return pane != nullptr ? pane->htmlText() : std::string("(no pane)");
}

// Holds what a test builds: the documents, the frame and the one head shown at a time. A test
// makes a document, puts a head over it with list_head, then fetches typed pages from that head
// with page.
class Pages : public qtest::PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR);
  }
  void TearDown() override {
    // The head goes before the documents are emptied, so no page is left to read contents that are
    // being deleted. The base fixture is torn down last, since the documents were made with its
    // help.
    head.reset();
    for (auto& d : list_docs) d->DeleteContents();
    list_docs.clear();
    if (dirdoc) dirdoc->DeleteContents();
    dirdoc.reset();
    PageFixture::TearDown();
  }

  // Gives the document one named user, ann as a reader, and visitors who may read, whose edits are
  // to be applied for and who may not manage. The role tests and the invitation test count on
  // these values.
  CKDListDoc& posted_doc(int n, const std::string& role) {
    list_docs.push_back(make_posted_doc(n, role,
                                        "<user name=\"ann@example.com\" role=\"reader\"/>\n"
                                        "<visitor read=\"allow\" edit=\"apply\" manage=\"deny\"/>\n"));
    return *list_docs.back();
  }
  CKDListDoc& new_doc(const std::string& title) {
    list_docs.push_back(make_new_doc(title));
    return *list_docs.back();
  }
  // A shown list head over the document.
  CKDListHead& list_head(CKDListDoc& doc) {
    // The head is built in a local pointer and handed to the fixture at the end, while the raw
    // pointer serves the calls between. The handover deletes the head held before, if there was
    // one.
    auto h = std::make_unique<CKDListHead>();
    auto* raw = h.get();
    // list_docs owns the document, so it must not delete itself when its head goes.
    doc.set_auto_delete(false);
    frame.show(doc, *raw);
    raw->OnInitialUpdate();
    raw->resize(640, 260);
    raw->show();
    // The window has to be active, or QApplication::focusWidget would not report the fields that
    // the tests put the focus on.
    raw->activateWindow();
    // EXPECT, because the ASSERT macros return without a value and this function returns a
    // reference.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(raw));
    head = std::move(h);
    return *raw;
  }
  template <class Page>
  Page& page(int index) {
    // In a list head, index 0 is Summary, 1 is Users and 2 is Publishing. The cast checks that the
    // index and the page type asked for belong together.
    auto* p = dynamic_cast<Page*>(head->Page(index));
    EXPECT_NE(p, nullptr);
    return *p;
  }
  // Held by pointer, so the references given out by posted_doc and new_doc stay valid when the
  // vector grows.
  std::vector<std::unique_ptr<CKDListDoc>> list_docs;
  std::unique_ptr<CKDDirDoc> dirdoc;
  qtest::SpyFrame frame;
  std::unique_ptr<CKDHead> head;
};

// ------------------------------------------------------------ directory

class DirPages : public Pages {
 protected:
  // Puts one new list, number 7 on server 1, into the directory before the document and its head
  // are made. A fatal failure here skips the test body but still runs TearDown, which is why
  // TearDown tests its pointers.
  void SetUp() override {
    Pages::SetUp();
    accounts->find_account(1)->checked = UTCtime(now);
    auto s = std::make_unique<ListSummary>();
    s->server_id = ID(1);
    s->list_id = ID(7);
    s->account_id = 1;
    // The markup in the title is deliberate: the Updates report must show it as text and not as
    // bold type.
    s->title = "Shared <b>list</b>";
    s->is_new = true;
    s->checked = UTCtime(now);
    s->updater = "ann@example.com";
    dir().add_summary(std::move(s));
    dirdoc = std::make_unique<CKDDirDoc>(docs_app());
    ASSERT_TRUE(dirdoc->OnNewDocument());
    dirdoc->set_auto_delete(false);
    auto h = std::make_unique<CKDDirHead>();
    // A plain pointer for the tests; the base fixture's head takes the ownership below.
    dir_head = h.get();
    frame.show(*dirdoc, *dir_head);
    dir_head->OnInitialUpdate();
    dir_head->resize(640, 300);
    dir_head->show();
    dir_head->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dir_head));
    head = std::move(h);
    updates = dynamic_cast<CKDDirPageUpdates*>(dir_head->updates());
    ASSERT_NE(updates, nullptr);
    ASSERT_NE(dynamic_cast<CKDDirPageMyLists*>(dir_head->my_lists()), nullptr);
  }
  void TearDown() override {
    // The document drops its view while the head still exists; after this the base TearDown
    // destroys the head and then empties the document.
    if (dirdoc && dir_head) dirdoc->RemoveView(dir_head);
    Pages::TearDown();
  }
  const int64_t now = 1'200'000'000;
  CKDDirHead* dir_head = nullptr;
  CKDDirPageUpdates* updates = nullptr;
};

TEST_F(DirPages, MyListsShowsItsCatalogText) {
  EXPECT_EQ(dir_head->shown_page(), 0);
  const std::string text = pane_text(*dir_head->my_lists(), kIdMyListsPane);
  EXPECT_EQ(text, LoadSysMessage("DPMYLISTS"));
  // The comparison above would also hold for a catalog text that had lost its link, so the link is
  // looked for by itself.
  EXPECT_NE(text.find("app:checkupdates"), std::string::npos);
}

// Requests to a hidden page only leave it due for a rebuild, and the rebuild itself waits for the
// event loop. Four requests while hidden therefore cost nothing until the page is shown, and then
// one rebuild.
TEST_F(DirPages, AHiddenUpdatesPageRebuildsOnceWhenShown) {
  ASSERT_FALSE(updates->isVisible());
  // The counter is static and carries on from test to test, so only differences from this starting
  // value mean anything.
  const int before = CKDDirPageUpdates::regen_count();
  Anno changed{kAnnoChanged, 0, 0, 0};
  for (int i = 0; i < 3; ++i) dirdoc->UpdateAllViews(nullptr, kHintAnno, &changed);
  dirdoc->UpdateAllViews(nullptr, kHintRefresh);
  QApplication::processEvents();
  EXPECT_EQ(CKDDirPageUpdates::regen_count(), before);
  dir_head->SelectPage(1, true);
  QApplication::processEvents();
  EXPECT_EQ(CKDDirPageUpdates::regen_count(), before + 1);
  const std::string text = pane_text(*updates, kIdUpdatesPane);
  EXPECT_NE(text.find("Shared &lt;b&gt;list&lt;/b&gt;"), std::string::npos) << text;
  EXPECT_EQ(text.find("<b>list</b>"), std::string::npos);

  // Shown, several requests are one rebuild too.
  for (int i = 0; i < 3; ++i) dirdoc->UpdateAllViews(nullptr, kHintAnno, &changed);
  // The three requests are still waiting here; one pass of the event loop answers them together,
  // which makes the count before + 2 and not before + 4.
  QApplication::processEvents();
  EXPECT_EQ(CKDDirPageUpdates::regen_count(), before + 2);
}

TEST_F(DirPages, TheShownReportFollowsAListRenamedOrRemoved) {
  dir_head->SelectPage(1, true);
  QApplication::processEvents();
  ASSERT_NE(pane_text(*updates, kIdUpdatesPane).find("Shared &lt;b&gt;list"), std::string::npos);
  // The same server and list numbers as the summary from SetUp, so the rename and the removal both
  // act on the list already in the report.
  const DestID pair(ID(1), ID(7));
  auto renamed = std::make_unique<ListSummary>();
  renamed->server_id = ID(1);
  renamed->list_id = ID(7);
  renamed->title = "Renamed";
  renamed->seq = 1;
  dir().apply_summary(std::move(renamed), false);
  // The report is rebuilt from the event loop, so its text may be read only after the events have
  // run.
  QApplication::processEvents();
  std::string text = pane_text(*updates, kIdUpdatesPane);
  EXPECT_NE(text.find("Renamed"), std::string::npos) << text;
  ASSERT_TRUE(dir().remove_list(pair));
  QApplication::processEvents();
  text = pane_text(*updates, kIdUpdatesPane);
  EXPECT_EQ(text.find("Renamed"), std::string::npos) << text;
  // M1L7 is how a link names list 7 on server 1. Looking for the title alone would miss a link
  // left behind under other words.
  EXPECT_EQ(text.find("M1L7"), std::string::npos) << "a link to the list is left";
}

TEST_F(DirPages, ACheckOrFetchErrorsBringTheTabForwardWithoutTheFocus) {
  // A window of its own holds the focus, so that a tab which took the focus on coming forward
  // would be noticed.
  QLineEdit elsewhere;
  elsewhere.show();
  elsewhere.activateWindow();
  elsewhere.setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
  Anno checked{39, 1, 0, 0};
  dirdoc->UpdateAllViews(nullptr, kHintAnno, &checked);
  // Read without running events first: the tab changes during the update call, while the rebuild
  // of its text comes later.
  EXPECT_EQ(dir_head->shown_page(), 1);
  EXPECT_EQ(QApplication::focusWidget(), &elsewhere);

  // Back to the first tab, so that the errors have to bring Updates forward by themselves.
  dir_head->SelectPage(0, false);
  dirdoc->update_errors().add(1213, "M1L7");
  dirdoc->update_errors().add(1213, "M1L8");
  dirdoc->UpdateAllViews(nullptr, kHintUpdateErrors);
  QApplication::processEvents();
  EXPECT_EQ(dir_head->shown_page(), 1);
  EXPECT_EQ(QApplication::focusWidget(), &elsewhere);
  std::string text = pane_text(*updates, kIdUpdatesPane);
  EXPECT_NE(text.find("clear the errors"), std::string::npos) << text;

  // The clear link empties the errors and rebuilds.
  const int before = CKDDirPageUpdates::regen_count();
  IsHtmlControl(updates->GetDlgItem(kIdUpdatesPane))->activateLink("clear:");
  QApplication::processEvents();
  EXPECT_TRUE(dirdoc->update_errors().empty());
  EXPECT_EQ(CKDDirPageUpdates::regen_count(), before + 1);
  // A shorter text than the one found above, so a clear link with another ending would be caught
  // as well.
  EXPECT_EQ(pane_text(*updates, kIdUpdatesPane).find("clear the"), std::string::npos);
}

// ------------------------------------------------------------ Summary

TEST_F(Pages, SummaryCommitsOnLeavingAFieldAndOnTheCommitRequest) {
  CKDListDoc& doc = new_doc("Groceries");
  doc.SetDescription("milk\nbread");
  list_head(doc);
  auto& summary = page<CKDListPageSummary>(0);
  EXPECT_EQ(summary.title_edit()->text(), "Groceries");
  EXPECT_EQ(summary.description_edit()->toPlainText(), "milk\nbread");

  summary.title_edit()->setFocus();
  summary.title_edit()->selectAll();
  QTest::keyClicks(summary.title_edit(), "Shopping");
  // Typing alone changes only the field; the document keeps the old title until the field is left.
  EXPECT_EQ(doc.GetListTitle(), "Groceries");
  summary.description_edit()->setFocus();  // leaving the title commits it
  EXPECT_EQ(doc.GetListTitle(), "Shopping");
  EXPECT_TRUE(doc.IsModified());

  QTest::keyClicks(summary.description_edit(), "eggs ");
  // The result is the number of fields written: 1 for the description, then 0, as nothing was
  // typed since.
  EXPECT_EQ(summary.CommitFields(), 1);
  // The description still had its caret at the start, so the typed words land before "milk".
  EXPECT_EQ(doc.GetDescription(), "eggs milk\nbread");
  EXPECT_EQ(summary.CommitFields(), 0);
  // A text set by the program is not the user's change.
  summary.RefreshFromDocument();
  EXPECT_EQ(summary.CommitFields(), 0);

  // Undo of the title focuses it with the caret at the end.
  page<CKDListPageUsers>(1);
  head->SelectPage(1, false);
  // Undo runs backwards through the commits: the description was written last, so the title needs
  // a second undo. The Users page is in front by now, so the undo must also bring Summary back.
  ASSERT_TRUE(doc.OnCommand(ID_EDIT_UNDO));  // the description
  ASSERT_TRUE(doc.OnCommand(ID_EDIT_UNDO));  // the title
  EXPECT_EQ(head->shown_page(), 0);
  EXPECT_EQ(summary.title_edit()->text(), "Groceries");
  EXPECT_EQ(QApplication::focusWidget(), summary.title_edit());
  // "Groceries" has 9 letters, so 9 is the place after the last one.
  EXPECT_EQ(summary.title_edit()->cursorPosition(), 9);
}

// Tab in the description hands the focus on, as in the title, and the
// text gets no tab character; leaving the field writes it.
TEST_F(Pages, TabInTheDescriptionGoesOnAndWritesIt) {
  // Stands in for the frame and only counts the calls. It moves no focus, so the test has to leave
  // the description itself further down.
  struct Site : CKDPaneSite {
    void ShowHeadPane() override {}
    void OnPaneNotify(QWidget*) override { ++handed_on; }
    int handed_on = 0;
  } site;
  CKDListDoc& doc = new_doc("Groceries");
  list_head(doc).SetPaneSite(&site);
  auto& summary = page<CKDListPageSummary>(0);
  QPlainTextEdit* description = summary.description_edit();
  // A QPlainTextEdit takes its mouse events in the viewport, so the click goes there and not to
  // the edit.
  QTest::mouseClick(description->viewport(), Qt::LeftButton);
  ASSERT_EQ(QApplication::focusWidget(), description);
  QTest::keyClicks(description, "Weekly");
  QTest::keyClick(description, Qt::Key_Tab);
  EXPECT_EQ(description->toPlainText(), "Weekly");
  EXPECT_EQ(site.handed_on, 1) << "the frame is told to give the grid the focus";
  summary.title_edit()->setFocus();
  EXPECT_EQ(doc.GetDescription(), "Weekly");
  // The site is a local of this test, while the head lives until TearDown, so the head must let go
  // of it here.
  head->SetPaneSite(nullptr);
}

TEST_F(Pages, UndoAndRedoTakeATitleStillBeingTypedAsTheChangeToUndo) {
  CKDListDoc& doc = new_doc("Groceries");
  doc.SetDescription("milk");  // an older change that undo must leave
  list_head(doc);
  auto& summary = page<CKDListPageSummary>(0);
  summary.title_edit()->setFocus();
  summary.title_edit()->selectAll();
  QTest::keyClicks(summary.title_edit(), "Shopping");
  ASSERT_EQ(doc.GetListTitle(), "Groceries");  // not left yet

  // The undo first commits the typed title as a change of its own and then takes that one back.
  // Without the commit it would undo the description and "milk" would be lost. The commit is also
  // what gives the redo its "Shopping".
  ASSERT_TRUE(doc.OnCommand(ID_EDIT_UNDO));
  EXPECT_EQ(doc.GetListTitle(), "Groceries");
  EXPECT_EQ(doc.GetDescription(), "milk");
  EXPECT_EQ(summary.title_edit()->text(), "Groceries");
  ASSERT_TRUE(doc.OnCommand(ID_EDIT_REDO));
  EXPECT_EQ(doc.GetListTitle(), "Shopping");
  EXPECT_EQ(summary.title_edit()->text(), "Shopping");
}

// ------------------------------------------------------------ Users

TEST_F(Pages, UsersTypedIntoAnEditApplyWhenTheEditIsLeft) {
  CKDListDoc& doc = new_doc("Team");
  list_head(doc);
  head->SelectPage(1, true);
  auto& users = page<CKDListPageUsers>(1);
  QLineEdit* readers = users.role_edit(role_reader);
  EXPECT_TRUE(readers->isEnabled());
  EXPECT_EQ(pane_text(users, kIdUsersPane), LoadSysMessage("USERS_MSG"));
  EXPECT_EQ(QApplication::focusWidget(), users.role_edit(role_manager));  // the first focus

  readers->setFocus();
  QTest::keyClicks(readers, "ann@example.com; bob@example.com");
  users.role_edit(role_editor)->setFocus();
  EXPECT_EQ(role_of(doc, "ann@example.com"), role_reader);
  EXPECT_EQ(role_of(doc, "bob@example.com"), role_reader);
  // The edit shows the document's users again after the commit, in the same form as they were
  // typed.
  EXPECT_EQ(readers->text(), "ann@example.com; bob@example.com");

  // The completer offers the users named before.
  QLineEdit* editors = users.role_edit(role_editor);
  QTest::keyClicks(editors, "bo");
  ASSERT_TRUE(users.completer(role_editor).dropped());
  EXPECT_EQ(users.completer(role_editor).list()->item(0)->text(), "bob@example.com");
  QTest::keyClick(editors, Qt::Key_Escape);
  // Emptied so that the unfinished "bo" is not committed as a user when the focus leaves this
  // edit.
  editors->clear();

  // Deleting one and leaving takes the role away.
  readers->setFocus();
  readers->selectAll();
  QTest::keyClicks(readers, "ann@example.com");
  // Commits without moving the focus, by the call that the page offers for it.
  users.OnCommitEdits();
  EXPECT_NE(role_of(doc, "bob@example.com"), role_reader);
  EXPECT_EQ(readers->text(), "ann@example.com");

  // Undo of a user act focuses the edit of its role.
  editors->setFocus();
  editors->selectAll();
  QTest::keyClicks(editors, "carl@example.com");
  readers->setFocus();
  ASSERT_EQ(role_of(doc, "carl@example.com"), role_editor);
  ASSERT_TRUE(doc.OnCommand(ID_EDIT_UNDO));
  EXPECT_EQ(QApplication::focusWidget(), editors);
  EXPECT_EQ(editors->text(), "");
  EXPECT_EQ(editors->cursorPosition(), 0);
  ASSERT_TRUE(doc.OnCommand(ID_EDIT_REDO));
  EXPECT_EQ(editors->text(), "carl@example.com");
  EXPECT_EQ(editors->cursorPosition(), 16);
}

TEST_F(Pages, ForAReaderOrAnEditorEveryUsersAndPublishingControlIsDisabled) {
  // Gives each role a document number of its own: 41 for the reader and 42 for the editor.
  int n = 40;
  for (const char* role : {"reader", "editor"}) {
    SCOPED_TRACE(role);
    CKDListDoc& doc = posted_doc(++n, role);
    // The old head goes before the next is built; otherwise it would live on until list_head
    // replaces it.
    head.reset();
    list_head(doc);
    auto& users = page<CKDListPageUsers>(1);
    auto& publish = page<CKDListPagePublish>(2);
    for (int index : {1, 2}) {
      head->SelectPage(index, true);
      // Searches all the widgets below the page, so a field, button, drop-down or check box added
      // later is covered without a change here.
      for (QWidget* w : head->Page(index)->findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPushButton*>(w) ||
            qobject_cast<QComboBox*>(w) || qobject_cast<QCheckBox*>(w)) {
          EXPECT_FALSE(w->isEnabled()) << ControlId(w);
        }
      }
    }
    EXPECT_EQ(pane_text(users, kIdUsersPane), LoadSysMessage("USERS_MSG_NO"));
    EXPECT_EQ(pane_text(publish, kIdVisitorsPane), LoadSysMessage("VISITORS_MSG_NO"));
    EXPECT_NE(users.role_edit(role_reader)->text().indexOf("ann@example.com"), -1);

    // Whatever reaches the controls, a commit writes nothing.
    const int acts = doc.list()->count_acts();
    users.role_edit(role_reader)->setText("carl@example.com");
    // QLineEdit::setText clears the modified flag, so it is set by hand to make the text look
    // typed by the user.
    users.role_edit(role_reader)->setModified(true);
    users.OnCommitEdits();
    publish.level_box(listpages::kRead)->setCurrentIndex(0);
    publish.OnCommitEdits();
    publish.publish_check()->setChecked(false);
    // setChecked does not emit clicked, so the handler is called directly.
    publish.OnPublishClicked();
    EXPECT_EQ(doc.list()->count_acts(), acts);
    EXPECT_EQ(role_of(doc, "carl@example.com"), 0);
  }
}

// ------------------------------------------------------------ Publishing

TEST_F(Pages, PublishingLevelsFollowTheirOrderAndCommitAsOneChange) {
  CKDListDoc& doc = new_doc("Open list");
  list_head(doc);
  head->SelectPage(2, true);
  auto& publish = page<CKDListPagePublish>(2);
  EXPECT_FALSE(publish.publish_check()->isChecked());
  EXPECT_FALSE(publish.level_box(listpages::kRead)->isEnabled());
  EXPECT_EQ(pane_text(publish, kIdVisitorsPane), LoadSysMessage("VISITORS_MSG"));

  const int acts = doc.list()->count_acts();
  QTest::mouseClick(publish.publish_check(), Qt::LeftButton);
  EXPECT_TRUE(publish.publish_check()->isChecked());
  // The click on the check box gives READ level 3, EDIT level 1 and the last one 0, and writes
  // them as a single act.
  EXPECT_EQ(listpages::DocLevels(doc), (listpages::Levels{3, 1, 0}));
  EXPECT_EQ(doc.list()->count_acts(), acts + 1);
  EXPECT_TRUE(publish.level_box(listpages::kEdit)->isEnabled());

  // Focus on a drop-down explains it and marks it.
  QComboBox* edit = publish.level_box(listpages::kEdit);
  edit->setFocus();
  EXPECT_EQ(publish.explained(), listpages::kEdit);
  EXPECT_NE(pane_text(publish, kIdPermissionPane).find(LoadSysMessage("VPERM_APPLY_EDIT").substr(0, 20)),
            std::string::npos);

  // READ back to No lowers the others and unchecks publishing.
  QComboBox* read = publish.level_box(listpages::kRead);
  read->setFocus();
  read->setCurrentIndex(0);
  // A change of index by the program does not emit activated, which Qt keeps for the user's
  // choice, so the signal is sent by hand.
  Q_EMIT read->activated(0);
  // No level may stay above what READ permits: from 3, 1, 0 a READ of 0 pulls EDIT down from 1 to
  // 0 as well.
  EXPECT_EQ(publish.levels(), (listpages::Levels{0, 0, 0}));
  EXPECT_FALSE(publish.publish_check()->isChecked());
  EXPECT_EQ(listpages::DocLevels(doc), (listpages::Levels{0, 0, 0}));
  EXPECT_FALSE(read->isEnabled());
}

TEST_F(Pages, PublishingCommandsCopyTheAddressTheInvitationAndChangeTheName) {
  CKDListDoc& doc = posted_doc(50, "manager");
  list_head(doc);
  head->SelectPage(2, true);
  auto& publish = page<CKDListPagePublish>(2);
  EXPECT_NE(pane_text(publish, kIdWebPane).find("app:changeref"), std::string::npos);

  prompter.answer(kBoxWebUrlCopied, IDOK);
  EXPECT_TRUE(publish.OnCommand(ID_COPY_WEB_URL));
  EXPECT_EQ(QApplication::clipboard()->text(), "https://lists.example.com/l/Groceries");
  EXPECT_EQ(asked_ids(), std::vector<int>{kBoxWebUrlCopied});

  // The invitation from the user folder's template.
  config_ptr->set_int("Settings", "MsgWrapWidth", 200);
  // The section named READ_ALLOW_EDIT_APPLY fits the visitor rights that posted_doc sets, and its
  // text "Read it." takes the place of $permissions$.
  spit(userdir + "invitemsg-0409.txt", ".MAIN\nSee \"$title$\" at $weburl$. $permissions$\n"
                                       ".READ_ALLOW_EDIT_APPLY\nRead it.\n");
  prompter.clear();
  prompter.handle([](const PromptRequest& r, const std::function<int()>& show) {
    EXPECT_EQ(r.id, kTemplateMsgtext);
    for (CKDDialog* d : CKDDialog::OpenDialogs())
      if (auto* m = dynamic_cast<CKDMsgtextDlg*>(d)) {
        EXPECT_EQ(m->windowTitle(), "Message ready to paste");
        m->edit()->appendPlainText("Bye");
        // The dialog is never shown, so nobody presses its OK button; this call takes the edited
        // text over before IDOK is returned.
        m->UpdateAndValidate();
      }
    (void)show;
    return IDOK;
  });
  EXPECT_TRUE(publish.OnCommand(ID_COPY_INVITATION));
  EXPECT_EQ(QApplication::clipboard()->text(),
            "See \"Groceries\" at https://lists.example.com/l/Groceries. Read it.\nBye");

  // The web name: the proposal, then what the dialog gives.
  prompter.handle([](const PromptRequest& r, const std::function<int()>&) {
    EXPECT_EQ(r.id, kTemplateRefchange);
    EXPECT_EQ(r.text, "Groceries");
    for (CKDDialog* d : CKDDialog::OpenDialogs())
      if (auto* dlg = dynamic_cast<CKDRefchangeDlg*>(d)) {
        EXPECT_NE(pane_text(*dlg, kIdPageDlgPane).find("https://lists.example.com/l/"),
                  std::string::npos);
        dlg->edit()->setText("weekly shop");
        dlg->UpdateAndValidate();
      }
    return IDOK;
  });
  EXPECT_TRUE(publish.OnCommand(ID_CHANGE_WEB_NAME));
  // The name is made fit for an address: the space goes and the letter after it becomes a capital,
  // so "weekly shop" turns into "weeklyShop".
  EXPECT_EQ(doc.GetReference(), "weeklyShop");
  EXPECT_NE(pane_text(publish, kIdWebPane).find("https://lists.example.com/l/weeklyShop"),
            std::string::npos);
}

}  // namespace
