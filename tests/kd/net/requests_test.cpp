// Request threads and tasks against the real list server on 127.0.0.1:
// tasks of one account travel in one POST, accounts get threads of their
// own, refused logins forget the password, failures reach every task, and
// several failing tasks share one summary box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "client/ccore/Accounts.h"
#include "client/ccore/CredentialStore.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/base/DesktopSeams.h"
#include "client/kd/app/KDApp.h"
#include "client/kd/net/KDRequestTask.h"
#include "client/kd/net/KDRequestThread.h"
#include "client/kd/text/ErrorTexts.h"
#include "tests/kd/thread_support.h"
#include "tests/platform/http_fixture.h"
#include "tests/server/harness.h"
#include "tests/support/engine_services.h"
#include "tests/support/server_users.h"

namespace {

using qtest::pump_until;
using qtest::Recorder;

// Where and how the server-info tasks finished.
struct InfoLog {
  int finished = 0;
  std::vector<std::thread::id> threads;
};

// A server-info question that records where and how it finished.
std::unique_ptr<CKDRequestTask> InfoTask(int32_t account, InfoLog* log,
                                         std::string report = "server info for $account$") {
  RequestKind kind;
  kind.kind = CKDRequestTask::kGetserverinfo;
  kind.make_op = [](CKDRequestTask&) { return std::make_unique<MOpGetserverinfo>(); };
  kind.finish = [log](CKDRequestTask&) {
    ++log->finished;
    log->threads.push_back(std::this_thread::get_id());
  };
  auto task = std::make_unique<CKDRequestTask>(std::move(kind), account);
  task->report_text = std::move(report);
  return task;
}

// A task with nothing to send.
std::unique_ptr<CKDRequestTask> IdleTask(int32_t account, RequestKind::ReportIds report = {}) {
  RequestKind kind;
  kind.kind = CKDRequestTask::kGetupdates;
  kind.report = report;
  return std::make_unique<CKDRequestTask>(std::move(kind), account);
}

class Requests : public ::testing::Test {
 protected:
  void SetUp() override {
    qtest::ensure_core_app();
    clear_errors();
    qtest::clear_proxy_environment();
    server = test_support::ServerWithUsers(
        tmp.file("lists.db"), {{"alice@example.com", "pw-alice"}, {"bob@example.com", "pw-bob"}});
    ASSERT_TRUE(server->start());
    accounts = std::make_unique<AccountSet>(&store);
    alice = add_account("Alice's lists", "alice@example.com", "pw-alice");
    bob = add_account("Bob's lists", "bob@example.com", "pw-bob");
    install_engine_services(test_support::engine_services_for([this] { return accounts.get(); }));
    app = std::make_unique<CKDApp>();
    app->SetDialogParentHook([this] { return Target(&frame); });
    app->SetSummaryPresenter([this](const std::string& caption, const std::string& body, int) {
      boxes.push_back({caption, body});
    });
  }
  void TearDown() override {
    app.reset();
    install_engine_services({});
    clear_errors();
  }

  int32_t add_account(const std::string& name, const std::string& user, const std::string& pw) {
    auto a = test_support::ServerAccount(name, server->url(), user, pw);
    return accounts->add_new_account(std::move(a))->id;
  }

  // The requests the server has counted, this question included.
  int server_requests() {
    int status = 0;
    std::string answer = server->post(
        qtest::request("alice@example.com", "pw-alice", "<getserverinfo mark=\"1\"/>"), &status);
    EXPECT_EQ(status, 200);
    qtest::XmlNode root = qtest::parse_xml(answer);
    const qtest::XmlNode* r = root.child("getserverinfo_result");
    const qtest::XmlNode* info = r != nullptr ? r->child("serverinfo") : nullptr;
    const qtest::XmlNode* stats = info != nullptr ? info->child("stats") : nullptr;
    EXPECT_NE(stats, nullptr) << answer;
    return stats != nullptr ? std::stoi(stats->at("requests")) : -1;
  }

