// The face of a list: applying acts, removing the newest one exactly, and
// the queries views make.
//
// Rows not deleted hold the positions 1..n with no gaps; every row
// operation takes a row out of that order and/or puts it back at one place,
// which keeps the others in their relative order. Each act remembers the
// state and position it found, so removing it puts things back exactly.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <tuple>
#include <utility>

#include <sanitizer/asan_interface.h>

#include "client/ccore/MList.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/tls.h"
#include "core/utils.h"

// Chains of acts that set one face slot, newest first.
struct ActChain {
  // The act becomes the newest; older acts lose the fields it sets.
  template <class A>
  static void link(A*& head, A* act) {
    // At most one act of a chain is effective for a given field, and that is the newest one
    // setting it. With a head that sets 0b11 and an act below it that sets 0b01, linking a new act
    // with 0b01 leaves the old head 0b10 effective; clear drops to 0 there and the walk ends
    // without touching the act below.
    uint32_t fields = act->get_fields();
    act->m_effective = static_cast<uint8_t>(fields);
    act->m_next = head;
    uint32_t clear = fields;
    // Past an act that sets a field, older acts have lost that field.
    for (MLinkedAct* p = head; p != nullptr && clear != 0;
         p = static_cast<MLinkedAct*>(p->m_next)) {
      p->m_effective &= ~clear;
      clear &= ~p->get_fields();
    }
    head = act;
  }

  // REQUIRES: act is the head. The older acts regain what no remaining
  // newer act sets.
  template <class A>
  static void unlink(A*& head, A* act) {
    // The head moves on first, so the walk sees only acts that remain. If the removed act set
    // 0b11, the next sets 0b01 and the one after it 0b11, the next regains 0b01, restore shrinks
    // to 0b10, and the third regains just 0b10.
    head = static_cast<A*>(act->m_next);
    uint32_t restore = act->get_fields();
    for (MLinkedAct* p = head; p != nullptr && restore != 0;
         p = static_cast<MLinkedAct*>(p->m_next)) {
      p->m_effective |= p->get_fields() & restore;
      restore &= ~p->get_fields();
    }
    // The act leaves with no tie to the chain, so it can be linked again later; link overwrites
    // both fields in that case.
    act->m_next = nullptr;
    act->m_effective = 1;
  }
};

namespace {

// Shared by the unset methods for an act that is not at the head of its slot. It does not return,
// so callers go on to use the act and the slot without another check.
[[noreturn]] void not_newest() {
  demand_failed(__FILE__, "MList::unset_act", __DATE__, __LINE__,
                "m_pAct == pLastAct", "");
}

// Getters return references, so the empty result has to be an object that outlives the call.
const std::string& empty_text() {
  static const std::string empty;
  return empty;
}

}  // namespace

// ------------------------------------------------------------ text slots

const std::string& MBaseTstr::get_text() const {
  return m_act != nullptr ? m_act->text() : empty_text();
}

// The act is linked, not copied: the slot holds a bare pointer, and the act has to stay alive
// until unset_act takes it out.
void MBaseTstr::set_act(MActBaseText* act) {
  DEMAND(act != nullptr);
  ActChain::link(m_act, act);
}

void MBaseTstr::unset_act(MActBaseText* act) {
  // Checked before unlink, which assumes that the act is the head: it sets the head to act->m_next
  // and would drop any newer acts from the chain.
  if (act == nullptr || m_act != act) not_newest();
  ActChain::unlink(m_act, act);
}

// ------------------------------------------------------------ queries

const std::string& MList::get_owner() const {
  return m_owner != nullptr ? m_owner->name() : empty_text();
}

void MList::get_visitor_access(int16_t& read, int16_t& edit,
                               int16_t& manage) const {
  // In an act, -1 means that the right is not set there. Each right is taken from the newest act
  // that sets it, on its own: with a newest act of (-1, 1, -1) and an older one of (1, 0, -1),
  // read is 1 from the older, edit is 1 from the newest, and manage ends as 0.
  read = edit = manage = -1;
  for (MAct* p = m_visitor; p != nullptr;
       p = static_cast<MActVisitor*>(p)->next()) {
    auto* v = static_cast<MActVisitor*>(p);
    if (read == -1) read = v->read();
    if (edit == -1) edit = v->edit();
    if (manage == -1) manage = v->manage();
  }
  if (read == -1) read = 0;
  if (edit == -1) edit = 0;
  if (manage == -1) manage = 0;
}

bool MList::has_visitor_access() const {
  int16_t read, edit, manage;
  get_visitor_access(read, edit, manage);
  return read != 0 || edit != 0 || manage != 0;
}

int MList::find_user(std::string_view name) const {
  // The index is keyed by the upper-cased name, so users are found whatever the case they were
  // written in. Every insert into or erase from m_user_index has to use the same form of key.
  auto it = m_user_index.find(str_upper(name));
  return it != m_user_index.end() ? it->second : -1;
}

// Brings the index back in line after m_users was changed at place from; entries before it still
// hold. It only writes keys of users present, so the key of a removed user must be erased by the
// caller.
void MList::reindex_users(int from) {
  for (size_t i = static_cast<size_t>(std::max(from, 0)); i < m_users.size(); ++i)
    m_user_index[str_upper(m_users[i]->name)] = static_cast<int>(i);
}

const MRow* MList::get_row(int index) const {
  // Null stands both for an index out of range and for a hole in the array, so callers need one
  // test for the two.
  if (index < 0 || index >= m_rows.size()) return nullptr;
  return m_rows.items().get(index);
}

const MCol* MList::get_col(int index) const {
  if (index < 0 || index >= m_cols.size()) return nullptr;
  return m_cols.items().get(index);
}

int MList::row_index(ID id) const {
  // irpos is asked only for identifiers that find knows; the others give -1 here.
  return m_rows.find(id) != nullptr ? m_rows.irpos(id) : -1;
}

int MList::col_index(ID id) const {
  return m_cols.find(id) != nullptr ? m_cols.irpos(id) : -1;
}

int MList::count_live_cols() const {
  int n = 0;
  for (MCol* col : m_cols.items())
    if (col != nullptr && col->m_state == MCol::live) ++n;
  return n;
}

// Gives 0 when no live column has a position, so that max + 1 is the first position in make_col.
// Columns that are not live do not count, whatever position they still carry.
int MList::max_col_pos() const {
  int m = 0;
  for (MCol* col : m_cols.items())
    if (col != nullptr && col->m_state == MCol::live) m = std::max(m, col->m_pos);
  return m;
}

int MList::get_col_state(int col) const {
  const MCol* c = get_col(col);
  return c != nullptr ? c->m_state : MCol::missing;
}

const char* MList::get_col_name(int col) const {
  const MCol* c = get_col(col);
  return c != nullptr ? c->name() : nullptr;
}

