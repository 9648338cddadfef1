/*
 * Shows one open list as the rows and columns of a table set. The constructor starts listening to
 * the list and builds a row object per slot; after that handle_anno refreshes the rows and the
 * live column count before it lets an announcement go on. Edits are handed straight to the list
 * and change nothing in the set themselves: the rows follow when the list announces the change.
 * Negative column numbers are pseudo-columns, which are answered by the base class or refused
 * here, so the list's own column calls get list columns only.
 */
#include "client/ccore/KTSet.h"

#include "client/ccore/KList.h"
#include "core/ErrorContext.h"
#include "core/tls.h"

// ---------------------------------------------------------------- rows

static_assert(sizeof(KTRow) == 40, "a list's row object takes 40 bytes");

KTRow::KTRow(const KList& list, int index) : m_index(index), m_list(list) {
  update();
}

void KTRow::update() {
  set_flag(0);
  // The list may have no row at this index; the state is then STATE_NONE instead of one left over
  // from before.
  const MRow* row = m_list.get_row(m_index);
  set_state(row ? row->state() : STATE_NONE);
}

const TVal* KTRow::get_cell(int col) const {
  // Tested ahead of the general branch for negative columns, so that the sequence cell is built
  // from the list's present position and not asked of the base.
  if (col == kColSeq) {
    return seq_cell(m_list.row_pos(m_index));
  }
  if (col < 0) return TRow::get_cell(col);
  return m_list.get_cell_value(m_index, col);
}

const char* KTRow::get_cell_text(int col) const {
  if (col < 0) return TRow::get_cell_text(col);
  // Null and "" mean different things to the caller: null says there is no such column, "" that
  // the column exists but this cell has no text.
  if (col >= m_list.count_cols()) return nullptr;
  const char* text = m_list.get_cell_text(m_index, col);
  return text ? text : "";
}

// ---------------------------------------------------------------- set

namespace {
bool is_pseudo(int col) { return col < 0; }
}  // namespace

KTSet::KTSet(KList& list) : m_list(list) {
  source_listener().listen_to(&m_list);
  KTSet::rebuild_set();
}

// Listening ends in the body, before the base class is torn down, so that no announcement can
// reach a half-destroyed set.
KTSet::~KTSet() { source_listener().listen_to(nullptr); }

void KTSet::hold_seq_cells(bool hold) const {
  if (hold) {
    m_list.hold_positions();
  } else {
    m_list.release_positions();
  }
}

int KTSet::source_row_count() const { return m_list.count_rows(); }

// A deleted row gives null and not a shift of the later rows: slot numbers stay equal to the
// list's row indexes, which the other methods rely on.
std::unique_ptr<TRow> KTSet::new_row(int index) {
  const MRow* row = m_list.get_row(index);
  DEMAND_MSG(row != nullptr, "hole in m_rows array");
  if (row->state() == MRow::deleted) return nullptr;
  return std::make_unique<KTRow>(m_list, index);
}

// Three cases: a deleted row empties its slot, an existing row object is updated in place, and an
// empty slot gets a new object. The last case also covers a deleted row that comes back.
void KTSet::refresh_row(int index) {
  const MRow* row = m_list.get_row(index);
  DEMAND_MSG(row != nullptr, "hole in m_rows array");
  if (row->state() == MRow::deleted)
    put_row(index, nullptr);
  else if (KTRow* r = ktrow(index))
    r->update();
  else
    put_row(index, std::make_unique<KTRow>(m_list, index));
}

void KTSet::rebuild_set() {
  thread_log() << "ccore: KTSet::rebuild_set\n";
  // Row objects stay with their slots: a full pass allocates only for rows
  // that had none.
  const int n = m_list.count_rows();
  // The slots are sized first, because refresh_row looks into the slot of each index it is given.
  resize_rows(n);
  for (int i = 0; i < n; ++i) refresh_row(i);
  m_col_count = m_list.count_live_cols();
}

