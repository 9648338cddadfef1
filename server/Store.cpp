/*
 * Keeps accounts, lists, members, row and column states and updates in one SQLite database in WAL
 * mode. Txn's methods are single SQL steps run through Query, which borrows a prepared statement
 * cached in a Connection; they rely on Store to have begun the transaction around them.
 * Store::open prepares the schema and identity before the reader connections are opened.
 * Store::write queues callers, and one waiting thread commits a whole group through the single
 * writer connection, with a savepoint around each callback. Store::read runs its callback on a
 * pooled query-only connection, so reads go on while a write commits.
 */
#include "server/Store.h"

#include <fcntl.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <unordered_map>

namespace qserver {

namespace {

// Run in full at each open. IF NOT EXISTS adds missing tables to an older database but does not
// alter those already there, so a new column also needs its own ALTER TABLE step in Store::open,
// as bytes has.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS accounts("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, key TEXT NOT NULL UNIQUE,"
    " dispname TEXT NOT NULL, email TEXT NOT NULL, hash TEXT NOT NULL,"
    " old_hash TEXT NOT NULL, created INTEGER NOT NULL, lastconn INTEGER NOT NULL)",
    // AUTOINCREMENT: a list number is never given out twice.
    "CREATE TABLE IF NOT EXISTS lists("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, creator TEXT NOT NULL, created INTEGER NOT NULL,"
    " seq INTEGER NOT NULL, maxrow INTEGER NOT NULL, maxcol INTEGER NOT NULL,"
    " deadrows INTEGER NOT NULL, deadcols INTEGER NOT NULL, title TEXT NOT NULL,"
    " ref TEXT NOT NULL, ref_key TEXT UNIQUE, owner TEXT NOT NULL, vis_read INTEGER NOT NULL,"
    " vis_edit INTEGER NOT NULL, vis_manage INTEGER NOT NULL, updater TEXT NOT NULL,"
    " updated INTEGER NOT NULL, bytes INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS members("
    " list INTEGER NOT NULL, key TEXT NOT NULL, name TEXT NOT NULL, disp TEXT NOT NULL,"
    " role INTEGER NOT NULL, changed INTEGER NOT NULL, PRIMARY KEY(list, key)) WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS members_by_key ON members(key)",
    "CREATE TABLE IF NOT EXISTS row_states(list INTEGER NOT NULL, row INTEGER NOT NULL,"
    " state INTEGER NOT NULL, PRIMARY KEY(list, row)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS col_states(list INTEGER NOT NULL, col INTEGER NOT NULL,"
    " state INTEGER NOT NULL, PRIMARY KEY(list, col)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS updates("
    " list INTEGER NOT NULL, seq INTEGER NOT NULL, time INTEGER NOT NULL, user TEXT NOT NULL,"
    " comment TEXT NOT NULL, acts TEXT NOT NULL, PRIMARY KEY(list, seq))",
    // Addresses that logged in lately: served first after a restart too.
    "CREATE TABLE IF NOT EXISTS login_sources(source TEXT PRIMARY KEY, time INTEGER NOT NULL)"
    " WITHOUT ROWID",
};

constexpr const char* kAppName = "quarnel-server";
// Compared for equality at open: a database that holds another value is refused, not converted.
constexpr const char* kSchemaVersion = "1";

}  // namespace