int MList::get_col_type(int col) const {
  const MCol* c = get_col(col);
  return c != nullptr ? c->m_type : tc_void;
}

const char* MList::get_col_viewer(int col) const {
  const MCol* c = get_col(col);
  return c != nullptr ? c->viewer() : nullptr;
}

int MList::get_col_pos(int col) const {
  const MCol* c = get_col(col);
  return c != nullptr ? c->m_pos : -1;
}

int MList::get_col_lastpos(int col) const {
  const MCol* c = get_col(col);
  return c != nullptr ? c->m_lastpos : -1;
}

const MVal* MList::get_cell(int row, int col) const {
  const MRow* r = get_row(row);
  const MCol* c = get_col(col);
  // Cells are addressed by the column's slot, not by its index, since the slot stays the same when
  // columns are added or removed around it.
  if (r == nullptr || c == nullptr || c->m_slot < 0) return nullptr;
  // A row stores cells only up to the last one it uses, so a slot past the end is simply an empty
  // cell.
  if (static_cast<size_t>(c->m_slot) >= r->m_cells.size()) return nullptr;
  const MVal& cell = r->m_cells[static_cast<size_t>(c->m_slot)];
  return cell.act != nullptr ? &cell : nullptr;
}

const char* MList::get_cell_text(int row, int col) const {
  const MVal* cell = get_cell(row, col);
  if (cell == nullptr) return nullptr;
  return cell->act != nullptr ? cell->act->c_text() : "";
}

// Null means either that there is no cell or that its act has text but no parsed value;
// get_cell_text tells the two apart.
const TVal* MList::get_cell_value(int row, int col) const {
  const MVal* cell = get_cell(row, col);
  return cell != nullptr ? cell->value() : nullptr;
}

void MList::dump_face(OutTape& t) const {
  t << "title " << m_title.get_text() << "\n";
  t << "description " << m_description.get_text() << "\n";
  t << "ref " << m_ref.get_text() << "\n";
  t << "owner " << get_owner() << "\n";
  int16_t r, e, m;
  get_visitor_access(r, e, m);
  t << "visitor " << int{r} << " " << int{e} << " " << int{m} << "\n";
  for (const auto& u : m_users)
    t << "user " << int{u->role} << " " << u->rights << " " << u->name << " / "
      << u->disp << "\n";
  t << "rows " << m_rows.permanent_count() << "+" << m_rows.local_top()
    << " dead " << m_deadrows << " cols " << m_cols.permanent_count() << "+"
    << m_cols.local_top() << " colpos " << int{m_colpos_flag} << "\n";
  for (int i = 0; i < m_cols.size(); ++i) {
    const MCol* c = m_cols.items().get(i);
    t << "col " << ID(m_cols.id_at(i)).make_str(nullptr, 'C');
    if (c == nullptr) {
      t << " hole\n";
      continue;
    }
    t << " name " << (c->m_name ? "'" + *c->m_name + "'" : std::string("-"))
      << " viewer " << (c->m_viewer ? *c->m_viewer : std::string("-"))
      << " type " << c->m_type << " state " << c->m_state << " pos "
      << c->m_pos << " lastpos " << c->m_lastpos << "\n";
  }
  for (int i = 0; i < m_rows.size(); ++i) {
    const MRow* row = m_rows.items().get(i);
    t << "row " << ID(m_rows.id_at(i)).make_str(nullptr, 'R');
    if (row == nullptr) {
      t << " hole\n";
      continue;
    }
    t << " state " << row->m_state << " pos " << row->pos() << "\n";
    // The number printed for a cell is the column's index k, which get_cell turns into a slot;
    // slots themselves do not appear in the dump.
    for (int k = 0; k < m_cols.size(); ++k) {
      const MVal* cell = get_cell(i, k);
      if (cell == nullptr) continue;
      t << "  " << k << ": '" << (cell->act ? cell->act->text() : "?") << "'";
      if (const TVal* v = cell->value())
        t << " = " << v->get_type() << ":" << v->get_text();
      t << "\n";
    }
  }
  for (MUpdate* u : m_updates.items()) {
    if (u == nullptr || u->count_acts() == 0) continue;
    t << "update " << ID(u->seq()).make_str(nullptr, 'S') << " masks";
    // The masks show which fields of each act are still in force, so a chain restored wrongly
    // shows up here even when the visible values agree.
    for (int k = 0; k < u->count_acts(); ++k) t << " " << u->act(k)->effective();
    t << "\n";
  }
}

// ------------------------------------------------------------ making

size_t MList::journal_limit() const {
  // The limit grows with the list: 800 rows give 256, since 800 / 8 is only 100, while 8000 rows
  // give 1000.
  return std::max<size_t>(256, static_cast<size_t>(m_rows.size()) / 8);
}

void MList::note_cell(int row, int col) {
  // The cell list and the row list are given up separately. One that reaches the limit is replaced
  // by the coarser statement that anything may have changed, which bounds the memory the journal
  // takes.
  if (m_journal.cells_known) {
    if (m_journal.cells.size() >= journal_limit())
      forget_cells();
    else
      m_journal.cells.push_back(AnnoCell{row, col});
  }
  // A negative col stands for a change to the row itself and goes on to the row list; a change to
  // a single cell ends here.
  if (col >= 0 || m_journal.whole) return;
  if (m_journal.rows.size() >= journal_limit())
    note_all_rows();
  else
    m_journal.rows.push_back(row);
}

std::pair<MRow*, int> MList::make_row(ID id) {
  if (MRow* row = m_rows.find(id)) return {row, 0};
  // Read before the row is made: an index below the old size later shows that the row was put in
  // front of existing ones, rather than at the end.
  const int old_size = m_rows.size();
  MRow* row;
  {
    // MRow's operator new takes its memory from the pool named by this scope, so rows can only be
    // created while one is open.
    RowPoolScope scope(m_row_pool);
    row = m_rows.get_or_create(id);
  }
  int i = m_rows.irpos(id);
  // A permanent row made while local rows exist renumbers them.
  if (i < old_size) note_all_rows();
  const IndArray<MRow>& items = m_rows.items();
  // Creating an identifier may also bring rows below it into being. Those that never had a place
  // have m_size 0 and m_pos -1; a deleted row has m_pos 0, so it stops the walk back, as a hole
  // does. If indices 5 and 6 are unplaced and the new row is at 7, j becomes 5.
  int j = i;
  auto unplaced = [](const MRow* r) {
    return r != nullptr && r->m_size == 0 && r->m_pos == -1;
  };
  while (j > 0 && unplaced(items.get(j - 1))) --j;
  // New rows go after every row, in identifier order.
  for (int k = j; k <= i; ++k) {
    m_order.insert(items.get(k), m_order.size() + 1);
    note_row(k);
  }
  // The count covers the row and the gap rows placed with it, 3 for indices 5 to 7. The act stores
  // it, so that remove_made_rows can take the same rows away.
  return {row, i - j + 1};
}

