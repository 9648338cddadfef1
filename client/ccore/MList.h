// MList.h: a list held as its history.
//
// An MList holds a header (identifiers, account, server address, creator,
// times, acknowledged number, copy origin), a history (MUpdate records
// addressed by sequence identifier, each an ordered set of MAct records) and
// the face: title, description, reference, owner, visitor access, users,
// rows, columns and cells, derived by replaying the acts in history order.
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
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/ccore/Anno.h"
#include "client/ccore/TVal.h"
#include "core/IDArray.h"
#include "core/ids.h"
#include "core/utctime.h"

class OutTape;
class MList;
class MUpdate;
struct MUser;
struct FixupRecord;

// ------------------------------------------------------------ constants

// This client's version, stamped on updates that held unknown content.
inline constexpr const char* kClientVersion = "1.0.15.1";

// Error codes raised by the model.
enum ModelErrorCode : int {
  kErrListFile = 1208,          // %1 file or source: missing or invalid
  kErrServerTookNothing = 1216, // %1 list: the server took none of the changes
  kErrListIdentity = 1217,      // %1 list: contradictory identifier or time
};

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

// Roles of list users: 0 "?", 1 "none" (an act with it removes the user),
// 2 "manager", 3 "editor", 4 "reader".
enum Role : int16_t {
  role_unknown = 0,
  role_none = 1,
  role_manager = 2,
  role_editor = 3,
  role_reader = 4,
};
enum Rights : uint32_t { right_read = 1, right_edit = 2, right_manage = 4 };

// Case-insensitive; an unknown or absent name gives role_unknown.
int role_from_name(NullableText name);
// The name of a role; a code outside 0..4 reads as "?".
const char* role_name(int role);
// The rights of a role; none for a code outside 2..4.
uint32_t role_rights(int role);

// Visitor access codes: 0 "deny", 1 "apply", 2 "identify", 3 "allow";
// -1 not given.
// Case-sensitive; an empty, absent or unknown text gives -1.
int access_from_name(NullableText name);
// NULL for -1 or an unknown code.
const char* access_name(int code);

// Versions "a.b.c.d" as four 8-bit numbers in 32 bits; 0 for a text that is
// not such a version.
uint32_t pack_version(std::string_view text);

// ------------------------------------------------------------ acts

enum ActType : int {
  act_none = 0,
  act_title = 1,
  act_description = 2,
  act_ref = 3,
  act_owner = 4,
  act_user = 5,
  act_row = 6,
  act_col = 7,
  act_val = 8,
  act_batch = 9,
  act_mystery = 10,
  act_visitor = 11,
};

// Memory for the acts a reader makes: large blocks, freed together when
// the last list or update that shares the store goes. An act in a store
// costs its bytes and no allocation of its own; deleting it only destroys
// it. Lists keep every store their updates came with, so an act taken out
// of an update (undo, fixup) stays valid while its list lives.
// Threads: one at a time, like the list.
class ActStore {
 public:
  ActStore() = default;
  ActStore(const ActStore&) = delete;
  ActStore& operator=(const ActStore&) = delete;

  // Room for `bytes` bytes, 8-aligned, valid while the store lives.
  void* allocate(size_t bytes);

 private:
  std::vector<std::unique_ptr<std::byte[]>> m_blocks;
  std::byte* m_at = nullptr;
  size_t m_left = 0;
};

// One change. Owned by its update; linked into the chain of the face slot
// it sets (newest first). The effective mask holds the fields of this act
// that are in force in the face; 0 means superseded.
class MAct {
 public:
  MAct() = default;
  MAct(const MAct&) = delete;
  MAct& operator=(const MAct&) = delete;
  virtual ~MAct() = default;
  // Acts in an ActStore are destroyed without freeing their bytes.
  static void operator delete(MAct* act, std::destroying_delete_t);

  virtual int get_type() const = 0;
  // Writes the act's element (one line) in the list-file format.
  virtual void write(OutTape& tape) const = 0;
  // Rewrites local identifiers after a post.
  virtual void fix_ids(const FixupRecord& fixup) { (void)fixup; }
  // The fields this act sets (a bit per field).
  virtual uint32_t get_fields() const { return 1; }

  // The act that set the same slot before this one; NULL for the oldest.
  MAct* next() const { return m_next; }
  // The update holding the act; NULL while it is out of any update.
  MUpdate* update() const { return m_update; }
  uint32_t effective() const { return m_effective; }

