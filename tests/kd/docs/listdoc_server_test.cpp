// The list document against the real list server on 127.0.0.1: the first
// Post, a later Post of a change, Retrieve of another user's update (with
// and without the full fetch), the acknowledgements, Resign and Keep Copy,
// a Yes to the close question, and what the Updates page and My Lists say
// of the same list after checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/MRequest.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/base/DesktopSeams.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/docs/KDDirDoc.h"
#include "client/kd/docs/KDListDoc.h"
#include "client/kd/docs/DocTasks.h"
#include "client/kd/docs/ListDocRules.h"
#include "client/kd/docs/PageRules.h"
#include "client/ccore/DTSet.h"
#include "client/kd/res/string_ids_listdoc.h"
#include "client/kd/res/string_ids_pages.h"
#include "client/kd/res/strings.h"
#include "core/Tape.h"
#include "platform/BoxStyle.h"
#include "platform/SettingsStore.h"
#include "tests/ccore/listdir_fixture.h"
#include "tests/kd/docs/doc_support.h"
#include "tests/kd/prompter_script.h"
#include "tests/kd/thread_support.h"
#include "tests/platform/http_fixture.h"
#include "tests/server/harness.h"
#include "tests/support/doc_harness.h"
#include "tests/support/server_users.h"

namespace {

using engine_test::slurp;

class ListDocServer : public test_support::DesktopOnEngine {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    qtest::clear_proxy_environment();
    server = test_support::ServerWithUsers(
        tmp.file("lists.db"), {{"alice@example.com", "pw-alice"}, {"bob@example.com", "pw-bob"}});
    ASSERT_TRUE(server->start());
    auto a = test_support::ServerAccount("Alice's lists", server->url(), "alice@example.com",
                                         "pw-alice");
    alice = accounts->add_new_account(std::move(a))->id;
    StartDesktop();
  }
  void TearDown() override {
    desktop_seams().shift_held = nullptr;
    app->docs_app()->SetResignHook({});
    StopDesktop();
  }

  std::unique_ptr<CKDListDoc> new_doc(const std::string& title, bool with_bob = true) {
    auto doc = std::make_unique<CKDListDoc>(docs_app());
    EXPECT_TRUE(test_support::NewMilkList(*doc, title, alice));
    if (with_bob) doc->SetUser("bob@example.com", "Bob", role_editor);
    return doc;
  }
  // A document without views closes when its last task ends: the tests'
  // documents are shown.
  std::unique_ptr<CKDListDoc> shown_doc(const std::string& title, bool with_bob = true) {
    auto doc = new_doc(title, with_bob);
    frames.push_back(std::make_unique<qtest::SpyFrame>());
    views.push_back(std::make_unique<qtest::SpyView>());
    frames.back()->show(*doc, *views.back());
    return doc;
  }
  // Runs a command and waits until the document's requests are done.
  void run(CKDListDoc& doc, int command) {
    doc.OnCommand(command);
    EXPECT_TRUE(qtest::pump_until([&] { return doc.pending_requests() == 0; }));
  }
  // Bob changes the first cell on the server.
  void bob_changes(const CKDListDoc& doc, const std::string& text) {
    bob_changes(doc.GetIdPair(), text);
  }
  void bob_changes(const DestID& pair, const std::string& text) {
    int status = 0;
    std::string answer = server->post(
        qtest::request("bob@example.com", "pw-bob",
                       "<updatelist mark=\"1\" id=\"" + pair.list.str('L') +
                           "\">\n<val id=\"R1C1\">" + qtest::esc(text) + "</val>\n</updatelist>\n",
                       pair.server.str('M')),
        &status);
    ASSERT_EQ(status, 200);
    ASSERT_NE(answer.find("result=\"OK\""), std::string::npos) << answer;
  }

