// MList.h: a list held as its history.
//
// An MList holds a header (identifiers, account, server address, creator,
// times, acknowledged number, copy origin), a history (MUpdate records
// addressed by sequence identifier, each an ordered set of MAct records) and
// the face: title, description, reference, owner, visitor access, users,
// rows, columns and cells, derived by replaying the acts in history order.
// The acts are in MAct.h, the updates in MUpdate.h, the face's pieces in
// MFace.h and the vocabulary views share (roles, row states, act kinds) in
// ListKinds.h; this header brings them all.
//
// Every slot of the face keeps the chain of acts that set it, newest first,
// and every act remembers what it changed when it was applied. Removing the
// newest act of the history (unapply_act) gives back exactly the face before
// that act: every slot, position and count. Undo and redo (KList) build on
// that.
//
// Identifiers: permanent numbers 1..n come from the server, local ones
// (bit 31) are made here before a post. Rows, columns and updates live in
// IDArrays (permanent first, then local). Rows are ordered by position
// 1..n among the rows not deleted (a deleted row has position 0); columns by
// position among live columns (0 = taken out of the order).
//
// Ownership: the list owns its updates, an update owns its acts, the face
// owns its rows, columns, cells and users. Face slots point at acts owned by
// the history; cells refer to their act's text.
//
// Input from outside (list files, server answers) is checked by its readers
// before it reaches the model: identifiers against the limits below,
// structure, numbers. The model's demands guard only its own consistency.
//
// Threads: the user-interface thread only; it must have a Tls record (the
// model logs its replays to the thread's log).

#ifndef QUARNEL_CLIENT_CCORE_MLIST_H_
#define QUARNEL_CLIENT_CCORE_MLIST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/ccore/Anno.h"
#include "client/ccore/ErrorCodes.h"
#include "client/ccore/ListKinds.h"
#include "client/ccore/MAct.h"
#include "client/ccore/MFace.h"
#include "client/ccore/MUpdate.h"
#include "client/ccore/TVal.h"
#include "core/IDArray.h"
#include "core/ids.h"
#include "core/utctime.h"

class OutTape;

// ------------------------------------------------------------ limits

// Limits on identifier numbers that come from outside. The model makes every
// gap row, column and update up to the highest number it is given, so a
// reader refuses a number beyond both of these:
//   absolute: at most kMax...; relative: at most kBeyond... above the
//   highest number of that kind already held or seen.
// Columns are tighter because every row's cells are addressed by column.
namespace idlimits {
inline constexpr uint32_t kMaxRow = 1'000'000;
inline constexpr uint32_t kBeyondRow = 10'000;
inline constexpr uint32_t kMaxCol = 10'000;
inline constexpr uint32_t kBeyondCol = 1'000;
inline constexpr uint32_t kMaxSeq = 1'000'000;
inline constexpr uint32_t kBeyondSeq = 10'000;

// Whether number n may be taken when `held` is the highest number of its
// kind (permanent or local counted apart) already held or seen.
inline bool acceptable(uint32_t n, uint32_t held, uint32_t max,
                       uint32_t beyond) {
  return n >= 1 && n <= max && n <= held + beyond;
}
}  // namespace idlimits

// ------------------------------------------------------------ fixup

// What the server answered to a post or an update (read from its
// `updatedlist` or `postedlist` element).
struct FixupRecord {
  enum Status : int { valid = 0, empty = 1, unusable = 2, server_history = 3 };
  int status = valid;
  UTCtime time;
  ID seq;              // the assigned sequence identifier
  uint32_t baserow = 0;
  uint32_t basecol = 0;
  std::string ref;
  std::string url;

  // Valid: a time, a permanent sequence identifier within the limits, and
  // bases that keep the fixed identifiers within the limits. Otherwise the
  // status becomes unusable. Status empty is left as it is.
  void check();
};

// ------------------------------------------------------------ the list

class MList {
 public:
  MList();
  virtual ~MList();
  MList(const MList&) = delete;
  MList& operator=(const MList&) = delete;

  // -------------------------------------------------------- header

