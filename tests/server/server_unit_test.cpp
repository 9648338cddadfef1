// Units of the list server that the HTTP tests reach only roughly: name
// folding, references, settings, login decisions, identifier mapping and the
// database's own checks.
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include <atomic>
#include <thread>
#include <sqlite3.h>

#include <fstream>

#include "server/Acts.h"
#include "server/Names.h"
#include "server/Passwords.h"
#include "server/Settings.h"
#include "server/Store.h"
#include "server/Wire.h"
#include "tests/server/harness.h"

namespace qserver {
namespace {

TEST(Names, KeysFoldAsciiAndLatin1Letters) {
  struct {
    const char* in;
    const char* key;
  } cases[] = {
      {"Alice@Example.COM", "alice@example.com"},
      {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC"},  // ÄÖÜ -> äöü
      {"\xC3\x97", "\xC3\x97"},                                  // × is no letter
      {"\xCE\xA9mega", "\xCE\xA9mega"},                          // Ω stays
      {"\xFF\xC3", "\xFF\xC3"},                                  // broken bytes stay
  };
  for (auto& c : cases) EXPECT_EQ(name_key(c.in), c.key) << c.in;
}

TEST(Names, References) {
  for (const char* good : {"a", "weekly-chores", "A_b.c", "x1"}) EXPECT_TRUE(is_valid_ref(good)) << good;
  for (const char* bad : {"", ".hidden", "has space", "a/b", "caf\xC3\xA9", "<x>"})
    EXPECT_FALSE(is_valid_ref(bad)) << bad;
  EXPECT_FALSE(is_valid_ref(std::string(kMaxRefLength + 1, 'a')));
  EXPECT_EQ(ref_stem("Groceries \xE2\x82\xAC for May!"), "Groceries-for-May");
  EXPECT_EQ(ref_stem("\xE2\x82\xAC"), "list");
  EXPECT_EQ(ref_stem(std::string(50, 'x')).size(), 32u);
  EXPECT_EQ(url_escape("a b/c"), "a%20b%2Fc");
}

std::optional<CommandLine> parse(std::vector<const char*> args, std::string* error) {
  args.insert(args.begin(), "quarnel-server");
  return parse_command_line(static_cast<int>(args.size()), args.data(), error);
}

TEST(Settings, CommandLineAndFile) {
  std::string err;
  auto cl = parse({"--port", "9000", "--path=/lists", "--max-body", "4096", "--database", "x.db"}, &err);
  ASSERT_TRUE(cl) << err;
  EXPECT_EQ(cl->action, CommandLine::Action::serve);
  EXPECT_EQ(cl->settings.port, 9000);
  EXPECT_EQ(cl->settings.path, "/lists");
  EXPECT_EQ(cl->settings.max_body, 4096u);
  EXPECT_EQ(cl->settings.effective_server_url(), "http://127.0.0.1:9000/lists");

  qtest::TempDir dir;
  std::string ini = dir.file("server.conf");
  std::ofstream(ini) << "[Server]\nPort = 7000\nName = Test server\nMaxId=500\n";
  cl = parse({"--config", ini.c_str(), "--port", "7001"}, &err);
  ASSERT_TRUE(cl) << err;
  EXPECT_EQ(cl->settings.port, 7001);  // the command line wins
  EXPECT_EQ(cl->settings.name, "Test server");
  EXPECT_EQ(cl->settings.max_id, 500u);

  cl = parse({"adduser", "bob@example.com", "--display", "Bob"}, &err);
  ASSERT_TRUE(cl) << err;
  EXPECT_EQ(cl->action, CommandLine::Action::adduser);
  EXPECT_EQ(cl->user, "bob@example.com");
  EXPECT_EQ(cl->dispname, "Bob");
}

TEST(Settings, WrongSettingsAreNamed) {
  qtest::TempDir dir;
  std::string ini = dir.file("bad.conf");
  std::ofstream(ini) << "[Server]\nMaxBody = lots\n";
  struct {
    std::vector<const char*> args;
    const char* says;
  } cases[] = {
      {{"--port", "70000"}, "--port"},
      {{"--port", "80x"}, "--port"},
      {{"--path", "lists"}, "--path"},
      {{"--max-body", "10"}, "--max-body"},
      {{"--max-id", "2000000000"}, "--max-id"},
      {{"--bogus", "1"}, "--bogus"},
      {{"--port"}, "--port"},
      {{"--tls-cert", "c.pem"}, "TLS"},
      {{"adduser"}, "user name"},
      {{"frobnicate"}, "frobnicate"},
      {{"--config", ini.c_str()}, "MaxBody"},
      {{"--config", "/nonexistent/x.conf"}, "x.conf"},
  };
  for (auto& c : cases) {
    std::string err;
    EXPECT_FALSE(parse(c.args, &err)) << c.says;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
}

TEST(Passwords, LoginDecisions) {
  PasswordHasher hasher({1, 8192});
  auto h1 = hasher.hash("one");
  auto h2 = hasher.hash("two");
  ASSERT_TRUE(h1 && h2);
  EXPECT_NE(*h1, *hasher.hash("one"));  // salted
  Authenticator auth(hasher, ThrottleSettings{2, 60, 100});
  StoredLogin login{*h2, *h1};  // "one" was changed to "two"
  int64_t t = 1000;
  const std::string src = "192.0.2.1";
  EXPECT_EQ(auth.check("k", src, login, "two", t), LoginResult::ok);
  EXPECT_EQ(auth.check("k", src, login, "two", t), LoginResult::ok);  // from the cache
  EXPECT_EQ(auth.check("k", src, login, "one", t), LoginResult::password_changed);
  EXPECT_EQ(auth.check("k", src, login, "three", t), LoginResult::refused);
  EXPECT_EQ(auth.check("k", src, std::nullopt, "two", t), LoginResult::refused);
  // A remembered password is bound to the stored hash: once it changes, the
  // old password no longer passes.
  EXPECT_EQ(auth.check("m", src, StoredLogin{*h1, ""}, "one", t), LoginResult::ok);
  EXPECT_EQ(auth.check("m", src, StoredLogin{*h2, ""}, "one", t), LoginResult::refused);
}

TEST(Passwords, BackOffGrowsAndEnds) {
  PasswordHasher hasher({1, 8192});
  auto h = hasher.hash("right");
  Authenticator auth(hasher, ThrottleSettings{2, 8, 1000});
  StoredLogin login{*h, ""};
  int64_t t = 5000;
  const std::string src = "192.0.2.1";
  EXPECT_EQ(auth.check("k", src, login, "x", t), LoginResult::refused);
  EXPECT_EQ(auth.check("k", src, login, "x", t), LoginResult::refused);
  EXPECT_EQ(auth.backoff_left("k", src, t), 0);
  EXPECT_EQ(auth.check("k", src, login, "x", t), LoginResult::refused);  // third: 1 s
  EXPECT_EQ(auth.backoff_left("k", src, t), 1);
  // In back-off one password a second is checked; the rest wait.
  EXPECT_EQ(auth.check("k", src, login, "y", t), LoginResult::refused);  // fourth: 2 s
  EXPECT_EQ(auth.check("k", src, login, "right", t), LoginResult::throttled);
  EXPECT_EQ(auth.check("k", src, login, "z", t), LoginResult::throttled);
  EXPECT_EQ(auth.backoff_left("k", src, t), 2);
  // A password found wrong is refused at once, and counts.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(auth.check("k", src, login, "x", t + 10), LoginResult::refused);
  EXPECT_EQ(auth.backoff_left("k", src, t + 10), 8);  // capped
  EXPECT_EQ(auth.backoff_left("other", src, t + 10), 0);
  // The right password is heard during the back-off, and ends it.
  EXPECT_EQ(auth.check("k", src, login, "right", t + 11), LoginResult::ok);
  EXPECT_EQ(auth.backoff_left("k", src, t + 11), 0);
  EXPECT_EQ(auth.check("k", src, login, "x", t + 11), LoginResult::refused);  // count started again
  EXPECT_EQ(auth.backoff_left("k", src, t + 11), 0);
}

// Who is kept out, as a table of steps: failures count per (name, source)
// and per source, never per name alone.
TEST(Passwords, ThrottlingCannotLockTheOwnerOut) {
  PasswordHasher hasher({1, 8192});
  auto h = hasher.hash("right");
  Authenticator auth(hasher, ThrottleSettings{3, 60, 20});
  StoredLogin login{*h, ""};
  int64_t t = 9000;
  const std::string attacker = "192.0.2.66", owner = "198.51.100.7";
  for (int i = 0; i < 30; ++i) auth.check("owner", attacker, login, "guess", t + i);
  for (int i = 0; i < 20; ++i) auth.check("n" + std::to_string(i), attacker, login, "guess", t + 29);
  t += 29;
  struct Step {
    const char* name;
    const std::string& source;
    const char* password;
    LoginResult expect;
    int64_t later = 0;
  } steps[] = {
      // The attacker's address had its check of this second.
      {"owner", attacker, "right", LoginResult::throttled},
      {"owner", owner, "right", LoginResult::ok},  // the owner gets in
      {"owner", owner, "right", LoginResult::ok},
      // Others behind the attacker's address are still heard, one a second.
      {"someone", attacker, "right", LoginResult::ok, 1},
      {"someone-else", attacker, "right", LoginResult::throttled, 1},
      {"someone-else", attacker, "right", LoginResult::ok, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.name) + " from " + s.source);
    EXPECT_EQ(auth.check(s.name, s.source, login, s.password, t + s.later), s.expect);
  }
  EXPECT_GT(auth.backoff_left("owner", attacker, t), 0);
  EXPECT_EQ(auth.backoff_left("owner", owner, t), 0);

  // One password over many names from one source is slowed per source.
  Authenticator spray(hasher, ThrottleSettings{3, 60, 20});
  int throttled = 0;
  for (int i = 0; i < 1000; ++i)
    throttled += spray.check("user" + std::to_string(i), attacker, std::nullopt, "Summer2026", t) ==
                 LoginResult::throttled;
  EXPECT_GE(throttled, 1000 - 22);
  EXPECT_EQ(spray.check("user1", owner, login, "right", t), LoginResult::ok);
}

// A check held inside its slot until the test lets it go.
class HeldCheck {
 public:
  // `each` runs inside the slot for every later check.
  explicit HeldCheck(PasswordHasher& hasher, std::function<void()> each = {})
      : hasher_(hasher) {
    hasher_.set_test_hook([this, each] {
      if (!armed_.exchange(false)) {
        if (each) each();
        return;
      }
      inside_.set_value();
      release_future_.wait();
    });
  }
  ~HeldCheck() {
    if (thread_.joinable()) release();
    hasher_.set_test_hook({});
  }
  // Starts a check and returns once it holds the slot.
  void hold(const std::string& stored) {
    thread_ = std::thread([this, stored] { hasher_.try_verify(stored, "x", PasswordHasher::Caller::kTrusted); });
    inside_.get_future().wait();
  }
  void release() {
    release_.set_value();
    thread_.join();
  }

 private:
  PasswordHasher& hasher_;
  std::atomic<bool> armed_{true};
  std::promise<void> inside_, release_;
  std::shared_future<void> release_future_ = release_.get_future().share();
  std::thread thread_;
};

TEST(Passwords, AFloodOfChecksIsRefusedNotQueued) {
  // One slot and no waiting place: while a check runs, the next is busy.
  PasswordHasher hasher({1, 8192}, 1, 0);
  auto h = hasher.hash("right");
  ASSERT_TRUE(h);
  HeldCheck held(hasher);
  held.hold(*h);
  EXPECT_EQ(hasher.try_verify(*h, "right"), std::nullopt);
  held.release();
  EXPECT_EQ(hasher.try_verify(*h, "right"), std::optional<bool>(true));
}

// Who waits for a slot: sources that logged in lately have places of their
// own and go first; a source in back-off never waits.
TEST(Passwords, TrustedCallersAreServedFirst) {
  using Caller = PasswordHasher::Caller;
  PasswordHasher hasher({1, 8192}, 1, 1);
  auto h = hasher.hash("right");
  ASSERT_TRUE(h);
  std::vector<std::string> order;
  std::mutex order_mu;
  thread_local const char* who = "";
  HeldCheck held(hasher, [&] {
    std::lock_guard lock(order_mu);
    order.push_back(who);
  });
  held.hold(*h);
  auto waiter = [&](Caller c, const char* name) {
    return std::thread([&, c, name] {
      who = name;
      hasher.try_verify(*h, "right", c);
    });
  };
  std::thread stranger = waiter(Caller::kStranger, "stranger");
  while (hasher.waiting() < 1) std::this_thread::yield();
  std::thread trusted = waiter(Caller::kTrusted, "trusted");
  while (hasher.waiting() < 2) std::this_thread::yield();
  EXPECT_EQ(hasher.try_verify(*h, "right", Caller::kStranger), std::nullopt);  // its place is taken
  EXPECT_EQ(hasher.try_verify(*h, "right", Caller::kSuspect), std::nullopt);
  held.release();
  stranger.join();
  trusted.join();
  EXPECT_EQ(order, (std::vector<std::string>{"trusted", "stranger"}));
}

// A flood of wrong passwords for the owner's name from many addresses: the
// owner's proven password still gets in at once, strangers soon wait, and a
// source that logged in before is still heard.
TEST(Passwords, AFloodOnOneNameFromManyAddressesKeepsTheOwnerIn) {
  PasswordHasher hasher({1, 8192});
  auto h = hasher.hash("right");
  Authenticator auth(hasher, ThrottleSettings{3, 60, 20, 20});
  StoredLogin login{*h, ""};
  int64_t t = 7000;
  ASSERT_EQ(auth.check("owner", "10.0.0.1", login, "right", t), LoginResult::ok);
  ASSERT_EQ(auth.check("other", "10.0.0.2", login, "right", t), LoginResult::ok);
  auto stranger = [](int i) {
    return "198.18." + std::to_string(i / 250) + "." + std::to_string(i % 250);
  };
  int refused = 0, throttled = 0;
  for (int i = 0; i < 400; ++i) {
    LoginResult r = auth.check("owner", stranger(i), login, "guess" + std::to_string(i), t);
    refused += r == LoginResult::refused;
    throttled += r == LoginResult::throttled;
  }
  // The name's budget for strangers, then the back-off's one check a second.
  EXPECT_EQ(refused, 22);
  EXPECT_EQ(throttled, 378);
  EXPECT_EQ(auth.check("owner", "10.0.0.1", login, "right", t), LoginResult::ok);  // proven
  EXPECT_EQ(auth.check("owner", "198.18.9.9", login, "right", t), LoginResult::ok);
  // A new password is not proven yet: strangers wait their second, known
  // sources are heard.
  auto h2 = hasher.hash("right2");
  StoredLogin changed{*h2, *h};
  EXPECT_EQ(auth.check("owner", "198.18.9.10", changed, "right2", t), LoginResult::throttled);
  EXPECT_GT(auth.backoff_left("owner", "198.18.9.10", t), 0);
  EXPECT_EQ(auth.backoff_left("owner", "10.0.0.2", t), 0);
  EXPECT_EQ(auth.check("owner", "10.0.0.2", changed, "right2", t), LoginResult::ok);

  // A wrong password sent again costs no slow hash, and never takes the
  // second's check from the right one.
  auth.forget("owner");
  int hashes = 0;
  hasher.set_test_hook([&] { ++hashes; });
  for (int i = 0; i < 400; ++i)
    EXPECT_EQ(auth.check("owner", stranger(i), changed, "again", t + 1 + i / 200),
              LoginResult::refused);
  EXPECT_EQ(hashes, 2);  // against the new password and the one before
  EXPECT_EQ(auth.check("owner", "198.18.9.11", changed, "right2", t + 2), LoginResult::ok);
  hasher.set_test_hook({});
}

// The addresses that logged in before a restart are served first again.
TEST(Passwords, TrustedSourcesAreGivenBack) {
  PasswordHasher hasher({1, 8192});
  auto h = hasher.hash("right");
  Authenticator auth(hasher, ThrottleSettings{3, 60, 20, 20});
  StoredLogin login{*h, ""};
  int64_t t = 7000;
  auth.trust("10.0.0.1", t - 60);
  auth.trust("10.0.0.3", t - Authenticator::trust_seconds() - 1);  // too long ago
  for (int i = 0; i < 30; ++i)
    auth.check("owner", "198.18.0." + std::to_string(i), login, "g" + std::to_string(i), t);
  EXPECT_EQ(auth.backoff_left("owner", "10.0.0.1", t), 0);
  EXPECT_GT(auth.backoff_left("owner", "10.0.0.3", t), 0);
  EXPECT_EQ(auth.check("owner", "10.0.0.1", login, "right", t), LoginResult::ok);
}

Act val(uint32_t row, uint32_t col) {
  Act a;
  a.kind = ActKind::val;
  a.row = row;
  a.col = col;
  return a;
}

TEST(Identifiers, LocalOnesMapOntoTheHighestAssigned) {
  ListRecord list;
  list.maxrow = 5;
  list.maxcol = 2;
  std::vector<Act> acts = {val(kLocalBit | 1, 1), val(3, kLocalBit | 4), val(kLocalBit | 2, 2)};
  uint32_t top_row = 0, top_col = 0;
  EXPECT_FALSE(map_identifiers(acts, list, Numbering{5, 2, 100}, &top_row, &top_col));
  EXPECT_EQ(acts[0].row, 6u);
  EXPECT_EQ(acts[1].col, 6u);
  EXPECT_EQ(acts[2].row, 7u);
  EXPECT_EQ(top_row, 7u);
  EXPECT_EQ(top_col, 6u);

  std::vector<Act> refused = {val(kLocalBit | 1, 1), val(6, 1)};  // R6 was never assigned
  EXPECT_TRUE(map_identifiers(refused, list, Numbering{5, 2, 100}, &top_row, &top_col));
  EXPECT_EQ(refused[0].row, kLocalBit | 1);  // untouched
  std::vector<Act> far = {val(kLocalBit | 96, 1)};
  EXPECT_TRUE(map_identifiers(far, list, Numbering{5, 2, 100}, &top_row, &top_col));
}

// A CR sent as a character reference would be stored raw and read back by
// every member as LF: the server takes LF line ends at once, so the stored
// acts read back exactly as they were stored.
TEST(Wire, TextsTakeLfLineEndsAndStoredActsReadBackTheSame) {
  ensure_thread_record();
  ParsedRequest req = read_request(
      "<request><updatelist mark=\"1\" id=\"L1\"><comment>c&#13;d</comment>"
      "<title>a&#13;&#10;b&#13;c&#10;d</title><col id=\"TC1\">x&#13;</col>"
      "<val id=\"TR1C1\">&#13;&#13;&#10;</val></updatelist></request>",
      ReadLimits{});
  ASSERT_FALSE(req.bad);
  ASSERT_EQ(req.ops.size(), 1u);
  const Operation& op = req.ops[0];
  ASSERT_FALSE(op.bad);
  EXPECT_EQ(op.comment, "c\nd");
  ASSERT_EQ(op.acts.size(), 3u);
  EXPECT_EQ(op.acts[0].text, "a\nb\nc\nd");
  EXPECT_EQ(op.acts[1].text, "x\n");
  EXPECT_EQ(op.acts[2].text, "\n\n");

  std::string stored = write_acts(op.acts);
  ParsedRequest back = read_request(
      "<request><updatelist mark=\"1\">" + stored + "</updatelist></request>", ReadLimits{});
  ASSERT_EQ(back.ops.size(), 1u);
  EXPECT_EQ(write_acts(back.ops[0].acts), stored);

  // A list's size is counted without writing its acts twice.
  for (const UpdateRecord& u :
       {UpdateRecord{1, 1700000000, "a@example.com", "", stored},
        UpdateRecord{42, 0, "\"o'<b>&amp;\"", "two\nlines & <more>", stored + stored},
        UpdateRecord{7, 1, "", "c", ""}})
    EXPECT_EQ(written_size(u), write_updates({u}).size()) << u.seq;
}

TEST(Storage, TheDatabaseKeepsItsIdentityAndRefusesStrangers) {
  qtest::TempDir dir;
  uint32_t sid;
  {
    auto s = Store::open(dir.file("a.db"), 0, 1);
    sid = s->server_id();
    EXPECT_GT(sid, 0u);
    EXPECT_THROW(s->write([](Txn& t) {
      UpdateRecord u;
      u.seq = 2;  // S1 missing
      t.insert_update(1, u);
    }), StoreError);
  }
  EXPECT_EQ(Store::open(dir.file("a.db"), 77, 1)->server_id(), sid);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("other.db").c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE lists(x); INSERT INTO lists VALUES(1);", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_THROW(Store::open(dir.file("other.db"), 0, 1), StoreError);
  std::ofstream(dir.file("junk.db")) << "this is not a database at all, not even close........";
  EXPECT_THROW(Store::open(dir.file("junk.db"), 0, 1), StoreError);

  // A damaged identity is refused with the store's own error.
  for (const char* damage : {"UPDATE meta SET value = 'M1' WHERE key = 'serverid'",
                             "UPDATE meta SET value = '99999999999999999999' WHERE key = 'serverid'",
                             "DELETE FROM meta WHERE key = 'serverid'",
                             "UPDATE meta SET value = 'yesterday' WHERE key = 'created'"}) {
    SCOPED_TRACE(damage);
    std::string path = dir.file("damaged.db");
    std::remove(path.c_str());
    Store::open(path, 0, 1);
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, damage, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_THROW(Store::open(path, 0, 1), StoreError);
  }
}

}  // namespace
}  // namespace qserver

namespace qserver {
namespace {

// The account commands of the program itself.
// Writes that meet in one group commit: each is kept or dropped alone, in
// the order they came, numbered without gaps.
TEST(Storage, GroupedWritesStandOrFallAlone) {
  qtest::TempDir dir;
  auto store = Store::open(dir.file("g.db"), 0, 2);
  uint32_t list = 0;
  store->write([&](Txn& t) { list = t.insert_list(ListRecord{}); });
  std::atomic<int> kept{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 16; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 20; ++i) {
        bool doomed = (w + i) % 5 == 0;
        try {
          store->write([&](Txn& t) {
            ListRecord r = *t.list(list);
            r.seq += 1;
            t.insert_update(list, UpdateRecord{r.seq, 0, "u" + std::to_string(w), "", "<x/>"});
            t.save_list(r);
            if (doomed) throw StoreError("this write fails after writing");
          });
          EXPECT_FALSE(doomed);
          ++kept;
        } catch (const StoreError&) {
          EXPECT_TRUE(doomed);
        }
      }
    });
  }
  for (auto& t : writers) t.join();
  store->read([&](Txn& t) {
    EXPECT_EQ(t.list(list)->seq, static_cast<uint32_t>(kept.load()));
    auto all = t.updates(list, 1);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kept.load()));
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].seq, i + 1);
  });
  EXPECT_EQ(kept.load(), 16 * 20 - 64);
}

