// The list server end to end on arbitrary bytes: a logged-in user's request
// whose operations are the input, answered by the real protocol code into a
// temporary database.
//
// What must hold after every input: no crash, no leak, no failed demand; the
// answer is a well-formed response document; the database passes SQLite's
// integrity check; and the store's own invariants: every list's updates are
// numbered S1..Sn without gaps with n its newest number, its size counts its
// updates, its users have known roles, and a reference names one list.

#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "server/Names.h"
#include "server/Passwords.h"
#include "server/Protocol.h"
#include "server/Settings.h"
#include "server/Store.h"
#include "server/Wire.h"

namespace {

using namespace qserver;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "server end-to-end fuzz: %s\n", what);
    std::abort();
  }
}

const char* kUser = "fuzz@example.com";
const char* kPassword = "pw-fuzz";

struct World {
  std::string dir;
  ServerSettings settings;
  std::unique_ptr<Store> store;
  std::unique_ptr<PasswordHasher> hasher;
  std::unique_ptr<ListServer> server;
  sqlite3* db = nullptr;  // a second look at the same file

  World() {
    char tmpl[] = "/tmp/qserver-fuzz-XXXXXX";
    check(mkdtemp(tmpl) != nullptr, "no temporary folder");
    dir = tmpl;
    settings.database = dir + "/fuzz.db";
    settings.max_ops = 16;
    settings.max_acts = 500;
    settings.max_id = 5000;
    settings.max_list_bytes = 256 * 1024;
    settings.pwhash = PwhashLimits{1, 8192};
    store = Store::open(settings.database, 7, 1);
    hasher = std::make_unique<PasswordHasher>(settings.pwhash);
    for (const char* name : {kUser, "other@example.com"}) {
      store->write([&](Txn& t) {
        AccountRecord a;
        a.name = name;
        a.key = name_key(name);
        a.hash = *hasher->hash(kPassword);
        t.insert_account(a);
      });
    }
    server = std::make_unique<ListServer>(*store, settings, *hasher);
    check(sqlite3_open_v2(settings.database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
              SQLITE_OK,
          "cannot open the database again");
    // A list for the inputs to work on, as L1.
    server->handle(std::string("<request user=\"") + kUser + "\" password=\"" + kPassword +
                   "\"><postlist mark=\"1\"><user name=\"" + kUser +
                   "\" role=\"manager\"/><col id=\"TC1\">c</col><val id=\"TR1TC1\">v</val>"
                   "</postlist></request>");
  }
  ~World() {
    sqlite3_close(db);
    server.reset();
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // The answer to one SQL question as an integer (-1 when none).
  long long number(const char* sql) {
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK, "bad check query");
    long long v = -1;
    if (sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
  }

  void check_store() {
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK,
          "no integrity check");
    check(sqlite3_step(st) == SQLITE_ROW, "integrity check gave nothing");
    std::string verdict = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    check(verdict == "ok", "the database fails its integrity check");
    check(number("SELECT COUNT(*) FROM lists l WHERE l.seq != (SELECT COUNT(*) FROM updates u"
                 " WHERE u.list = l.id) OR l.seq != (SELECT COALESCE(MAX(seq), 0) FROM updates u"
                 " WHERE u.list = l.id) OR l.seq < 1") == 0,
          "a list's updates are not numbered S1..Sn");
    check(number("SELECT COUNT(*) FROM lists l WHERE l.bytes < (SELECT COALESCE(SUM("
                 "LENGTH(CAST(acts AS BLOB))), 0) FROM updates u WHERE u.list = l.id)") == 0,
          "a list's size does not count its updates");
    check(number("SELECT COUNT(*) FROM lists WHERE bytes > 256 * 1024") == 0,
          "a list grew beyond its limit");
    check(number("SELECT COUNT(*) FROM members WHERE role NOT BETWEEN 1 AND 4") == 0,
          "a user with an unknown role");
    check(number("SELECT COUNT(*) FROM members m WHERE NOT EXISTS (SELECT 1 FROM lists l"
                 " WHERE l.id = m.list)") == 0,
          "a user of no list");
    check(number("SELECT COUNT(*) FROM updates u WHERE NOT EXISTS (SELECT 1 FROM lists l"
                 " WHERE l.id = u.list)") == 0,
          "an update of no list");
  }
};

World& world() {
  static World w;
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  std::string_view ops(reinterpret_cast<const char*>(data), size);
  std::string body = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<request user=\"") +
                     kUser + "\" password=\"" + kPassword + "\" protover=\"1\">\n" +
                     std::string(ops) + "</request>\n";
  std::string answer = w.server->handle(body, "192.0.2.1");
  check(answer.find("<response ") != std::string::npos, "no response element");
  check(answer.size() >= 12 && answer.compare(answer.size() - 12, 12, "</response>\n") == 0,
        "the response does not end");
  ReadLimits limits{16, 500};
  ParsedRequest echo = read_request(answer, limits);
  check(echo.bad.has_value() && echo.bad->explanation.find("not well-formed") == std::string::npos,
        "the response is not well-formed XML");
  w.check_store();
  return 0;
}