  const DestID& get_destid() const { return m_destID; }
  // The pair text, or "temp list" when the list has none.
  std::string id_text() const;
  // Both parts valid and of one kind; taken when equal to the current pair,
  // when there is none yet, or when the kind changes (local to permanent or
  // back). Otherwise false with error kErrListIdentity on the thread's
  // stack, and nothing changes.
  bool set_destid(ID server, ID list);
  bool is_local() const { return !m_destID.is_perm(); }

  UTCtime get_posted() const { return m_posted; }
  // Any time when either the new or the current one is never, else only the
  // same time; otherwise false with error kErrListIdentity.
  bool set_posted(UTCtime posted);

  const DestID& get_copyof() const { return m_copyof; }
  // Marks the list modified.
  void set_copyof(const DestID& copyof);

  const std::string& get_serverurl() const { return m_serverurl; }
  void set_serverurl(std::string url) { m_serverurl = std::move(url); }
  const std::string& get_weburl() const { return m_weburl; }
  void set_weburl(std::string url) { m_weburl = std::move(url); }
  const std::string& get_savedas() const { return m_savedas; }
  void set_savedas(std::string path) { m_savedas = std::move(path); }
  const std::string& get_creator() const { return m_creator; }
  // Logs when a non-empty creator changes; the value is taken.
  void set_creator(std::string creator);
  int32_t get_accountid() const { return m_accountid; }
  void set_accountid(int32_t id) { m_accountid = id; }
  UTCtime get_created() const { return m_created; }
  void set_created(UTCtime t) { m_created = t; }
  int32_t get_ackseq() const { return m_ackseq; }
  void set_ackseq(int32_t n) { m_ackseq = n; }
  bool is_modified() const { return m_modified; }
  void set_modified(bool modified) { m_modified = modified; }
  bool is_stock() const { return m_stock; }
  void set_stock(bool stock) { m_stock = stock; }
  // The act count when a local list was started: the acts below it are the
  // list's first content (a template's, a new list's first column), which
  // undo leaves alone. Kept in the file so that it holds after a reopen.
  int start_step() const { return m_start_step; }
  void set_start_step(int step) { m_start_step = step; }
  // Some column act carried an explicit position.
  bool has_col_positions() const { return m_colpos_flag; }

  // The account's user and display names. The model knows no accounts: the
  // open list answers from the account set. "" when unknown.
  virtual std::string get_username() const { return {}; }
  virtual std::string get_dispname() const { return {}; }

  // Permanent update count.
  int get_seq() const { return m_updates.permanent_count(); }
  // The highest number held of rows ('R'), columns ('C') or updates ('S'),
  // permanent or local: what readers measure outside identifiers against.
  uint32_t held_top(char kind, bool local) const;

  // Names of XML content that a reader did not know ("name" or
  // "name-attribute").
  const std::vector<std::string>& unknown_elements() const {
    return m_unknown;
  }
  void add_unknown_element(std::string name);
  // Forgets the names once they were reported; a name seen before is not
  // added again.
  void clear_unknown_elements() { m_unknown.clear(); }

  // -------------------------------------------------------- face

  const MBaseTstr& title() const { return m_title; }
  const MBaseTstr& description() const { return m_description; }
  const MBaseTstr& ref() const { return m_ref; }
  // The newest owner act's name, "" when none.
  const std::string& get_owner() const;
  MActOwner* owner_act() const { return m_owner; }
  MActVisitor* visitor_act() const { return m_visitor; }
  // Effective read, edit and manage codes; unset ones read 0 ("deny").
  void get_visitor_access(int16_t& read, int16_t& edit,
                          int16_t& manage) const;
  bool has_visitor_access() const;

  int count_users() const { return static_cast<int>(m_users.size()); }
  // REQUIRES: 0 <= i < count_users().
  const MUser& get_user(int i) const { return *m_users.at(i); }
  // Index of the user with that name (case-insensitive), -1 when none.
  int find_user(std::string_view name) const;

