// The list server over HTTP: every operation's main path and refusals, with
// the documents checked element by element.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/utctime.h"
#include "tests/server/harness.h"

using qtest::esc;
using qtest::request;
using qtest::XmlNode;

namespace {

// The tests pick people by position and rely on their parts: 0 (alice) is the default poster and
// manager, 1 to 3 (bob, dave, eve) are given or refused roles per test, 4 (frank) stays outside
// the lists, and 5 (mallory) takes the repeated wrong passwords. Reordering the array would
// silently change who plays which part, so add new names at the end.
const char* const kUsers[] = {"alice@example.com", "bob@example.com", "dave@example.com",
                              "eve@example.com", "frank@example.com", "mallory@example.com"};

std::string pw(const std::string& user) { return "pw-" + user.substr(0, user.find('@')); }

// One server process and one database serve the whole suite, so lists, references and failed-login
// counts pile up from test to test. Tests therefore create their own lists through post() and
// compare with a value read beforehand, or search for their own id, instead of expecting totals
// for the whole server.
class Protocol : public ::testing::Test {
 protected:
  // The order matters: the database lives in the temporary directory, the server must be up before
  // the accounts are added, and alice's account must exist before she can ask for the server's id.
  // A failed start ends the setup early, leaving server_id_ empty and no accounts behind.
  static void SetUpTestSuite() {
    dir_ = new qtest::TempDir();
    // Tests depend on these settings. The identifier limits test computes its edge cases from
    // 1000, and the failed-login test needs a back-off that starts after few failures.
    server_ = new qtest::ServerProcess(
        dir_->file("lists.db"),
        {"--max-id", "1000", "--login-free-failures", "2", "--login-max-backoff", "30"});
    ASSERT_TRUE(server_->start());
    for (const char* u : kUsers) server_->add_user(u, pw(u));
    XmlNode r = call("alice@example.com", "<getserverinfo mark=\"1\"/>");
    server_id_ = r.at("id");
  }
  static void TearDownTestSuite() {
    // The server goes first because its database file lies inside the directory that is deleted
    // next.
    delete server_;
    delete dir_;
    server_ = nullptr;
    dir_ = nullptr;
  }

  // The lowest layer: sends one request document and parses the answer without judging the login.
  // A refused login still has to come back with HTTP status 200 and a response document, so the
  // refusal shows only in the access attribute. Tests that expect a refusal, or need another
  // password or a server id, call this directly.
  static XmlNode call_raw(const std::string& user, const std::string& password,
                          const std::string& ops, const std::string& serverid = "") {
    int status = 0;
    std::string body = server_->post(request(user, password, ops, serverid), &status);
    EXPECT_EQ(status, 200) << body;
    XmlNode doc = qtest::parse_xml(body);
    EXPECT_EQ(doc.name, "response") << body;
    return doc;
  }
  // Adds the demand that the login succeeds, using the password from pw(). Only access to the
  // server is checked here; a single operation may still have failed, which shows in its own
  // result attribute.
  static XmlNode call(const std::string& user, const std::string& ops) {
    XmlNode doc = call_raw(user, pw(user), ops);
    EXPECT_EQ(doc.at("access"), "OK") << user;
    return doc;
  }
  // The only result of a one-operation request.
  static XmlNode one(const std::string& user, const std::string& op) {
    XmlNode doc = call(user, op);
    // This is EXPECT and not ASSERT because GoogleTest's fatal assertions need a function
    // returning void. After a failure the caller gets an empty node, so its later checks fail
    // normally and no missing element is read.
    EXPECT_EQ(doc.children.size(), 1u);
    return doc.children.empty() ? XmlNode{} : doc.children[0];
  }
  // Checks an operation's refusal: the code and, if param is given, the first parameter, which
  // names the list or reference concerned. With param left empty nothing is said about parameters.
  // The ASSERTs leave only this helper, so the calling test carries on after a failure.
  static void expect_error(const XmlNode& result, int code, const std::string& param = "") {
    EXPECT_EQ(result.at("result"), "ERROR");
    const XmlNode* e = result.child("error");
    ASSERT_NE(e, nullptr) << "no error element in " << result.name;
    EXPECT_EQ(e->at("code"), std::to_string(code));
    if (!param.empty()) {
      ASSERT_NE(e->child("param"), nullptr);
      EXPECT_EQ(e->child("param")->at("pos"), "1");
      EXPECT_EQ(e->child("param")->text, param);
    }
  }

  // Posts a list with alice as manager and the other given users; returns its id.
  static std::string post(const std::string& extra_acts, const std::string& user = kUsers[0]) {
    // The poster is named as manager in the list itself because the server refuses a post that
    // doesn't do so. Title and user come first, so whatever is in extra_acts follows them in
    // update S1. The poster's name is escaped, but extra_acts goes in as raw XML and must be well
    // formed.
    XmlNode r = one(user, "<postlist mark=\"1\">\n<title>Chores</title>\n"
                          "<user name=\"" + esc(user) + "\" disp=\"Me\" role=\"manager\"/>\n" +
                              extra_acts + "</postlist>\n");
    EXPECT_EQ(r.at("result"), "OK");
    const XmlNode* p = r.child("postedlist");
    EXPECT_NE(p, nullptr);
    return p ? p->at("id") : "";
  }
  static const XmlNode* list_of(const XmlNode& result) { return result.child("list"); }
  // Returns pointers into the given result, so that node must stay alive while they are used;
  // callers keep it in a named variable. An answer without a list or history, as with EMPTY, gives
  // an empty vector.
  static std::vector<const XmlNode*> updates_of(const XmlNode& result) {
    const XmlNode* l = result.child("list");
    if (!l || !l->child("history")) return {};
    return l->child("history")->all("update");
  }
  // Reads the number of the list's last update from its summary. The value is bare, "3", where
  // update elements and assignedseq say "S3". Comparing it before and after is how the tests show
  // that a refused operation stored nothing. The user must be able to see the list, otherwise the
  // result is an empty string.
  static std::string seq_of(const std::string& user, const std::string& id) {
    XmlNode r = one(user, "<getsummary mark=\"1\" id=\"" + id + "\"/>");
    const XmlNode* s = r.child("summary");
    return s ? s->at("seq") : "";
  }
  // Sends the acts as one update and returns just the result word, which is enough for most
  // callers. Pass result to look at the assigned number, the bases for new identifiers or a
  // replaced reference.
  static std::string update(const std::string& user, const std::string& id,
                            const std::string& acts, XmlNode* result = nullptr) {
    XmlNode r = one(user, "<updatelist mark=\"1\" id=\"" + id + "\">\n" + acts + "</updatelist>\n");
    if (result) *result = r;
    return r.at("result");
  }