 private:
  friend class MList;
  friend class MUpdate;
  friend struct ActChain;
  MAct* m_next = nullptr;
  MUpdate* m_update = nullptr;
  // 8 bits hold every act's fields, and leave room for a derived act's
  // first small member: a list holds millions of acts.
  uint8_t m_effective = 1;

 protected:
  // The act's bytes belong to an ActStore.
  bool m_stored = false;
};

// Title, description and reference.
class MActBaseText : public MAct {
 public:
  explicit MActBaseText(std::string text) : m_text(std::move(text)) {}
  const std::string& text() const { return m_text; }

 private:
  std::string m_text;
};

class MActTitle : public MActBaseText {
 public:
  using MActBaseText::MActBaseText;
  int get_type() const override { return act_title; }
  void write(OutTape& tape) const override;
};

class MActDescription : public MActBaseText {
 public:
  using MActBaseText::MActBaseText;
  int get_type() const override { return act_description; }
  void write(OutTape& tape) const override;
};

class MActRef : public MActBaseText {
 public:
  using MActBaseText::MActBaseText;
  int get_type() const override { return act_ref; }
  void write(OutTape& tape) const override;
};

class MActOwner : public MAct {
 public:
  explicit MActOwner(std::string name) : m_name(std::move(name)) {}
  int get_type() const override { return act_owner; }
  void write(OutTape& tape) const override;
  const std::string& name() const { return m_name; }

 private:
  std::string m_name;
};

class MActUser : public MAct {
 public:
  MActUser(std::string name, std::string disp, int16_t role)
      : m_name(std::move(name)), m_disp(std::move(disp)), m_role(role) {}
  ~MActUser() override;
  int get_type() const override { return act_user; }
  void write(OutTape& tape) const override;
  const std::string& name() const { return m_name; }
  const std::string& disp() const { return m_disp; }
  int16_t role() const { return m_role; }

 private:
  friend class MList;
  std::string m_name;
  std::string m_disp;
  int16_t m_role;
  // What applying changed, for an exact removal: the user it replaced or
  // removed and where that user stood (-1 when the act added the user or
  // found none to remove).
  std::unique_ptr<MUser> m_prior;
  int m_prior_index = -1;
};

// Row state and position. State 4 and positions -1 mean "not given".
class MActRow : public MAct {
 public:
  static constexpr int kNoState = 4;
  enum Field : uint32_t { f_state = 1, f_pos = 2 };

  MActRow(ID id, int state = kNoState, int pos = -1, int lastpos = -1)
      : m_id(id), m_state(state), m_pos(pos), m_lastpos(lastpos) {}
  int get_type() const override { return act_row; }
  void write(OutTape& tape) const override;
  void fix_ids(const FixupRecord& fixup) override;
  uint32_t get_fields() const override;

  ID id() const { return m_id; }
  int state() const { return m_state; }
  int pos() const { return m_pos; }
  int lastpos() const { return m_lastpos; }

 private:
  friend class MList;
  ID m_id;
  int m_state;
  int m_pos;
  int m_lastpos;
  // What applying changed, for an exact removal.
  int m_prior_state = 0;
  int m_prior_pos = 0;
  int m_rows_made = 0;  // rows this act created (itself and gap rows)
};

// Column fields; each may be absent. State 4 and positions -1 mean "not
// given".
class MActCol : public MAct {
 public:
  static constexpr int kNoState = 4;
  enum Field : uint32_t {
    f_name = 1,
    f_type = 2,
    f_viewer = 4,
    f_state = 8,
    f_pos = 0x10,
    f_lastpos = 0x20,
  };

  explicit MActCol(ID id) : m_id(id) {}
  int get_type() const override { return act_col; }
  void write(OutTape& tape) const override;
  void fix_ids(const FixupRecord& fixup) override;
  uint32_t get_fields() const override;

  ID id() const { return m_id; }
  const std::optional<std::string>& name() const { return m_name; }
  const std::optional<std::string>& type() const { return m_type; }
  const std::optional<std::string>& viewer() const { return m_viewer; }
  int state() const { return m_state; }
  int pos() const { return m_pos; }
  int lastpos() const { return m_lastpos; }

  void set_name(std::optional<std::string> v) { m_name = std::move(v); }
  void set_type(std::optional<std::string> v) { m_type = std::move(v); }
  void set_viewer(std::optional<std::string> v) { m_viewer = std::move(v); }
  void set_state(int state) { m_state = state; }
  void set_pos(int pos) { m_pos = pos; }
  void set_lastpos(int lastpos) { m_lastpos = lastpos; }