  // Rows and columns by array index (identifier order).
  int count_rows() const { return m_rows.size(); }
  int count_cols() const { return m_cols.size(); }
  const MRow* get_row(int index) const;
  const MCol* get_col(int index) const;
  ID row_id(int index) const { return m_rows.id_at(index); }
  ID col_id(int index) const { return m_cols.id_at(index); }
  // -1 when the identifier names no row (column).
  int row_index(ID id) const;
  int col_index(ID id) const;
  int count_live_rows() const { return m_rows.size() - m_deadrows; }
  // The row's position (MRow::pos) by index, 0 for none. Between
  // hold_positions and release_positions a look-up: the positions of all
  // rows are found in one pass. REQUIRES: nothing changes the rows while
  // they are held.
  int row_pos(int index) const;
  void hold_positions() const;
  void release_positions() const;
  int count_dead_rows() const { return m_deadrows; }
  int count_live_cols() const;
  // The highest position among live columns, 0 when none.
  int max_col_pos() const;

  // ---- bare rows of the editing front (defined in KListEdit.cpp)
  // Makes a row at the next index (the next local identifier) that no act
  // names: the editing front's new empty row. A replay drops it unless an
  // act names it by then. Answers its index.
  int make_bare_row();
  // Removes the row at index when it is the last row, local, and no act
  // names it; answers whether it did.
  bool drop_bare_row(int index);
  // ---- end of the editing front's block

  // Column queries by index; a missing column reads as state 3, type 0,
  // no name and no viewer, positions -1.
  int get_col_state(int col) const;
  const char* get_col_name(int col) const;
  int get_col_type(int col) const;
  const char* get_col_viewer(int col) const;
  int get_col_pos(int col) const;
  int get_col_lastpos(int col) const;

  // The cell, NULL when it does not exist (no act ever set it).
  const MVal* get_cell(int row, int col) const;
  // The act that set the same cell before act; NULL for the oldest.
  const MActVal* older_val(const MActVal* act) const {
    auto it = m_val_older.find(act);
    return it != m_val_older.end() ? it->second : nullptr;
  }
  // The cell's text; NULL when the cell does not exist.
  const char* get_cell_text(int row, int col) const;
  // The parsed value; NULL when none.
  const TVal* get_cell_value(int row, int col) const;

  // Writes a canonical description of the face and of every act's
  // effective mask, for logs and comparisons.
  void dump_face(OutTape& tape) const;

  // -------------------------------------------------------- history

  int count_update_slots() const { return m_updates.size(); }
  // By array position (permanent by number, then local); NULL for a hole.
  MUpdate* update_at(int pos) const;
  // NULL when there is none.
  MUpdate* get_update(ID seq) const;
  // Takes the update. When one with the same identifier exists it is
  // replaced, the face is reset and the newcomer is questionable, so that
  // the next replay starts from the beginning.
  // REQUIRES: state pending ("pUpdate->get_state() == MUpdate::pending").
  void add_update(std::unique_ptr<MUpdate> update);
  // The newest local update when it is of kind working; NULL otherwise.
  MUpdate* get_working_update() const;
  // The working update, made (local identifier, kind working, state
  // applied, no user) when there is none; `made` tells which.
  MUpdate* open_working_update(bool* made = nullptr);
  // A non-empty working update becomes a local update stamped `now`; an
  // empty one is left and logged.
  void wrap_working_update(UTCtime now = UTCtime::now());
  // Drops every local update, its acts taken off the face.
  void drop_local_updates();
  // Removes the newest local update (for undo across an empty one).
  // REQUIRES: it holds no act.
  void drop_last_local_update();
  // Kept as acts come and go: costs nothing however long the history.
  int count_acts() const { return m_act_count; }

  // The first sequence number from 1 up without a permanent update.
  int next_missing_seq() const;
  // Counting from `from` (1 and up) while the update exists and its clip is
  // absent, empty or not older than this client.
  int first_stale_seq(int from = 1) const;
  bool has_stale_mystery_updates() const;
  // The keys of the mystery acts of updates with a clip, from seq + 1 (from
  // 1 when 0) while updates exist.
  void collect_mystery_keys(int seq, std::vector<std::string>& keys) const;

  // -------------------------------------------------------- replay

