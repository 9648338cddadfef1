// MFace.h: the pieces of a list's face: the text slots (title,
// description, reference), cells, rows and their order, columns and users.
//
// Every slot points at the newest act that set it; the list (MList.h)
// derives them by replaying its acts and is the only one that changes them.
//
// Ownership: the list owns its rows, columns and users; a row owns its
// cells; slots and cells point at acts the history owns.
// Threads: the list's thread only.

#ifndef QUARNEL_CLIENT_CCORE_MFACE_H_
#define QUARNEL_CLIENT_CCORE_MFACE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "client/ccore/ListKinds.h"
#include "client/ccore/MAct.h"
#include "client/ccore/TVal.h"
#include "core/IDArray.h"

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
// own (24 bytes). String kinds refer to the act's text. A cell exists while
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

// Memory for a list's face rows or cells: chunks of kChunk bytes, each
// aligned to its size, so that a room given back finds its pool from its
// address; a room given back is kept for the next room of its size. A list
// holds a million rows and their cells: from a pool they cost no heap
// header and no heap call each, and rows lie side by side.
// Threads: one at a time, like the list.
class FacePool {
 public:
  // Rooms larger than this come from the heap.
  static constexpr size_t kLargest = 2048;

  FacePool() = default;
  ~FacePool();
  FacePool(const FacePool&) = delete;
  FacePool& operator=(const FacePool&) = delete;

  // Room for `bytes` bytes, aligned as a pointer.
  void* allocate(size_t bytes);
  // Gives back a room that a pool's allocate made for `bytes` bytes.
  static void free(void* room, size_t bytes);
  // Forgets every room at once, keeping the chunks for the rooms to come.
  // REQUIRES: every room was given back.
  void recycle();

 private:
  static constexpr size_t kChunk = 64 * 1024;
  static constexpr size_t kHeader = 16;  // the owner, at a chunk's start
  static size_t units(size_t bytes) { return (bytes + 7) / 8; }

  std::vector<void*> m_groups;  // what aligned_alloc gave
  std::vector<void*> m_chunks;
  size_t m_next_chunk = 0;  // the first chunk not begun since recycle
  std::byte* m_at = nullptr;
  size_t m_left = 0;
  void* m_free[kLargest / 8 + 1] = {};  // rooms given back, by units
};

// The pool that rows made on this thread come from, while one is named.
class RowPoolScope {
 public:
  explicit RowPoolScope(FacePool& pool);
  ~RowPoolScope();
  RowPoolScope(const RowPoolScope&) = delete;
  RowPoolScope& operator=(const RowPoolScope&) = delete;

 private:
  FacePool* m_saved;
};

// A row's cells by slot, as a vector holds them but in one block that
// keeps its size and room in front: a row object keeps a pointer only.
class MCells {
 public:
  MCells() = default;
  MCells(const MCells&) = delete;
  MCells& operator=(const MCells&) = delete;
  ~MCells() { release(); }

  size_t size() const { return m_block ? m_block->size : 0; }
  size_t room() const { return m_block ? m_block->room : 0; }
  bool empty() const { return size() == 0; }
  MVal& operator[](size_t i) { return cells()[i]; }
  const MVal& operator[](size_t i) const { return cells()[i]; }
  MVal& back() { return cells()[size() - 1]; }
  MVal* begin() { return cells(); }
  MVal* end() { return cells() + size(); }
  const MVal* begin() const { return cells(); }
  const MVal* end() const { return cells() + size(); }
  // Room for n cells, from the pool; the cells move only when it grows.
  void reserve(size_t n, FacePool& pool);
  // New cells are empty; REQUIRES: n >= size(). Inline while the room
  // holds them: a row fills up one cell at a time.
  void resize(size_t n, FacePool& pool) {
    const size_t count = size();
    if (n <= count) return;
    if (n > room()) return grow(n, pool);
    for (size_t i = count; i < n; ++i) new (cells() + i) MVal();
    m_block->size = static_cast<uint32_t>(n);
  }
  void pop_back();

 private:
  struct Block {
    uint32_t size;
    uint32_t room;
  };
  static_assert(sizeof(Block) % alignof(MVal) == 0);
  MVal* cells() const {
    return m_block ? reinterpret_cast<MVal*>(m_block + 1) : nullptr;
  }
  static size_t block_bytes(size_t room) { return sizeof(Block) + room * sizeof(MVal); }
  void release();
  void grow(size_t n, FacePool& pool);

  Block* m_block = nullptr;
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
  // The rows in order: the first (NULL when none) and the one after row
  // (NULL after the last); a walk through all costs in proportion to n.
  const MRow* first() const;
  static const MRow* next(const MRow* row);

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
  // From the pool a RowPoolScope names (a demand failure without one).
  static void* operator new(size_t bytes);
  static void operator delete(void* room) { FacePool::free(room, sizeof(MRow)); }

  MActRow* act() const { return m_act; }
  int state() const { return m_state; }
  // 1-based among rows not deleted; 0 for a deleted row.
  int pos() const { return m_size > 0 ? RowOrder::rank(this) : m_pos; }

 private:
  friend class MList;
  friend class RowOrder;
  MActRow* m_act = nullptr;
  // In the order (m_size > 0): the tree links and the subtree size.
  MRow* m_left = nullptr;
  MRow* m_right = nullptr;
  MRow* m_up = nullptr;
  uint32_t m_prio = 0;
  // One word for the size, the state and the place out of the order: a
  // list holds a million rows. The size fits: rows are far fewer than
  // 2^26.
  int m_size : 27 = 0;
  int m_state : 3 = live;
  // Out of the order: 0 for a deleted row, -1 for one not placed yet.
  int m_pos : 2 = -1;
  // Cells by the column's cell slot (MCol::m_slot).
  MCells m_cells;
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

QUARNEL_ARRAY_ELEMENT_FILLED(MRow);
QUARNEL_ARRAY_ELEMENT_FILLED(MCol);

#endif  // QUARNEL_CLIENT_CCORE_MFACE_H_