std::pair<MCol*, int> MList::make_col(ID id) {
  if (MCol* col = m_cols.find(id)) return {col, 0};
  forget_cells();
  // New columns go after the highest live position. With a highest position of 4 and unplaced
  // columns at indices 5 and 6, they get positions 5 and 6, and the count returned is 2.
  int max = max_col_pos();
  MCol* col = m_cols.get_or_create(id);
  int i = m_cols.irpos(id);
  const IndArray<MCol>& items = m_cols.items();
  int j = i;
  while (j > 0 && items.get(j - 1) != nullptr && items.get(j - 1)->m_pos == -1)
    --j;
  TraceClient& log = thread_log();
  log << "generating default pos values on creation of col "
      << id.make_str(nullptr, 'C') << "\n";
  for (int k = j; k <= i; ++k) {
    MCol* c = items.get(k);
    c->m_pos = max + (k - j) + 1;
    // The slot is given once and is independent of index and position, so moving or renumbering
    // columns leaves the cells of all rows where they are.
    c->m_slot = m_next_slot++;
    if (k != i)
      log << "assigning pos " << c->m_pos << " to col "
          << ID(m_cols.id_at(k)).make_str(nullptr, 'C') << "\n";
  }
  return {col, i - j + 1};
}

MVal* MList::make_cell(MRow* row, const MCol* col) {
  // REQUIRES: the column came through make_col, which gives it a slot of 0 or more.
  size_t slot = static_cast<size_t>(col->m_slot);
  if (slot >= row->m_cells.size()) {
    // Room for every slot the list has, so that a row fills up in place.
    if (slot >= row->m_cells.room())
      row->m_cells.reserve(std::max(slot + 1, static_cast<size_t>(m_next_slot)), m_cell_pool);
    row->m_cells.resize(slot + 1, m_cell_pool);
  }
  // The pointer holds only until the row's cells next grow, because reserve moves them to another
  // block.
  return &row->m_cells[slot];
}

static_assert(sizeof(MRow) == 48, "a row object takes 48 bytes");

// For a type outside the open range between tc_void and kTypeCodeCount the cell keeps its act and
// text but has no value. The act must be linked to the cell before this is called.
void MList::parse_cell(MVal* cell, const MCol* col) {
  // String kinds refer to the act's text, which outlives the value.
  if (col->m_type > tc_void && col->m_type < kTypeCodeCount)
    cell->set_value(col->m_type);
  else
    cell->clear_value();
}

// Keeps the last stored cell one that has an act, which is the form a row had before a later cell
// was set: cells (act, none, none) shrink to one. Empty cells between used ones stay, as slots
// must not shift.
void MList::trim_cells(MRow* row) {
  while (!row->m_cells.empty() && row->m_cells.back().act == nullptr)
    row->m_cells.pop_back();
}

// Call after col->m_type has its new value, which parse_cell reads for each cell.
void MList::reparse_col(const MCol* col) {
  size_t slot = static_cast<size_t>(col->m_slot);
  // Deleted rows too: an undelete must find its cells parsed.
  for (MRow* row : m_rows.items()) {
    if (row == nullptr || slot >= row->m_cells.size()) continue;
    if (MVal& cell = row->m_cells[slot]; cell.act != nullptr) parse_cell(&cell, col);
  }
}

// ------------------------------------------------------------ cells

void MCells::reserve(size_t n, FacePool& pool) {
  const size_t room = m_block ? m_block->room : 0;
  if (n <= room) return;
  // The block keeps size and room as 32-bit counts.
  DEMAND(n <= UINT32_MAX);
  void* bytes = pool.allocate(block_bytes(n));
  auto* block = new (bytes) Block{0, static_cast<uint32_t>(n)};
  auto* to = reinterpret_cast<MVal*>(block + 1);
  const size_t count = size();
  for (size_t i = 0; i < count; ++i) new (to + i) MVal(std::move(cells()[i]));
  // Destroys the moved-from cells and gives back the old block. It sets m_block to null, so the
  // new block is installed only after it.
  release();
  block->size = static_cast<uint32_t>(count);
  m_block = block;
}

// REQUIRES: n is above the current size. Room at least doubles, so adding cells one by one copies
// each only a few times on average: from 4 cells, growing to 5 makes room for 8 and leaves the
// size at 5.
void MCells::grow(size_t n, FacePool& pool) {
  const size_t count = size();
  reserve(std::max(n, 2 * count), pool);
  for (size_t i = count; i < n; ++i) new (cells() + i) MVal();
  m_block->size = static_cast<uint32_t>(n);
}

// Only the size falls; the block keeps its room, so the row can fill up again without another
// allocation. The row must not be empty.
void MCells::pop_back() {
  back().~MVal();
  --m_block->size;
}

void MCells::release() {
  if (m_block == nullptr) return;
  for (MVal& cell : *this) cell.~MVal();
  // The byte count comes from room, not size, because it has to equal the count the block was
  // allocated with: free picks the heap or a free list by it.
  FacePool::free(m_block, block_bytes(m_block->room));
  m_block = nullptr;
}

// ------------------------------------------------------------ face pools

namespace {
thread_local FacePool* t_row_pool = nullptr;
}  // namespace

// The former pool is kept and put back by the destructor, so scopes can nest on a thread, as long
// as they end in reverse order.
RowPoolScope::RowPoolScope(FacePool& pool) : m_saved(std::exchange(t_row_pool, &pool)) {}

RowPoolScope::~RowPoolScope() { t_row_pool = m_saved; }

void* MRow::operator new(size_t bytes) {
  // operator new is passed nothing but a size, which is why the pool comes through the thread
  // variable. The size test keeps a class derived from MRow out of rows' rooms.
  DEMAND(t_row_pool != nullptr && bytes == sizeof(MRow));
  return t_row_pool->allocate(bytes);
}

// A room given back is poisoned, so that the address sanitizer still
// sees a row or cell used after it went (no-ops in other builds).
static void unpoison_chunks(const std::vector<void*>& chunks, size_t bytes) {
  for ([[maybe_unused]] void* chunk : chunks) ASAN_UNPOISON_MEMORY_REGION(chunk, bytes);
}

FacePool::~FacePool() {
  // The heap may write to the memory as it takes it back, so the poison must go first. Blocks
  // above kLargest came from operator new and are not in m_groups; they have to be freed one by
  // one before the pool goes.
  unpoison_chunks(m_chunks, kChunk);
  for (void* group : m_groups) std::free(group);
}