  static qtest::TempDir* dir_;
  static qtest::ServerProcess* server_;
  static std::string server_id_;
};

qtest::TempDir* Protocol::dir_ = nullptr;
qtest::ServerProcess* Protocol::server_ = nullptr;
std::string Protocol::server_id_;

// Relies on UTCtime giving the value 0 for text that holds no usable time, so a missing attribute,
// read as an empty string, fails too.
bool is_time(const std::string& t) { return UTCtime(t).value() != 0; }

// Accepts an L followed by a decimal number without leading zero: "L12" passes, while "L", "L0",
// "L07" and "L1x" fail. The size test must come first, since the later ones read the character
// after the L.
bool is_list_id(const std::string& t) {
  return t.size() > 1 && t[0] == 'L' && t[1] != '0' &&
         t.find_first_not_of("0123456789", 1) == std::string::npos;
}

TEST_F(Protocol, RefusedRequestsCarryOnlyTheError) {
  // Any well-formed id that is not this server's own will do, so the other one of two is taken in
  // case the server happens to be called M1.
  std::string other = server_id_ == "M1" ? "M2" : "M1";
  struct Case {
    const char* user;
    std::string password, serverid;
    // An unknown name and a wrong password both expect 100, so the answer doesn't tell whether an
    // account exists. A wrong server id is 108 even though name and password are right. Alice gets
    // just two bad passwords here, no more than the suite's free failures; further such cases for
    // her could bring the back-off into play.
    int code;
  } cases[] = {
      {"alice@example.com", "wrong", "", 100},
      {"nobody@example.com", "pw-nobody", "", 100},
      {"", "", "", 100},
      {"alice@example.com", "", "", 100},
      {"alice@example.com", "pw-alice", other, 108},
      {"alice@example.com", "pw-alice", "not-an-id", 108},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password + "/" + c.serverid);
    XmlNode r = call_raw(c.user, c.password, "<getserverinfo mark=\"1\"/><getsummary mark=\"2\"/>",
                         c.serverid);
    EXPECT_EQ(r.at("access"), "ERROR");
    EXPECT_EQ(r.at("id"), server_id_);
    EXPECT_EQ(r.at("protover"), "1");
    EXPECT_TRUE(is_time(r.at("time")));
    // Two operations were sent but the only child is the error, so neither of them was answered
    // once access was refused.
    ASSERT_EQ(r.children.size(), 1u);
    const XmlNode& e = r.children[0];
    EXPECT_EQ(e.name, "error");
    EXPECT_EQ(e.at("code"), std::to_string(c.code));
    EXPECT_FALSE(e.text.empty());  // the server's own message
    if (c.code == 100) {
      ASSERT_NE(e.child("param"), nullptr);
      // The parameter repeats the name as it was sent, including the empty one.
      EXPECT_EQ(e.child("param")->text, c.user);
    }
  }
  // The right server id, and a name in other letter case, pass.
  XmlNode ok = call_raw("ALICE@Example.COM", "pw-alice", "<getserverinfo mark=\"1\"/>", server_id_);
  EXPECT_EQ(ok.at("access"), "OK");
}

TEST_F(Protocol, OldPasswordAfterChangeIs112) {
  std::string out;
  // The password is changed by the command-line tool on the same database file while the server
  // keeps running, so the two logins below also show that the server picks up the change without a
  // restart. The new password is passed on standard input, ended by a newline.
  std::vector<std::string> args = {"passwd", "frank@example.com", "--database",
                                   dir_->file("lists.db")};
  for (auto& a : qtest::ServerProcess::fast_hash_args()) args.push_back(a);
  ASSERT_EQ(qtest::run_server_command(args, "new-frank\n", &out), 0) << out;
  XmlNode old = call_raw("frank@example.com", "pw-frank", "<getserverinfo mark=\"1\"/>");
  EXPECT_EQ(old.at("access"), "ERROR");
  ASSERT_NE(old.child("error"), nullptr);
  // A password that used to be right has its own code, 112, apart from the 100 that a password
  // never valid for the account gets.
  EXPECT_EQ(old.child("error")->at("code"), "112");
  XmlNode now = call_raw("frank@example.com", "new-frank", "<getserverinfo mark=\"1\"/>");
  EXPECT_EQ(now.at("access"), "OK");
  // Later tests log in as frank with his first password.
  ASSERT_EQ(qtest::run_server_command(args, pw("frank@example.com") + "\n", &out), 0) << out;
}