void KTSet::refresh_changed() {
  const MList::RowJournal& journal = m_list.row_journal();
  if (journal.whole) {
    rebuild_set();
    return;
  }
  // Rows come and go at the end only (anything else marks the journal
  // whole).
  const int n = m_list.count_rows();
  // Example: with 5 slots before and 7 rows now, the first loop fills slots 5 and 6; the second
  // refreshes a journal row 3 but passes over 6, already done. With 4 rows now, a journal row 4 is
  // passed over because its slot is gone.
  const int before = slot_count();
  resize_rows(n);
  for (int i = before; i < n; ++i) refresh_row(i);
  for (int i : journal.rows)
    if (i < before && i < n) refresh_row(i);
  m_col_count = m_list.count_live_cols();
}

void KTSet::handle_anno(const Anno& anno) {
  if (anno.code == kAnnoChanged) {
    refresh_changed();
    // Passed on as the base does; nothing of the set is touched after.
    sender().announce(anno);
    return;
  }
  switch (anno.code) {
    case kAnnoRowState:
    case kAnnoRowValues:
      // An index outside the list touches no slot, but the announcement is still passed on below.
      if (anno.arg1 >= 0 && anno.arg1 < m_list.count_rows()) {
        if (KTRow* row = ktrow(anno.arg1))
          row->update();
        else
          put_row(anno.arg1, new_row(anno.arg1));
      }
      break;
    case kAnnoColAdded:
    case kAnnoColDeleted:
    case kAnnoColsBrought:
    case kAnnoColState:
      // Counted again from the list and not stepped up or down, so the same line serves columns
      // that were added, deleted, brought or changed in state.
      m_col_count = m_list.count_live_cols();
      break;
    case kAnnoRowsMoved:
      // Rows read their positions when asked.
      break;
    default:
      break;
  }
  TSet::handle_anno(anno);
}

// Null tells the caller that the changed cells are not known one by one, which is not the same as
// an empty vector. Both journal flags must be set for the list of cells to count.
const std::vector<AnnoCell>* KTSet::changed_cells() const {
  // Only a 1 that vouches for the journal's cells lists them.
  const MList::RowJournal& journal = m_list.row_journal();
  return journal.telling && journal.cells_known ? &journal.cells : nullptr;
}

int KTSet::add_row() { return m_list.new_row(); }

int KTSet::add_row_with_values(const std::vector<int>& cols,
                               const std::vector<std::string>& texts) {
  return m_list.add_row_with_values(cols, texts);
}

bool KTSet::set_row_values(int row, const std::vector<int>& cols,
                           const std::vector<std::string>& texts) {
  return m_list.set_row_values(row, cols, texts);
}

// Goes to the list directly: this class's own set_row_state accepts only the live and struck
// states and would stop on a deletion.
bool KTSet::delete_row(int row) {
  return m_list.set_row_state(row, MRow::deleted);
}

bool KTSet::move_row(int row, int pos) { return m_list.move_row(row, pos); }

int KTSet::add_col(int type, NullableText viewer, NullableText name, int pos) {
  return m_list.add_col(type, viewer, name, pos);
}

bool KTSet::set_row_state(int row, int state) {
  DEMAND_MSG((state == STATE_LIVE || state == STATE_STRUCK),
             "being asked to set invalid row state");
  return m_list.set_row_state(row, state);
}

int KTSet::get_col_state(int col) const {
  return is_pseudo(col) ? TSet::get_col_state(col) : m_list.get_col_state(col);
}

bool KTSet::set_col_state(int col, int state) {
  // The test comes first, so a pseudo-column is refused with false before a negative index reaches
  // the list. The other column setters work in the same way.
  return !is_pseudo(col) && m_list.set_col_state(col, state);
}

int KTSet::get_col_pos(int col) const {
  return is_pseudo(col) ? -1 : m_list.get_col_pos(col);
}

