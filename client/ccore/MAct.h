// MAct.h: the acts of a list's history, one class per kind, and the store
// readers make them in.
//
// Every act remembers what it changed when the list applied it, so that the
// list can take the newest act off its face exactly (MList::unapply_act).
//
// Ownership: an update owns its acts (MUpdate.h); an act in an ActStore
// lives in the store's bytes. Threads: the list's thread only.

#ifndef QUARNEL_CLIENT_CCORE_MACT_H_
#define QUARNEL_CLIENT_CCORE_MACT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/ccore/ListKinds.h"
#include "client/ccore/TVal.h"
#include "core/ids.h"

class OutTape;
class MList;
class MRow;
class MUpdate;
struct MUser;
struct FixupRecord;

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

  // Room for `bytes` bytes, 4-aligned, valid while the store lives. Rooms
  // asked for one after another lie one after another while a block
  // lasts.
  void* allocate(size_t bytes);
  // Whether the store's last two rooms were first and then second, right
  // behind it.
  bool adjacent(const void* first, const void* second) const {
    return first == m_before && second == m_last && m_last_follows;
  }

 private:
  std::vector<std::unique_ptr<std::byte[]>> m_blocks;
  std::byte* m_at = nullptr;
  size_t m_left = 0;
  const void* m_before = nullptr;  // the room before the last one
  const void* m_last = nullptr;
  const std::byte* m_last_end = nullptr;
  bool m_last_follows = false;  // the last room lies right behind m_before
};

// One change. Owned by its update; linked into the chain of the face slot
// it sets (newest first). The effective mask holds the fields of this act
// that are in force in the face; 0 means superseded.
// A value act's link is kept by the list (MList::m_val_older), since
// hardly any cell is set twice; other acts carry theirs (MLinkedAct).
//
// A list holds millions of acts, so an act carries no table pointer: its
// kind is a byte, and the few calls that differ by kind (write, fix_ids,
// get_fields, deletion) go by that byte to the kind's own member.
class MAct {
 public:
  MAct(const MAct&) = delete;
  MAct& operator=(const MAct&) = delete;
  // Destroys the act as its kind; acts in an ActStore are destroyed
  // without freeing their bytes.
  static void operator delete(MAct* act, std::destroying_delete_t);
  // The allocations that deletion pairs with: the heap, or a store's room.
  static void* operator new(size_t bytes);
  static void* operator new(size_t, void* room) noexcept { return room; }
  // Deleting an MAct goes through operator delete above, which runs the
  // kind's own destructor. This one is public only because clang checks
  // its access on every delete of an MAct, destroying delete or not.
  ~MAct() = default;

  int get_type() const { return m_type & kTypeMask; }
  // Writes the act's element (one line) in the list-file format.
  void write(OutTape& tape) const;
  // Rewrites local identifiers after a post.
  void fix_ids(const FixupRecord& fixup);
  // The fields this act sets (a bit per field).
  uint32_t get_fields() const;

  // Whether an update holds the act, and that update's sequence
  // identifier (an update's never changes: a fixup moves the acts).
  bool in_update() const { return (m_held_by & kHeld) != 0; }
  ID update_seq() const { return ID(m_held_by & ~kHeld); }
  uint32_t effective() const { return m_effective; }
  // Whether the act's bytes belong to an ActStore.
  bool stored() const { return (m_type & kStored) != 0; }

 protected:
  explicit MAct(int type) : m_type(static_cast<uint8_t>(type)) {}
  void mark_stored() { m_type |= kStored; }

 private:
  friend class MList;
  friend class MUpdate;
  friend struct ActChain;
  // A bit no identifier uses.
  static constexpr uint32_t kHeld = 0x40000000u;
  static constexpr uint8_t kStored = 0x80;
  static constexpr uint8_t kTypeMask = 0x7F;
  // The holding update's identifier with kHeld, 0 when none: a pointer
  // would cost every act 4 bytes more.
  uint32_t m_held_by = 0;
  // The act kind (ListKinds.h), with kStored.
  uint8_t m_type;
  // 8 bits hold every act's fields, and leave room for a derived act's
  // first small member.
  uint8_t m_effective = 1;
};

// An act that carries the link of its slot's chain.
class MLinkedAct : public MAct {
 public:
  explicit MLinkedAct(int type) : MAct(type) {}
  // The act that set the same slot before this one; NULL for the oldest.
  MAct* next() const { return m_next; }

 private:
  friend struct ActChain;
  MAct* m_next = nullptr;
};

// Title, description and reference.
class MActBaseText : public MLinkedAct {
 public:
  MActBaseText(int type, std::string text)
      : MLinkedAct(type), m_text(std::move(text)) {}
  const std::string& text() const { return m_text; }

 private:
  std::string m_text;
};

class MActTitle : public MActBaseText {
 public:
  explicit MActTitle(std::string text) : MActBaseText(act_title, std::move(text)) {}
  void write(OutTape& tape) const;
};

class MActDescription : public MActBaseText {
 public:
  explicit MActDescription(std::string text) : MActBaseText(act_description, std::move(text)) {}
  void write(OutTape& tape) const;
};