TEST_F(Protocol, RepeatedFailuresSlowTheNameDown) {
  XmlNode before = one("alice@example.com", "<getserverinfo mark=\"1\"/>");
  // The counter covers the whole server and other tests add to it, so it is read first and
  // compared at the end as a difference.
  long bad_before = std::stol(before.child("serverinfo")->child("stats")->at("badlogins"));
  // Bad guesses until the back-off has a second or more to run: it counts
  // whole seconds, and a guess refused for it does not lengthen it, so a
  // fixed number of guesses could leave it about to end.
  int left = 0;
  // Every guess is a different wrong password. Answers other than 113 mean the guess was checked
  // and counted, so the loop goes straight on; a 113 with less than two seconds left is waited out
  // in short steps so that a further guess can lengthen the back-off. The limit of 60 keeps the
  // test from running forever if it never grows.
  for (int i = 0; i < 60 && left < 2; ++i) {
    XmlNode g = call_raw("mallory@example.com", "guess" + std::to_string(i),
                         "<getserverinfo mark=\"1\"/>");
    const XmlNode* e = g.child("error");
    if (e == nullptr || e->at("code") != "113" || e->child("param") == nullptr) continue;
    left = std::stoi(e->child("param")->text);
    if (left < 2) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_GE(left, 2) << "the back-off never grew";
  // A fresh guess in the back-off is told "try again later" with the
  // seconds to wait, never the wrong password (which makes the client forget
  // a stored one).
  int waits = 0;
  for (int i = 0; i < 3; ++i) {
    XmlNode g = call_raw("mallory@example.com", "again" + std::to_string(i),
                         "<getserverinfo mark=\"1\"/>");
    const XmlNode* e = g.child("error");
    // An answer other than 113 is allowed here, since a guess may still be let through to the
    // password check. Requiring one 113 in three tries, with at least two seconds left at the
    // start, keeps the test from depending on exact timing.
    if (e == nullptr || e->at("code") != "113") continue;
    ++waits;
    ASSERT_NE(e->child("param"), nullptr);
    EXPECT_GE(std::stoi(e->child("param")->text), 1);
    ASSERT_NE(e->child("explanation"), nullptr);
    EXPECT_NE(e->child("explanation")->text.find("try again"), std::string::npos);
  }
  EXPECT_GT(waits, 0);
  // The right password from this address is heard within the back-off's
  // one check a second, and never answered as a wrong one.
  bool in = false;
  // Fifteen tries with 200 ms between them span about three seconds, enough for several of the
  // once-a-second checks. Each refusal on the way must be 113; any other code would tell a client
  // that its correct password is wrong.
  for (int i = 0; i < 15 && !in; ++i) {
    XmlNode r = call_raw("mallory@example.com", "pw-mallory", "<getserverinfo mark=\"1\"/>");
    in = r.at("access") == "OK";
    if (!in) {
      ASSERT_NE(r.child("error"), nullptr);
      EXPECT_EQ(r.child("error")->at("code"), "113");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  EXPECT_TRUE(in);
  // Other names are not affected; the guesses were counted.
  XmlNode after = one("alice@example.com", "<getserverinfo mark=\"1\"/>");
  // At least five of the guesses must have been counted as bad logins. The comparison is "at
  // least" because the counter belongs to the whole server. That alice was let in at once, as
  // one() demands, shows that the back-off belongs to mallory's name.
  EXPECT_GE(std::stol(after.child("serverinfo")->child("stats")->at("badlogins")), bad_before + 5);
}

TEST_F(Protocol, PostlistCreatesS1WithRemappedIdentifiers) {
  // Identifiers starting with T are temporary ones chosen by the client. In a new list nothing is
  // assigned yet, so the server adds them to a base of 0: TR1TC2 becomes R1C2 and TR3TC1 becomes
  // R3C1, with the gap at row 2 kept. The title and the escaped ampersand check that text survives
  // the trip unchanged.
  XmlNode r = one("alice@example.com",
                  "<postlist mark=\"7\">\n<title>Groceries \xE2\x82\xAC</title>\n"
                  "<user name=\"alice@example.com\" disp=\"Alice\" role=\"manager\"/>\n"
                  "<col id=\"TC1\" type=\"string\">Item</col>\n"
                  "<col id=\"TC2\" type=\"int\" pos=\"2\">Qty</col>\n"
                  "<val id=\"TR1TC1\">Milk &amp; honey</val>\n<val id=\"TR1TC2\">2</val>\n"
                  "<val id=\"TR3TC1\">Bread</val>\n</postlist>\n");
  EXPECT_EQ(r.name, "postlist_result");
  EXPECT_EQ(r.at("mark"), "7");
  EXPECT_EQ(r.at("result"), "OK");
  const XmlNode* p = r.child("postedlist");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(is_list_id(p->at("id"))) << p->at("id");
  EXPECT_TRUE(is_time(p->at("time")));
  std::string ref = p->at("ref");  // none asked for: the server made one
  EXPECT_FALSE(ref.empty());
  EXPECT_FALSE(p->has("url"));

  XmlNode g = one("alice@example.com", "<getlist mark=\"1\" id=\"" + p->at("id") + "\"/>");
  EXPECT_EQ(g.at("result"), "OK");
  const XmlNode* l = list_of(g);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->at("id"), p->at("id"));
  EXPECT_EQ(l->at("serverid"), server_id_);
  EXPECT_EQ(l->at("serverurl"), server_->url());
  EXPECT_EQ(l->at("creator"), "alice@example.com");
  EXPECT_EQ(l->at("created"), p->at("time"));
  EXPECT_EQ(l->at("posted"), p->at("time"));
  // These attributes mean something only in a client's own copy of a list, so the server must not
  // send them.
  for (const char* local : {"accountid", "savedas", "ackseq", "stock", "copyof"})
    EXPECT_FALSE(l->has(local)) << local;
  auto ups = updates_of(g);
  ASSERT_EQ(ups.size(), 1u);
  const XmlNode& u = *ups[0];
  EXPECT_EQ(u.at("seq"), "S1");
  EXPECT_EQ(u.at("user"), "alice@example.com");
  EXPECT_EQ(u.at("time"), p->at("time"));
  // The acts come back in the order they were posted, with the server's own reference act appended
  // as the eighth. An empty second value stands for an act without an id, since at() gives an
  // empty string for a missing attribute.
  std::vector<std::pair<std::string, std::string>> want = {
      {"title", ""}, {"user", ""},      {"col", "C1"},      {"col", "C2"},
      {"val", "R1C1"}, {"val", "R1C2"}, {"val", "R3C1"},    {"ref", ""}};
  ASSERT_EQ(u.children.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(u.children[i].name, want[i].first) << i;
    EXPECT_EQ(u.children[i].at("id"), want[i].second) << i;
  }
  EXPECT_EQ(u.children[0].text, "Groceries \xE2\x82\xAC");
  EXPECT_EQ(u.children[3].at("pos"), "2");
  EXPECT_EQ(u.children[3].at("type"), "int");
  EXPECT_EQ(u.children[4].text, "Milk & honey");
  EXPECT_EQ(u.children[7].text, ref);
}

TEST_F(Protocol, PostThatDoesNotMakeThePosterManagerIsRefused) {
  XmlNode before = one("eve@example.com", "<getsummary mark=\"1\"/>");
  // In turn: no user at all, the poster as a mere editor, the poster made manager and then removed
  // again by a later act, and a proper manager together with a cell that names row R1, which a new
  // list has not assigned yet. The third case shows that the state after all acts counts, not
  // whether a manager act occurs.
  const char* bodies[] = {
      "<title>x</title>",
      "<user name=\"eve@example.com\" role=\"editor\"/>",
      "<user name=\"eve@example.com\" role=\"manager\"/><user name=\"eve@example.com\" role=\"none\"/>",
      "<user name=\"eve@example.com\" role=\"manager\"/><val id=\"R1TC1\">x</val>",
  };
  for (const char* b : bodies) {
    SCOPED_TRACE(b);
    XmlNode r = one("eve@example.com", std::string("<postlist mark=\"1\">") + b + "</postlist>");
    expect_error(r, 1401);
    EXPECT_EQ(r.child("postedlist"), nullptr);
  }
  XmlNode after = one("eve@example.com", "<getsummary mark=\"1\"/>");
  // Eve may already have lists from other tests, so the number of summaries is compared with the
  // earlier one and not with zero.
  EXPECT_EQ(after.all("summary").size(), before.all("summary").size());
}

// Two users: A posts, B edits, A sees B's update remapped, a
// reader and a stranger are refused, visitor access is honoured.
TEST_F(Protocol, TwoUsersShareAList) {
  const std::string A = kUsers[0], B = kUsers[1], D = kUsers[2], E = kUsers[3];
  std::string id = post("<user name=\"bob@example.com\" disp=\"Bob\" role=\"editor\"/>\n"
                        "<user name=\"dave@example.com\" role=\"reader\"/>\n"
                        "<col id=\"TC1\">Task</col><col id=\"TC2\">Who</col>\n"
                        "<val id=\"TR1TC1\">Dishes</val><val id=\"TR2TC1\">Laundry</val>\n");
  XmlNode r;
  // The post used rows and columns up to 2, so both bases are 2 and temporary numbers are added to
  // them: TR1TC1 becomes R3C3, TR1TC3 becomes R3C5 and the column TC1 becomes C3. R1C2 is already
  // a real identifier and stays as it is. The same TC1 maps to the same column in the cell and in
  // the column act.
  EXPECT_EQ(update(B, id, "<val id=\"R1C2\">Bob</val>\n<val id=\"TR1TC1\">Windows</val>\n"
                          "<val id=\"TR1TC3\">soon</val>\n<col id=\"TC1\">When</col>\n", &r),
            "OK");
  const XmlNode* ud = r.child("updatedlist");
  ASSERT_NE(ud, nullptr);
  EXPECT_EQ(ud->at("id"), id);
  EXPECT_EQ(ud->at("assignedseq"), "S2");
  EXPECT_EQ(ud->at("baserow"), "2");
  EXPECT_EQ(ud->at("basecol"), "2");
  EXPECT_TRUE(is_time(ud->at("time")));

  XmlNode g = one(A, "<getlist mark=\"1\" id=\"" + id + "\" seq=\"2\"/>");
  auto ups = updates_of(g);
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0]->at("seq"), "S2");
  EXPECT_EQ(ups[0]->at("user"), B);
  ASSERT_EQ(ups[0]->children.size(), 4u);
  EXPECT_EQ(ups[0]->children[0].at("id"), "R1C2");
  EXPECT_EQ(ups[0]->children[1].at("id"), "R3C3");
  EXPECT_EQ(ups[0]->children[2].at("id"), "R3C5");
  EXPECT_EQ(ups[0]->children[3].at("id"), "C3");

  // A second update numbers on from the highest ever assigned.
  EXPECT_EQ(update(B, id, "<val id=\"TR2TC1\">x</val>\n", &r), "OK");
  EXPECT_EQ(r.child("updatedlist")->at("baserow"), "3");
  // The base is 5 and not 3 because TR1TC3 reached column 5 in the update before, although C4 was
  // never named. Counting from the highest number keeps identifiers from being given out twice.
  EXPECT_EQ(r.child("updatedlist")->at("basecol"), "5");
  EXPECT_EQ(r.child("updatedlist")->at("assignedseq"), "S3");

  // The reader may read but not edit; nothing is stored.
  EXPECT_EQ(one(D, "<getlist mark=\"1\" id=\"" + id + "\"/>").at("result"), "OK");
  expect_error(one(D, "<updatelist mark=\"1\" id=\"" + id + "\"><val id=\"R1C1\">no</val></updatelist>"),
               102, id);
  // A stranger gets the same answer as for a list that does not exist.
  expect_error(one(E, "<getlist mark=\"1\" id=\"" + id + "\"/>"), 101, id);
  expect_error(one(E, "<getlist mark=\"1\" id=\"L999999\"/>"), 101, "L999999");
  expect_error(one(E, "<updatelist mark=\"1\" id=\"" + id + "\"><val id=\"R1C1\">no</val></updatelist>"),
               101, id);
  expect_error(one(E, "<getsummary mark=\"1\" id=\"" + id + "\"/>"), 101, id);
  // An editor may not change users, visitor access, owner or reference.
  for (const char* act : {"<user name=\"eve@example.com\" role=\"reader\"/>",
                          "<visitor read=\"allow\"/>", "<owner name=\"bob@example.com\"/>",
                          "<ref>bobs</ref>"}) {
    SCOPED_TRACE(act);
    // Each update also carries a cell change that an editor may make. The whole update is refused
    // with 103 all the same, and the sequence number checked after the loop is still 3, so the
    // permitted half was not stored either.
    expect_error(one(B, "<updatelist mark=\"1\" id=\"" + id + "\"><val id=\"R1C1\">a</val>" +
                            act + "</updatelist>"),
                 103, id);
  }
  EXPECT_EQ(seq_of(A, id), "3");

  // Visitor access: "allow" and "identify" grant any account the level.
  EXPECT_EQ(update(A, id, "<visitor read=\"allow\" edit=\"deny\" manage=\"deny\"/>"), "OK");
  // The visitor act became S4, so asking from 5 on finds nothing new. EMPTY instead of 101 proves
  // that eve may now read the list, and the edit below is refused with 102 because the list is no
  // longer hidden from her.
  EXPECT_EQ(one(E, "<getlist mark=\"1\" id=\"" + id + "\" seq=\"5\"/>").at("result"), "EMPTY");
  expect_error(one(E, "<updatelist mark=\"1\" id=\"" + id + "\"><val id=\"R1C1\">e</val></updatelist>"),
               102, id);
  // Only edit is named here and in the next update but one read and edit; each act that passes
  // adds one update: S4 and S5 by alice, S6 by eve, S7 by alice, hence the final 7.
  EXPECT_EQ(update(A, id, "<visitor edit=\"identify\"/>"), "OK");
  EXPECT_EQ(update(E, id, "<val id=\"R1C1\">eve was here</val>"), "OK");
  EXPECT_EQ(update(A, id, "<visitor read=\"apply\" edit=\"deny\"/>"), "OK");
  // With read set to "apply" eve has no access until she is given some, so the list is hidden
  // again behind the answer for a list that doesn't exist, even though she has edited it before.
  expect_error(one(E, "<getlist mark=\"1\" id=\"" + id + "\"/>"), 101, id);
  EXPECT_EQ(seq_of(A, id), "7");
}

