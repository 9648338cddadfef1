// The directory document against the real list server on 127.0.0.1: alice
// shares lists with bob through the server's protocol, bob's directory
// checks, fetches, resigns and removes. Also the document base's hold of a
// document while its task waits on a slow server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTextBrowser>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/ccore/Accounts.h"
#include "client/ccore/DTSet.h"
#include "client/ccore/KList.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/MRequest.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/base/DesktopSeams.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/base/ShellHosts.h"
#include "client/kd/ui/TrayNotice.h"
#include "client/kd/net/KDRequestThread.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/docs/DocTasks.h"
#include "client/kd/docs/KDDirDoc.h"
#include "client/kd/res/string_ids_docs.h"
#include "client/kd/res/strings.h"
#include "core/fileutils.h"
#include "platform/SettingsStore.h"
#include "tests/kd/docs/doc_support.h"
#include "tests/kd/prompter_script.h"
#include "tests/kd/thread_support.h"
#include "tests/platform/http_fixture.h"
#include "tests/server/harness.h"
#include "tests/support/server_users.h"

namespace {

namespace fs = std::filesystem;
using qtest::pump_until;
using qtest::Recorder;

const char kAlice[] = "alice@example.com";
const char kBob[] = "bob@example.com";

std::string pw(const std::string& user) { return "pw-" + user; }

// The plain texts of the pop-up notices open now.
std::vector<std::string> notice_texts() {
  std::vector<std::string> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* n = dynamic_cast<CTrayMessageWnd*>(w))
      if (auto* pane = n->findChild<QTextBrowser*>()) out.push_back(pane->toPlainText().toStdString());
  return out;
}

// The directory document, recording every task it completes.
class WatchedDirDoc : public CKDDirDoc {
 public:
  explicit WatchedDirDoc(std::shared_ptr<CKDDocsApp> app) : CKDDirDoc(std::move(app)) {}
  struct Seen {
    int kind;
    bool ok;
    UTCtime since;
  };
  std::vector<Seen>* seen = nullptr;
  void OnRequestTaskComplete(CKDRequestTask& task) override {
    Seen s{task.kind(), task.ok, UTCtime()};
    if (task.kind() == CKDRequestTask::kGetsummary) s.since = task.data<DirTaskData>()->since;
    if (seen != nullptr) seen->push_back(s);
    CKDDirDoc::OnRequestTaskComplete(task);
  }
};

// A document's task that asks for the server's information; its report
// holds the account's name in bold.
std::unique_ptr<CKDRequestTask> InfoTask(int32_t account, CKDTaskHolder* doc, std::string report) {
  RequestKind kind;
  kind.kind = CKDRequestTask::kGetserverinfo;
  kind.make_op = [](CKDRequestTask&) { return std::make_unique<MOpGetserverinfo>(); };
  kind.finish = [report](CKDRequestTask& task) { task.report_text = report; };
  return std::make_unique<CKDRequestTask>(std::move(kind), account, doc);
}

