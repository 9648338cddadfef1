/*
 * Presents the list directory's summaries as table rows and sends the user's changes back to it.
 * Row index and directory slot are the same number, so an announcement's index finds both the row
 * and its summary. A change goes first to the directory, named by the list's pair, and the
 * directory's announcements refresh the values copied into the row; an undo record is pushed only
 * when the directory accepts the change. Undo and redo share one routine that moves records
 * between the two stacks and applies them straight to the directory, without recording them again.
 */
#include "client/ccore/DTSet.h"

#include <algorithm>

#include "client/ccore/Accounts.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/ListSummary.h"
#include "client/ccore/MList.h"
#include "client/ccore/ccore_hooks.h"
#include "core/ErrorContext.h"

namespace {

struct DirColumnInfo {
  int type;
  const char* title;
  const char* key;
};

// Indexed by DirColumn, so the entries must stand in the enum's order. The array's size is fixed
// by kDirColumnCount: an enum value added without an entry here still compiles and leaves null
// texts at the end.
constexpr DirColumnInfo kColumns[kDirColumnCount] = {
    {tc_string, "List ID", "destid"},
    {tc_string, "Account", "account"},
    {tc_string, "Title", "title"},
    {tc_string, "Reference", "ref"},
    {tc_int, "Rows", "rows"},
    {tc_int, "Cols", "cols"},
    {tc_string, "Owner", "owner"},
    {tc_string, "Creator", "creator"},
    {tc_timepoint, "Created", "created"},
    {tc_timepoint, "Posted", "posted"},
    {tc_timepoint, "Opened", "opened"},
    {tc_int, "# opens", "openct"},
    {tc_string, "Role", "role"},
    {tc_timepoint, "Saved", "saved"},
    {tc_string, "Last updated by", "updater"},
    {tc_timepoint, "Updated", "updated"},
    {tc_string, "File name", "filename"},
    {tc_timepoint, "Checked", "checked"},
};

bool is_dir_column(int col) { return col >= 0 && col < kDirColumnCount; }

// The titles: the lines of the application's string, read each time (the
// string service may be installed after a set is made); the built-in titles
// stand in for lines it lacks.
std::vector<std::string> column_titles() {
  std::vector<std::string> v;
  const std::string text = get_client_string(1);
  size_t start = 0;
  // An empty line still takes its column's place: "A", an empty line and "C" give columns 0, 1 and
  // 2 the titles "A", "" and "C". Lines beyond the column count are ignored.
  while (start < text.size() && v.size() < kDirColumnCount) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    v.push_back(std::move(line));
    start = end + 1;
  }
  for (size_t i = v.size(); i < kDirColumnCount; ++i) v.push_back(kColumns[i].title);
  return v;
}

std::unique_ptr<TVal> text_cell(const std::string& text) {
  return std::make_unique<TValStringOwned>(std::string_view(text));
}
std::unique_ptr<TVal> time_cell(const UTCtime& t) {
  return std::make_unique<TValTimepoint>(t.value());
}
std::unique_ptr<TVal> int_cell(int32_t n) { return std::make_unique<TValInt>(n); }

}  // namespace

// ---------------------------------------------------------------- rows

DTRow::DTRow(const ListSummary& summary) { refresh(summary); }

// Builds new cell objects each time, so a pointer to one of m_cells got before a refresh dangles
// after it.
void DTRow::refresh(const ListSummary& s) {
  m_pair = s.get_destid();
  m_account_id = s.account_id;
  const bool has_id = s.server_id.is_valid() && s.list_id.is_valid();
  m_cells[kDirDestid] = text_cell(has_id ? m_pair.str() : std::string("noid"));
  m_cells[kDirAccount].reset();  // read from the account set when asked
  m_cells[kDirTitle] = text_cell(s.title);
  m_cells[kDirRef] = text_cell(s.ref);
  m_cells[kDirRows] = int_cell(s.rows);
  m_cells[kDirCols] = int_cell(s.cols);
  m_cells[kDirOwner] = text_cell(s.owner);
  m_cells[kDirCreator] = text_cell(s.creator);
  m_cells[kDirCreated] = time_cell(s.created.is_never() ? s.posted : s.created);
  m_cells[kDirPosted] = time_cell(s.posted);
  m_cells[kDirOpened] = time_cell(s.opened);
  m_cells[kDirOpenct] = int_cell(s.open_count);
  m_cells[kDirRole] = text_cell(role_name(s.role));
  m_cells[kDirSaved] = time_cell(s.saved);
  m_cells[kDirUpdater] = text_cell(s.updater);
  m_cells[kDirUpdated] = time_cell(s.updated);
  m_cells[kDirFilename] = text_cell(s.filename);
  m_cells[kDirChecked] = time_cell(s.checked);
  refresh_seq(s);
  set_flag(s.is_new ? 100 : 0);
  set_state(s.active ? STATE_LIVE : STATE_STRUCK);
}