void* FacePool::allocate(size_t bytes) {
  if (bytes > kLargest) return ::operator new(bytes);
  const size_t k = units(bytes);
  if (void* room = m_free[k]) {
    // The link to the next free room lies in the room's own first word, so the room must be
    // unpoisoned before that word is read.
    ASAN_UNPOISON_MEMORY_REGION(room, k * 8);
    m_free[k] = *static_cast<void**>(room);
    return room;
  }
  bytes = k * 8;
  // When a request does not fit, the rest of the current chunk is left unused and the next chunk
  // begins.
  if (bytes > m_left) {
    // After recycle, chunks already owned are walked again from the first, and the heap is asked
    // only once they run out.
    if (m_next_chunk == m_chunks.size()) {
      // Chunks come in groups that double up to 32 chunks: each aligned
      // allocation leaves the heap a piece in front, so a large list
      // takes few of them and a small one no more than a chunk.
      const size_t n = std::clamp<size_t>(m_chunks.size(), 1, 32);
      // Both vectors get their room before the group is allocated, so that the push_backs after it
      // cannot throw and lose the group. Starting from none, the groups hold 1, 1, 2, 4, 8, 16, 32
      // and then 32 chunks each.
      m_chunks.reserve(m_chunks.size() + n);
      m_groups.reserve(m_groups.size() + 1);
      // Alignment to kChunk is what lets free find the chunk of a room by masking its address.
      void* group = std::aligned_alloc(kChunk, n * kChunk);
      if (group == nullptr) throw std::bad_alloc();
      m_groups.push_back(group);
      for (size_t i = 0; i < n; ++i) m_chunks.push_back(static_cast<std::byte*>(group) + i * kChunk);
    }
    void* chunk = m_chunks[m_next_chunk++];
    *static_cast<FacePool**>(chunk) = this;
    // The front of each chunk holds the address of its pool, so rooms start only behind the
    // header.
    m_at = static_cast<std::byte*>(chunk) + kHeader;
    m_left = kChunk - kHeader;
  }
  void* room = m_at;
  m_at += bytes;
  m_left -= bytes;
  return room;
}

// Needs no pool argument, since the chunk's header names it. The byte count must be the one given
// to allocate: a different one could choose the wrong list, or confuse a heap block with a room.
void FacePool::free(void* room, size_t bytes) {
  if (room == nullptr) return;
  if (bytes > kLargest) return ::operator delete(room);
  const auto chunk = reinterpret_cast<std::uintptr_t>(room) & ~std::uintptr_t{kChunk - 1};
  FacePool* pool = *reinterpret_cast<FacePool**>(chunk);
  const size_t k = units(bytes);
  *static_cast<void**>(room) = pool->m_free[k];
  pool->m_free[k] = room;
  // Poisoned last, as the link has just been written into the room itself.
  ASAN_POISON_MEMORY_REGION(room, k * 8);
}

void FacePool::recycle() {
  // allocate unpoisons only rooms it takes from a free list, while rooms cut from a chunk are
  // handed out as they are, so the poison has to go from whole chunks here.
  unpoison_chunks(m_chunks, kChunk);
  std::fill(std::begin(m_free), std::end(m_free), nullptr);
  // The chunks stay owned and will be cut up anew. No destructor runs, so every row and cell in
  // the pool must be finished with before this call, and blocks from operator new are not
  // reclaimed by it.
  m_next_chunk = 0;
  m_at = nullptr;
  m_left = 0;
}

// ------------------------------------------------------------ row order

int RowOrder::size() const { return m_root ? m_root->m_size : 0; }

// Rebuilds t's size and its children's links to it from m_left and m_right. It leaves t's own m_up
// alone, which the caller must set.
void RowOrder::pull(MRow* t) {
  t->m_size = 1 + (t->m_left ? t->m_left->m_size : 0) +
              (t->m_right ? t->m_right->m_size : 0);
  if (t->m_left) t->m_left->m_up = t;
  if (t->m_right) t->m_right->m_up = t;
}

// a: the first k rows of t, b: the rest.
void RowOrder::split(MRow* t, int k, MRow*& a, MRow*& b) {
  if (t == nullptr) {
    a = b = nullptr;
    return;
  }
  const int left = t->m_left ? t->m_left->m_size : 0;
  // With 5 rows on the left, k = 3 cuts within the left subtree and t goes to b. With k = 7, t and
  // its left subtree make up 6 of the rows, so t goes to a and one more row is cut from the right
  // subtree.
  if (k <= left) {
    split(t->m_left, k, a, t->m_left);
    b = t;
  } else {
    split(t->m_right, k - left - 1, t->m_right, b);
    a = t;
  }
  pull(t);
  // Right for the top of a piece; for a node further down, the pull in the calling split sets the
  // link again.
  t->m_up = nullptr;
}

MRow* RowOrder::merge(MRow* a, MRow* b) {
  if (a == nullptr) return b;
  if (b == nullptr) return a;
  MRow* t;
  // All rows of a come before those of b. The higher priority goes on top, the heap order that
  // insert relies on when it stops its descent, and that keeps the tree shallow on average.
  if (a->m_prio > b->m_prio) {
    a->m_right = merge(a->m_right, b);
    t = a;
  } else {
    b->m_left = merge(a, b->m_left);
    t = b;
  }
  pull(t);
  t->m_up = nullptr;
  return t;
}

// Down from the root only as far as the new row's priority allows, then
// the subtree found splits under it: the path is walked once, and on a
// large list that path is where the time goes.
void RowOrder::insert(MRow* row, int pos) {
  // A size of 0 marks a row outside the tree; one inside counts at least itself.
  DEMAND(row->m_size == 0);
  // Any position is accepted: 0 or less means first, and INT_MAX means after every row.
  pos = std::clamp(pos, 1, size() + 1);
  m_seed = m_seed * 1664525u + 1013904223u;
  // The priority is unrelated to the position, so rows added in sorted order do not turn the tree
  // into a list.
  row->m_prio = m_seed;
  int k = pos - 1;  // rows before the new one within the subtree at t
  MRow* parent = nullptr;
  MRow** link = &m_root;
  MRow* t = m_root;
  while (t != nullptr && t->m_prio > row->m_prio) {
    // The new row ends up somewhere below t, so the size can be raised on the way down.
    ++t->m_size;
    parent = t;
    const int left = t->m_left ? t->m_left->m_size : 0;
    if (k <= left) {
      link = &t->m_left;
    } else {
      // Going right skips t and its left subtree: with k = 7 and 5 rows on the left, 1 row is left
      // to pass in the right subtree.
      k -= left + 1;
      link = &t->m_right;
    }
    t = *link;
  }
  MRow *a, *b;
  split(t, k, a, b);
  row->m_left = a;
  row->m_right = b;
  // Counts both pieces and points them at the row; the link upwards and the one from the parent
  // follow.
  pull(row);
  row->m_up = parent;
  *link = row;
}