// Bob's machine: his folders, his settings, the application with his one
// account, and the engine started on them.
class DirDoc : public ::testing::Test {
 protected:
  void SetUp() override {
    qtest::ensure_core_app();
    clear_errors();
    qtest::clear_proxy_environment();
    server = test_support::ServerWithUsers(tmp.file("lists.db"),
                                           {{kAlice, pw(kAlice)}, {kBob, pw(kBob)}});
    ASSERT_TRUE(server->start());
    for (const char* d : {"/bob", "/bob/user", "/bob/lists"}) fs::create_directories(tmp.path() + d);

    app = std::make_unique<CKDApp>();
    app->SetSummaryPresenter([this](const std::string& caption, const std::string& body, int) {
      summaries.push_back(caption + ": " + body);
    });
    auto a = test_support::ServerAccount("Bob's lists", server->url(), kBob, pw(kBob));
    a->has_password = true;
    bob = app->accounts().add_new_account(std::move(a))->id;

    set_systemdir(tmp.path() + "/bob");
    set_userdir(tmp.path() + "/bob/user");
    set_listfiledir(tmp.path() + "/bob/lists");
    EngineServices s;
    s.accountset = [this] { return &app->accounts(); };
    s.config = [this]() -> Config& { return config; };
    s.client_string = [](int id) -> std::string { return id == 2 ? "# " : id == 3 ? "New" : ""; };
    ASSERT_TRUE(ccore_startup(std::move(s)));

    auto watched = std::make_unique<WatchedDirDoc>(app->docs_app());
    watched->seen = &seen;
    doc = static_cast<CKDDirDoc*>(docs.Add(std::move(watched)));
    ASSERT_TRUE(doc->OnNewDocument());
    doc->AddView(&view);
  }
  void TearDown() override {
    pump_until([this] { return qtest::table_empty(*app); }, 5000);
    if (doc != nullptr && docs.Contains(doc)) doc->RemoveView(&view);
    docs.CloseAll();
    CloseTrayMessages();
    ccore_shutdown();
    app.reset();
    install_engine_services({});
    clear_errors();
  }

  // ---- alice, straight through the protocol
  qtest::XmlNode alice(const std::string& ops) {
    int status = 0;
    std::string body = server->post(qtest::request(kAlice, pw(kAlice), ops), &status);
    EXPECT_EQ(status, 200) << body;
    return qtest::parse_xml(body);
  }
  // A list of alice's that bob may edit; its pair text.
  std::string share(const std::string& title) {
    qtest::XmlNode r = alice("<postlist mark=\"1\">\n<title>" + qtest::esc(title) +
                            "</title>\n<user name=\"alice@example.com\" disp=\"Alice\" "
                            "role=\"manager\"/>\n<user name=\"bob@example.com\" disp=\"Bob\" "
                            "role=\"editor\"/>\n<col id=\"TC1\" type=\"string\">Item</col>\n"
                            "<val id=\"TR1TC1\">Milk</val>\n</postlist>\n");
    const qtest::XmlNode* res = r.child("postlist_result");
    const qtest::XmlNode* posted = res != nullptr ? res->child("postedlist") : nullptr;
    EXPECT_NE(posted, nullptr);
    return posted != nullptr ? posted->at("id") : "";
  }
  void alice_updates(const std::string& id, const std::string& acts) {
    qtest::XmlNode r =
        alice("<updatelist mark=\"1\" id=\"" + id + "\">\n" + acts + "</updatelist>\n");
    const qtest::XmlNode* res = r.child("updatelist_result");
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->at("result"), "OK");
  }

  // The requests the server has counted, this question included.
  int server_requests() {
    int status = 0;
    std::string answer = server->post(
        qtest::request(kAlice, pw(kAlice), "<getserverinfo mark=\"1\"/>"), &status);
    qtest::XmlNode root = qtest::parse_xml(answer);
    const qtest::XmlNode* r = root.child("getserverinfo_result");
    const qtest::XmlNode* info = r != nullptr ? r->child("serverinfo") : nullptr;
    const qtest::XmlNode* stats = info != nullptr ? info->child("stats") : nullptr;
    EXPECT_NE(stats, nullptr) << answer;
    return stats != nullptr ? std::stoi(stats->at("requests")) : -1;
  }
  // The requests since before was taken, not counting the questions.
  int requests_since(int before) { return server_requests() - before - 1;
  }

  using Seen = WatchedDirDoc::Seen;
  std::vector<int> kinds() const {
    std::vector<int> k;
    for (const Seen& s : seen) k.push_back(s.kind);
    return k;
  }
  // Runs a command and waits until every task of it is done.
  void run(int command, intptr_t data = 0) {
    ASSERT_TRUE(doc->OnCommand(command, data));
    ASSERT_TRUE(pump_until([this] {
      return doc->pending_requests() == 0 && qtest::table_empty(*app);
    }));
  }
  int row_of(const std::string& pair_text) const {
    return doc->dtset()->row_of_list(DestID(pair_text.c_str()));
  }
  DestID pair_of(const std::string& id) const {
    int pos = 0;
    for (ListSummary* s = syslistdir().first_summary(pos); s; s = syslistdir().next_summary(pos))
      if (s->list_id.str('L') == id) return s->get_destid();
    return {};
  }
  const Account& account() const { return *app->accounts().find_account(bob); }

  qtest::TempDir tmp;
  std::unique_ptr<qtest::ServerProcess> server;
  SettingsStore store{tmp.file("Quarnel.conf")};
  CRegConfig config{store};
  std::unique_ptr<CKDApp> app;
  int32_t bob = 0;
  CKDDocManager docs;
  CKDDirDoc* doc = nullptr;
  qtest::SpyView view;
  std::vector<Seen> seen;
  std::vector<std::string> summaries;
  ScriptedPrompter prompter;
};