// Who may do what: every role against every kind of operation. "OK" or the
// error code of the refusal; a refusal stores nothing.
TEST_F(Protocol, AccessRulesByRoleAndOperation) {
  const std::string members = "<user name=\"bob@example.com\" role=\"editor\"/>\n"
                              "<user name=\"dave@example.com\" role=\"reader\"/>\n"
                              "<col id=\"TC1\">Task</col><val id=\"TR1TC1\">Dishes</val>\n";
  // Two lists are needed because visitor access applies to any account: on the open list frank
  // would be a visitor too, and the stranger's row could not be tested.
  const std::string closed = post(members);
  const std::string open = post(members + "<visitor read=\"allow\"/>\n");
  struct Role {
    const char* name;
    const char* user;
    const std::string* list;
  } roles[] = {
      {"manager", kUsers[0], &closed}, {"editor", kUsers[1], &closed},
      {"reader", kUsers[2], &closed},  {"visitor", kUsers[3], &open},
      {"stranger", kUsers[4], &closed},
  };
  struct Op {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; the list id is
    // passed in, since it differs between roles.
    std::string (*element)(const std::string& id);
  } ops[] = {
      {"read", [](const std::string& id) {
         return "<getlist mark=\"1\" id=\"" + id + "\"/>";
       }},
      {"summary", [](const std::string& id) {
         return "<getsummary mark=\"1\" id=\"" + id + "\"/>";
       }},
      {"edit", [](const std::string& id) {
         return "<updatelist mark=\"1\" id=\"" + id +
                "\"><val id=\"R1C1\">changed</val></updatelist>";
       }},
      {"manage", [](const std::string& id) {
         // The user added is mallory, who has no row in the table. The manager's turn really
         // stores this act, so naming one of the tested users here would change that user's role
         // for the rows that follow.
         return "<updatelist mark=\"1\" id=\"" + id +
                "\"><user name=\"mallory@example.com\" role=\"reader\"/></updatelist>";
       }},
  };
  // Rows: roles in the order above; columns: read, summary, edit, manage.
  const int expected[5][4] = {
      {0, 0, 0, 0},          // manager
      {0, 0, 0, 103},        // editor
      {0, 0, 102, 103},      // reader
      {0, 0, 102, 103},      // visitor with read access
      {101, 101, 101, 101},  // stranger
  };
  for (int r = 0; r < 5; ++r) {
    for (int o = 0; o < 4; ++o) {
      SCOPED_TRACE(std::string(roles[r].name) + " " + ops[o].name);
      const std::string& id = *roles[r].list;
      // Read afresh for each cell of the table, always as alice, who manages both lists. The
      // permitted edits in earlier rounds move the number on, so a single value taken before the
      // loops would not do.
      const std::string before = seq_of(kUsers[0], id);
      XmlNode result = one(roles[r].user, ops[o].element(id));
      if (expected[r][o] == 0) {
        EXPECT_EQ(result.at("result"), "OK");
      } else {
        expect_error(result, expected[r][o], id);
        EXPECT_EQ(seq_of(kUsers[0], id), before);
      }
    }
  }
}