// One SQLite handle with its prepared statements. NOMUTEX turns off SQLite's own locking of the
// handle, so one thread at a time may use it: committing_ guards the writer, and a reader belongs
// to the thread that took it from the pool.
class Connection {
 public:
  Connection(const std::string& path, bool create) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
      // SQLite usually gives back a handle even when opening fails, and the message lives in it.
      // So the text is copied first and the handle closed by hand, because the destructor does not
      // run when a constructor throws.
      std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw StoreError("cannot open database '" + path + "': " + msg);
    }
    sqlite3_extended_result_codes(db_, 1);
    // Waits up to 10000 ms for a lock held by another connection before the statement fails as
    // busy.
    sqlite3_busy_timeout(db_, 10000);
  }
  ~Connection() {
    // Statements go first: sqlite3_close refuses to close a handle that still has unfinalized
    // statements.
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      throw StoreError(std::string("database: ") + msg);
    }
  }

  // Prepares a statement on first use and hands out the same one afterwards. The lookup compares
  // pointers, not text, so sql must stay at its address for the connection's life: a literal or a
  // static string. A temporary's address could be reused for other SQL and find the wrong
  // statement.
  sqlite3_stmt* stmt(const char* sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
      fail();
    cache_.emplace(sql, st);
    return st;
  }

  // Reads the handle's latest error, so it must be called before another SQLite call on this
  // connection replaces it.
  [[noreturn]] void fail() { throw StoreError(std::string("database: ") + sqlite3_errmsg(db_)); }

  sqlite3* db() { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;  // keyed by the literal's address
};

namespace {

// One execution of a cached statement; resets it when done.
class Query {
 public:
  // The statement is shared through the cache, so two live Query objects must not use the same SQL
  // on one connection: they would step and reset each other.
  Query(Connection& c, const char* sql) : c_(c), st_(c.stmt(sql)) {}
  ~Query() {
    // A SELECT left after its first row, as in Txn::account, stays active until it is reset.
    // Clearing the bindings frees the copied text and keeps old values out of the next use.
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& bind(int64_t v) {
    check(sqlite3_bind_int64(st_, ++n_, v));
    return *this;
  }
  Query& bind(const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary string may be bound. An empty
    // string is stored as empty text, not as NULL.
    check(sqlite3_bind_text(st_, ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  template <typename... T>
  Query& all(const T&... v) {
    (bind(v), ...);
    return *this;
  }

  // True when a row is ready.
  bool step() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    c_.fail();
  }
  // Runs a statement that returns no rows; answers the changed row count.
  int run() {
    step();
    // Counts the rows the statement matched, even if their values stay the same, so an UPDATE by
    // key that finds its row gives 1.
    return sqlite3_changes(c_.db());
  }

  int64_t i64(int col) { return sqlite3_column_int64(st_, col); }
  uint32_t u32(int col) { return static_cast<uint32_t>(sqlite3_column_int64(st_, col)); }
  int i32(int col) { return sqlite3_column_int(st_, col); }
  std::string text(int col) {
    // The text is fetched before its length, because sqlite3_column_bytes then counts the bytes of
    // that same text form. NULL becomes an empty string, and embedded zero bytes are kept.
    const unsigned char* p = sqlite3_column_text(st_, col);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(st_, col)))
             : std::string();
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) c_.fail();
  }
  Connection& c_;
  sqlite3_stmt* st_;
  int n_ = 0;
};

// The order is a contract with list_from, which reads by position. Txn::memberships repeats the
// same columns with a table prefix, so a change here has to be made in all three places.
constexpr const char* kListColumns =
    "id, creator, created, seq, maxrow, maxcol, deadrows, deadcols, title, ref, owner,"
    " vis_read, vis_edit, vis_manage, updater, updated, bytes";

// base is the column where the list's fields begin. With base 1, as in memberships, id is read
// from column 1 and bytes from column 17, leaving column 0 for the role.
ListRecord list_from(Query& q, int base = 0) {
  ListRecord r;
  r.id = q.u32(base + 0);
  r.creator = q.text(base + 1);
  r.created = q.i64(base + 2);
  r.seq = q.u32(base + 3);
  r.maxrow = q.u32(base + 4);
  r.maxcol = q.u32(base + 5);
  r.deadrows = q.u32(base + 6);
  r.deadcols = q.u32(base + 7);
  r.title = q.text(base + 8);
  r.ref = q.text(base + 9);
  r.owner = q.text(base + 10);
  r.vis_read = q.i32(base + 11);
  r.vis_edit = q.i32(base + 12);
  r.vis_manage = q.i32(base + 13);
  r.updater = q.text(base + 14);
  r.updated = q.i64(base + 15);
  r.bytes = static_cast<uint64_t>(q.i64(base + 16));
  return r;
}

}  // namespace