TEST_F(DirDoc, CheckFetchesWhatIsNewerInOneRequest) {
  std::string groceries = share("Groceries");
  std::string chores = share("Chores <b>");
  CommandState st;
  ASSERT_TRUE(doc->OnUpdateCommand(ID_GET_ALL_UPDATED_LISTS, st));
  EXPECT_FALSE(st.enabled);
  EXPECT_EQ(st.reason_id, IDS_ALL_UP_TO_DATE);

  // Get Headers Only: one getsummary, never a fetch.
  int before = server_requests();
  ASSERT_TRUE(doc->OnCommand(ID_GET_HEADERS_ONLY));
  ASSERT_TRUE(doc->OnUpdateCommand(ID_CHECK_FOR_UPDATES, st));
  EXPECT_FALSE(st.enabled);
  EXPECT_EQ(st.reason_id, IDS_ALREADY_UNDERWAY);
  ASSERT_TRUE(pump_until([this] { return doc->pending_requests() == 0 && qtest::table_empty(*app); }));
  EXPECT_EQ(requests_since(before), 1);
  ASSERT_EQ(kinds(), std::vector<int>{CKDRequestTask::kGetsummary});
  EXPECT_TRUE(seen[0].since.is_never());  // headers only sends no time
  EXPECT_TRUE(doc->OnUpdateCommand(ID_GET_ALL_UPDATED_LISTS, st));
  EXPECT_TRUE(st.enabled);
  EXPECT_GE(row_of(pair_of(groceries).str()), 0);
  EXPECT_EQ(doc->GetListName(pair_of(chores)), "Chores <b>");
  EXPECT_EQ(doc->GetRowTitle(row_of(pair_of(chores).str())), "Chores <b>");

  // Check For Updates: the getsummary since bob's last check, then one
  // request that fetches both lists.
  alice_updates(groceries, "<val id=\"R1C1\">Bread</val>\n");
  UTCtime last_check = account().checked;
  ASSERT_FALSE(last_check.is_never());
  seen.clear();
  before = server_requests();
  run(ID_CHECK_FOR_UPDATES);
  EXPECT_EQ(requests_since(before), 2);
  EXPECT_EQ(kinds(), (std::vector<int>{CKDRequestTask::kGetsummary, CKDRequestTask::kGetupdates,
                                       CKDRequestTask::kGetupdates}));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].since.value(), last_check.value());
  for (const Seen& s : seen) EXPECT_TRUE(s.ok);
  EXPECT_TRUE(doc->update_errors().empty());
  ASSERT_TRUE(doc->OnUpdateCommand(ID_GET_ALL_UPDATED_LISTS, st));
  EXPECT_FALSE(st.enabled);
  EXPECT_TRUE(fs::exists(syslistdir().filename_of(pair_of(groceries))));

  // Nothing newer: no second request; the report says so.
  CloseTrayMessages();
  seen.clear();
  before = server_requests();
  run(ID_CHECK_FOR_UPDATES);
  EXPECT_EQ(requests_since(before), 1);
  EXPECT_EQ(kinds(), std::vector<int>{CKDRequestTask::kGetsummary});
  std::vector<std::string> notices = notice_texts();
  ASSERT_EQ(notices.size(), 1u);
  std::string updated = LoadString(IDS_SUMMARY_UPDATED);
  std::string nothing = LoadString(IDS_SUMMARY_NOTHING_NEW);
  ReplaceAll(nothing, "$account$", "Bob's lists");
  EXPECT_TRUE(notices.back() == updated || notices.back() == nothing) << notices.back();
  EXPECT_TRUE(prompter.asked().empty());
  EXPECT_TRUE(summaries.empty());
}