// The row's subtrees join in its place; the sizes above it shrink by one.
void RowOrder::erase(MRow* row) {
  DEMAND(row->m_size > 0);
  MRow* up = row->m_up;
  MRow* joined = merge(row->m_left, row->m_right);
  // merge returns a top with no parent, or a lone child whose m_up still points to the erased row,
  // so the link is set here in both cases.
  if (joined != nullptr) joined->m_up = up;
  if (up == nullptr) {
    m_root = joined;
  } else {
    (up->m_left == row ? up->m_left : up->m_right) = joined;
    for (MRow* n = up; n != nullptr; n = n->m_up) --n->m_size;
  }
  row->m_left = row->m_right = row->m_up = nullptr;
  // Size 0 lets the row be inserted again. m_pos is not touched; a caller that deletes the row
  // sets it.
  row->m_size = 0;
}

int RowOrder::rank(const MRow* row) {
  // REQUIRES: row is in the tree. With 2 rows in its left subtree it starts at 3; if it is the
  // right child of a node with 4 rows on the left, that adds 5 and gives 8.
  int r = (row->m_left ? row->m_left->m_size : 0) + 1;
  for (const MRow* n = row; n->m_up != nullptr; n = n->m_up) {
    const MRow* up = n->m_up;
    if (up->m_right == n) r += (up->m_left ? up->m_left->m_size : 0) + 1;
  }
  return r;
}

const MRow* RowOrder::first() const {
  const MRow* t = m_root;
  while (t != nullptr && t->m_left != nullptr) t = t->m_left;
  return t;
}

const MRow* RowOrder::next(const MRow* row) {
  if (row->m_right != nullptr) {
    const MRow* t = row->m_right;
    while (t->m_left != nullptr) t = t->m_left;
    return t;
  }
  while (row->m_up != nullptr && row->m_up->m_right == row) row = row->m_up;
  // The climb ends at the first node reached from its left side, which is the one that follows.
  // From the last row it reaches the root, and the result is null.
  return row->m_up;
}

int MList::row_pos(int index) const {
  // Between hold_positions and release_positions the answers come from the copy, which later
  // changes to the order do not reach. A negative index becomes a huge unsigned number, misses the
  // copy, and gives 0 through get_row.
  if (static_cast<size_t>(index) < m_held_pos.size()) return m_held_pos[static_cast<size_t>(index)];
  const MRow* row = get_row(index);
  return row != nullptr ? row->pos() : 0;
}

void MList::hold_positions() const {
  // Rows in the order of their indices (a list as read) are numbered as
  // they come; from the first that is not, each walks up the tree.
  const int n = m_rows.size();
  m_held_pos.assign(static_cast<size_t>(n), 0);
  const MRow* expected = m_order.first();
  int pos = 0;
  bool in_order = true;
  for (int i = 0; i < n; ++i) {
    const MRow* row = get_row(i);
    if (row == nullptr) continue;
    int& held = m_held_pos[static_cast<size_t>(i)];
    if (row->m_size == 0) {
      // Outside the tree m_pos itself is the answer, 0 for a deleted row. Such a row does not end
      // the run of rows in order.
      held = row->m_pos;
    } else if (in_order && row == expected) {
      // If the order is indices 0, 1, 3, 2, then 0 and 1 get 1 and 2 by counting. Index 2 is not
      // the expected row, so it and index 3 are ranked in the tree, to 4 and 3.
      held = ++pos;
      expected = RowOrder::next(row);
    } else {
      in_order = false;
      held = RowOrder::rank(row);
    }
  }
}

void MList::release_positions() const { m_held_pos = {}; }

void MList::row_remove_from_order(MRow* row) {
  if (row->m_size > 0) m_order.erase(row);
  // While a row is in the tree its position comes from the tree; m_pos matters outside it, with 0
  // for deleted and -1 for never placed.
  row->m_pos = 0;
}

void MList::row_insert_in_order(MRow* row, int pos) {
  // REQUIRES: row is not deleted and counted so in m_deadrows.
  if (row->m_size > 0) m_order.erase(row);
  m_order.insert(row, pos);
}

void MList::row_move(MRow* row, int pos) {
  // 0 or less means that the row is not in the order, so there is nothing to move it from.
  const int c = row->pos();
  if (c <= 0) {
    row_insert_in_order(row, pos);
    return;
  }
  // Clamped before the comparison, so that moving the last row past the end is seen as no move at
  // all.
  pos = std::clamp(pos, 1, std::max(m_order.size(), 1));
  if (pos == c) return;
  m_order.erase(row);
  // The position counts in the order without the row: moving B in A B C D to 3 leaves A C D, and
  // inserting at 3 gives A C B D.
  m_order.insert(row, pos);
}

// ------------------------------------------------------------ column order

void MList::col_shift(int index, MCol* col, int delta,
                      std::vector<std::pair<int, int>>* shifted) {
  // The list of shifts is how unset_col_act later puts the other columns back; the moved column
  // itself is restored from the act's prior state.
  col->m_pos += delta;
  if (shifted) shifted->emplace_back(index, delta);
}

void MList::col_move(MCol* col, int pos,
                     std::vector<std::pair<int, int>>* shifted) {
  const IndArray<MCol>& items = m_cols.items();
  int c = col->m_pos;
  auto live_other = [col](const MCol* x) {
    return x != nullptr && x != col && x->m_state == MCol::live && x->m_pos > 0;
  };
  // Position 0 takes the column out of the order, and the live columns after it close the gap.
  if (pos == 0) {
    if (c > 0) {
      for (int i = 0; i < items.size(); ++i)
        if (live_other(items.get(i)) && items.get(i)->m_pos > c)
          col_shift(i, items.get(i), -1, shifted);
    }
    col->m_pos = 0;
    return;
  }
  if (pos < 0) pos = 1;
  int others = 0;
  for (MCol* x : items)
    if (live_other(x)) others = std::max(others, x->m_pos);
  if (c <= 0) {
    // Into the order: as for a column that never had a position.
    pos = std::min(pos, others + 1);
    // Makes room first: with others at 1, 2 and 3 and a target of 2, the last two go to 3 and 4
    // and the column takes 2.
    for (int i = 0; i < items.size(); ++i)
      if (live_other(items.get(i)) && items.get(i)->m_pos >= pos)
        col_shift(i, items.get(i), +1, shifted);
    col->m_pos = pos;
    return;
  }
  // The column's own position counts towards the highest one allowed, so the last column can stay
  // where it is when the others end one below it.
  pos = std::min(pos, std::max({others, c, 1}));
  if (pos == c) return;
  int index = -1;
  for (int i = 0; i < items.size(); ++i)
    if (items.get(i) == col) index = i;
  thread_log() << "moving col " << ID(m_cols.id_at(index)).make_str(nullptr, 'C')
               << " from pos " << c << " to pos " << pos << "\n";
  for (int i = 0; i < items.size(); ++i) {
    MCol* x = items.get(i);
    if (!live_other(x)) continue;
    // Only the columns between the old and the new place shift. From 4 to 2, those at 2 and 3 go
    // up by one; from 2 to 4, those at 3 and 4 go down by one. The two tests exclude each other,
    // so no column shifts twice.
    if (pos < c && x->m_pos >= pos && x->m_pos < c) col_shift(i, x, +1, shifted);
    if (pos > c && x->m_pos > c && x->m_pos <= pos) col_shift(i, x, -1, shifted);
  }
  col->m_pos = pos;
}