// ---- accounts ----

std::optional<AccountRecord> Txn::account(const std::string& key) {
  Query q(c_, "SELECT id, name, key, dispname, email, hash, old_hash, created, lastconn"
              " FROM accounts WHERE key = ?");
  q.bind(key);
  if (!q.step()) return std::nullopt;
  AccountRecord a;
  a.id = q.i64(0);
  a.name = q.text(1);
  a.key = q.text(2);
  a.dispname = q.text(3);
  a.email = q.text(4);
  a.hash = q.text(5);
  a.old_hash = q.text(6);
  a.created = q.i64(7);
  a.lastconn = q.i64(8);
  return a;
}

// A key already taken makes OR IGNORE skip the row, so the result is false and the existing
// account stays as it was. The id in the record is not used; SQLite assigns one.
bool Txn::insert_account(const AccountRecord& a) {
  Query q(c_, "INSERT OR IGNORE INTO accounts(name, key, dispname, email, hash, old_hash, created,"
              " lastconn) VALUES(?, ?, ?, ?, ?, '', ?, 0)");
  q.all(a.name, a.key, a.dispname, a.email, a.hash, a.created);
  return q.run() == 1;
}

bool Txn::delete_account(const std::string& key) {
  Query q(c_, "DELETE FROM accounts WHERE key = ?");
  q.bind(key);
  return q.run() == 1;
}

bool Txn::set_password(const std::string& key, const std::string& hash) {
  // The right-hand sides see the row as it was before the update, so old_hash gets the hash being
  // replaced. Changing from A to B and then to C leaves hash C and old_hash B; A is gone.
  Query q(c_, "UPDATE accounts SET old_hash = hash, hash = ? WHERE key = ?");
  q.all(hash, key);
  return q.run() == 1;
}

void Txn::set_lastconn(const std::string& key, int64_t time) {
  Query q(c_, "UPDATE accounts SET lastconn = ? WHERE key = ?");
  q.all(time, key);
  q.run();
}

// Keeps one row per source with its latest time: noting 90 over a stored 100 leaves 100. The same
// call then drops the sources older than forget_before, which keeps the table from growing without
// end.
void Txn::note_login_source(const std::string& source, int64_t time, int64_t forget_before) {
  Query q(c_,
          "INSERT INTO login_sources(source, time) VALUES(?, ?)"
          " ON CONFLICT(source) DO UPDATE SET time = MAX(time, excluded.time)");
  q.all(source, time);
  q.run();
  Query old(c_, "DELETE FROM login_sources WHERE time < ?");
  old.bind(forget_before);
  old.run();
}

// Newest first, so a small limit cuts off the oldest sources.
std::vector<std::pair<std::string, int64_t>> Txn::login_sources(int64_t since, std::size_t limit) {
  Query q(c_, "SELECT source, time FROM login_sources WHERE time >= ? ORDER BY time DESC LIMIT ?");
  q.all(since, static_cast<int64_t>(limit));
  std::vector<std::pair<std::string, int64_t>> out;
  while (q.step()) out.emplace_back(q.text(0), q.i64(1));
  return out;
}

// ---- lists ----

std::optional<ListRecord> Txn::list(uint32_t id) {
  // Static because the statement cache is keyed by address: the pointer from c_str() has to stay
  // the same between calls.
  static const std::string sql = std::string("SELECT ") + kListColumns + " FROM lists WHERE id = ?";
  Query q(c_, sql.c_str());
  q.bind(int64_t(id));
  if (!q.step()) return std::nullopt;
  return list_from(q);
}

std::optional<uint32_t> Txn::list_by_ref(const std::string& ref_key) {
  Query q(c_, "SELECT id FROM lists WHERE ref_key = ?");
  q.bind(ref_key);
  if (!q.step()) return std::nullopt;
  return q.u32(0);
}