  // The tasks that reach the frame with 0x806B, read during the message.
  struct Finished {
    int kind;
    bool ok;
    std::vector<int> codes;
    std::string report;
  };
  void watch_tasks() {
    frame.on = [this](const Recorder::Got& g) {
      if (g.message != kMsgTaskFinished) return;
      auto* task = reinterpret_cast<CKDRequestTask*>(g.lparam);
      Finished f{task->kind(), task->ok, {}, task->GetReportText()};
      for (int i = 0; i < task->errors.size(); ++i) f.codes.push_back(task->errors.get(i)->code());
      finished.push_back(f);
    };
  }
  std::unique_ptr<CKDRequestTask> info(int32_t account,
                                       std::string report = "server info for $account$") {
    auto t = InfoTask(account, &log, std::move(report));
    t->window = Target(&frame);
    return t;
  }

  qtest::TempDir tmp;
  std::unique_ptr<qtest::ServerProcess> server;
  MemoryCredentialStore store;
  std::unique_ptr<AccountSet> accounts;
  int32_t alice = 0, bob = 0;
  Recorder frame;
  std::unique_ptr<CKDApp> app;
  InfoLog log;
  std::vector<Finished> finished;
  std::vector<std::pair<std::string, std::string>> boxes;
};

TEST_F(Requests, TasksOfOneAccountTravelInOnePost) {
  watch_tasks();
  int before = server_requests();
  int i1 = app->QueueRequestTask(info(alice));
  int i2 = app->QueueRequestTask(info(alice));
  int i3 = app->QueueRequestTask(info(alice));
  EXPECT_EQ(i1, i2);
  EXPECT_EQ(i1, i3);
  ASSERT_EQ(finished.size(), 0u);
  app->StartPendingThreads();  // what 0x806D does
  int i4 = app->QueueRequestTask(info(alice));  // after the start: a new thread
  EXPECT_NE(i4, i1);
  ASSERT_TRUE(pump_until([&] { return qtest::table_empty(*app); }));
  EXPECT_EQ(server_requests() - before - 1, 2);
  ASSERT_EQ(finished.size(), 4u);
  for (const Finished& f : finished) {
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.kind, CKDRequestTask::kGetserverinfo);
    EXPECT_TRUE(f.codes.empty());
    EXPECT_EQ(f.report, "server info for Alice's lists");
  }
  for (std::thread::id id : log.threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_TRUE(boxes.empty());
  // The new thread notified the frame (the dialog parent) of its end.
  EXPECT_EQ(frame.count(kMsgThreadCompleted), 2);
}

TEST_F(Requests, EachAccountGetsAThreadOfItsOwn) {
  watch_tasks();
  int before = server_requests();
  int a = app->QueueRequestTask(info(alice));
  auto user = MakeGetuserinfoTask(bob, "alice@example.com");
  user->window = Target(&frame);
  int b = app->QueueRequestTask(std::move(user));
  EXPECT_NE(a, b);
  ASSERT_TRUE(pump_until([&] { return qtest::table_empty(*app); }));
  EXPECT_EQ(server_requests() - before - 1, 2);
  ASSERT_EQ(finished.size(), 2u);
  for (const Finished& f : finished) EXPECT_TRUE(f.ok) << f.kind;
}

TEST_F(Requests, ARefusedLoginForgetsThePassword) {
  watch_tasks();
  accounts->find_account(alice)->password = "wrong";
  accounts->find_account(bob)->password = "wrong";
  // Two tasks share the request: the refusal is the request's.
  app->QueueRequestTask(info(alice));
  app->QueueRequestTask(info(alice));
  // One task: the refusal becomes the task's.
  app->QueueRequestTask(info(bob, "bob's"));
  ASSERT_TRUE(pump_until([&] { return qtest::table_empty(*app); }));
  ASSERT_EQ(finished.size(), 3u);
  for (const Finished& f : finished) EXPECT_FALSE(f.ok);
  EXPECT_FALSE(accounts->find_account(alice)->has_password);
  EXPECT_FALSE(accounts->find_account(bob)->has_password);
  ASSERT_EQ(boxes.size(), 1u);  // alice's two tasks
  for (const Finished& f : finished) {
    bool has_100 = std::find(f.codes.begin(), f.codes.end(), 100) != f.codes.end();
    EXPECT_EQ(has_100, f.report == "bob's") << f.report;
  }
}

TEST_F(Requests, AStoppedServerFailsEveryTask) {
  watch_tasks();
  server->stop();
  app->QueueRequestTask(info(bob, "bob's"));  // alone: its own errors
  for (int i = 0; i < 3; ++i) app->QueueRequestTask(info(alice));  // together: one box
  ASSERT_TRUE(pump_until([&] { return qtest::table_empty(*app); }));
  ASSERT_EQ(finished.size(), 4u);
  for (const Finished& f : finished) {
    EXPECT_FALSE(f.ok);
    bool has_1002 = std::find(f.codes.begin(), f.codes.end(), 1002) != f.codes.end();
    EXPECT_EQ(has_1002, f.report == "bob's") << f.report;
  }
  ASSERT_EQ(boxes.size(), 1u);
  const std::string& body = boxes[0].second;
  EXPECT_NE(body.find("127.0.0.1"), std::string::npos) << body;
  int items = 0;
  for (std::size_t p = body.find("<LI>"); p != std::string::npos; p = body.find("<LI>", p + 1))
    ++items;
  EXPECT_EQ(items, 3) << body;
  EXPECT_NE(body.find("the following 3 tasks"), std::string::npos) << body;
  EXPECT_NE(body.find("server info for Alice&#39;s lists"), std::string::npos) << body;
}

TEST_F(Requests, NothingToSendSendsNothingAndStillFinishesEveryTask) {
  watch_tasks();
  int before = server_requests();
  for (int i = 0; i < 2; ++i) {
    auto t = IdleTask(alice);
    t->window = Target(&frame);
    app->QueueRequestTask(std::move(t));
  }
  ASSERT_TRUE(pump_until([&] { return qtest::table_empty(*app); }));
  EXPECT_EQ(server_requests() - before - 1, 0);
  ASSERT_EQ(finished.size(), 2u);
  for (const Finished& f : finished) {
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.kind, CKDRequestTask::kGetupdates);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(Requests, AFailedLaunchStrandsNoTask) {
  watch_tasks();
  desktop_seams().launch_thread = [](CKDThread*) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  app->QueueRequestTask(info(alice));
  bool drained = pump_until([&] { return qtest::table_empty(*app); });
  desktop_seams().launch_thread = nullptr;
  ASSERT_TRUE(drained);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_FALSE(finished[0].ok);
  EXPECT_EQ(finished[0].codes, std::vector<int>{kErrSystem});
}

// A task that sends a server-info question and picks its report.
std::unique_ptr<CKDRequestTask> DocInfo(int32_t account, int* picked) {
  RequestKind kind;
  kind.kind = CKDRequestTask::kGetserverinfo;
  kind.make_op = [](CKDRequestTask&) { return std::make_unique<MOpGetserverinfo>(); };
  kind.report = {10, 20, 30, 40};
  kind.finish = [picked](CKDRequestTask& task) { *picked = task.PickReportId(); };
  return std::make_unique<CKDRequestTask>(std::move(kind), account);
}

TEST_F(Requests, TheReportIdFollowsTheResult) {
  int good = 0, refused = 0, idle = 0;
  accounts->find_account(bob)->password = "wrong";
  app->QueueRequestTask(DocInfo(alice, &good));
  app->QueueRequestTask(DocInfo(bob, &refused));
  ASSERT_TRUE(pump_until([&] { return qtest::table_empty(*app); }));
  EXPECT_EQ(good, 10);
  EXPECT_EQ(refused, 20);
  idle = IdleTask(alice, {10, 20, 30, 40})->PickReportId();
  EXPECT_EQ(idle, 20);  // no operation: the failure text
}

// A question padded beyond a small server's largest body, standing in for a
// big list's post.
struct BigOp : MOpGetserverinfo {
  void write(OutTape& tape) override {
    tape.puts("<getserverinfo mark=\"" + mark() + "\"/><!--" + std::string(96 << 10, 'x') +
              "-->");
  }
};
std::unique_ptr<CKDRequestTask> BigTask(int32_t account) {
  RequestKind kind;
  kind.kind = CKDRequestTask::kPostlist;
  kind.make_op = [](CKDRequestTask&) { return std::make_unique<BigOp>(); };
  return std::make_unique<CKDRequestTask>(std::move(kind), account);
}

// Against a server that takes 64 KiB: a post padded beyond it, the error
// it must end in, and the requests the server has counted.
class LargeRequests : public Requests {
 protected:
  void SetUp() override {
    Requests::SetUp();
    InstallErrorFormatHook();
    small = std::make_unique<qtest::ServerProcess>(tmp.file("small.db"),
                                                   std::vector<std::string>{"--max-body", "65536"});
    small->add_user("carol@example.com", "pw-carol");
    ASSERT_TRUE(small->start());
  }
  void TearDown() override {
    set_error_format_hook({});
    Requests::TearDown();
  }
  int32_t account(const char* name) {
    return accounts->add_new_account(
        test_support::ServerAccount(name, small->url(), "carol@example.com", "pw-carol"))->id;
  }
  int requests() {
    int status = 0;
    std::string answer = small->post(
        qtest::request("carol@example.com", "pw-carol", "<getserverinfo mark=\"1\"/>"), &status);
    std::size_t at = answer.find("requests=\"");
    return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + 10);
  }
  Finished post_big(int32_t who) {
    finished.clear();
    auto t = BigTask(who);
    t->window = Target(&frame);
    frame.on = [this](const Recorder::Got& g) {
      if (g.message != kMsgTaskFinished) return;
      auto* task = reinterpret_cast<CKDRequestTask*>(g.lparam);
      Finished f{task->kind(), task->ok, {}, {}};
      for (int i = 0; i < task->errors.size(); ++i) f.codes.push_back(task->errors.get(i)->code());
      FormatErrorReport(task->errors, f.report, false);
      finished.push_back(f);
    };
    app->QueueRequestTask(std::move(t));
    EXPECT_TRUE(pump_until([&] { return qtest::table_empty(*app); }));
    EXPECT_EQ(finished.size(), 1u);
    return finished.empty() ? Finished{} : finished[0];
  }
  static void expect_refused(const Finished& f) {
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.codes, std::vector<int>{kErrTooLargeForServer});
    EXPECT_NE(f.report.find("too large for server"), std::string::npos) << f.report;
    EXPECT_NE(f.report.find("at most 65536 bytes"), std::string::npos) << f.report;
  }