  // Checks Alice's account for updates and waits for the answer.
  void check(CKDDirDoc& dirdoc) {
    dirdoc.OnCheckAccount(alice);
    EXPECT_TRUE(qtest::pump_until([&] { return dirdoc.pending_requests() == 0; }));
  }
  // A cell of the list's row in My Lists, as shown.
  static std::string cell(CKDDirDoc& dirdoc, const DestID& pair, int column) {
    return dirdoc.FormatCell(syslistdir().find_row(pair), column);
  }
  static bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }

  qtest::TempDir tmp;
  std::unique_ptr<qtest::ServerProcess> server;
  int32_t alice = 0;
  ScriptedPrompter prompter;
  std::vector<std::unique_ptr<qtest::SpyFrame>> frames;
  std::vector<std::unique_ptr<qtest::SpyView>> views;
};

TEST_F(ListDocServer, PostUpdateRetrieveAndAcknowledge) {
  auto doc = new_doc("Groceries");
  qtest::SpyFrame frame;
  qtest::SpyView view;
  frame.show(*doc, view);

  run(*doc, ID_LIST_POST);
  ASSERT_EQ(frame.status.size(), 1u);
  EXPECT_EQ(frame.status[0], "'Groceries' posted successfully to Alice's lists");
  EXPECT_EQ(frame.errors_shown, 0);
  ASSERT_TRUE(doc->IsPosted());
  EXPECT_FALSE(doc->IsModified());
  // The file on disk has the server's pair and the account.
  std::string file = slurp(doc->list()->get_filename());
  EXPECT_NE(file.find("serverid=\"" + doc->GetIdPair().server.str('M') + "\""), std::string::npos)
      << file;
  EXPECT_NE(file.find("accountid=\"" + std::to_string(alice) + "\""), std::string::npos);
  EXPECT_NE(slurp(listdir + "Groceries.csv").find("milk"), std::string::npos);

  doc->list()->set_cell_text(0, 0, "oat milk");
  run(*doc, ID_LIST_POST);
  ASSERT_EQ(frame.status.size(), 2u);
  EXPECT_EQ(frame.status[1], "'Groceries' updated successfully");
  EXPECT_FALSE(doc->list()->has_local_changes());

  // Nothing new yet.
  run(*doc, ID_LIST_RETRIEVE);
  EXPECT_EQ(frame.status.back(), "No updates for 'Groceries' are available");

  bob_changes(*doc, "bread");
  run(*doc, ID_LIST_RETRIEVE);
  EXPECT_EQ(frame.status.back(), "'Groceries' retrieved successfully");
  EXPECT_EQ(doc->GetCellText(0, 0), "bread");
  ASSERT_TRUE(doc->list()->has_unread_updates());
  int before = doc->list()->get_ackseq();
  doc->OnCommand(ID_LIST_ACK_ONE);
  EXPECT_GT(doc->list()->get_ackseq(), before);
  EXPECT_FALSE(doc->list()->has_unread_updates());
  doc->OnCommand(ID_LIST_UNACK);
  EXPECT_TRUE(doc->list()->has_unread_updates());
  doc->OnCommand(ID_LIST_ACK_ALL);
  EXPECT_FALSE(doc->list()->has_unread_updates());

  // With Shift held the whole list is asked for, and it still arrives.
  ListTaskData whole;
  whole.full = true;
  auto partial = MakeListTask(CKDRequestTask::kGetlist, alice, doc.get());
  auto full = MakeListTask(CKDRequestTask::kGetlist, alice, doc.get(), whole);
  OutTape with_seq, without_seq;
  DocTaskKind(CKDRequestTask::kGetlist).make_op(*partial)->write(with_seq);
  DocTaskKind(CKDRequestTask::kGetlist).make_op(*full)->write(without_seq);
  EXPECT_NE(with_seq.take().find("seq=\""), std::string::npos);
  EXPECT_EQ(without_seq.take().find("seq=\""), std::string::npos);
  desktop_seams().shift_held = [] { return true; };
  run(*doc, ID_LIST_RETRIEVE);
  EXPECT_EQ(frame.errors_shown, 0);
  EXPECT_EQ(doc->GetCellText(0, 0), "bread");
  doc->OnCloseDocument();
}