// Takes only creator and created from the record; the other fields start at fixed values and are
// filled by save_list. ref_key starts as NULL, which UNIQUE does not treat as a duplicate, so many
// lists without a reference can coexist.
uint32_t Txn::insert_list(const ListRecord& r) {
  Query q(c_, "INSERT INTO lists(creator, created, seq, maxrow, maxcol, deadrows, deadcols, title,"
              " ref, ref_key, owner, vis_read, vis_edit, vis_manage, updater, updated)"
              " VALUES(?, ?, 0, 0, 0, 0, 0, '', '', NULL, '', -1, -1, -1, '', 0)");
  q.all(r.creator, r.created);
  q.run();
  int64_t id = sqlite3_last_insert_rowid(c_.db());
  // Numbers end at 0x3FFFFFFF, which is 1073741823. The row is already inserted here, so it is the
  // throw that makes Store::write roll it back.
  if (id <= 0 || id > 0x3FFFFFFF) throw StoreError("list numbers exhausted");
  return static_cast<uint32_t>(id);
}

// Writes the mutable fields together, so pass a record loaded in the same transaction; a stale one
// would undo changes made since. creator, created and ref_key are not written, and a new reference
// also needs set_ref_key.
void Txn::save_list(const ListRecord& r) {
  Query q(c_, "UPDATE lists SET seq = ?, maxrow = ?, maxcol = ?, deadrows = ?, deadcols = ?,"
              " title = ?, ref = ?, owner = ?, vis_read = ?, vis_edit = ?, vis_manage = ?,"
              " updater = ?, updated = ?, bytes = ? WHERE id = ?");
  q.all(int64_t(r.seq), int64_t(r.maxrow), int64_t(r.maxcol), int64_t(r.deadrows),
        int64_t(r.deadcols), r.title, r.ref, r.owner, int64_t(r.vis_read), int64_t(r.vis_edit),
        int64_t(r.vis_manage), r.updater, r.updated, static_cast<int64_t>(r.bytes),
        int64_t(r.id));
  if (q.run() != 1) throw StoreError("list vanished while it was updated");
}

// A ref_key already held by another list breaks the UNIQUE constraint and throws StoreError;
// list_by_ref can be asked first.
void Txn::set_ref_key(uint32_t list, const std::string& ref_key) {
  Query q(c_, "UPDATE lists SET ref_key = ? WHERE id = ?");
  q.all(ref_key, int64_t(list));
  q.run();
}

std::vector<MemberRecord> Txn::members(uint32_t list) {
  Query q(c_, "SELECT key, name, disp, role, changed FROM members WHERE list = ?");
  q.bind(int64_t(list));
  std::vector<MemberRecord> out;
  while (q.step()) out.push_back({q.text(0), q.text(1), q.text(2), q.i32(3), q.i64(4)});
  return out;
}

std::optional<MemberRecord> Txn::member(uint32_t list, const std::string& key) {
  Query q(c_, "SELECT key, name, disp, role, changed FROM members WHERE list = ? AND key = ?");
  q.all(int64_t(list), key);
  if (!q.step()) return std::nullopt;
  return MemberRecord{q.text(0), q.text(1), q.text(2), q.i32(3), q.i64(4)};
}

// Replaces the whole row for this list and key, so the record must carry the fields that should
// stay unchanged too.
void Txn::put_member(uint32_t list, const MemberRecord& m) {
  Query q(c_, "INSERT OR REPLACE INTO members(list, key, name, disp, role, changed)"
              " VALUES(?, ?, ?, ?, ?, ?)");
  q.all(int64_t(list), m.key, m.name, m.disp, int64_t(m.role), m.changed);
  q.run();
}

// State 0 has no row of its own: a missing row reads as 0, and put_row_state deletes the row when
// 0 is set. The tables hold just the rows that differ from the default; columns work the same way.
int Txn::row_state(uint32_t list, uint32_t row) {
  Query q(c_, "SELECT state FROM row_states WHERE list = ? AND row = ?");
  q.all(int64_t(list), int64_t(row));
  return q.step() ? q.i32(0) : 0;
}