// ------------------------------------------------------------ applying

void MList::apply_act(MAct* act) {
  DEMAND(act != nullptr);
  switch (act->get_type()) {
    case act_title:
      m_title.set_act(static_cast<MActBaseText*>(act));
      break;
    case act_description:
      m_description.set_act(static_cast<MActBaseText*>(act));
      break;
    case act_ref:
      m_ref.set_act(static_cast<MActBaseText*>(act));
      break;
    case act_owner:
      ActChain::link(m_owner, static_cast<MActOwner*>(act));
      break;
    case act_visitor:
      ActChain::link(m_visitor, static_cast<MActVisitor*>(act));
      break;
    case act_user:
      set_user_act(static_cast<MActUser*>(act));
      break;
    case act_row:
      set_row_act(static_cast<MActRow*>(act));
      break;
    case act_col:
      set_col_act(static_cast<MActCol*>(act));
      break;
    case act_val:
      set_val_act(static_cast<MActVal*>(act));
      break;
    // These kinds leave the face as it is, and unapply_act passes over them too.
    case act_batch:
    case act_mystery:
      break;
    default:
      DEMAND_FAILED("unknown type of act");
  }
}

void MList::set_user_act(MActUser* act) {
  std::string key = str_upper(act->name());
  auto it = m_user_index.find(key);
  const int found = it != m_user_index.end() ? it->second : -1;
  act->m_prior.reset();
  // -1 records that the user was not there. unset_user_act reads it together with the role to tell
  // apart a removal, a replacement and an addition.
  act->m_prior_index = found;
  if (act->role() == role_none) {
    if (found >= 0) {
      // The act takes ownership of the removed user and gives the same object back when it is
      // unset.
      act->m_prior = std::move(m_users[found]);
      m_users.erase(m_users.begin() + found);
      m_user_index.erase(it);
      // The users behind the gap have moved down: removing index 1 of 4 turns 2 and 3 into 1 and
      // 2.
      reindex_users(found);
    }
    return;
  }
  auto user = std::make_unique<MUser>();
  user->role = act->role();
  user->rights = role_rights(act->role());
  user->name = act->name();
  user->disp = act->disp();
  if (found >= 0) {
    act->m_prior = std::move(m_users[found]);
    // A replacement keeps the user's place, and its key is the same in upper case, so the index
    // needs no change.
    m_users[found] = std::move(user);
  } else {
    m_user_index.emplace(std::move(key), static_cast<int>(m_users.size()));
    m_users.push_back(std::move(user));
  }
}

void MList::unset_user_act(MActUser* act) {
  const int at = act->m_prior_index;
  if (act->role() == role_none) {
    if (at >= 0) {
      // at may equal the size, as the removed user may have been the last one; a replaced user
      // must lie below it, as the next case demands.
      DEMAND(act->m_prior && at <= static_cast<int>(m_users.size()));
      m_users.insert(m_users.begin() + at, std::move(act->m_prior));
      reindex_users(at);
    }
  } else if (at >= 0) {
    DEMAND(act->m_prior && at < static_cast<int>(m_users.size()));
    m_users[at] = std::move(act->m_prior);
  } else {
    // The act added the user, so it is the last one.
    DEMAND(!m_users.empty() &&
           str_iequal(m_users.back()->name, act->name()));
    m_user_index.erase(str_upper(m_users.back()->name));
    m_users.pop_back();
  }
  act->m_prior.reset();
  act->m_prior_index = -1;
}

void MList::set_row_act(MActRow* act) {
  auto [row, made] = make_row(act->m_id);
  // Looked up after make_row, since making the row can change what index it has.
  note_row(m_rows.irpos(act->m_id));
  act->m_rows_made = made;
  act->m_prior_state = row->m_state;
  ActChain::link(row->m_act, act);
  int before = row->m_state;
  // An act without a state leaves the row's state alone and may still move it.
  int after = act->m_state != MActRow::kNoState ? act->m_state : before;
  row->m_state = after;
  bool has_pos = act->m_pos != -1;
  // A row's position is a walk up the order's tree, a cache miss a level
  // on a large list; the row that follows it is a step or two away. That
  // row is kept only when an act names it: such a row stays while this
  // act does, where a bare or gap row may go first (and a bare row made
  // after the act would follow a row put back at the end).
  act->m_prior_next = nullptr;
  const MRow* next = nullptr;
  // Has to run before the order changes below. A row outside the order, or one about to be moved,
  // needs its number; a row that stays needs none; a row being deleted is remembered by its
  // follower where that is allowed.
  if (row->m_size == 0 || before == MRow::deleted || (has_pos && after != MRow::deleted)) {
    act->m_prior_pos = row->pos();
  } else if (after != MRow::deleted) {
    act->m_prior_pos = MActRow::kPriorUnmoved;
  } else if ((next = RowOrder::next(row)) != nullptr && row_is_named(next)) {
    act->m_prior_pos = MActRow::kPriorBeforeNext;
    act->m_prior_next = next;
  } else {
    act->m_prior_pos = row->pos();
  }
  if (after == MRow::deleted) {
    if (before != MRow::deleted) {
      row_remove_from_order(row);
      ++m_deadrows;
    }
  } else if (before == MRow::deleted) {
    // m_deadrows counts the rows in the deleted state, so a row coming back must have been
    // counted.
    DEMAND(m_deadrows != 0);
    --m_deadrows;
    // Back into the order: where the act says, else after every row.
    int target = has_pos ? act->m_pos
                 : act->m_lastpos != -1 ? act->m_lastpos
                                        : INT_MAX;
    row_insert_in_order(row, target);
  } else if (has_pos) {
    row_move(row, act->m_pos);
  }
}