void DTRow::refresh_seq(const ListSummary& s) { set_seq(s.pos); }

// Fills m_account anew on each call; account 0, a missing account set and an unknown account all
// give an empty name.
void DTRow::read_account() const {
  const Account* account = nullptr;
  if (m_account_id != 0)
    if (AccountSet* set = get_accountset()) account = set->find_account(m_account_id);
  m_account.emplace(std::string_view(account ? account->name : std::string()));
}

const TVal* DTRow::get_cell(int col) const {
  if (col < 0) return TRow::get_cell(col);
  if (col == kDirAccount) {
    read_account();
    return &*m_account;
  }
  return is_dir_column(col) ? m_cells[static_cast<size_t>(col)].get() : nullptr;
}

// For a column of 0 or above, null means no such column, while an empty text means a column
// without a value. Text made for a number or a time sits in m_text, so that pointer lasts only
// until the next such call on this row.
const char* DTRow::get_cell_text(int col) const {
  if (col < 0) return TRow::get_cell_text(col);
  if (!is_dir_column(col)) return nullptr;
  const TVal* v = get_cell(col);
  if (v == nullptr) return "";
  if (v->get_type() == tc_string) {
    const char* text = static_cast<const TValString*>(v)->text();
    return text ? text : "";
  }
  m_text = v->get_text();
  return m_text.c_str();
}

// ---------------------------------------------------------------- set

DTSet::DTSet(ListDir& dir) : m_dir(dir) {
  m_col_count = kDirColumnCount;
  source_listener().listen_to(&m_dir);
  DTSet::rebuild_set();
}

DTSet::~DTSet() { source_listener().listen_to(nullptr); }

int DTSet::source_row_count() const { return m_dir.count_slots(); }

std::unique_ptr<TRow> DTSet::new_row(int index) {
  ListSummary* s = m_dir.summary_at(index);
  return s ? std::make_unique<DTRow>(*s) : nullptr;
}

// An empty slot is skipped but keeps its index, so slots 0 and 2 filled with 1 empty give rows 0
// and 2. The last check holds the set to one row for each summary.
void DTSet::rebuild_set() {
  clear_rows(m_dir.count_slots());
  m_col_count = kDirColumnCount;
  for (int i = 0; i < m_dir.count_slots(); ++i)
    if (ListSummary* s = m_dir.summary_at(i)) put_row(i, std::make_unique<DTRow>(*s));
  DEMAND(row_count() == m_dir.count_summaries());
}

void DTSet::handle_anno(const Anno& anno) {
  switch (anno.code) {
    case kAnnoRowState:
    case kAnnoRowValues:
    case kAnnoCell: {
      auto* row = static_cast<DTRow*>(row_at(anno.arg1));
      ListSummary* summary = m_dir.summary_at(anno.arg1);
      DEMAND(row != nullptr && summary != nullptr);
      row->refresh(*summary);
      break;
    }
    // Moving one list can shift the positions of others, so each row reads its position again; the
    // other cells stay as they are.
    case kAnnoRowsMoved:
      for (int r = first_row(); r >= 0; next_row(r)) {
        ListSummary* summary = m_dir.summary_at(r);
        DEMAND(summary != nullptr);
        static_cast<DTRow*>(row_at(r))->refresh_seq(*summary);
      }
      break;
    default:
      break;
  }
  // Passed on last, so the base class finds the rows already refreshed.
  TSet::handle_anno(anno);
}

int DTSet::row_of_list(const DestID& pair) const { return m_dir.find_row(pair); }

DestID DTSet::list_id_at(int row) const {
  const auto* r = static_cast<const DTRow*>(row_at(row));
  return r ? r->list_pair() : DestID();
}

bool DTSet::delete_row(int row) {
  DestID pair = list_id_at(row);
  if (!pair.is_ok()) return false;
  return m_dir.remove_list(pair);
}

bool DTSet::move_row(int row, int pos) {
  const TRow* r = row_at(row);
  if (r == nullptr) return false;
  // Old position and pair are read before set_pos, because the directory's announcement can
  // rewrite the row's position and the undo record needs the one it had.
  const int32_t old = r->seq();
  const DestID pair = list_id_at(row);
  // Positions run 1..n over the summaries; anything else would break the
  // order for every row.
  pos = std::clamp(pos, 1, std::max(m_dir.count_summaries(), 1));
  if (!m_dir.set_pos(pair, pos)) return false;
  if (old != pos) record({UndoRecord::moved, pair, old, pos});
  return true;
}

bool DTSet::set_row_state(int row, int state) {
  const TRow* r = row_at(row);
  if (r == nullptr) return false;
  if (r->state() == state) return true;
  DEMAND_MSG((state == STATE_LIVE || state == STATE_STRUCK), "invalid new row state");
  const DestID pair = list_id_at(row);
  if (!m_dir.set_active(pair, state == STATE_LIVE)) return false;
  record({state == STATE_STRUCK ? UndoRecord::struck : UndoRecord::made_live, pair, 0, 0});
  return true;
}