  // Applies one act to the face (it must be in an update of the history or
  // about to be). REQUIRES: a known act type.
  void apply_act(MAct* act);
  // Removes the newest act from the face: `act` must be the newest act
  // applied (already popped from its update). Gives back exactly the face
  // before it was applied.
  void unapply_act(MAct* act);
  // Empties the face; applied updates become pending.
  void reset_face();
  // Takes the acts of the applied updates from index `first` on off the
  // face, newest first, and makes those updates pending, so that a replay
  // from there costs what it replays, not the whole history. An act found
  // not to be the newest of its chain empties the face instead (false).
  bool rewind_face(int first);
  // Whether the applied updates with acts from index `first` on are local.
  bool locals_alone_after(int first) const;
  // Applies the pending tail of the history, or everything from the start
  // when an update is questionable or a pending update is followed by one
  // that is not.
  void refresh_updates();
  void regenerate() {
    reset_face();
    refresh_updates();
  }

  // The rows that were made or removed or changed state or position since
  // the journal was last taken, so that a view can refresh those alone; a
  // change of cells alone names no row here, since views read cells from
  // the face. `whole` when they are not known one by one: the face was
  // reset, rows were renumbered, or more changed than is worth listing.
  //
  // The journal also keeps the cells that changed, for views that keep
  // work per cell; `cells_known` is false when they are not known one by
  // one (columns changed, rows were renumbered, or too many changed).
  // `telling` while an announcement 1 that vouches for them is delivered:
  // a step's or an arriving update's (KList::announce_face_changed).
  struct RowJournal {
    std::vector<int> rows;  // array indexes, possibly repeated
    bool whole = true;
    std::vector<AnnoCell> cells;  // possibly repeated
    bool cells_known = false;
    bool telling = false;
  };
  const RowJournal& row_journal() const { return m_journal; }
  // Starts an empty journal, which keeps cells from here on.
  void take_row_journal() {
    m_journal.rows.clear();
    m_journal.whole = false;
    m_journal.cells.clear();
    m_journal.cells_known = true;
    m_journal.telling = false;
  }
  // The announcement 1 being delivered vouches for the journal's cells.
  void tell_cells() { m_journal.telling = true; }
  // A step starts its cells afresh: what came before it was announced
  // cell by cell.
  void start_cell_journal() {
    m_journal.cells.clear();
    m_journal.cells_known = true;
  }

  // The inverse steps of undo. Each REQUIRES that the act is the newest of
  // its chain ("m_pAct == pLastAct").
  void unset_text_act(MActBaseText* act);
  void unset_owner_act(MActOwner* act);
  void unset_visitor_act(MActVisitor* act);
  // Rebuilds the users from every user act of the history, in order.
  void regen_users();
  void unset_row_act(MActRow* act);
  void unset_col_act(MActCol* act);
  void unset_val_act(MActVal* act);

  // The announcement of an undone or redone act (code kAnnoUndone or
  // kAnnoRedone): type code, then a user act's role, a row act's row index,
  // a column act's column index, a value act's row and column index.
  Anno act_anno(int32_t code, const MAct& act) const;

  // -------------------------------------------------------- post support

  // Replaces the history by one working update TS1 that rebuilds the face
  // over the given live columns (array indexes, in index order), then
  // replays. REQUIRES: every index names a column ("pCol != NULL").
  void flatten_data(const std::vector<int>& live_cols);

  // Applies the server's answer to a post or an update, then replays.
  // False when nothing was applied: an unusable record, or an "EMPTY"
  // answer while local acts were in effect (error kErrServerTookNothing;
  // the local changes are kept).
  bool apply_fixup(FixupRecord fixup);

  // -------------------------------------------------------- writing

  // The whole document element (list, history, updates).
  void write_tree(OutTape& tape) const;

 protected:
  // Header.
  DestID m_destID;
  std::string m_serverurl;
  std::string m_weburl;
  std::string m_savedas;
  int32_t m_accountid = 0;
  std::string m_creator;
  UTCtime m_created;
  UTCtime m_posted;
  int32_t m_ackseq = 0;
  bool m_modified = false;
  int m_deadrows = 0;
  DestID m_copyof;
  bool m_stock = false;
  bool m_colpos_flag = false;
  int m_start_step = 0;