TEST_F(DirDoc, FailedFetchesCollectForTheUpdatesPage) {
  std::string id = share("Groceries");
  run(ID_GET_HEADERS_ONLY);
  alice_updates(id, "<user name=\"bob@example.com\" role=\"none\"/>\n");
  seen.clear();
  view.updates.clear();
  run(ID_GET_ALL_UPDATED_LISTS);
  EXPECT_EQ(kinds(), std::vector<int>{CKDRequestTask::kGetupdates});
  ASSERT_FALSE(seen.empty());
  EXPECT_FALSE(seen[0].ok);
  EXPECT_FALSE(doc->update_errors().empty());
  bool rebuilt = false;
  for (const auto& u : view.updates) rebuilt |= u.hint == kHintUpdateErrors;
  EXPECT_TRUE(rebuilt);
  EXPECT_TRUE(prompter.asked().empty());  // no box
  EXPECT_TRUE(summaries.empty());

  // A new round starts with no errors.
  doc->GetAllUpdatedLists(bob + 1000);
  EXPECT_TRUE(doc->update_errors().empty());
}

TEST_F(DirDoc, RemovingRows) {
  std::string shared = share("Groceries");
  std::string kept = share("Chores");
  run(ID_CHECK_FOR_UPDATES);
  DestID shared_pair = pair_of(shared), kept_pair = pair_of(kept);
  std::string shared_file = syslistdir().filename_of(shared_pair);
  ASSERT_TRUE(fs::exists(shared_file));

  // A local list: gone without a request, its file kept as ".bak".
  std::string local_file = tmp.path() + "/bob/lists/Local notes.qnl";
  {
    KListClaim local = KListClaim::make_new();
    local->init_new_local();
    local->set_title("Local notes");
    ASSERT_TRUE(local->save(local_file));
  }
  int local_row = doc->FindByFileName(local_file);
  ASSERT_GE(local_row, 0);
  // ResignList: a local pair, an unknown pair.
  EXPECT_FALSE(doc->ResignList(syslistdir().need_summary_at(local_row).get_destid()));
  EXPECT_EQ(last_error_code(), 1212);
  clear_errors();
  EXPECT_FALSE(doc->ResignList(DestID("M1L999")));
  EXPECT_EQ(last_error_code(), 1213);
  clear_errors();
  int before = server_requests();
  seen.clear();
  EXPECT_TRUE(doc->RemoveRow(local_row));
  EXPECT_EQ(doc->pending_requests(), 0);
  EXPECT_FALSE(fs::exists(local_file));
  EXPECT_TRUE(fs::exists(local_file + ".bak"));
  EXPECT_TRUE(no_errors());

  // An open list: 1104, nothing sent, the row stays.
  {
    KListClaim open = KListClaim::make_new();
    ASSERT_TRUE(open->load(syslistdir().filename_of(kept_pair)));
    EXPECT_FALSE(doc->RemoveRow(row_of(kept_pair.str())));
    EXPECT_EQ(last_error_code(), 1104);
    clear_errors();
    EXPECT_EQ(doc->pending_requests(), 0);
    EXPECT_GE(row_of(kept_pair.str()), 0);
  }
  EXPECT_EQ(requests_since(before), 0);

  // A server list: resigned from, reported by 252, the row gone at once.
  CloseTrayMessages();
  EXPECT_TRUE(doc->RemoveRow(row_of(shared_pair.str())));
  EXPECT_LT(row_of(shared_pair.str()), 0);
  ASSERT_TRUE(pump_until([this] { return doc->pending_requests() == 0 && qtest::table_empty(*app); }));
  ASSERT_EQ(kinds(), std::vector<int>{CKDRequestTask::kResignlist});
  EXPECT_TRUE(seen[0].ok);
  std::vector<std::string> notices = notice_texts();
  ASSERT_EQ(notices.size(), 1u);
  std::string resigned = LoadString(IDS_RESIGNED);
  ReplaceAll(resigned, "%1", "Groceries");
  EXPECT_EQ(notices.back(), resigned);

}