TEST_F(Protocol, UpdateWithoutActsIsEmptyAndStoresNothing) {
  std::string id = post("");
  // Also when the client asks for the history: an EMPTY fixup has no
  // assigned number for a client to place a history at, so none comes.
  for (const char* want : {"", " wantseq=\"1\"", " wantfix=\"1\""}) {
    SCOPED_TRACE(want);
    XmlNode r = one(kUsers[0], "<updatelist mark=\"1\" id=\"" + id + "\"" + want + "/>");
    EXPECT_EQ(r.at("result"), "EMPTY");
    const XmlNode* ud = r.child("updatedlist");
    ASSERT_NE(ud, nullptr);
    EXPECT_EQ(ud->at("assignedseq"), "EMPTY");
    EXPECT_EQ(ud->child("history"), nullptr);
  }
  EXPECT_EQ(seq_of(kUsers[0], id), "1");
}

TEST_F(Protocol, WantseqReturnsTheHistoryWithTheNewUpdate) {
  std::string id = post("");
  EXPECT_EQ(update(kUsers[0], id, "<title>two</title>"), "OK");
  // The post is S1 and the first title S2, so this update becomes S3. Asking for the history from
  // 2 must bring back S2 and also the update just sent, in ascending order.
  XmlNode r = one(kUsers[0], "<updatelist mark=\"1\" id=\"" + id +
                                 "\" wantseq=\"2\"><title>three</title></updatelist>");
  EXPECT_EQ(r.at("result"), "OK");
  const XmlNode* ud = r.child("updatedlist");
  ASSERT_NE(ud, nullptr);
  EXPECT_EQ(ud->at("assignedseq"), "S3");
  ASSERT_NE(ud->child("history"), nullptr);
  auto ups = ud->child("history")->all("update");
  ASSERT_EQ(ups.size(), 2u);
  EXPECT_EQ(ups[0]->at("seq"), "S2");
  EXPECT_EQ(ups[1]->at("seq"), "S3");
  EXPECT_EQ(ups[1]->child("title")->text, "three");
}