void Txn::put_row_state(uint32_t list, uint32_t row, int state) {
  if (state == 0) {
    Query q(c_, "DELETE FROM row_states WHERE list = ? AND row = ?");
    q.all(int64_t(list), int64_t(row));
    q.run();
  } else {
    Query q(c_, "INSERT OR REPLACE INTO row_states(list, row, state) VALUES(?, ?, ?)");
    q.all(int64_t(list), int64_t(row), int64_t(state));
    q.run();
  }
}

int Txn::col_state(uint32_t list, uint32_t col) {
  Query q(c_, "SELECT state FROM col_states WHERE list = ? AND col = ?");
  q.all(int64_t(list), int64_t(col));
  return q.step() ? q.i32(0) : 0;
}

void Txn::put_col_state(uint32_t list, uint32_t col, int state) {
  if (state == 0) {
    Query q(c_, "DELETE FROM col_states WHERE list = ? AND col = ?");
    q.all(int64_t(list), int64_t(col));
    q.run();
  } else {
    Query q(c_, "INSERT OR REPLACE INTO col_states(list, col, state) VALUES(?, ?, ?)");
    q.all(int64_t(list), int64_t(col), int64_t(state));
    q.run();
  }
}

void Txn::insert_update(uint32_t list, const UpdateRecord& u) {
  {
    // Numbers run S1..Sn without gaps; anything else is a fault of the caller.
    Query q(c_, "SELECT COALESCE(MAX(seq), 0) FROM updates WHERE list = ?");
    // The aggregate yields one row even for a list without updates, where COALESCE gives 0 and the
    // first number accepted is 1. With 1 to 4 stored, only 5 passes.
    q.bind(int64_t(list));
    q.step();
    if (q.u32(0) + 1 != u.seq) throw StoreError("update numbering out of order");
  }
  Query q(c_, "INSERT INTO updates(list, seq, time, user, comment, acts) VALUES(?, ?, ?, ?, ?, ?)");
  q.all(int64_t(list), int64_t(u.seq), u.time, u.user, u.comment, u.acts);
  q.run();
}

std::vector<UpdateRecord> Txn::updates(uint32_t list, uint32_t from, uint32_t limit) {
  Query q(c_, "SELECT seq, time, user, comment, acts FROM updates WHERE list = ? AND seq >= ?"
              " ORDER BY seq LIMIT ?");
  q.all(int64_t(list), int64_t(from), int64_t(limit));
  std::vector<UpdateRecord> out;
  while (q.step()) out.push_back({q.u32(0), q.i64(1), q.text(2), q.text(3), q.text(4)});
  return out;
}

// Reads updates in order until their size reaches budget. The check comes before the next row is
// fetched, so the last one may overshoot, and a nonzero budget returns at least one update if the
// range has any. A caller can go on from the last seq plus 1.
std::vector<UpdateRecord> Txn::updates_within(uint32_t list, uint32_t from, uint32_t to,
                                              std::size_t budget) {
  Query q(c_, "SELECT seq, time, user, comment, acts FROM updates WHERE list = ? AND seq >= ?"
              " AND seq <= ? ORDER BY seq");
  q.all(int64_t(list), int64_t(from), int64_t(to));
  std::vector<UpdateRecord> out;
  std::size_t used = 0;
  while (used < budget && q.step()) {
    out.push_back({q.u32(0), q.i64(1), q.text(2), q.text(3), q.text(4)});
    // The flat 64 makes even an empty update use up budget. With a budget of 200 and updates of
    // 100 bytes, the sum goes 164, 328, and two are returned.
    used += out.back().acts.size() + out.back().comment.size() + 64;
  }
  return out;
}

