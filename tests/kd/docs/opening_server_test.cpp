// Opening lists that the directory has no file for: fetched from the list
// server on 127.0.0.1 by identifier pair, by "quarnel:" link and by
// reference name; a failed fetch closes its document; a retrieve asked
// for when a list opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/kd/res/string_ids_opening.h"
#include "platform/BoxStyle.h"
#include "tests/kd/docs/opening_support.h"
#include "tests/platform/http_fixture.h"
#include "tests/server/harness.h"
#include "tests/support/server_users.h"
#include "tests/kd/thread_support.h"

namespace {

namespace fs = std::filesystem;

class OpeningServer : public qtest::OpeningTest {
 protected:
  void SetUp() override {
    OpeningTest::SetUp();
    qtest::clear_proxy_environment();
    // Only the accounts of this server.
    while (accounts->count() > 0) accounts->drop_account(accounts->account_at(0)->id);
    server = test_support::ServerWithUsers(
        tmp.file("lists.db"), {{"alice@example.com", "pw-alice"}, {"b@example.com", "pw-b"}});
    ASSERT_TRUE(server->start());
    alice = add_account("Alice's lists", "alice@example.com", "pw-alice");
    // Every box is recorded and answered OK (Yes for questions).
    prompter.handle([this](const PromptRequest& r, const std::function<int()>&) {
      boxes.push_back(r);
      if (on_box) on_box();
      return (r.style & MB_YESNO) == MB_YESNO ? answer_yes_no : IDOK;
    });
  }
  void TearDown() override {
    prompter.handle(nullptr);
    OpeningTest::TearDown();
  }
  int32_t add_account(const std::string& name, const std::string& user, const std::string& pw) {
    auto a = test_support::ServerAccount(name, server->url(), user, pw);
    return accounts->add_new_account(std::move(a))->id;
  }
  // A list posted by Alice (with B as an editor and the reference name
  // given), then forgotten here: only the server knows it.
  DestID posted_elsewhere(const std::string& title, const std::string& ref = {}) {
    auto doc = std::make_unique<CKDListDoc>(docs_app());
    EXPECT_TRUE(doc->OnNewDocument());
    doc->list()->set_account(alice);
    doc->SetListTitle(title);
    if (!ref.empty()) doc->SetReference(ref);
    int col = doc->list()->add_col(tc_string, nullptr, std::string("Name"), -1);
    doc->list()->add_row_with_values({col}, {"milk"});
    doc->SetUser("b@example.com", "B", role_editor);
    qtest::SpyFrame frame;
    qtest::SpyView view;
    frame.show(*doc, view);
    doc->OnCommand(ID_LIST_POST);
    EXPECT_TRUE(qtest::pump_until([&] { return doc->pending_requests() == 0; }));
    EXPECT_TRUE(doc->IsPosted());
    const DestID pair = doc->GetIdPair();
    doc->OnCloseDocument();
    EXPECT_TRUE(dir().remove_list(pair));
    boxes.clear();
    return pair;
  }
  void wait() { EXPECT_TRUE(qtest::pump_until([&] { return qtest::table_empty(*app); })); }
  std::vector<std::string> box_texts() const {
    std::vector<std::string> t;
    for (const PromptRequest& r : boxes) t.push_back(r.text);
    return t;
  }

  qtest::TempDir tmp;
  std::unique_ptr<qtest::ServerProcess> server;
  int32_t alice = 0;
  std::vector<PromptRequest> boxes;
  int answer_yes_no = IDNO;
  std::function<void()> on_box;
};

TEST_F(OpeningServer, AReferenceFileOfAnUnknownPairFetchesItAndShowsItWhenItIsIn) {
  const DestID pair = posted_elsewhere("Groceries");
  const std::string ref = tmp.file("groceries.qnr");
  engine_test::spit(ref, "[Info]\nID=" + pair.str() + "\n");
  CKDListDoc* doc = tmpl->OpenDocumentFile(ref.c_str(), true);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetIdPair(), pair);
  EXPECT_TRUE(spy.frames.empty());  // the window comes with the answer
  EXPECT_EQ(tmpl->OpenListById(pair, true), doc);  // one fetch, one document
  wait();
  ASSERT_EQ(spy.frames.size(), 1u);
  EXPECT_EQ(spy.frames[0]->doc, doc);
  EXPECT_EQ(doc->GetListTitle(), "Groceries");
  EXPECT_EQ(doc->GetCellText(0, 0), "milk");
  EXPECT_TRUE(doc->IsLinked());
  ASSERT_FALSE(spy.frames[0]->status.empty());
  EXPECT_EQ(spy.frames[0]->status.back(), "'Groceries' retrieved successfully");
  EXPECT_EQ(dir().find_summary(pair)->open_count, 1);
  EXPECT_TRUE(boxes.empty()) << box_texts()[0];
}

