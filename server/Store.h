// Store.h: the list server's database (one SQLite file in WAL mode).
//
// The database holds the accounts, the lists with their header and the state
// that the server needs to decide rights and to answer summaries (users,
// visitor access, row and column states, counts), and every update of every
// list as the canonical text of its acts. Updates are numbered S1..Sn per list
// and never change once stored.
//
// Every operation runs in one transaction (`Store::write` or `Store::read`);
// a write is committed with synchronous=FULL before write() returns and the
// caller answers its client, so an acknowledged update survives a killed
// process. Writes go through one writer connection in group commits: the
// writes that arrive while a commit is on its way to disk wait, and the next
// of them to run takes them all into one transaction, each in its own
// savepoint (one that fails is rolled back alone), and commits them with one
// sync. They run in the order they arrived. Reads run concurrently on a small
// pool of reader connections.
//
// Store is thread-safe. A Txn belongs to the thread that opened it and lives
// inside the callback given to write() or read().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qserver {

// A database failure (I/O error, full disk, corrupt file). The request that
// meets it gets an error answer; nothing of its transaction is kept.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Role codes of list users: 0 "?", 1 "none", 2 "manager", 3 "editor", 4 "reader".
enum Role : int { kRoleUnknown = 0, kRoleNone = 1, kRoleManager = 2, kRoleEditor = 3, kRoleReader = 4 };

struct AccountRecord {
  int64_t id = 0;
  std::string name;     // as given to adduser
  std::string key;      // folded name
  std::string dispname;
  std::string email;
  std::string hash;
  std::string old_hash;
  int64_t created = 0;
  int64_t lastconn = 0;
};

struct ListRecord {
  uint32_t id = 0;
  std::string creator;
  int64_t created = 0;
  uint32_t seq = 0;       // newest update number
  uint32_t maxrow = 0;    // highest row number ever assigned
  uint32_t maxcol = 0;
  uint32_t deadrows = 0;  // rows in state deleted
  uint32_t deadcols = 0;  // columns in a state other than live
  std::string title;
  std::string ref;
  std::string owner;
  int vis_read = -1, vis_edit = -1, vis_manage = -1;  // -1 never given
  std::string updater;
  int64_t updated = 0;
  uint64_t bytes = 0;  // its updates' size as a list answer writes them
};

struct MemberRecord {
  std::string key;  // folded name
  std::string name;
  std::string disp;
  int role = kRoleUnknown;  // kRoleNone: left the list
  int64_t changed = 0;
};

struct UpdateRecord {
  uint32_t seq = 0;
  int64_t time = 0;
  std::string user;
  std::string comment;
  std::string acts;  // canonical XML of the acts
};

class Connection;

// One open transaction. Methods throw StoreError on database failures.
class Txn {
 public:
  Txn(const Txn&) = delete;
  Txn& operator=(const Txn&) = delete;

  // Accounts.
  std::optional<AccountRecord> account(const std::string& key);
  // False when an account of that folded name exists.
  bool insert_account(const AccountRecord& rec);
  bool delete_account(const std::string& key);
  // Sets the password's stored form and keeps the previous one as old hash.
  bool set_password(const std::string& key, const std::string& hash);
  void set_lastconn(const std::string& key, int64_t time);
  // Addresses that logged in: one noted at `time`, those older than
  // `forget_before` dropped; the newest `limit` from `since` on.
  void note_login_source(const std::string& source, int64_t time, int64_t forget_before);
  std::vector<std::pair<std::string, int64_t>> login_sources(int64_t since, std::size_t limit);

  // Lists.
  std::optional<ListRecord> list(uint32_t id);
  std::optional<uint32_t> list_by_ref(const std::string& ref_key);
  // Creates the list record (its id is chosen here and never reused).
  // REQUIRES: write transaction.
  uint32_t insert_list(const ListRecord& rec);
  void save_list(const ListRecord& rec);
  void set_ref_key(uint32_t list, const std::string& ref_key);

  std::vector<MemberRecord> members(uint32_t list);
  std::optional<MemberRecord> member(uint32_t list, const std::string& key);
  void put_member(uint32_t list, const MemberRecord& m);

  int row_state(uint32_t list, uint32_t row);
  void put_row_state(uint32_t list, uint32_t row, int state);
  int col_state(uint32_t list, uint32_t col);
  void put_col_state(uint32_t list, uint32_t col, int state);

  void insert_update(uint32_t list, const UpdateRecord& u);
  // Updates from `from` on, in order; at most `limit`.
  std::vector<UpdateRecord> updates(uint32_t list, uint32_t from, uint32_t limit = UINT32_MAX);
  // Updates from `from` to `to`, in order, stopping once their texts reach
  // about `budget` bytes (at least one when there is one).
  std::vector<UpdateRecord> updates_within(uint32_t list, uint32_t from, uint32_t to,
                                           std::size_t budget);
  // The size of the largest of updates `from`..`to` (acts and comment), 0
  // when none; read one update at a time.
  uint64_t largest_update(uint32_t list, uint32_t from, uint32_t to);

  // Lists of a member (folded name): current memberships whose list changed
  // at or after `since`, and, when `with_left`, lists left at or after `since`.
  struct Membership {
    ListRecord list;
    int role;
  };
  std::vector<Membership> memberships(const std::string& key, int64_t since, bool with_left);

 private:
  friend class Store;
  explicit Txn(Connection& c) : c_(c) {}
  Connection& c_;
};

class Store {
 public:
  // Opens (creating when missing) the database at a path. `new_server_id` is
  // the server identifier number given to a new database (0: a random one).
  // Throws StoreError when the file cannot be opened or is not this server's.
  static std::unique_ptr<Store> open(const std::string& path, uint32_t new_server_id = 0,
                                     int readers = 4);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  uint32_t server_id() const { return server_id_; }
  int64_t created() const { return created_; }

  // Runs `fn` in a write transaction, committed when fn returns normally and
  // rolled back when it throws (the exception goes on). Returns once the
  // commit is on disk. REQUIRES: fn does not call write().
  void write(const std::function<void(Txn&)>& fn);
  // Runs `fn` in a read transaction (a consistent snapshot).
  void read(const std::function<void(Txn&)>& fn);

 private:
  Store() = default;
  std::unique_ptr<Connection> take_reader();
  void give_reader(std::unique_ptr<Connection> c);

  std::string path_;
  uint32_t server_id_ = 0;
  int64_t created_ = 0;
  struct PendingWrite;
  void commit_group(const std::vector<PendingWrite*>& group);

  std::mutex write_mu_;
  std::condition_variable write_cv_;
  std::vector<PendingWrite*> write_queue_;  // arrival order
  bool committing_ = false;                 // a thread runs a group
  std::unique_ptr<Connection> writer_;      // used by that thread only
  std::mutex readers_mu_;
  std::vector<std::unique_ptr<Connection>> readers_;
};

}  // namespace qserver