void MList::set_col_act(MActCol* act) {
  // A column's type, order or state may change every cell of it.
  forget_cells();
  auto [col, made] = make_col(act->m_id);
  act->m_cols_made = made;
  // The whole former state is kept, since the act may change several fields at once and a new type
  // also resets the viewer.
  act->m_prior = std::make_unique<MActCol::Prior>();
  MActCol::Prior& prior = *act->m_prior;
  prior.name = col->m_name;
  prior.viewer = col->m_viewer;
  prior.type = col->m_type;
  prior.state = col->m_state;
  prior.pos = col->m_pos;
  prior.lastpos = col->m_lastpos;
  prior.colpos_flag = m_colpos_flag;
  act->m_shifted.clear();
  ActChain::link(col->m_act, act);

  uint32_t fields = act->get_fields();
  bool retyped = false;
  if (fields & MActCol::f_name) col->m_name = act->m_name;
  if (fields & MActCol::f_type) {
    int code = typecode_from_typename(*act->m_type);
    if (code == tc_void) {
      thread_log() << "bogus type specification '" << *act->m_type
                   << "' ignored; reverting to default\n";
      code = tc_string;
    }
    if (code != col->m_type) {
      col->m_type = code;
      // A viewer belongs to the type it was chosen for. This has to come before the viewer field
      // is applied, or a viewer set by the same act would be lost.
      col->m_viewer.reset();
      retyped = true;
    }
  }
  if (fields & MActCol::f_viewer) col->m_viewer = act->m_viewer;
  if (fields & MActCol::f_state) col->m_state = act->m_state;
  if (fields & MActCol::f_lastpos) col->m_lastpos = act->m_lastpos;
  if (retyped) reparse_col(col);
  if (fields & MActCol::f_pos) {
    m_colpos_flag = true;
    // The act keeps the shifts of all the other columns, so that its removal can reverse them.
    col_move(col, act->m_pos, &act->m_shifted);
  }
}

void MList::set_val_act(MActVal* act) {
  // Nearly every value names a row and a column that exist: found in
  // place, without the calls that make them.
  MCol* col = m_cols.find(act->m_id.column);
  int cols_made = 0;
  if (col == nullptr) std::tie(col, cols_made) = make_col(act->m_id.column);
  MRow* row = m_rows.find(act->m_id.row);
  int rows_made = 0;
  if (row == nullptr) std::tie(row, rows_made) = make_row(act->m_id.row);
  // A cell names no row in the journal; only a journal that keeps cells
  // needs the look-ups (an open's replay keeps none).
  if (m_journal.cells_known)
    note_cell(m_rows.irpos(act->m_id.row), m_cols.irpos(act->m_id.column));
  // The usual case fits in the act's 16-bit field: 2 rows made and no column gives m_made = 2. One
  // column made, or a row count of kMadeAside or more, stores that mark instead, with the pair in
  // m_val_made.
  if (cols_made == 0 && rows_made < MActVal::kMadeAside) {
    act->m_made = static_cast<uint16_t>(rows_made);
  } else {
    act->m_made = MActVal::kMadeAside;
    m_val_made[act] = {rows_made, cols_made};
  }
  MVal* cell = make_cell(row, col);
  // Linked before parsing, because the value is read from the text of the cell's current act.
  link_val(cell->act, act);
  parse_cell(cell, col);
}

// A value act sets one field: the act it supersedes loses it, and gets it
// back when the act goes.
// A cell's first act has no link to drop unless its address held another
// act before: an act in a store keeps its address while the list lives,
// and unlinking or resetting the face drops its link, so only an act on
// the heap is looked up.
void MList::link_val(MActVal*& head, MActVal* act) {
  act->m_effective = 1;
  if (head != nullptr) {
    head->m_effective = 0;
    // Superseded acts are linked in a map beside the cells. After A and then B on one cell, the
    // map holds B to A; unlinking B makes A the head again, and A, having no entry, leaves the
    // cell empty.
    m_val_older[act] = head;
  } else if (!act->stored() && !m_val_older.empty()) {
    m_val_older.erase(act);
  }
  head = act;
}

void MList::unlink_val(MActVal*& head, MActVal* act) {
  // REQUIRES: act is the head. The cell is taken to become empty unless the map names an older
  // act.
  head = nullptr;
  if (!m_val_older.empty()) {
    if (auto older = m_val_older.find(act); older != m_val_older.end()) {
      head = older->second;
      head->m_effective = 1;
      m_val_older.erase(older);
    }
  }
  act->m_effective = 1;
}

// ------------------------------------------------------------ removing

void MList::unapply_act(MAct* act) {
  DEMAND(act != nullptr);
  switch (act->get_type()) {
    case act_title:
    case act_description:
    case act_ref:
      unset_text_act(static_cast<MActBaseText*>(act));
      break;
    case act_owner:
      unset_owner_act(static_cast<MActOwner*>(act));
      break;
    case act_visitor:
      unset_visitor_act(static_cast<MActVisitor*>(act));
      break;
    case act_user:
      unset_user_act(static_cast<MActUser*>(act));
      break;
    case act_row:
      unset_row_act(static_cast<MActRow*>(act));
      break;
    case act_col:
      unset_col_act(static_cast<MActCol*>(act));
      break;
    case act_val:
      unset_val_act(static_cast<MActVal*>(act));
      break;
    case act_batch:
    case act_mystery:
      break;
    case act_none:
      DEMAND_FAILED("should not be undoing an unknown act");
    default:
      DEMAND_FAILED("unknown type of act");
  }
}

void MList::unset_text_act(MActBaseText* act) {
  switch (act->get_type()) {
    case act_title: m_title.unset_act(act); break;
    case act_description: m_description.unset_act(act); break;
    case act_ref: m_ref.unset_act(act); break;
    default: DEMAND_FAILED("unknown type of act");
  }
}

void MList::unset_owner_act(MActOwner* act) {
  if (act == nullptr || m_owner != act) not_newest();
  ActChain::unlink(m_owner, act);
}

void MList::unset_visitor_act(MActVisitor* act) {
  if (act == nullptr || m_visitor != act) not_newest();
  ActChain::unlink(m_visitor, act);
}

void MList::unset_row_act(MActRow* act) {
  MRow* row = m_rows.find(act->m_id);
  if (row == nullptr || row->m_act != act) not_newest();
  // Noted while the row surely exists; it may be removed at the end.
  note_row(m_rows.irpos(act->m_id));
  ActChain::unlink(row->m_act, act);
  int now = row->m_state;
  int before = act->m_prior_state;
  bool in_now = now != MRow::deleted;
  bool in_before = before != MRow::deleted;
  row->m_state = before;
  if (in_now && !in_before) ++m_deadrows;
  if (!in_now && in_before) --m_deadrows;
  if (act->m_prior_pos == MActRow::kPriorUnmoved) {
    // The act neither moved nor deleted the row, so the row has to be in the order still.
    DEMAND(in_now && in_before && row->m_size > 0);
  } else {
    // Out before it goes back in, so that the position recorded is counted among the other rows
    // only.
    if (in_now) row_remove_from_order(row);
    if (!in_before) {
      row->m_pos = 0;
    } else if (act->m_prior_pos != MActRow::kPriorBeforeNext) {
      row_insert_in_order(row, act->m_prior_pos);
    } else {
      const MRow* next = act->m_prior_next;
      DEMAND(next != nullptr && next->m_size > 0);
      // The follower's present rank is the place wanted: after deleting B from A B C, C has rank
      // 2, and inserting B at 2 puts it in front of C again.
      row_insert_in_order(row, RowOrder::rank(next));
    }
  }
  act->m_prior_next = nullptr;
  // Comes after the unlink, since a row that still has an act counts as named and would not be
  // removed.
  if (act->m_rows_made > 0) remove_made_rows(act->m_id, act->m_rows_made);
  act->m_rows_made = 0;
}