TEST_F(Protocol, GetlistBySeqAndByReference) {
  std::string id = post("<ref>weekly-chores</ref>");
  EXPECT_EQ(update(kUsers[0], id, "<title>v2</title>"), "OK");
  EXPECT_EQ(update(kUsers[0], id, "<title>v3</title>"), "OK");
  struct Case {
    std::string attrs, result;
    std::vector<std::string> seqs;
  } cases[] = {
      {"id=\"" + id + "\"", "OK", {"S1", "S2", "S3"}},
      {"id=\"" + id + "\" seq=\"2\"", "OK", {"S2", "S3"}},
      {"id=\"" + id + "\" seq=\"S3\"", "OK", {"S3"}},
      {"id=\"" + id + "\" seq=\"1\"", "OK", {"S1", "S2", "S3"}},
      {"id=\"" + id + "\" seq=\"4\"", "EMPTY", {}},
      {"ref=\"weekly-chores\"", "OK", {"S1", "S2", "S3"}},
      {"ref=\"WEEKLY-Chores\" seq=\"3\"", "OK", {"S3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    XmlNode r = one(kUsers[0], "<getlist mark=\"1\" " + c.attrs + "/>");
    EXPECT_EQ(r.at("result"), c.result);
    std::vector<std::string> seqs;
    for (const XmlNode* u : updates_of(r)) seqs.push_back(u->at("seq"));
    EXPECT_EQ(seqs, c.seqs);
    if (c.result == "OK") {
      EXPECT_EQ(list_of(r)->at("id"), id);
    }
  }
  expect_error(one(kUsers[0], "<getlist mark=\"1\" ref=\"no-such-list\"/>"), 101, "no-such-list");
  // Exactly one of id and ref must be given: both together are refused even when they name the
  // same list, and so is neither.
  expect_error(one(kUsers[0], "<getlist mark=\"1\" id=\"" + id + "\" ref=\"weekly-chores\"/>"), 1401);
  expect_error(one(kUsers[0], "<getlist mark=\"1\"/>"), 1401);
}

TEST_F(Protocol, TakenOrBadReferencesGetUniqueOnes) {
  std::string first = post("<ref>shared-ref</ref>");
  XmlNode g = one(kUsers[0], "<getlist mark=\"1\" id=\"" + first + "\"/>");
  EXPECT_EQ(updates_of(g)[0]->children.back().text, "shared-ref");  // kept, nothing added

  // Differs from the taken reference only in letter case, which is not enough to make it free. The
  // post still succeeds, and the poster learns the replacement from the ref attribute of the
  // answer.
  XmlNode r = one(kUsers[0], "<postlist mark=\"1\"><user name=\"alice@example.com\" role=\"manager\"/>"
                             "<ref>Shared-Ref</ref></postlist>");
  const XmlNode* p = r.child("postedlist");
  ASSERT_NE(p, nullptr);
  std::string second_ref = p->at("ref");
  EXPECT_FALSE(second_ref.empty());
  EXPECT_NE(second_ref, "Shared-Ref");
  g = one(kUsers[0], "<getlist mark=\"1\" id=\"" + p->at("id") + "\"/>");
  auto acts = updates_of(g)[0]->children;
  ASSERT_GE(acts.size(), 2u);
  EXPECT_EQ(acts.back().name, "ref");
  EXPECT_EQ(acts.back().text, second_ref);

  // An update that sets a taken or unusable reference gets another one.
  for (const char* wanted : {"shared-ref", "has space", ""}) {
    SCOPED_TRACE(wanted);
    XmlNode u;
    EXPECT_EQ(update(kUsers[0], p->at("id"), std::string("<ref>") + wanted + "</ref>", &u), "OK");
    std::string got = u.child("updatedlist")->at("ref");
    EXPECT_FALSE(got.empty());
    EXPECT_NE(got, "shared-ref");
    // Fetches just the update that was stored, by its assigned number, to show that the history
    // holds the replacement reference and not the one asked for. Other clients would otherwise
    // learn a different reference from the one the sender was told.
    XmlNode last = one(kUsers[0], "<getlist mark=\"1\" id=\"" + p->at("id") + "\" seq=\"" +
                                      u.child("updatedlist")->at("assignedseq") + "\"/>");
    EXPECT_EQ(updates_of(last)[0]->children.back().text, got);
  }
  // A free reference is taken as it is: no ref in the answer.
  XmlNode u;
  EXPECT_EQ(update(kUsers[0], p->at("id"), "<ref>free-ref-42</ref>", &u), "OK");
  EXPECT_FALSE(u.child("updatedlist")->has("ref"));
  // A sequence number far past the end makes the lookup cheap to judge: EMPTY means that the new
  // reference leads to a list, whereas an unknown one would give 101.
  EXPECT_EQ(one(kUsers[0], "<getlist mark=\"1\" ref=\"free-ref-42\" seq=\"99\"/>").at("result"),
            "EMPTY");
}

TEST_F(Protocol, ResignlistLeavesTheList) {
  const std::string A = kUsers[0], B = kUsers[1], D = kUsers[2], E = kUsers[3];
  // Taken two seconds early so that the coming changes surely fall after it, even with times in
  // whole seconds.
  std::string before = UTCtime(UTCtime::now().value() - 2).get_str();
  // Bob is entered with capitals but logs in with small letters, so resigning has to match names
  // without regard to case. The stored act keeps the list's spelling of his name, while the
  // update's user attribute has the account's.
  std::string id = post("<user name=\"Bob@Example.com\" role=\"manager\"/>"
                        "<user name=\"dave@example.com\" role=\"reader\"/>");
  EXPECT_EQ(one(B, "<resignlist mark=\"1\" id=\"" + id + "\"/>").at("result"), "OK");
  XmlNode g = one(A, "<getlist mark=\"1\" id=\"" + id + "\" seq=\"2\"/>");
  auto ups = updates_of(g);
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0]->at("user"), B);
  ASSERT_EQ(ups[0]->children.size(), 1u);
  EXPECT_EQ(ups[0]->children[0].name, "user");
  EXPECT_EQ(ups[0]->children[0].at("name"), "Bob@Example.com");
  EXPECT_EQ(ups[0]->children[0].at("role"), "none");

  expect_error(one(B, "<getlist mark=\"1\" id=\"" + id + "\"/>"), 101, id);
  // After leaving, bob is treated like a stranger: a second resignation gets the same 101 as
  // eve's, who was never on the list.
  expect_error(one(B, "<resignlist mark=\"1\" id=\"" + id + "\"/>"), 101, id);
  expect_error(one(E, "<resignlist mark=\"1\" id=\"" + id + "\"/>"), 101, id);
  // Bob learns that he left.
  XmlNode s = one(B, "<getsummary mark=\"1\" since=\"" + before + "\"/>");
  bool found = false;
  for (const XmlNode* sum : s.all("summary"))
    if (sum->at("id") == id) {
      found = true;
      EXPECT_EQ(sum->at("role"), "none");
    }
  EXPECT_TRUE(found);
  // The last manager may not leave while others remain.
  expect_error(one(A, "<resignlist mark=\"1\" id=\"" + id + "\"/>"), 103, id);
  // Once dave has gone, alice is the only one left and may leave although she is the last manager.
  // The updates are S1 for the post, S2 for bob, S3 for dave and S4 for alice.
  EXPECT_EQ(one(D, "<resignlist mark=\"1\" id=\"" + id + "\"/>").at("result"), "OK");
  EXPECT_EQ(one(A, "<resignlist mark=\"1\" id=\"" + id + "\"/>").at("result"), "OK");
  EXPECT_EQ(seq_of(A, id), "4");  // A still sees it: the left list's summary
}