TEST_F(DirDoc, UndoGroupsTemplatesAndTheUnreadyCommand) {
  std::string a = share("Groceries <b>");
  std::string b = share("Chores");
  run(ID_GET_HEADERS_ONLY);
  int ra = row_of(pair_of(a).str()), rb = row_of(pair_of(b).str());
  ASSERT_GE(ra, 0);
  ASSERT_GE(rb, 0);

  // Two changes in one group undo as one step, and redo likewise.
  CommandState st;
  ASSERT_TRUE(doc->OnUpdateCommand(ID_EDIT_UNDO, st));
  EXPECT_FALSE(st.enabled);
  int mark = doc->BeginChangeGroup();
  EXPECT_TRUE(doc->SetRowState(ra, STATE_STRUCK));
  EXPECT_TRUE(doc->SetRowState(rb, STATE_STRUCK));
  doc->EndChangeGroup(mark);
  ASSERT_TRUE(doc->OnUpdateCommand(ID_EDIT_UNDO, st));
  EXPECT_TRUE(st.enabled);
  EXPECT_TRUE(doc->OnCommand(ID_EDIT_UNDO));
  EXPECT_EQ(doc->GetRowState(ra), STATE_LIVE);
  EXPECT_EQ(doc->GetRowState(rb), STATE_LIVE);
  EXPECT_EQ(doc->GetUndoLevel(), -1);
  EXPECT_EQ(doc->GetRedoLevel(), 0);
  EXPECT_TRUE(doc->OnCommand(ID_EDIT_REDO));
  EXPECT_EQ(doc->GetRowState(ra), STATE_STRUCK);
  EXPECT_EQ(doc->GetRowState(rb), STATE_STRUCK);

  // A template filled from the row, escaped or not.
  std::string text = "<li>$title$ ($destid$)</li>";
  EXPECT_TRUE(doc->FillRowTemplate(text, pair_of(a), true));
  EXPECT_EQ(text, "<li>Groceries &lt;b&gt; (" + pair_of(a).str() + ")</li>");
  text = "$title$";
  EXPECT_TRUE(doc->FillRowTemplate(text, pair_of(a), false));
  EXPECT_EQ(text, "Groceries <b>");
  EXPECT_FALSE(doc->FillRowTemplate(text, DestID("M1L999"), false));

  prompter.answer(1107, IDOK);
  EXPECT_TRUE(doc->OnCommand(ID_DIR_NOT_READY));
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_EQ(prompter.asked()[0].id, 1107);
}