TEST_F(ListDocServer, AcknowledgedMeanwhileWarnsOnce) {
  auto doc = shown_doc("Lost news");
  run(*doc, ID_LIST_POST);
  bob_changes(*doc, "one");
  run(*doc, ID_LIST_RETRIEVE);
  ASSERT_TRUE(doc->list()->has_new_updates());
  // The new update is acknowledged while the next retrieve travels.
  prompter.answer(IDW_LOST_NEW, IDOK);
  doc->OnCommand(ID_LIST_RETRIEVE);
  doc->OnCommand(ID_LIST_ACK_ALL);
  ASSERT_TRUE(qtest::pump_until([&] { return doc->pending_requests() == 0; }));
  std::vector<int> asked;
  for (const PromptRequest& r : prompter.asked()) asked.push_back(r.id);
  EXPECT_EQ(asked, std::vector<int>{IDW_LOST_NEW});
  prompter.clear();
  run(*doc, ID_LIST_RETRIEVE);
  EXPECT_TRUE(prompter.asked().empty());
  doc->OnCloseDocument();
}

TEST_F(ListDocServer, ResignAndKeepCopy) {
  // The last manager may leave only a list without other users.
  auto doc = shown_doc("Club", false);
  run(*doc, ID_LIST_POST);
  const DestID posted = doc->GetIdPair();
  prompter.answer(IDW_RESIGN, IDOK);

  // A resign that cannot start changes nothing.
  doc->app().SetResignHook([](const DestID& pair) {
    add_error(kErrListNotFound, pair.str().c_str());
    return false;
  });
  clear_errors();
  doc->OnResignAndKeepCopy();
  EXPECT_EQ(doc->GetListTitle(), "Club");
  EXPECT_TRUE(doc->GetIdPair() == posted);

  // The directory document resigns on the server.
  CKDDirDoc dirdoc(docs_app());
  ASSERT_TRUE(dirdoc.OnNewDocument());
  qtest::SpyFrame dirframe;
  qtest::SpyView dirview;
  dirframe.show(dirdoc, dirview);
  check(dirdoc);
  ASSERT_FALSE(cell(dirdoc, posted, kDirChecked).empty());
  doc->OnResignAndKeepCopy();
  EXPECT_EQ(doc->GetListTitle(), "Club (Local Copy)");
  // The copy is the user's own local list: nobody updated it on a server,
  // and no check asked about it.
  for (int column : {kDirUpdater, kDirUpdated, kDirChecked})
    EXPECT_EQ(cell(dirdoc, doc->GetIdPair(), column), "") << dirdoc.GetColumnKey(column);
  const ListSummary& copy = dir().need_summary_at(dir().find_row(doc->GetIdPair()));
  EXPECT_TRUE(copy.updater.empty());
  EXPECT_TRUE(copy.updated.is_never());
  EXPECT_TRUE(copy.checked.is_never());
  EXPECT_FALSE(has(dirpages::UpdatesReport(dirdoc), "Club")) << dirpages::UpdatesReport(dirdoc);
  EXPECT_FALSE(doc->IsPosted());
  EXPECT_NE(slurp(doc->list()->get_filename()).find("Club (Local Copy)"), std::string::npos);
  ASSERT_TRUE(qtest::pump_until([&] { return dirdoc.pending_requests() == 0; }));
  ASSERT_FALSE(dirframe.status.empty());
  EXPECT_EQ(dirframe.status.back().rfind("Successfully resigned from", 0), 0u)
      << dirframe.status.back();

  // Cancel at the warning does nothing.
  prompter.answer(IDW_RESIGN, IDCANCEL);
  prompter.clear();
  doc->OnResignAndKeepCopy();
  EXPECT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(doc->GetListTitle(), "Club (Local Copy)");

  // Opened again, the copy still starts where it was made: undo takes back
  // neither its title nor its members.
  const std::string file = doc->list()->get_filename();
  doc->OnCloseDocument();
  auto again = std::make_unique<CKDListDoc>(docs_app());
  ASSERT_TRUE(again->OnOpenDocument(file));
  EXPECT_EQ(again->GetUndoLevel(), -1);
  EXPECT_FALSE(again->Undo());
  clear_errors();
  EXPECT_EQ(again->GetListTitle(), "Club (Local Copy)");
  again->OnCloseDocument();
  dirdoc.OnCloseDocument();
}

