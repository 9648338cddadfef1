// The list engine against the real list server on 127.0.0.1: three users,
// each on a "machine" of their own (user and list folders, directory and
// account set), post, fetch, update concurrently, resign and get refused;
// at the end every face equals the server's history replayed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KListEngine.h"
#include "client/ccore/Accounts.h"
#include "client/ccore/CredentialStore.h"
#include "client/ccore/KList.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/MRequest.h"
#include "client/ccore/ccore_hooks.h"
#include "client/ccore/xmllist.h"
#include "core/Tape.h"
#include "core/Transaction.h"
#include "core/tls.h"
#include "tests/server/harness.h"
#include "tests/support/engine_services.h"

namespace {

namespace fs = std::filesystem;

std::string face(const MList& list) {
  OutTape t;
  list.dump_face(t);
  return t.take();
}

std::vector<int> codes(const ErrorStack& stack) {
  std::vector<int> out;
  for (int i = 0; i < stack.size(); ++i) out.push_back(stack.get(i)->code());
  return out;
}

// One user's machine: folders, directory file, accounts.
struct Machine {
  std::string name, user, password, root;
  MemoryCredentialStore store;
  std::unique_ptr<AccountSet> accounts;
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
    clear_errors();
    server = std::make_unique<qtest::ServerProcess>(tmp.file("lists.db"));
    for (const char* who : {"alice", "bob", "carol"}) {
      auto m = std::make_unique<Machine>();
      m->name = who;
      m->user = std::string(who) + "@example.com";
      m->password = std::string("pw-of-") + who;
      server->add_user(m->user, m->password);
      m->root = tmp.file(who);
      for (const char* d : {"", "/user", "/lists"})
        fs::create_directories(m->root + d);
      m->accounts = std::make_unique<AccountSet>(&m->store);
      machines.push_back(std::move(m));
    }
    ASSERT_TRUE(server->start());
    for (auto& m : machines) {
      auto a = std::make_unique<Account>();
      a->name = "Lists";
      a->serverurl = server->url();
      a->username = m->user;
      a->dispname = m->name;
      a->password = m->password;
      m->accounts->load(m->root + "/user/accounts.xml");  // remembers the name
      m->accounts->add_new_account(std::move(a));
      ASSERT_TRUE(m->accounts->save());
    }
  }

  void TearDown() override {
    if (current != nullptr) leave();
    clear_errors();
  }

  Machine& alice() { return *machines[0]; }
  Machine& bob() { return *machines[1]; }
  Machine& carol() { return *machines[2]; }

  // Starts the engine on m's folders.
  void enter(Machine& m) {
    if (current != nullptr) leave();
    current = &m;
    set_systemdir(m.root);
    set_userdir(m.root + "/user");
    set_listfiledir(m.root + "/lists");
    ASSERT_TRUE(ccore_startup(
        test_support::engine_services_for([&m] { return m.accounts.get(); })));
  }

  void leave() {
    ccore_shutdown();
    install_engine_services({});
    current = nullptr;
  }

  const Account& account() { return *current->accounts->find_account(1); }

  // One request with ops, sent and answered.
  std::unique_ptr<MRequest> send(std::vector<std::unique_ptr<MOp>> ops,
                                 const Account* as = nullptr) {
    auto req = std::make_unique<MRequest>();
    EXPECT_TRUE(req->set_account(as ? *as : account()));
    for (auto& op : ops) req->add_op(std::move(op));
    OutTape body;
    req->write_request(body);
    EXPECT_EQ(req->state(), MRequest::prepared);
    req->set_submitted();
    int status = 0;
    std::string answer = server->post(body.take(), &status);
    EXPECT_EQ(status, 200);
    req->handle_response(answer, status == 200);
    return req;
  }

  std::unique_ptr<MRequest> send(std::unique_ptr<MOp> op,
                                 const Account* as = nullptr) {
    std::vector<std::unique_ptr<MOp>> ops;
    ops.push_back(std::move(op));
    return send(std::move(ops), as);
  }

  static void expect_ok(const MOp& op, int result = MOp::result_ok) {
    EXPECT_EQ(op.state(), result) << op.element_name();
    for (int i = 0; i < op.errors().size(); ++i)
      ADD_FAILURE() << op.element_name() << ": error "
                    << op.errors().get(i)->code() << " "
                    << op.errors().get(i)->get_text();
  }

  // Opens the current machine's file of pair.
  KListClaim open(const DestID& pair) {
    std::string file = syslistdir().filename_of(pair);
    EXPECT_FALSE(file.empty());
    KListClaim list = KListClaim::make_new();
    if (list->load(file)) return list;
    ADD_FAILURE() << "cannot load " << file;
    return {};
  }