uint64_t Txn::largest_update(uint32_t list, uint32_t from, uint32_t to) {
  // length() of text counts characters, while the cast to BLOB makes it count bytes: an accented
  // letter in UTF-8 is 1 character but 2 bytes. An empty range gives 0.
  Query q(c_, "SELECT COALESCE(MAX(length(CAST(acts AS BLOB)) + length(CAST(comment AS BLOB))), 0)"
              " FROM updates WHERE list = ? AND seq >= ? AND seq <= ?");
  q.all(int64_t(list), int64_t(from), int64_t(to));
  q.step();
  return static_cast<uint64_t>(q.i64(0));
}

// Finds the lists a key belongs to, with two ways in. A role other than 1 counts when the list was
// updated at or after since; role 1 counts only if with_left is set, and then by when the
// membership itself changed, not the list.
std::vector<Txn::Membership> Txn::memberships(const std::string& key, int64_t since,
                                              bool with_left) {
  static const std::string sql =
      std::string("SELECT m.role, ") +
      "l.id, l.creator, l.created, l.seq, l.maxrow, l.maxcol, l.deadrows, l.deadcols, l.title,"
      " l.ref, l.owner, l.vis_read, l.vis_edit, l.vis_manage, l.updater, l.updated, l.bytes"
      " FROM members m JOIN lists l ON l.id = m.list WHERE m.key = ?"
      " AND ((m.role != 1 AND l.updated >= ?) OR (? AND m.role = 1 AND m.changed >= ?))"
      " ORDER BY l.id";
  Query q(c_, sql.c_str());
  // since is bound twice, on either side of the with_left flag, to match the order of the question
  // marks.
  q.all(key, since, int64_t(with_left ? 1 : 0), since);
  std::vector<Membership> out;
  while (q.step()) {
    Membership m;
    m.role = q.i32(0);
    m.list = list_from(q, 1);
    out.push_back(std::move(m));
  }
  return out;
}

// ---- the store ----