TEST_F(ListDocServer, TheUpdatesPageAndMyListsSayTheSameOfAList) {
  // Alice takes Bob's change, then posts one of her own.
  auto doc = shown_doc("Picnic");
  run(*doc, ID_LIST_POST);
  bob_changes(*doc, "cake");
  run(*doc, ID_LIST_RETRIEVE);
  doc->list()->set_cell_text(0, 0, "lemonade");
  run(*doc, ID_LIST_POST);
  const DestID pair = doc->GetIdPair();
  doc->OnCloseDocument();
  // A restart: the directory comes back from its file.
  ASSERT_TRUE(dir().save());
  set_syslistdir(std::make_unique<ListDir>());
  ASSERT_TRUE(dir().startup());
  ASSERT_GE(dir().find_row(pair), 0);

  CKDDirDoc dirdoc(docs_app());
  ASSERT_TRUE(dirdoc.OnNewDocument());
  qtest::SpyFrame dirframe;
  qtest::SpyView dirview;
  dirframe.show(dirdoc, dirview);

  // Alice's own post is no news to her.
  check(dirdoc);
  std::string report = dirpages::UpdatesReport(dirdoc);
  EXPECT_FALSE(has(report, "Picnic")) << report;
  EXPECT_FALSE(dir().need_summary_at(dir().find_row(pair)).is_new);

  // Bob's change is: the page names the times My Lists shows.
  bob_changes(pair, "bread");
  check(dirdoc);
  report = dirpages::UpdatesReport(dirdoc);
  const std::string checked = cell(dirdoc, pair, kDirChecked);
  ASSERT_FALSE(checked.empty());
  EXPECT_TRUE(has(report, "<b>" + checked + "</b>")) << checked << "\n" << report;
  EXPECT_TRUE(has(report, "Picnic")) << report;
  EXPECT_TRUE(has(report, "bob@example.com")) << report;
  EXPECT_EQ(cell(dirdoc, pair, kDirUpdater), "bob@example.com");
  const std::string posted = cell(dirdoc, pair, kDirPosted), updated = cell(dirdoc, pair, kDirUpdated);
  ASSERT_FALSE(posted.empty());
  EXPECT_TRUE(has(report, "Posted " + posted)) << posted << "\n" << report;
  EXPECT_TRUE(has(report, "updated " + updated)) << updated << "\n" << report;

  // A failed check leaves both on the last check that was answered.
  server->stop();
  prompter.answer(1002, IDOK);
  check(dirdoc);
  report = dirpages::UpdatesReport(dirdoc);
  EXPECT_FALSE(has(report, LoadString(IDS_UPDATES_NEVER_CHECKED))) << report;
  EXPECT_EQ(cell(dirdoc, pair, kDirChecked), checked);
  EXPECT_TRUE(has(report, "<b>" + checked + "</b>")) << checked << "\n" << report;
  EXPECT_TRUE(has(report, "bob@example.com")) << report;
  dirdoc.OnCloseDocument();
}

TEST_F(ListDocServer, YesToTheCloseQuestionPostsSavesAndClosesWhenTheTaskEnds) {
  CKDDocManager manager;
  auto* doc = static_cast<CKDListDoc*>(manager.Add(new_doc("Shared")));
  auto frame = std::make_unique<qtest::SpyFrame>();
  qtest::SpyView view;
  frame->show(*doc, view);
  prompter.answer(IDW_LOCAL_WITH_USERS, IDYES);
  ASSERT_TRUE(doc->CanCloseFrame(frame.get()));
  EXPECT_EQ(doc->pending_requests(), 1);
  EXPECT_FALSE(doc->IsModified());
  std::string path = doc->list()->get_filename();
  frame->DestroyFrame();  // the last view goes; the task still holds it
  ASSERT_EQ(manager.Count(), 1);
  ASSERT_TRUE(qtest::pump_until([&] { return manager.Count() == 0; }));
  // The posted pair reached the file before the document went.
  EXPECT_NE(slurp(path).find("posted="), std::string::npos);
}

}  // namespace