  // Every update of pair, read from the server straight into a model.
  std::string server_face(const DestID& pair) {
    std::string answer = server->post(qtest::request(
        alice().user, alice().password,
        "<getlist mark=\"1\" id=\"" + pair.list.str('L') + "\"/>\n"));
    size_t from = answer.find("<list ");
    size_t to = answer.find("</list>");
    EXPECT_NE(from, std::string::npos) << answer;
    if (from == std::string::npos || to == std::string::npos) return {};
    OutTape doc;
    doc.puts(answer.substr(from, to + 7 - from));
    MList replayed;
    TapeTransIO io(&doc, nullptr);
    EXPECT_TRUE(read_list(replayed, io, ListSource::server, "server"));
    return face(replayed);
  }

  static void add_col(KList* list, uint32_t local, const char* name) {
    auto col = std::make_unique<MActCol>(ID(local | ID::kLocalBit));
    col->set_name(std::string(name));
    col->set_type(std::string("string"));
    KListEngine::add_act(*list, std::move(col));
  }
  static void set(KList* list, ID row, ID col, const char* text) {
    KListEngine::add_act(*list, std::make_unique<MActVal>(ValID(row, col), text));
  }
  static ID local(uint32_t n) { return ID(n | ID::kLocalBit); }

  qtest::TempDir tmp;
  std::unique_ptr<qtest::ServerProcess> server;
  std::vector<std::unique_ptr<Machine>> machines;
  Machine* current = nullptr;
};