std::unique_ptr<Store> Store::open(const std::string& path, uint32_t new_server_id, int readers) {
  // The database is private to the server's user: create it 0600 before
  // SQLite does (its journal files take the database file's mode).
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw StoreError("cannot open database '" + path + "': " + std::strerror(errno));
  ::close(fd);

  std::unique_ptr<Store> s(new Store());
  s->path_ = path;
  s->writer_ = std::make_unique<Connection>(path, true);
  Connection& w = *s->writer_;
  {
    Query q(w, "PRAGMA journal_mode=WAL");
    if (!q.step() || q.text(0) != "wal") throw StoreError("database '" + path + "' cannot use WAL");
  }
  // In WAL mode FULL syncs the log at each commit, so a write that has returned survives a power
  // loss. Store::write shares that cost among a group.
  w.exec("PRAGMA synchronous=FULL");

  // Tables, the bytes column and the identity are made in one transaction: a refused database is
  // left without half of them. IMMEDIATE takes the write lock at once, so two processes opening
  // the same new file do not both set it up.
  w.exec("BEGIN IMMEDIATE");
  try {
    for (const char* sql : kSchema) w.exec(sql);
    {
      // Databases from before lists knew their size: count it once.
      bool has_bytes = false;
      Query cols(w, "SELECT name FROM pragma_table_info('lists')");
      while (cols.step()) has_bytes = has_bytes || cols.text(0) == "bytes";
      if (!has_bytes) {
        w.exec("ALTER TABLE lists ADD COLUMN bytes INTEGER NOT NULL DEFAULT 0");
        // Counts bytes of acts, comment and user plus a flat 96 per update: 100, 10 and 5 bytes
        // make 211. A list without updates gets 0.
        w.exec("UPDATE lists SET bytes = (SELECT COALESCE(SUM(LENGTH(CAST(acts AS BLOB)) +"
               " LENGTH(CAST(comment AS BLOB)) + LENGTH(CAST(user AS BLOB)) + 96), 0)"
               " FROM updates WHERE updates.list = lists.id)");
      }
    }
    auto meta = [&](const char* key) -> std::optional<std::string> {
      Query q(w, "SELECT value FROM meta WHERE key = ?");
      q.bind(std::string(key));
      if (!q.step()) return std::nullopt;
      return q.text(0);
    };
    auto put = [&](const char* key, const std::string& value) {
      Query q(w, "INSERT INTO meta(key, value) VALUES(?, ?)");
      q.all(std::string(key), value);
      q.run();
    };
    auto app = meta("app");
    if (!app) {
      Query any(w, "SELECT COUNT(*) FROM lists");
      any.step();
      // No app entry normally means a new database. If lists holds rows all the same, the file is
      // refused and not given an identity.
      if (any.i64(0) != 0) throw StoreError("database '" + path + "' is not a list server's");
      if (sodium_init() < 0) throw StoreError("libsodium failed to start");
      // randombytes_uniform yields 0 to 0x3FFFFFFD, so adding 1 gives 1 to 0x3FFFFFFE: never 0 and
      // inside the range checked below. new_server_id matters only in this branch; an existing
      // database keeps its number.
      uint32_t sid = new_server_id ? new_server_id : randombytes_uniform(0x3FFFFFFE) + 1;
      put("app", kAppName);
      put("schema", kSchemaVersion);
      put("serverid", std::to_string(sid));
      put("created", std::to_string(static_cast<long long>(std::time(nullptr))));
    } else if (*app != kAppName) {
      throw StoreError("database '" + path + "' is not a list server's");
    } else if (meta("schema").value_or("") != kSchemaVersion) {
      throw StoreError("database '" + path + "' has an unknown schema version");
    }
    // A damaged meta table is a refused database, not a crash.
    auto number = [&](const char* key) -> long long {
      std::string v = meta(key).value_or("");
      long long n = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      // The whole value must be a number: "12x" parses as 12 but stops before the end, and is
      // refused.
      if (v.empty() || ec != std::errc() || p != v.data() + v.size())
        throw StoreError("database '" + path + "' has no usable " + key);
      return n;
    };
    long long sid = number("serverid");
    // Also catches a new_server_id above the range: it was put into meta just before, and the
    // rollback takes it out again.
    if (sid <= 0 || sid > 0x3FFFFFFF) throw StoreError("database '" + path + "' has no usable serverid");
    s->server_id_ = static_cast<uint32_t>(sid);
    s->created_ = number("created");
    w.exec("COMMIT");
  } catch (...) {
    sqlite3_exec(w.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }

  // Opened after the commit, so the readers find the finished schema. Zero or a negative count
  // still gives one reader.
  for (int i = 0; i < std::max(1, readers); ++i) {
    auto r = std::make_unique<Connection>(path, false);
    r->exec("PRAGMA query_only=1");
    s->readers_.push_back(std::move(r));
  }
  return s;
}

// Defined here because destroying the owned connections needs the complete Connection type.
Store::~Store() = default;

// One caller's place in the queue. It lives on that caller's stack, and fn points to the caller's
// function; both stay valid because write does not return before done is set. done is read and set
// under write_mu_.
struct Store::PendingWrite {
  const std::function<void(Txn&)>* fn;
  std::exception_ptr error;
  bool done = false;
};

namespace {

// Writes in one group at most: bounds the wait of the first of them.
constexpr std::size_t kMaxGroup = 256;

}  // namespace

// Runs fn in a transaction and returns once it is committed, or rethrows what went wrong. fn may
// run on another caller's thread. It must not call write again: the committing thread would wait
// for itself forever.
void Store::write(const std::function<void(Txn&)>& fn) {
  PendingWrite me{&fn, nullptr, false};
  std::unique_lock lock(write_mu_);
  write_queue_.push_back(&me);
  // A loop, since a thread may commit a group without its own write: with 300 waiting, the first
  // group takes 256, and a caller at place 290 has to go round again.
  while (!me.done) {
    if (committing_) {
      write_cv_.wait(lock);
      continue;
    }
    // No group on its way: this thread takes everything waiting.
    committing_ = true;
    std::size_t n = std::min(write_queue_.size(), kMaxGroup);
    std::vector<PendingWrite*> group(write_queue_.begin(), write_queue_.begin() + n);
    write_queue_.erase(write_queue_.begin(), write_queue_.begin() + n);
    // The lock is released during the commit so that new writes can queue up and form the next
    // group. committing_ keeps other threads off the writer connection meanwhile.
    lock.unlock();
    commit_group(group);
    lock.lock();
    for (PendingWrite* w : group) w->done = true;
    committing_ = false;
    write_cv_.notify_all();
  }
  lock.unlock();
  if (me.error) std::rethrow_exception(me.error);
}

// Runs the group in one transaction and leaves each outcome in its PendingWrite, without throwing
// database errors to the caller. fail_all fills in only those without an error, so a write that
// failed by itself keeps its own reason.
void Store::commit_group(const std::vector<PendingWrite*>& group) {
  Connection& c = *writer_;
  sqlite3* db = c.db();
  auto fail_all = [&](std::exception_ptr e) {
    for (PendingWrite* w : group)
      if (!w->error) w->error = e;
  };
  try {
    c.exec("BEGIN IMMEDIATE");
  } catch (...) {
    fail_all(std::current_exception());
    return;
  }
  for (PendingWrite* w : group) {
    try {
      // The savepoint confines a failure to one write: if the second of three throws, its changes
      // are undone and the first and third still commit.
      c.exec("SAVEPOINT one_write");
      Txn t(c);
      (*w->fn)(t);
      c.exec("RELEASE one_write");
    } catch (...) {
      w->error = std::current_exception();
      // Autocommit being on again means SQLite has already rolled back everything. Otherwise the
      // savepoint is undone and also released, because ROLLBACK TO alone leaves it open.
      if (sqlite3_get_autocommit(db) ||
          sqlite3_exec(db, "ROLLBACK TO one_write; RELEASE one_write", nullptr, nullptr,
                       nullptr) != SQLITE_OK) {
        // SQLite ended the whole transaction: the writes before are lost too.
        if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        fail_all(std::make_exception_ptr(
            StoreError(std::string("database: transaction lost: ") + sqlite3_errmsg(db))));
        return;
      }
    }
  }
  try {
    c.exec("COMMIT");
  } catch (...) {
    // A failed COMMIT can leave the transaction open, and the next group's BEGIN would then fail.
    // Writes that had succeeded so far are reported as failed, since nothing was stored.
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    fail_all(std::current_exception());
  }
}

std::unique_ptr<Connection> Store::take_reader() {
  {
    std::lock_guard lock(readers_mu_);
    if (!readers_.empty()) {
      auto c = std::move(readers_.back());
      readers_.pop_back();
      return c;
    }
  }
  // All busy: one more for this read; it joins the pool afterwards.
  auto c = std::make_unique<Connection>(path_, false);
  // Makes SQLite refuse changes on this connection, so a Txn method that writes throws when it is
  // called inside Store::read.
  c->exec("PRAGMA query_only=1");
  return c;
}

void Store::give_reader(std::unique_ptr<Connection> c) {
  std::lock_guard lock(readers_mu_);
  // Keeps at most 32 idle readers; a connection beyond that is closed when c goes out of scope, so
  // a burst of reads does not hold its files open for good.
  if (readers_.size() < 32) readers_.push_back(std::move(c));
}

void Store::read(const std::function<void(Txn&)>& fn) {
  auto c = take_reader();
  // The explicit transaction gives the queries in fn one snapshot, fixed at the first of them,
  // even if a write commits in between.
  c->exec("BEGIN");
  try {
    Txn t(*c);
    fn(t);
    c->exec("COMMIT");
  } catch (...) {
    // The transaction must end before the connection goes back to the pool, or the next read's
    // BEGIN would fail on it.
    if (!sqlite3_get_autocommit(c->db())) sqlite3_exec(c->db(), "ROLLBACK", nullptr, nullptr, nullptr);
    give_reader(std::move(c));
    throw;
  }
  give_reader(std::move(c));
}

}  // namespace qserver