 private:
  friend class MList;
  ID m_id;
  std::optional<std::string> m_name;
  std::optional<std::string> m_type;
  std::optional<std::string> m_viewer;
  int m_state = kNoState;
  int m_pos = -1;
  int m_lastpos = -1;
  // What applying changed, for an exact removal.
  struct Prior {
    std::optional<std::string> name;
    std::optional<std::string> viewer;
    int type = tc_string;
    int state = 0;
    int pos = -1;
    int lastpos = -1;
    bool colpos_flag = false;
  };
  std::unique_ptr<Prior> m_prior;
  int m_cols_made = 0;
  // Other columns whose position the act shifted: {array index, delta}.
  std::vector<std::pair<int, int>> m_shifted;
};

class MActVal : public MAct {
 public:
  // The act keeps a heap copy of the text.
  MActVal(ValID id, std::string_view text);
  ~MActVal() override;
  // An act in the store with the text right behind its fields: what
  // readers make, since a list holds hundreds of thousands of them.
  static std::unique_ptr<MActVal> make_in(ActStore& store, ValID id,
                                          std::string_view text);
  int get_type() const override { return act_val; }
  void write(OutTape& tape) const override;
  void fix_ids(const FixupRecord& fixup) override;

  const ValID& id() const { return m_id; }
  // NUL-terminated.
  const char* c_text() const {
    return m_stored ? reinterpret_cast<const char*>(&m_text) : m_text;
  }
  std::string_view text() const { return c_text(); }

 private:
  friend class MList;
  explicit MActVal(ValID id) : m_id(id) { m_stored = true; }

  // Before the identifier, in the base's tail: the fields then take 40
  // bytes. Columns are fewer than 65,536 (the readers and the editing
  // front refuse more).
  uint16_t m_cols_made = 0;
  ValID m_id;
  int m_rows_made = 0;
  // The last member: an act in a store keeps its text from here on, in
  // place of the pointer.
  const char* m_text = nullptr;
};

// Groups the preceding `count` acts into one undo step.
class MActBatch : public MAct {
 public:
  explicit MActBatch(int count) : m_count(count) {}
  int get_type() const override { return act_batch; }
  void write(OutTape& tape) const override;
  int count() const { return m_count; }
  void set_count(int count) { m_count = count; }

 private:
  int m_count;
};

// Names unknown content that a reader met.
class MActMystery : public MAct {
 public:
  explicit MActMystery(std::string key) : m_key(std::move(key)) {}
  int get_type() const override { return act_mystery; }
  void write(OutTape& tape) const override;
  const std::string& key() const { return m_key; }

 private:
  std::string m_key;
};

// Visitor access; each code -1 when not given.
class MActVisitor : public MAct {
 public:
  enum Field : uint32_t { f_read = 1, f_edit = 2, f_manage = 4 };
  MActVisitor(int16_t read, int16_t edit, int16_t manage)
      : m_read(read), m_edit(edit), m_manage(manage) {}
  int get_type() const override { return act_visitor; }
  void write(OutTape& tape) const override;
  uint32_t get_fields() const override;
  int16_t read() const { return m_read; }
  int16_t edit() const { return m_edit; }
  int16_t manage() const { return m_manage; }

 private:
  int16_t m_read;
  int16_t m_edit;
  int16_t m_manage;
};

// ------------------------------------------------------------ updates

// One update of the history: an ordered set of acts with a sequence
// identifier, a time and an author. Owns its acts.
class MUpdate {
 public:
  enum Kind : uint8_t { permanent = 0, local = 1, working = 2, empty = 3 };
  enum State : uint8_t { applied = 0, pending = 1, fixup = 2, questionable = 3 };

  // Kind empty, no sequence identifier, state pending.
  MUpdate() = default;
  // Kind permanent or local by the identifier, state pending.
  MUpdate(ID seq, UTCtime time, std::string user);
  ~MUpdate();
  MUpdate(const MUpdate&) = delete;
  MUpdate& operator=(const MUpdate&) = delete;

  ID seq() const { return m_seq; }
  Kind kind() const { return m_kind; }
  void set_kind(Kind kind) { m_kind = kind; }
  State state() const { return m_state; }
  void set_state(State state) { m_state = state; }
  UTCtime time() const { return m_time; }
  void set_time(UTCtime time) { m_time = time; }
  const std::string& user() const { return m_user; }
  void set_user(std::string user) { m_user = std::move(user); }
  const std::string& comment() const { return m_comment; }
  void set_comment(std::string comment) { m_comment = std::move(comment); }
  // The client version that recorded unknown content here; "" when none.
  const std::string& clip() const { return m_clip; }
  void set_clip(std::string clip) { m_clip = std::move(clip); }
  bool own() const { return m_own; }
  void set_own(bool own) { m_own = own; }
  bool saved() const { return m_saved; }
  void set_saved(bool saved) { m_saved = saved; }
  // The store the update's readers make acts in; shared with the list
  // that takes the update.
  const std::shared_ptr<ActStore>& store() const { return m_store; }
  void set_store(std::shared_ptr<ActStore> store) { m_store = std::move(store); }