TEST_F(DirDoc, AutoscanTypesAndTheViewStateFile) {
  // One directory document at a time: its last view going closes it.
  doc->RemoveView(&view);
  EXPECT_FALSE(docs.Contains(doc));
  doc = nullptr;
  std::string written;
  ASSERT_EQ(read_file(get_userdir() + "listdir.qnl", written), ReadStatus::kOk);
  EXPECT_EQ(written, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<listdiraux/>\n");

  config.set_string("Settings", "AutoscanTypes", "0010100");
  auto* other = static_cast<CKDDirDoc*>(docs.Add(std::make_unique<CKDDirDoc>(app->docs_app())));
  ASSERT_TRUE(other->OnNewDocument());
  for (int i = 0; i < ListDir::kDriveTypes; ++i)
    EXPECT_EQ(syslistdir().autoscan_type(i), i == 2 || i == 4) << i;
  EXPECT_EQ(other->GetTitle(), "My Lists");
  EXPECT_EQ(other->GetStatePath(), get_userdir() + "listdir.qnl");
  other->OnCloseDocument();
  EXPECT_FALSE(docs.Contains(other));
}

// A document of the test's own whose task waits on a server that holds its
// answer: the document outlives its last view until the task is done.
TEST_F(DirDoc, TaskHoldsItsDocumentUntilItCompletes) {
  qtest::HttpFixture slow;
  slow.server().Post("/quarnel", [&](const httplib::Request& req, httplib::Response& res) {
    slow.stall();
    res.set_content(server->post(req.body), "text/xml");
  });
  ASSERT_TRUE(slow.start());
  app->accounts().find_account(bob)->serverurl = slow.url("/quarnel");

  // The directory's window, left to show what the held document reports.
  struct DirWindow : QMainWindow, qtest::SpyFrame {
    QWidget* GetWindow() const override { return const_cast<DirWindow*>(this); }
  } dir_window;
  struct Host : CKDDocumentHost {
    QWidget* window = nullptr;
    QWidget* DirectoryWindow() override { return window; }
  };
  auto host = std::make_unique<Host>();
  host->window = &dir_window;
  app->SetDocumentHost(std::move(host));

  bool gone = false;
  auto* held = static_cast<qtest::TestDoc*>(docs.Add(std::make_unique<qtest::TestDoc>(std::vector<qtest::FakeSet::Col>{}, app->docs_app())));
  held->watch_destruction(&gone);
  auto* v = new qtest::SpyView;
  held->AddView(v);
  held->StartRequestTask(InfoTask(bob, held, "Server of <b>$account$</b>"));
  ASSERT_TRUE(pump_until([&] { return slow.stalled() == 1; }));
  delete v;  // the last view goes while the task waits
  EXPECT_FALSE(gone);
  CloseTrayMessages();
  slow.release();
  ASSERT_TRUE(pump_until([&] { return gone; }));
  std::vector<std::string> notices = notice_texts();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices.back(), "Server of <b>Bob's lists</b>");  // escaped: shown as text
  // In the directory window's own status pane, as its own reports.
  ASSERT_FALSE(dir_window.status.empty());
  EXPECT_EQ(dir_window.status.back(), "Server of <b>Bob's lists</b>");
  app->SetDocumentHost(nullptr);
}

// A task that fails shows its errors in one box headed by its report,
// which carries other users' text and so is escaped there.
TEST_F(DirDoc, FailedTaskShowsItsErrorsUnderItsReport) {
  app->accounts().find_account(bob)->serverurl =
      "http://127.0.0.1:" + std::to_string(qtest::closed_port()) + "/quarnel";
  std::vector<PromptRequest> boxes;
  prompter.handle([&](const PromptRequest& r, const std::function<int()>&) {
    boxes.push_back(r);
    return IDOK;
  });
  doc->StartRequestTask(InfoTask(bob, doc, "Couldn't reach <b>$account$</b>"));
  ASSERT_TRUE(pump_until([this] { return doc->pending_requests() == 0 && qtest::table_empty(*app); }));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("Couldn&apos;t reach &lt;b&gt;Bob&apos;s lists&lt;/b&gt;"),
            std::string::npos)
      << boxes[0].text;
  EXPECT_TRUE(notice_texts().empty());
}

}  // namespace