void MList::unset_col_act(MActCol* act) {
  MCol* col = m_cols.find(act->m_id);
  if (col == nullptr || col->m_act != act) not_newest();
  forget_cells();
  ActChain::unlink(col->m_act, act);
  thread_log() << "simulating unset of column act\n";
  const IndArray<MCol>& items = m_cols.items();
  // Taken back from the last shift to the first, before the column's own position returns from the
  // prior state.
  for (auto it = act->m_shifted.rbegin(); it != act->m_shifted.rend(); ++it)
    if (it->first < items.size() && items.get(it->first) != nullptr)
      items.get(it->first)->m_pos -= it->second;
  act->m_shifted.clear();
  if (act->m_prior) {
    MActCol::Prior& prior = *act->m_prior;
    // Compared before the type is overwritten; cells are parsed again only after the old type is
    // back.
    bool retyped = col->m_type != prior.type;
    col->m_name = std::move(prior.name);
    col->m_viewer = std::move(prior.viewer);
    col->m_type = prior.type;
    col->m_state = prior.state;
    col->m_pos = prior.pos;
    col->m_lastpos = prior.lastpos;
    m_colpos_flag = prior.colpos_flag;
    act->m_prior.reset();
    if (retyped) reparse_col(col);
  }
  // Comes last, when the act is unlinked and the positions are restored, so that the column counts
  // as unnamed and any gap closes from the right place.
  if (act->m_cols_made > 0) remove_made_cols(act->m_id, act->m_cols_made);
  act->m_cols_made = 0;
}

void MList::unset_val_act(MActVal* act) {
  MRow* row = m_rows.find(act->m_id.row);
  MCol* col = m_cols.find(act->m_id.column);
  DEMAND_MSG(row != nullptr && col != nullptr,
             "unsetting val from nonexistent row or col");
  size_t slot = static_cast<size_t>(col->m_slot);
  MVal* cell = slot < row->m_cells.size() ? &row->m_cells[slot] : nullptr;
  if (cell == nullptr || cell->act != act) not_newest();
  // The indices are looked up now, as the row or the column may go before the method ends.
  note_cell(m_rows.irpos(act->m_id.row), m_cols.irpos(act->m_id.column));
  unlink_val(cell->act, act);
  if (cell->act != nullptr) {
    // The older act's text has to be parsed anew, since its value was replaced when it was
    // superseded.
    parse_cell(cell, col);
  } else {
    // A cell exists exactly while some act sets it.
    cell->clear_value();
    // May destroy the cell, so the pointer to it is not used after this.
    trim_cells(row);
  }
  int rows_made = act->m_made, cols_made = 0;
  if (act->m_made == MActVal::kMadeAside) {
    auto aside = m_val_made.find(act);
    DEMAND(aside != m_val_made.end());
    rows_made = aside->second.first;
    cols_made = aside->second.second;
    m_val_made.erase(aside);
  }
  act->m_made = 0;
  if (cols_made > 0) remove_made_cols(act->m_id.column, cols_made);
  if (rows_made > 0) remove_made_rows(act->m_id.row, rows_made);
}

// Tells whether some act still needs the row, through itself or through one of its cells. Gap rows
// that nothing refers to are bare and may be removed.
bool MList::row_is_named(const MRow* row) const {
  if (row->m_act != nullptr) return true;
  for (const MVal& cell : row->m_cells)
    if (cell.act != nullptr) return true;
  return false;
}

bool MList::col_is_named(const MCol* col) const {
  if (col->m_act != nullptr) return true;
  size_t slot = static_cast<size_t>(col->m_slot);
  // Goes through all rows, deleted ones included, since an act on a deleted row's cell still needs
  // the column.
  for (MRow* row : m_rows.items()) {
    if (row == nullptr || slot >= row->m_cells.size()) continue;
    if (row->m_cells[slot].act != nullptr) return true;
  }
  return false;
}

void MList::remove_made_rows(ID id, int made) {
  // Only local rows can go: permanent ones sit below the local ones.
  if (!id.is_local()) return;
  // For local number 7 and made = 3 the lowest is 5, so rows 7, 6 and 5 are candidates. The loop
  // starts at the top, so bare local rows above 7 go as well.
  int lowest = static_cast<int>(id.number()) - made + 1;
  while (m_rows.local_top() >= std::max(lowest, 1)) {
    MRow* row = m_rows.last_local();
    if (row == nullptr) break;
    // Ends the walk rather than skipping the row: only the last local row can be popped, so a
    // named one holds those below it in place.
    if (row_is_named(row)) break;
    if (row->m_state == MRow::deleted)
      --m_deadrows;
    else
      row_remove_from_order(row);
    // Noted before the pop, while the last index is still size - 1.
    note_row(m_rows.size() - 1);
    m_rows.pop_local();
  }
}

void MList::remove_made_cols(ID id, int made) {
  if (!id.is_local()) return;
  forget_cells();
  int lowest = static_cast<int>(id.number()) - made + 1;
  while (m_cols.local_top() >= std::max(lowest, 1)) {
    MCol* col = m_cols.last_local();
    if (col == nullptr) break;
    if (col_is_named(col)) break;
    // A live column leaves a gap that the ones behind it close: removing position 2 of 1, 2, 3
    // turns 3 into 2. Others held no place in the order.
    if (col->m_state == MCol::live && col->m_pos > 0) {
      for (MCol* x : m_cols.items())
        if (x != nullptr && x != col && x->m_state == MCol::live &&
            x->m_pos > col->m_pos)
          --x->m_pos;
    }
    size_t slot = static_cast<size_t>(col->m_slot);
    for (MRow* row : m_rows.items()) {
      if (row == nullptr || slot >= row->m_cells.size()) continue;
      // The cells have no act, or the column would count as named. They are emptied so that a
      // later column given the same slot starts with none of this one's values.
      MVal& cell = row->m_cells[slot];
      cell.act = nullptr;
      cell.clear_value();
      trim_cells(row);
    }
    // A slot is handed back only if it was the last given out: with m_next_slot at 6, slot 5 is
    // free again and the counter drops to 5. Any other slot stays unused, so that no two columns
    // share one.
    if (col->m_slot == m_next_slot - 1) --m_next_slot;
    m_cols.pop_local();
  }
}