TEST_F(Protocol, UpdateMayNotLeaveAListWithoutManager) {
  std::string id = post("<user name=\"bob@example.com\" role=\"editor\"/>");
  expect_error(one(kUsers[0], "<updatelist mark=\"1\" id=\"" + id +
                                  "\"><user name=\"alice@example.com\" role=\"editor\"/></updatelist>"),
               103, id);
  // The same step down is accepted when bob is made manager in the same update, because a manager
  // then remains.
  EXPECT_EQ(update(kUsers[0], id, "<user name=\"bob@example.com\" role=\"manager\"/>"
                                  "<user name=\"alice@example.com\" role=\"editor\"/>"),
            "OK");
  EXPECT_EQ(update(kUsers[1], id, "<title>Bob's now</title>"), "OK");
}

TEST_F(Protocol, SummariesCountLiveRowsAndColumns) {
  const std::string D = kUsers[2];
  std::string id = post("<user name=\"dave@example.com\" role=\"editor\"/><owner name=\"alice@example.com\"/>"
                        "<col id=\"TC1\">a</col><col id=\"TC2\">b</col><col id=\"TC3\">c</col>"
                        "<val id=\"TR1TC1\">1</val><val id=\"TR2TC1\">2</val><val id=\"TR4TC1\">4</val>");
  // State 2 deletes, 1 strikes out and 0 restores. Three columns were posted and C3 is deleted,
  // which leaves the two expected below.
  EXPECT_EQ(update(D, id, "<row id=\"R2\" state=\"2\"/><row id=\"R1\" state=\"1\"/><col id=\"C3\" state=\"2\"/>"),
            "OK");
  XmlNode r = one(D, "<getsummary mark=\"1\" id=\"" + id + "\"/>");
  ASSERT_EQ(r.at("result"), "OK");
  auto sums = r.all("summary");
  ASSERT_EQ(sums.size(), 1u);
  const XmlNode& s = *sums[0];
  EXPECT_EQ(s.at("id"), id);
  EXPECT_EQ(s.at("seq"), "2");
  // Row 3 counts although no value was ever put in it, because TR4 raised the highest row to 4:
  // four rows made, less the deleted R2, gives 3.
  EXPECT_EQ(s.at("rows"), "3");  // R1..R4 made, R2 deleted (struck R1 counts)
  EXPECT_EQ(s.at("cols"), "2");
  EXPECT_EQ(s.at("role"), "editor");
  EXPECT_EQ(s.at("owner"), "alice@example.com");
  EXPECT_EQ(s.at("creator"), "alice@example.com");
  EXPECT_EQ(s.at("updater"), D);
  EXPECT_TRUE(is_time(s.at("posted")));
  EXPECT_TRUE(is_time(s.at("updated")));
  ASSERT_NE(s.child("title"), nullptr);
  EXPECT_EQ(s.child("title")->text, "Chores");
  ASSERT_NE(s.child("ref"), nullptr);
  EXPECT_FALSE(s.child("ref")->text.empty());

  // Undeleting brings the row back.
  EXPECT_EQ(update(D, id, "<row id=\"R2\" state=\"0\"/>"), "OK");
  EXPECT_EQ(one(D, "<getsummary mark=\"1\" id=\"" + id + "\"/>").child("summary")->at("rows"), "4");

  // Nothing changed after a future time (far enough ahead for a slow run).
  std::string mark = UTCtime(UTCtime::now().value() + 3600).get_str();
  EXPECT_EQ(one(D, "<getsummary mark=\"1\" since=\"" + mark + "\"/>").at("result"), "EMPTY");
  XmlNode all = one(D, "<getsummary mark=\"1\"/>");
  bool found = false;
  // Dave is on lists from other tests as well, so the answer is searched for this list's id and
  // its length is not checked.
  for (const XmlNode* x : all.all("summary")) found |= x->at("id") == id;
  EXPECT_TRUE(found);
  expect_error(one(D, "<getsummary mark=\"1\" since=\"yesterday\"/>"), 1401);
}