  std::unique_ptr<qtest::ServerProcess> small;
};

// The client learns the limit from the 413 or from the server's
// information and then refuses a larger request itself, with the same
// error instead of "cannot reach the server".
TEST_F(LargeRequests, ARequestBeyondTheServersLimitIsRefusedWithItsLimit) {
  const int32_t blind = account("Carol blind"), checked = account("Carol checked");

  // Not knowing the limit, the client sends; the server's 413 tells it.
  expect_refused(post_big(blind));
  EXPECT_EQ(accounts->find_account(blind)->max_body, 65536u);
  int before = requests();
  expect_refused(post_big(blind));
  EXPECT_EQ(requests() - before - 1, 0);  // refused before sending

  // The server's information announces it.
  watch_tasks();
  app->QueueRequestTask(info(checked));
  ASSERT_TRUE(pump_until([&] { return qtest::table_empty(*app); }));
  EXPECT_EQ(accounts->find_account(checked)->max_body, 65536u);
  before = requests();
  expect_refused(post_big(checked));
  EXPECT_EQ(requests() - before - 1, 0);
}

// The limit learned in one run is in the account file: the next run, which
// starts from that file, refuses its first large request before sending it.
TEST_F(LargeRequests, TheServersLimitIsKeptForTheNextRun) {
  const std::string file = tmp.file("accounts.xml");
  const int32_t carol = account("Carol");
  ASSERT_TRUE(accounts->save(file));
  // A run: the program's account set read from its file, and a new app.
  auto run = [&] {
    app.reset();
    accounts = std::make_unique<AccountSet>(&store);
    ASSERT_TRUE(accounts->load(file));
    // The app that ended took the set away from the engine.
    EngineServices services = engine_services();
    services.accountset = [this] { return accounts.get(); };
    install_engine_services(std::move(services));
    app = std::make_unique<CKDApp>();
    app->SetDialogParentHook([this] { return Target(&frame); });
  };
  run();
  int before = requests();
  expect_refused(post_big(carol));
  EXPECT_EQ(requests() - before - 1, 1);  // sent, and refused by the server
  run();
  ASSERT_NE(accounts->find_account(carol), nullptr);
  EXPECT_EQ(accounts->find_account(carol)->max_body, 65536u);
  before = requests();
  expect_refused(post_big(carol));
  EXPECT_EQ(requests() - before - 1, 0);  // refused before sending
}

}  // namespace