TEST_F(OpeningServer, AFailedFetchReportsTheUnknownPairAndDestroysTheDocument) {
  const DestID posted = posted_elsewhere("Real");
  const DestID pair(posted.server, ID(9));
  bool destroyed_seen = false;
  CKDListDoc* doc = tmpl->OpenListById(pair, true);
  ASSERT_NE(doc, nullptr);
  // While the report is up the closed document still exists (its task
  // holds it), but it is no open list any more.
  bool found_during_box = true;
  on_box = [&] { found_during_box = tmpl->FindDocumentById(pair) != nullptr; };
  wait();
  on_box = nullptr;
  EXPECT_FALSE(found_during_box);
  ASSERT_EQ(boxes.size(), 1u);
  // The heading is escaped HTML.
  EXPECT_NE(boxes[0].text.find("Couldn&apos;t retrieve &apos;Unknown list (ID " + pair.str() +
                               ")&apos;"),
            std::string::npos)
      << boxes[0].text;
  EXPECT_TRUE(spy.frames.empty());
  destroyed_seen = tmpl->documents().Count() == 0;
  EXPECT_TRUE(destroyed_seen);
}

TEST_F(OpeningServer, AQuarnelLinkTakesThePairsRoad) {
  const DestID pair = posted_elsewhere("Linked");
  auto host = std::make_unique<KDListDocHost>(docs_app(), spy_factory());
  KDListDocHost* h = host.get();
  app->SetDocumentHost(std::move(host));
  EXPECT_TRUE(app->OpenLink("quarnel:" + pair.str()));
  wait();
  ASSERT_EQ(h->list_template().documents().Count(), 1);
  auto* doc = static_cast<CKDListDoc*>(h->list_template().documents().At(0));
  EXPECT_EQ(doc->GetListTitle(), "Linked");
  ASSERT_EQ(spy.frames.size(), 1u);
  h->list_template().documents().CloseAll();
}

TEST_F(OpeningServer, AKnownFileThatIsInvalidIsFetchedInstead) {
  const DestID pair = posted_elsewhere("Broken");
  // The directory knows a file for the pair, but it is not a list.
  tmpl->OpenListById(pair, true);
  wait();
  ASSERT_EQ(tmpl->documents().Count(), 1);
  auto* first = static_cast<CKDListDoc*>(tmpl->documents().At(0));
  ASSERT_TRUE(first->OnSaveDocument());
  const std::string file = first->list()->get_filename();
  tmpl->documents().CloseAll();
  ASSERT_EQ(dir().filename_of(pair), file);
  engine_test::spit(file, "not a list");
  CKDListDoc* doc = tmpl->OpenListById(pair, true);
  ASSERT_NE(doc, nullptr);
  EXPECT_FALSE(any_errors()) << top_text();
  wait();
  EXPECT_EQ(doc->GetListTitle(), "Broken");
  EXPECT_EQ(spy.frames.size(), 2u);
}

TEST_F(OpeningServer, ByReferenceNameTheAccountPartChoosesAndOnlyTheNameTravels) {
  posted_elsewhere("Groceries", "groceries");
  const int32_t b = add_account("B's lists", "b@example.com", "pw-b");
  // A server address names its (first) account; the port's ":" is not the
  // one that splits.
  CKDListDoc* by_url = tmpl->FetchListByReference(server->url() + ":groceries", true);
  ASSERT_NE(by_url, nullptr);
  EXPECT_EQ(by_url->GetAccountId(), alice);
  wait();
  EXPECT_EQ(by_url->GetListTitle(), "Groceries");
  tmpl->documents().CloseAll();
  CKDListDoc* doc = tmpl->FetchListByReference("B@example.com:groceries", true);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetAccountId(), b);
  wait();
  EXPECT_EQ(doc->GetListTitle(), "Groceries");
  EXPECT_EQ(doc->GetReference(), "groceries");
  EXPECT_EQ(doc->GetAccountId(), b);
  EXPECT_TRUE(boxes.empty());

  CKDListDoc* none = tmpl->FetchListByReference("b@example.com:nosuch", true);
  ASSERT_NE(none, nullptr);
  wait();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("Couldn&apos;t retrieve &apos;nosuch&apos; using B&apos;s lists"), std::string::npos)
      << boxes[0].text;
  EXPECT_EQ(tmpl->documents().Count(), 1);
}

TEST_F(OpeningServer, NewerUpdatesOnTheServerAskToRetrieveAndYesSendsGetlist) {
  const DestID pair = posted_elsewhere("Shared <one>");
  tmpl->OpenListById(pair, true);
  wait();
  ASSERT_EQ(tmpl->documents().Count(), 1);
  auto* doc = static_cast<CKDListDoc*>(tmpl->documents().At(0));
  ASSERT_TRUE(doc->OnSaveDocument());
  tmpl->documents().CloseAll();
  // The directory hears of a newer update by someone with markup in the
  // name.
  ListSummary& s = *dir().find_summary(pair);
  s.seq = 2;
  s.updater = "B <b@example.com>";
  s.updated = UTCtime(1151409600);
  answer_yes_no = IDYES;
  CKDListDoc* again = tmpl->OpenListById(pair, true);
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].id, IDW_NEEDS_RETRIEVE);
  EXPECT_NE(boxes[0].text.find("by <B>B &lt;b@example.com&gt;</B>"), std::string::npos)
      << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("2006"), std::string::npos);
  EXPECT_NE(boxes[0].text.find("Shared &lt;one&gt;"), std::string::npos);
  EXPECT_EQ(again->pending_requests(), 1);  // the retrieve went out
  wait();
}

}  // namespace