 private:
  // The open list drops fetched updates it never saved when it closes.
  friend class KList;

  std::pair<MRow*, int> make_row(ID id);
  std::pair<MCol*, int> make_col(ID id);
  MVal* make_cell(MRow* row, const MCol* col);
  void parse_cell(MVal* cell, const MCol* col);
  // Drops the cells past the last one an act sets.
  static void trim_cells(MRow* row);
  void reparse_col(const MCol* col);
  void set_user_act(MActUser* act);
  void unset_user_act(MActUser* act);
  // Refreshes the name index of the users from index `from` on.
  void reindex_users(int from);
  void set_row_act(MActRow* act);
  void set_col_act(MActCol* act);
  void set_val_act(MActVal* act);
  // A cell's chain (ActChain's, with the links in m_val_older).
  void link_val(MActVal*& head, MActVal* act);
  void unlink_val(MActVal*& head, MActVal* act);

  // Row order among rows not deleted.
  void row_remove_from_order(MRow* row);
  void row_insert_in_order(MRow* row, int pos);
  void row_move(MRow* row, int pos);
  // Column order among live columns; shifts are recorded in `shifted`.
  void col_move(MCol* col, int pos, std::vector<std::pair<int, int>>* shifted);
  void col_shift(int index, MCol* col, int delta,
                 std::vector<std::pair<int, int>>* shifted);
  // Removes rows (columns) that `act` created, from the last local one
  // down, while no remaining act names them.
  void remove_made_rows(ID id, int made);
  void remove_made_cols(ID id, int made);
  bool row_is_named(const MRow* row) const;
  void note_row(int index) { note_cell(index, -1); }
  // col -1: the whole row.
  void note_cell(int row, int col);
  void note_all_rows() {
    m_journal.whole = true;
    m_journal.rows.clear();
    forget_cells();
  }
  void forget_cells() {
    m_journal.cells.clear();
    m_journal.cells_known = false;
  }
  // The cap on a journal's entries, past which a view does better to look
  // at everything.
  size_t journal_limit() const;
  bool col_is_named(const MCol* col) const;
  // Puts an update into the history, its acts into the running count.
  void put_update(ID seq, std::unique_ptr<MUpdate> update);

  // Every store the list's updates came with; declared before the face
  // and the history, so that it outlives both.
  std::vector<std::shared_ptr<ActStore>> m_stores;

  // Face.
  MBaseTstr m_title;
  MBaseTstr m_description;
  MBaseTstr m_ref;
  MActOwner* m_owner = nullptr;
  MActVisitor* m_visitor = nullptr;
  // Where the rows and their cells live; before the rows, which give
  // their rooms back as they go.
  FacePool m_row_pool;
  FacePool m_cell_pool;
  IDArray<MRow> m_rows;
  RowOrder m_order;
  mutable std::vector<int> m_held_pos;  // by row index, while held
  IDArray<MCol> m_cols;
  int m_next_slot = 0;  // next free cell slot
  // What the value acts in force made, for those whose own field cannot
  // hold it (MActVal::kMadeAside): {rows, columns}.
  std::unordered_map<const MActVal*, std::pair<int, int>> m_val_made;
  // The chain links of the cells: each value act in force or superseded
  // on the face to the act that set its cell before it, when one did.
  std::unordered_map<const MActVal*, MActVal*> m_val_older;
  std::vector<std::unique_ptr<MUser>> m_users;
  // Users by folded name (str_upper): their index in m_users.
  std::unordered_map<std::string, int> m_user_index;

  // History. The count before the updates, which change it as they go.
  int m_act_count = 0;
  IDArray<MUpdate> m_updates;
  // Every update below this array position has been applied since the last
  // replay: a replay looks only from here on, so that one new update costs
  // in proportion to itself.
  int m_replay_from = 0;
  RowJournal m_journal;
  std::vector<std::string> m_unknown;  // in the order first met
  std::unordered_set<std::string> m_unknown_seen;
};

#endif  // QUARNEL_CLIENT_CCORE_MLIST_H_