TEST_F(EndToEnd, ThreeUsersShareAListThroughTheServer) {
  // ---- alice posts a new list, asking for server and user information
  // in the same request.
  enter(alice());
  KListClaim list = KListClaim::make_new();
  list->init_new_local();
  list->set_account(1);
  list->set_title("Weekly chores");
  add_col(list.get(), 1, "Task");
  add_col(list.get(), 2, "Who");
  set(list.get(), local(1), local(1), "dishes");
  set(list.get(), local(1), local(2), "alice");
  set(list.get(), local(2), local(1), "floor");
  set(list.get(), local(2), local(2), "bob");
  KListEngine::add_act(*list, std::make_unique<MActUser>(bob().user, "bob", role_editor));
  KListEngine::add_act(*list, std::make_unique<MActUser>(carol().user, "carol", role_reader));
  ASSERT_TRUE(list->prepare_post());
  std::vector<std::unique_ptr<MOp>> ops;
  ops.push_back(std::make_unique<MOpPostlist>(list.get()));
  ops.push_back(std::make_unique<MOpGetserverinfo>());
  ops.push_back(std::make_unique<MOpGetuserinfo>(alice().user));
  auto req = send(std::move(ops));
  ASSERT_EQ(req->state(), MRequest::answered);
  for (int i = 0; i < 3; ++i) expect_ok(*req->op_at(i));
  const DestID pair = list->get_destid();
  ASSERT_TRUE(pair.is_perm());
  const std::string serverid = pair.server.str('M');
  EXPECT_EQ(account().serverid, serverid);
  auto* info = static_cast<MOpTree*>(req->op_at(1));
  ASSERT_EQ(info->trees().size(), 1u);
  EXPECT_EQ(info->trees()[0]->attribute(va_serverinfo_id), serverid);
  auto* user = static_cast<MOpTree*>(req->op_at(2));
  ASSERT_EQ(user->trees().size(), 1u);
  EXPECT_STREQ(user->trees()[0]->attribute(va_userinfo_username),
               alice().user.c_str());
  EXPECT_EQ(list->get_seq(), 1);
  EXPECT_EQ(list->row_index(ID(2)), 1);  // TR2 became R2
  EXPECT_FALSE(list->needs_save());
  const std::string posted_face = face(*list);
  const std::string ref = list->ref().get_text();
  EXPECT_FALSE(ref.empty());
  req.reset();
  list.reset();

  // ---- bob learns of it from a summary and fetches it by its pair.
  enter(bob());
  req = send(std::make_unique<MOpGetsummary>(syslistdir()));
  expect_ok(*req->op_at(0));
  ListSummary* s = syslistdir().find_summary(pair);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->is_new);
  EXPECT_EQ(s->role, role_editor);
  EXPECT_EQ(s->title, "Weekly chores");
  EXPECT_EQ(account().checked, req->response_time());
  req = send(std::make_unique<MOpGetlist>(pair, false));
  expect_ok(*req->op_at(0));
  req.reset();
  list = open(pair);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(face(*list), posted_face);
  EXPECT_EQ(list->get_accountid(), 1);
  EXPECT_TRUE(list->has_unread_updates());
  EXPECT_EQ(list->next_unread_seq(), 1);
  ASSERT_TRUE(list->set_ackseq(-1));  // bob has read it

  // ---- bob adds a column and a row and changes a cell; without asking
  // for the history the fixup numbers them from the server's bases.
  add_col(list.get(), 1, "Due");
  set(list.get(), local(1), ID(1), "windows");
  set(list.get(), local(1), local(1), "friday");
  set(list.get(), ID(1), ID(2), "alice and bob");
  req = send(std::make_unique<MOpUpdatelist>(list.get(), 0));
  expect_ok(*req->op_at(0));
  req.reset();
  EXPECT_EQ(list->get_seq(), 2);
  EXPECT_EQ(list->count_update_slots(), 2);
  int r3 = list->row_index(ID(3)), c3 = list->col_index(ID(3));
  ASSERT_GE(r3, 0);
  ASSERT_GE(c3, 0);
  EXPECT_STREQ(list->get_cell_text(r3, c3), "friday");
  EXPECT_STREQ(list->get_col_name(c3), "Due");
  EXPECT_FALSE(list->has_unread_updates());
  EXPECT_EQ(list->get_ackseq(), 2);
  ASSERT_TRUE(list->save());
  list.reset();

  // ---- alice changes her copy without fetching first and asks for the
  // history: the server's updates come back with her own, numbered.
  enter(alice());
  req = send(std::make_unique<MOpGetsummary>(syslistdir(),
                                             ID(), account().checked));
  expect_ok(*req->op_at(0));
  req.reset();
  s = syslistdir().find_summary(pair);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->seq, 2);
  EXPECT_TRUE(s->is_new);
  list = open(pair);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->has_newer_on_server());
  set(list.get(), ID(2), ID(2), "carol?");
  set(list.get(), local(1), ID(1), "laundry");
  req = send(std::make_unique<MOpUpdatelist>(list.get(), 1));
  expect_ok(*req->op_at(0));
  req.reset();
  EXPECT_EQ(list->get_seq(), 3);
  EXPECT_EQ(list->count_update_slots(), 3);
  int r4 = list->row_index(ID(4));
  ASSERT_GE(r4, 0);
  EXPECT_STREQ(list->get_cell_text(r4, 0), "laundry");
  EXPECT_STREQ(list->get_cell_text(list->row_index(ID(3)),
                                   list->col_index(ID(3))),
               "friday");
  // bob's update is new to her; her own is not.
  EXPECT_TRUE(list->has_unread_updates());
  EXPECT_EQ(list->next_unread_seq(), 2);
  KList::UpdateCounts counts = list->count_updates();
  EXPECT_EQ(counts.own, 2);
  EXPECT_EQ(counts.unread, 1);
  ASSERT_TRUE(list->set_ackseq(-1));
  ASSERT_TRUE(list->save());
  list.reset();

  // ---- bob fetches into his open copy.
  enter(bob());
  list = open(pair);
  ASSERT_NE(list, nullptr);
  req = send(std::make_unique<MOpGetlist>(list.get(), "", false));
  expect_ok(*req->op_at(0));
  req.reset();
  EXPECT_EQ(list->get_seq(), 3);
  EXPECT_EQ(list->next_unread_seq(), 3);
  ASSERT_TRUE(list->save());
  list.reset();

  // ---- carol, a reader, fetches by reference into a temporary list, and
  // her update is refused; her change stays with her.
  enter(carol());
  list = KListClaim::make_new();
  list->set_temp(true);
  req = send(std::make_unique<MOpGetlist>(list.get(), ref, false));
  expect_ok(*req->op_at(0));
  req.reset();
  EXPECT_EQ(list->get_destid(), pair);
  EXPECT_FALSE(list->is_temp());
  list->set_account(1);
  set(list.get(), local(1), ID(1), "sneaky");
  std::string before = face(*list);
  req = send(std::make_unique<MOpUpdatelist>(list.get(), 1));
  EXPECT_EQ(req->op_at(0)->state(), MOp::result_error);
  EXPECT_EQ(codes(req->op_at(0)->errors()), std::vector<int>{102});
  req.reset();
  EXPECT_EQ(list->get_seq(), 3);
  EXPECT_TRUE(list->has_local_changes());
  EXPECT_EQ(face(*list), before);
  list.reset();

  // ---- a wrong password is refused as a whole; the operation still gets
  // its done, without a result.
  Account wrong = account();
  wrong.password = "not-" + carol().password;
  req = send(std::make_unique<MOpGetsummary>(syslistdir()), &wrong);
  EXPECT_EQ(req->state(), MRequest::refused);
  EXPECT_EQ(req->op_at(0)->state(), MOp::result_unknown);
  EXPECT_EQ(thread_errors().last_code(), 100);
  clear_errors();

  // ---- carol resigns; the directory learns she has no role any more.
  req = send(std::make_unique<MOpResignlist>(pair));
  expect_ok(*req->op_at(0));
  req = send(std::make_unique<MOpGetsummary>(syslistdir(), pair.list));
  expect_ok(*req->op_at(0));
  req.reset();
  s = syslistdir().find_summary(pair);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->role, role_none);

  // ---- alice and bob fetch the resignation: both faces are the server's
  // history replayed.
  std::string truth = server_face(pair);
  ASSERT_FALSE(truth.empty());
  for (Machine* m : {&alice(), &bob()}) {
    SCOPED_TRACE(m->name);
    enter(*m);
    list = open(pair);
    ASSERT_NE(list, nullptr);
    req = send(std::make_unique<MOpGetlist>(list.get(), "", false));
    expect_ok(*req->op_at(0));
    req.reset();
    EXPECT_EQ(list->get_seq(), 4);
    EXPECT_EQ(list->find_user(carol().user), -1);
    EXPECT_EQ(face(*list), truth);
    list.reset();
  }
}

}  // namespace