TEST_F(Protocol, ServerAndUserInformation) {
  XmlNode r = call("alice@example.com",
                   "<getserverinfo mark=\"a\"/><getuserinfo mark=\"b\" username=\"Alice@example.com\"/>"
                   "<getuserinfo mark=\"c\" username=\"bob@example.com\"/>");
  ASSERT_EQ(r.children.size(), 3u);
  const XmlNode& si = r.children[0];
  EXPECT_EQ(si.name, "getserverinfo_result");
  EXPECT_EQ(si.at("mark"), "a");
  const XmlNode* info = si.child("serverinfo");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->at("id"), server_id_);
  EXPECT_FALSE(info->at("name").empty());
  EXPECT_FALSE(info->at("version").empty());
  // 32 shifted left by 20 bits is 33554432, that is 32 MiB in bytes.
  EXPECT_EQ(info->at("maxbody"), std::to_string(32 << 20));  // the default MaxBody
  const XmlNode* st = info->child("stats");
  ASSERT_NE(st, nullptr);
  EXPECT_TRUE(is_time(st->at("started")));
  EXPECT_GE(std::stol(st->at("uptime")), 0);
  EXPECT_GE(std::stol(st->at("requests")), 1);
  EXPECT_TRUE(st->has("badlogins"));

  const XmlNode& ui = r.children[1];
  EXPECT_EQ(ui.at("result"), "OK");
  const XmlNode* u = ui.child("userinfo");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->at("username"), "alice@example.com");
  EXPECT_EQ(u->at("dispname"), "alice");
  EXPECT_EQ(u->at("email"), "alice@example.com");
  EXPECT_TRUE(is_time(u->at("lastconnection")));
  for (const char* a : {"id", "account", "subaccount"}) EXPECT_TRUE(u->has(a)) << a;

  // A question about somebody else's account is answered EMPTY with nothing inside, and not with
  // an error or any of bob's data.
  EXPECT_EQ(r.children[2].at("result"), "EMPTY");
  EXPECT_TRUE(r.children[2].children.empty());
}

TEST_F(Protocol, ResultsFollowRequestOrderWithTheirMarks) {
  std::string id = post("");
  XmlNode r = call("alice@example.com",
                   "<getlist mark=\"1\" id=\"" + id + "\"/>"
                   "<updatelist mark=\"2\" id=\"" + id + "\"><title>x</title></updatelist>"
                   "<getlist mark=\"3\" id=\"" + id + "\" seq=\"2\"/>"
                   "<frobnicate mark=\"4\"/>"
                   "<getlist mark=\"5\" id=\"L999999\"/>"
                   "<getserverinfo mark=\"6\"/>");
  // An unknown operation gets a result named after itself with ERROR, and neither it nor the
  // missing list stops the operations after it. The marks were numbered from 1, so result i must
  // carry i + 1.
  std::vector<std::pair<std::string, std::string>> want = {
      {"getlist_result", "OK"},    {"updatelist_result", "OK"}, {"getlist_result", "OK"},
      {"frobnicate_result", "ERROR"}, {"getlist_result", "ERROR"}, {"getserverinfo_result", "OK"}};
  ASSERT_EQ(r.children.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(r.children[i].name, want[i].first) << i;
    EXPECT_EQ(r.children[i].at("mark"), std::to_string(i + 1));
    EXPECT_EQ(r.children[i].at("result"), want[i].second) << i;
  }
  // The third operation sees the second's update: operations run in order.
  EXPECT_EQ(updates_of(r.children[2]).size(), 1u);
}

TEST_F(Protocol, IdentifiersBeyondTheLimitsAre1401AndStoreNothing) {
  // Sets the highest row and column to 2, the base for every sum below. Temporary numbers are
  // checked after the base is added, which is why TR999 is refused although 999 itself is below
  // the limit.
  std::string id = post("<val id=\"TR2TC2\">x</val>");
  const char* acts[] = {
      "<val id=\"TR1001TC1\">too far</val>",  // beyond --max-id 1000 after mapping
      "<val id=\"TR999TC1\">too far</val>",   // 2 + 999 > 1000
      "<val id=\"R3C1\">never assigned</val>",
      "<row id=\"R5\" state=\"2\"/>",
      "<col id=\"C3\">never assigned</col>",
      "<val id=\"R99999999999C1\">absurd</val>",
      "<val id=\"TS1TC1\">wrong letter</val>",
  };
  for (const char* a : acts) {
    SCOPED_TRACE(a);
    expect_error(one(kUsers[0], "<updatelist mark=\"1\" id=\"" + id + "\">" + std::string(a) +
                                    "</updatelist>"),
                 1401);
  }
  // All of these are malformed or out of range and so get 1401, unlike L999999 elsewhere, which is
  // well formed and merely unknown (101). L4294967297 is 2 to the power 32 plus 1: cut down to 32
  // bits it would turn into L1 and could reach a real list.
  for (const char* bad : {"TL1", "L0", "L4294967297", "M1", "L1x", "list"}) {
    SCOPED_TRACE(bad);
    expect_error(one(kUsers[0], std::string("<getlist mark=\"1\" id=\"") + bad + "\"/>"), 1401);
    expect_error(one(kUsers[0], std::string("<updatelist mark=\"1\" id=\"") + bad +
                                    "\"><title>t</title></updatelist>"),
                 1401);
  }
  for (const char* seq : {"-1", "TS2", "S", "2x"}) {
    SCOPED_TRACE(seq);
    expect_error(one(kUsers[0], "<getlist mark=\"1\" id=\"" + id + "\" seq=\"" + seq + "\"/>"), 1401);
  }
  EXPECT_EQ(seq_of(kUsers[0], id), "1");
  // Within the limits the same list takes the update.
  XmlNode r;
  // 2 + 998 = 1000 lands exactly on the limit, which is still allowed. That it succeeds also shows
  // that the refusals above left the list and its highest row as they were.
  EXPECT_EQ(update(kUsers[0], id, "<val id=\"TR998TC1\">edge</val>", &r), "OK");
}

}  // namespace