class MActRef : public MActBaseText {
 public:
  explicit MActRef(std::string text) : MActBaseText(act_ref, std::move(text)) {}
  void write(OutTape& tape) const;
};

class MActOwner : public MLinkedAct {
 public:
  explicit MActOwner(std::string name)
      : MLinkedAct(act_owner), m_name(std::move(name)) {}
  void write(OutTape& tape) const;
  const std::string& name() const { return m_name; }

 private:
  std::string m_name;
};

class MActUser : public MAct {
 public:
  MActUser(std::string name, std::string disp, int16_t role)
      : MAct(act_user),
        m_name(std::move(name)),
        m_disp(std::move(disp)),
        m_role(role) {}
  ~MActUser();
  void write(OutTape& tape) const;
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
class MActRow : public MLinkedAct {
 public:
  static constexpr int kNoState = 4;
  enum Field : uint32_t { f_state = 1, f_pos = 2 };

  MActRow(ID id, int state = kNoState, int pos = -1, int lastpos = -1)
      : MLinkedAct(act_row),
        m_id(id),
        m_state(state),
        m_pos(pos),
        m_lastpos(lastpos) {}
  void write(OutTape& tape) const;
  void fix_ids(const FixupRecord& fixup);
  uint32_t get_fields() const;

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
  // Where the row stood: a position, or one of the two marks below, which
  // spare a large list the walk up its order's tree that a position costs.
  int m_prior_pos = 0;
  int m_rows_made = 0;  // rows this act created (itself and gap rows)
  // The act left the row where it was in the order.
  static constexpr int kPriorUnmoved = -2;
  // The act took the row out of the order; it stood before m_prior_next,
  // a row an older act names, which is in its place again whenever this
  // act is the newest.
  static constexpr int kPriorBeforeNext = -3;
  const MRow* m_prior_next = nullptr;
};

// Column fields; each may be absent. State 4 and positions -1 mean "not
// given".
class MActCol : public MLinkedAct {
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

  explicit MActCol(ID id) : MLinkedAct(act_col), m_id(id) {}
  void write(OutTape& tape) const;
  void fix_ids(const FixupRecord& fixup);
  uint32_t get_fields() const;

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
  ~MActVal();
  // An act in the store with the text right behind its fields: what
  // readers make, since a list holds millions of them.
  static std::unique_ptr<MActVal> make_in(ActStore& store, ValID id,
                                          std::string_view text);
  // The bytes an act in a store takes for a text of that length.
  static size_t stored_size(size_t text_length);
  // The act that a store holds right behind this one, when the store put
  // the next act it made there. REQUIRES: stored().
  MAct* stored_next() const;
  void write(OutTape& tape) const;
  void fix_ids(const FixupRecord& fixup);

  const ValID& id() const { return m_id; }
  // NUL-terminated.
  const char* c_text() const {
    if (stored()) return reinterpret_cast<const char*>(&m_tail);
    const char* text;
    std::memcpy(&text, m_tail, sizeof text);
    return text;
  }
  std::string_view text() const { return c_text(); }

 private:
  friend class MList;
  explicit MActVal(ValID id) : MAct(act_val), m_id(id) { mark_stored(); }

  // Rows this act created (its own and gap rows) when it made no column
  // and fewer than kMadeAside; otherwise kMadeAside, and the list keeps
  // both counts aside (MList::m_val_made). In the base's tail, before the
  // identifier: the fields then take 16 bytes.
  static constexpr uint16_t kMadeAside = 0xFFFF;
  uint16_t m_made = 0;
  ValID m_id;
  // The last member: an act in a store keeps its text from here on, any
  // other act the address of its heap copy.
  char m_tail[sizeof(const char*)];
};

// Groups the preceding `count` acts into one undo step.
class MActBatch : public MAct {
 public:
  explicit MActBatch(int count) : MAct(act_batch), m_count(count) {}
  void write(OutTape& tape) const;
  int count() const { return m_count; }
  void set_count(int count) { m_count = count; }

 private:
  int m_count;
};

// Names unknown content that a reader met.
class MActMystery : public MAct {
 public:
  explicit MActMystery(std::string key)
      : MAct(act_mystery), m_key(std::move(key)) {}
  void write(OutTape& tape) const;
  const std::string& key() const { return m_key; }

 private:
  std::string m_key;
};

// Visitor access; each code -1 when not given.
class MActVisitor : public MLinkedAct {
 public:
  enum Field : uint32_t { f_read = 1, f_edit = 2, f_manage = 4 };
  MActVisitor(int16_t read, int16_t edit, int16_t manage)
      : MLinkedAct(act_visitor), m_read(read), m_edit(edit), m_manage(manage) {}
  void write(OutTape& tape) const;
  uint32_t get_fields() const;
  int16_t read() const { return m_read; }
  int16_t edit() const { return m_edit; }
  int16_t manage() const { return m_manage; }

 private:
  int16_t m_read;
  int16_t m_edit;
  int16_t m_manage;
};

#endif  // QUARNEL_CLIENT_CCORE_MACT_H_