  // No comment and no act.
  bool is_empty() const { return m_comment.empty() && m_acts.empty(); }

  int count_acts() const { return static_cast<int>(m_acts.size()); }
  // REQUIRES: 0 <= i < count_acts().
  MAct* act(int i) const { return m_acts.at(static_cast<size_t>(i)).get(); }
  // Appends the act (taking it) and links it to this update; NULL is
  // ignored.
  void add_act(std::unique_ptr<MAct> act);
  // Removes the newest act and hands it over; NULL when there is none.
  // The act stays in its face chains until the list unapplies it.
  // REQUIRES: state applied ("m_state == applied").
  std::unique_ptr<MAct> pop_act();
  // Hands every act over (for a fixup that moves them).
  std::vector<std::unique_ptr<MAct>> take_acts();

  // Logs "Update <seq> <kind>, <state>; user <u>, time <t>, <n> acts",
  // then the act elements when with_acts.
  void dump(bool with_acts = true) const;

  // Writes the update element in the list-file format.
  void write(OutTape& tape) const;
  // Writes every act, or only the acts in effect (see effective_plan);
  // true when any was written.
  bool write_acts(OutTape& tape, bool only_effective) const;

  // What stays of the acts when only those in effect are kept, by act
  // index: -1 for an act that goes (superseded), otherwise the count the
  // act keeps, which for a batch is the number of its group's acts that
  // stay (0 for other acts). A batch left with no group goes. Whatever
  // drops acts from an update goes by this, so that a batch never counts
  // more acts than precede it.
  std::vector<int> effective_plan() const;

  static const char* kind_name(Kind kind);
  static const char* state_name(State state);

 private:
  ID m_seq;
  Kind m_kind = empty;
  State m_state = pending;
  UTCtime m_time;
  std::string m_user;
  std::string m_comment;
  std::string m_clip;
  bool m_own = false;
  bool m_saved = false;
  // Before the acts, so that it outlives them.
  std::shared_ptr<ActStore> m_store;
  std::vector<std::unique_ptr<MAct>> m_acts;
  // The act count of the list that holds the update, kept as acts come and
  // go; nullptr while no list holds it.
  friend class MList;
  int* m_tally = nullptr;
};

// ------------------------------------------------------------ face

// Title, description or reference: the newest setting act.
class MBaseTstr {
 public:
  MBaseTstr() = default;
  MBaseTstr(const MBaseTstr&) = delete;
  MBaseTstr& operator=(const MBaseTstr&) = delete;

  // The newest act's text, "" when no act sets the slot.
  const std::string& get_text() const;
  MAct* act() const { return m_act; }
  // REQUIRES: act != nullptr ("pNewAct != NULL").
  void set_act(MActBaseText* act);
  // REQUIRES: act is the newest ("m_pAct == pLastAct").
  void unset_act(MActBaseText* act);
  void clear() { m_act = nullptr; }

 private:
  MActBaseText* m_act = nullptr;
};

// A cell: the newest setting act and the value parsed from its text, both
// held in the row's cell array, so that a cell costs no allocation of its
// own (32 bytes). String kinds refer to the act's text. A cell exists while
// an act sets it.
class MVal {
 public:
  MVal() { clear_room(); }
  // Moving parses the act's text again (the value may refer to nothing
  // but the act): rows move their cells only when they gain a slot. The
  // string kinds come back as plain strings, which compare, show and save
  // the same.
  MVal(MVal&& other) noexcept : act(other.act) {
    clear_room();
    if (const TVal* v = other.value()) set_value(v->get_type());
    other.clear_value();
  }
  MVal& operator=(MVal&&) = delete;
  ~MVal() { clear_value(); }

  // NULL when the text is not valid for the type.
  const TVal* value() const {
    return has_value() ? std::launder(reinterpret_cast<const TVal*>(m_room))
                       : nullptr;
  }
  // Parses the act's text as the type (none without an act).
  void set_value(int type) {
    clear_value();
    if (act != nullptr && eval_str_at(m_room, act->c_text(), type) == nullptr)
      clear_room();
  }
  void clear_value() {
    if (has_value()) std::launder(reinterpret_cast<TVal*>(m_room))->~TVal();
    clear_room();
  }