TEST(AccountCommands, AddChangeAndDelete) {
  qtest::TempDir dir;
  std::vector<std::string> db = {"--database", dir.file("lists.db")};
  for (auto& a : qtest::ServerProcess::fast_hash_args()) db.push_back(a);
  auto cmd = [&](std::vector<std::string> args, const std::string& input) {
    args.insert(args.end(), db.begin(), db.end());
    return qtest::run_server_command(args, input);
  };
  std::string help;
  EXPECT_EQ(qtest::run_server_command({"--help"}, "", &help), 0);
  EXPECT_NE(help.find("--database"), std::string::npos);
  EXPECT_NE(help.find("adduser"), std::string::npos);

  EXPECT_EQ(cmd({"adduser", "carol@example.com"}, "secret\n"), 0);
  EXPECT_EQ(cmd({"adduser", "CAROL@example.com"}, "other\n"), 1);  // the same name
  EXPECT_EQ(cmd({"adduser", "dan@example.com"}, ""), 2);           // no password
  EXPECT_EQ(cmd({"adduser", "dan@example.com"}, "\n"), 2);         // empty password
  EXPECT_EQ(cmd({"adduser", "has space"}, "x\n"), 2);
  // The new password holds a "-", which the hash's base64 never does, so
  // finding it in the stored form cannot be chance.
  EXPECT_EQ(cmd({"passwd", "carol@example.com"}, "new-secret\n"), 0);
  EXPECT_EQ(cmd({"passwd", "nobody@example.com"}, "new\n"), 1);
  EXPECT_EQ(cmd({"deluser", "nobody@example.com"}, ""), 1);

  // The stored form is a salted slow hash, never the password.
  auto store = Store::open(dir.file("lists.db"), 0, 1);
  std::optional<AccountRecord> a;
  store->read([&](Txn& t) { a = t.account("carol@example.com"); });
  ASSERT_TRUE(a);
  EXPECT_EQ(a->hash.rfind("$argon2", 0), 0u) << a->hash;
  EXPECT_EQ(a->hash.find("new-secret"), std::string::npos);
  EXPECT_FALSE(a->old_hash.empty());
  PasswordHasher hasher({1, 8192});
  EXPECT_TRUE(hasher.verify(a->hash, "new-secret"));
  EXPECT_TRUE(hasher.verify(a->old_hash, "secret"));
  store.reset();

  EXPECT_EQ(cmd({"deluser", "Carol@Example.com"}, ""), 0);
}

}  // namespace
}  // namespace qserver