bool DTSet::get_row_flag(int row) const {
  const DestID pair = list_id_at(row);
  const ListSummary* s = pair.is_ok() ? m_dir.find_summary(pair) : nullptr;
  return s != nullptr && s->is_new;
}

bool DTSet::set_row_flag(int row, bool flag) {
  if (row_at(row) == nullptr) return false;
  if (get_row_flag(row) == flag) return true;
  const DestID pair = list_id_at(row);
  if (!m_dir.set_new(pair, flag)) return false;
  record({UndoRecord::flag, pair, flag ? 1 : 0, 0});
  return true;
}

int DTSet::get_col_state(int col) const {
  return is_dir_column(col) ? 0 : TSet::get_col_state(col);
}

void DTSet::default_col_order(std::vector<int>& cols) const {
  cols = {kColSeq, kColNewmark};
  for (int c = 0; c < kDirColumnCount; ++c) cols.push_back(c);
}

void DTSet::initial_col_order(std::vector<int>& cols) const {
  // The role shows by default: a list one was removed from reads "none"
  // there, no longer shared.
  cols = {kColSeq, kColNewmark, kDirTitle, kDirRole, kDirChecked, kDirPosted, kDirRows};
}

std::string DTSet::get_col_key(int col) const {
  return is_dir_column(col) ? kColumns[col].key : TSet::get_col_key(col);
}

int DTSet::find_col(NullableText key) const {
  if (!key.is_null())
    for (int c = 0; c < kDirColumnCount; ++c)
      if (key.view() == kColumns[c].key) return c;
  return TSet::find_col(key);
}

std::string DTSet::get_col_title(int col) const {
  return is_dir_column(col) ? column_titles()[static_cast<size_t>(col)]
                            : TSet::get_col_title(col);
}

int DTSet::get_col_type(int col) const {
  return is_dir_column(col) ? kColumns[col].type : TSet::get_col_type(col);
}

// ---------------------------------------------------------------- undo

void DTSet::record(const UndoRecord& rec) {
  m_undo.push_back(rec);
  // A new change starts from the present state, so the undone ones can no longer be replayed on
  // top of it.
  m_redo.clear();
}

// Closes a command with a marker when it left several records. With depth 3 before and 5 records
// now, n is 2 and a batch record with first 2 goes on top; a single record needs no marker, since
// step handles one by default.
void DTSet::end_command(int depth) {
  const int n = undo_depth() - std::max(depth, 0);
  if (n >= 2) m_undo.push_back({UndoRecord::batch, DestID(), n, 0});
}

// Works by pair rather than row, since rows may have changed since the record was made. For a
// move, first is the old position and second the new; for a flag, first is the value that was set.
void DTSet::apply(const UndoRecord& rec, bool undoing) {
  switch (rec.kind) {
    case UndoRecord::struck:
      m_dir.set_active(rec.pair, undoing);
      break;
    case UndoRecord::made_live:
      m_dir.set_active(rec.pair, !undoing);
      break;
    case UndoRecord::flag:
      m_dir.set_new(rec.pair, undoing ? rec.first == 0 : rec.first != 0);
      break;
    case UndoRecord::moved:
      m_dir.set_pos(rec.pair, undoing ? rec.first : rec.second);
      break;
    default:
      break;
  }
}

// With A, B and a batch of 2 on the undo stack, undo applies B then A and pushes B, A and the
// marker on the redo stack. Redo then meets A before B, so the changes are replayed in their first
// order.
bool DTSet::step(std::vector<UndoRecord>& from, std::vector<UndoRecord>& to,
                 bool undoing) {
  if (from.empty()) return false;
  UndoRecord top = from.back();
  from.pop_back();
  std::optional<UndoRecord> batch;
  size_t n = 1;
  if (top.kind == UndoRecord::batch) {
    // A batch never reaches below the bottom of its stack.
    n = std::min(static_cast<size_t>(std::max(top.first, 0)), from.size());
    // The marker carries the count really handled, so the reverse step takes the same records.
    top.first = static_cast<int32_t>(n);
    batch = top;
  } else {
    // Put back so that the loop below handles one record and a batch alike.
    from.push_back(top);
  }
  DestID last;
  for (size_t i = 0; i < n; ++i) {
    UndoRecord rec = from.back();
    from.pop_back();
    apply(rec, undoing);
    to.push_back(rec);
    last = rec.pair;
  }
  if (batch) to.push_back(*batch);
  // One announcement is made for the whole step, on the last list handled, and none when that list
  // is no longer in the directory.
  const int row = last.is_ok() ? m_dir.find_row(last) : -1;
  if (row >= 0) sender().announce(undoing ? kAnnoUndone : kAnnoRedone, act_row, row);
  return true;
}

bool DTSet::undo() { return step(m_undo, m_redo, true); }
bool DTSet::redo() { return step(m_redo, m_undo, false); }