  MActVal* act = nullptr;

 private:
  // A value in the room begins with its class pointer, never null; an
  // empty room begins with zeros. That takes the place of a type byte.
  bool has_value() const {
    const void* head;
    std::memcpy(&head, m_room, sizeof head);
    return head != nullptr;
  }
  void clear_room() { std::memset(m_room, 0, sizeof(void*)); }

  alignas(TVal*) unsigned char m_room[kTValRoom];
};

class MRow;

// The order of the rows not deleted: positions 1..n as ranks in a balanced
// tree (a treap by order) threaded through the rows themselves, so that
// putting a row in, taking it out or asking its position costs in
// proportion to log n, whatever the number of rows that shift.
// The tree does not own the rows.
class RowOrder {
 public:
  RowOrder() = default;
  RowOrder(const RowOrder&) = delete;
  RowOrder& operator=(const RowOrder&) = delete;

  int size() const;
  // The row takes position pos (limited to 1..size()+1); the rows from
  // there on move one place down. REQUIRES: the row is not in the order.
  void insert(MRow* row, int pos);
  // REQUIRES: the row is in the order.
  void erase(MRow* row);
  // Forgets every row (they are being deleted).
  void clear() { m_root = nullptr; }
  // 1-based. REQUIRES: the row is in the order.
  static int rank(const MRow* row);

 private:
  static void split(MRow* t, int k, MRow*& a, MRow*& b);
  static MRow* merge(MRow* a, MRow* b);
  static void pull(MRow* t);

  MRow* m_root = nullptr;
  uint32_t m_seed = 0x9E3779B9u;
};

class MRow {
 public:
  enum State : int { live = 0, struck = 1, deleted = 2 };

  MRow() = default;
  MRow(const MRow&) = delete;
  MRow& operator=(const MRow&) = delete;

  MActRow* act() const { return m_act; }
  int state() const { return m_state; }
  // 1-based among rows not deleted; 0 for a deleted row.
  int pos() const { return m_size > 0 ? RowOrder::rank(this) : m_pos; }

 private:
  friend class MList;
  friend class RowOrder;
  MActRow* m_act = nullptr;
  int m_state = live;
  // Out of the order: 0 for a deleted row, -1 for one not placed yet.
  int m_pos = -1;
  // In the order (m_size > 0): the tree links and the subtree size.
  MRow* m_left = nullptr;
  MRow* m_right = nullptr;
  MRow* m_up = nullptr;
  uint32_t m_prio = 0;
  int m_size = 0;
  // Cells by the column's cell slot (MCol::m_slot).
  std::vector<MVal> m_cells;
};

class MCol {
 public:
  enum State : int { live = 0, hidden = 1, deleted = 2, missing = 3 };

  MCol() = default;
  MCol(const MCol&) = delete;
  MCol& operator=(const MCol&) = delete;

  MActCol* act() const { return m_act; }
  // NULL when unnamed.
  const char* name() const { return m_name ? m_name->c_str() : nullptr; }
  const char* viewer() const { return m_viewer ? m_viewer->c_str() : nullptr; }
  int type() const { return m_type; }
  int state() const { return m_state; }
  int pos() const { return m_pos; }
  int lastpos() const { return m_lastpos; }

 private:
  friend class MList;
  MActCol* m_act = nullptr;
  std::optional<std::string> m_name;
  std::optional<std::string> m_viewer;
  int m_type = tc_string;
  int m_pos = -1;
  int m_lastpos = -1;
  int m_state = live;
  int m_slot = -1;  // where rows keep this column's cells
};

struct MUser {
  int16_t role = role_unknown;
  uint32_t rights = 0;
  std::string name;  // the address
  std::string disp;

  // Shared users: one without role (role "none") and a manager.
  static const MUser& no_role_user();
  static const MUser& manager_user();
};

QUARNEL_ARRAY_ELEMENT(MUpdate);
QUARNEL_ARRAY_ELEMENT_FILLED(MRow);
QUARNEL_ARRAY_ELEMENT_FILLED(MCol);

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
  // Counting from 1 while the update exists and its clip is absent, empty
  // or not older than this client.
  int first_stale_seq() const;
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
  IDArray<MRow> m_rows;
  RowOrder m_order;
  IDArray<MCol> m_cols;
  int m_next_slot = 0;  // next free cell slot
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