int KTSet::get_col_lastpos(int col) const {
  return is_pseudo(col) ? -1 : m_list.get_col_lastpos(col);
}

bool KTSet::set_col_pos(int col, int pos) {
  return !is_pseudo(col) && m_list.set_col_pos(col, pos);
}

void KTSet::default_col_order(std::vector<int>& cols) const {
  initial_col_order(cols);
}

void KTSet::initial_col_order(std::vector<int>& cols) const {
  // Whatever the vector held is replaced. With column 0 live, 1 deleted and 2 hidden the result is
  // kColSeq, 0, 2.
  cols.assign(1, kColSeq);
  for (int c = 0; c < m_list.count_cols(); ++c) {
    int state = m_list.get_col_state(c);
    if (state == MCol::live || state == MCol::hidden) cols.push_back(c);
  }
}

std::string KTSet::get_col_key(int col) const {
  if (is_pseudo(col)) return TSet::get_col_key(col);
  if (col >= m_list.count_cols()) return {};
  return ID(m_list.col_id(col)).str('C');
}

// A key that parses whole as a column identifier is settled by the list alone, even if the list
// has no such column; a null key or other text goes to the base.
int KTSet::find_col(NullableText key) const {
  if (!key.is_null()) {
    const std::string text(key.view());
    ID id;
    if (parse_whole_id(text.c_str(), 'C', id)) return m_list.col_index(id);
  }
  return TSet::find_col(key);
}

std::string KTSet::get_col_title(int col) const {
  if (is_pseudo(col)) return TSet::get_col_title(col);
  const char* name = m_list.get_col_name(col);
  return name ? name : "";
}

bool KTSet::set_col_title(int col, NullableText title) {
  return !is_pseudo(col) && m_list.set_col_name(col, title);
}

const char* KTSet::get_col_viewer(int col) const {
  return is_pseudo(col) ? TSet::get_col_viewer(col) : m_list.get_col_viewer(col);
}

bool KTSet::set_col_viewer(int col, NullableText viewer) {
  return !is_pseudo(col) && m_list.set_col_viewer(col, viewer);
}

int KTSet::get_col_type(int col) const {
  return is_pseudo(col) ? TSet::get_col_type(col) : m_list.get_col_type(col);
}

bool KTSet::set_col_type(int col, int type) {
  return !is_pseudo(col) && m_list.set_col_type(col, type);
}

int KTSet::get_col_caps(int col) const {
  return is_pseudo(col) ? 0 : kCapEdit | kCapRename;
}

bool KTSet::set_cell_text(int row, int col, NullableText text) {
  if (is_pseudo(col)) return TSet::set_cell_text(row, col, text);
  return m_list.set_cell_text(row, col, std::string(text.view()));
}

int KTSet::get_cell_news(int row, int col, std::string* text) const {
  return is_pseudo(col) ? -1 : m_list.get_cell_news(row, col, text);
}

int KTSet::get_cell_update(int row, int col) const {
  return is_pseudo(col) ? -1 : m_list.get_cell_update(row, col);
}

bool KTSet::get_update_info(int ordinal, TUpdateInfo& info) const {
  return m_list.get_update_info(ordinal, info);
}

// Writes the columns to the log, deleted ones included, and changes nothing; the result is 0 in
// all cases.
int KTSet::debug_probe() {
  TraceClient& log = thread_log();
  log << "ccore: KTSet::debug_probe\n";
  for (int c = 0; c < m_list.count_cols(); ++c) {
    const char* name = m_list.get_col_name(c);
    log << "ccore: Col " << ID(m_list.col_id(c)).str('C')
        << " state=" << m_list.get_col_state(c)
        << " pos=" << m_list.get_col_pos(c)
        << " lastpos=" << m_list.get_col_lastpos(c)
        << " name=" << (name ? name : "") << "\n";
  }
  return 0;
}
