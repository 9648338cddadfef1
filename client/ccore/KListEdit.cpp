// The editing front of an open list: one act per edit, commands grouped
// into undo steps, undo and redo.

#include <algorithm>
#include <memory>

#include "client/ccore/ErrorCodes.h"
#include "client/ccore/KList.h"
#include "client/ccore/timemaker.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/tls.h"
#include "core/utils.h"
#include "core/wire_limits.h"

namespace {

void log_act(const char* what, const MAct& act) {
  TraceClient& log = thread_log();
  log << "ccore: " << what;
  act.write(log);
}

}  // namespace

// ---------------------------------------------------------------- bare rows

int MList::make_bare_row() {
  // The identifier one past the last row is the one the next row gets, so the new row lands at the
  // end, and its index is the new size minus 1.
  ID id = m_rows.id_at(m_rows.size());
  make_row(id);
  return m_rows.size() - 1;
}

// Takes back a row that make_bare_row added. Refused unless it is the last row, has a local
// identifier and is named by no act: a row in the middle would shift the indexes after it, and a
// named one would leave an act without its row.
bool MList::drop_bare_row(int index) {
  if (index < 0 || index != m_rows.size() - 1) return false;
  if (!ID(m_rows.id_at(index)).is_local()) return false;
  MRow* row = m_rows.last_local();
  if (row == nullptr || row_is_named(row)) return false;
  // A deleted row is counted in m_deadrows and a row in another state stands in the position
  // order, so each kind has its own bookkeeping to put right before the row goes.
  if (row->m_state == MRow::deleted)
    --m_deadrows;
  else
    row_remove_from_order(row);
  m_rows.pop_local();
  note_row(index);
  return true;
}

// ---------------------------------------------------------------- counting

void KList::announce(const Anno& anno) const {
  // A 1 of any cause but a step or an arriving update may change what
  // every cell shows: it names none.
  if (anno.code == kAnnoChanged) const_cast<KList*>(this)->forget_cells();
  AnnoSender::announce(anno);
  if (anno.code == kAnnoChanged) restart_row_journal();
}

// For undo and redo, which start the cell journal before they change anything. It calls the base
// class directly because announce() would call forget_cells first, and the view could then no
// longer be told which cells the step touched.
void KList::announce_face_changed() {
  tell_cells();
  AnnoSender::announce(kAnnoChanged);
  restart_row_journal();
}

void KList::restart_row_journal() const {
  // The listener has seen every row the journal names: the next
  // announcement 1 tells only what changes from here on.
  const_cast<KList*>(this)->take_row_journal();
}

void KList::announce(int32_t code, int32_t a1, int32_t a2, int32_t a3) const {
  announce(Anno{code, a1, a2, a3});
}

int KList::total_acts() const { return count_acts(); }

// ---------------------------------------------------------------- checks

bool KList::row_ok(int row) const { return row >= 0 && row < count_rows(); }
bool KList::col_ok(int col) const { return col >= 0 && col < count_cols(); }

// The limit counts bytes, not characters, and a text of exactly that size still passes. Each
// refusal leaves its own error on the thread's stack, so callers can simply return false.
bool KList::text_fits(std::string_view text) {
  const std::size_t limit = wire_limits::text_limit();
  if (text.size() <= limit) {
    if (is_valid_utf8(text)) return true;
    // Stored as it came, the reader would take the bytes as Latin-1 and
    // find other text, or refuse the whole file: refused here instead.
    set_error(std::make_unique<ErrorContext>(kErrTextNotUtf8, nullptr));
    return false;
  }
  // These strings need names of their own: args holds pointers into them, which must stay valid
  // until the error context has been built.
  const std::string most = std::to_string(limit);
  const std::string size = std::to_string(text.size());
  const char* args[] = {most.c_str(), size.c_str()};
  set_error(std::make_unique<ErrorContext>(kErrTextTooLong, 2, args));
  return false;
}

// Stops at the first text that does not fit, so the error on the stack belongs to that one.
// Callers run this before the first act, which keeps a refused edit from being half done.
bool KList::texts_fit(const std::vector<std::string>& texts, size_t count) {
  for (size_t i = 0; i < count && i < texts.size(); ++i)
    if (!text_fits(texts[i])) return false;
  return true;
}

// Reads cols without a bounds check of its own: pairs must not exceed cols.size(). Callers pass
// the smaller of the two vector sizes.
bool KList::cols_ok(const std::vector<int>& cols, size_t pairs) const {
  for (size_t i = 0; i < pairs; ++i)
    if (!col_ok(cols[i])) return false;
  return true;
}

// ---------------------------------------------------------------- edits

bool KList::set_description(const std::string& text) {
  // False has two meanings here: the text is the description already, which sets no error, or
  // text_fits refused it, which does.
  if (text == description().get_text() || !text_fits(text)) return false;
  add_act(std::make_unique<MActDescription>(text));
  announce(kAnnoDescription);
  return true;
}

bool KList::set_owner(const std::string& name) {
  if (!text_fits(name)) return false;
  // The restriction holds for a local list only; on any other list the name goes into an act as
  // given. There is no test for an unchanged owner, so naming the same one again adds another act.
  if (is_local() && name != get_username()) {
    const std::string pair = get_id_text();
    const char* args[] = {pair.c_str(), name.c_str()};
    set_error(std::make_unique<ErrorContext>(kErrCantChangeOwner, 2, args));
    return false;
  }
  add_act(std::make_unique<MActOwner>(name));
  announce(kAnnoOwner);
  return true;
}

bool KList::add_user(const std::string& name, const std::string& disp,
                     int role) {
  if (name.empty() || !text_fits(name) || !text_fits(disp)) return false;
  add_act(std::make_unique<MActUser>(name, disp, static_cast<int16_t>(role)));
  announce(kAnnoUser);
  return true;
}

bool KList::set_visitor_access(int16_t read, int16_t edit, int16_t manage) {
  add_act(std::make_unique<MActVisitor>(read, edit, manage));
  announce(kAnnoVisitor);
  return true;
}

// count is the number there now, before the addition. With a limit of 3, counts 0 to 2 pass and a
// count of 3 is refused with "at most 3 rows".
bool KList::refuse_beyond(int count, uint32_t limit, const char* what) const {
  if (static_cast<uint32_t>(count) < limit) return false;
  std::string why = "at most " + std::to_string(limit) + " " + what;
  const char* argv[2] = {title().get_text().c_str(), why.c_str()};
  set_error(std::make_unique<ErrorContext>(kErrTooLarge, 2, argv));
  return true;
}

int KList::new_row() {
  if (refuse_beyond(count_rows(), wire_limits::kMaxRow, "rows")) return -1;
  // As no act records the row, undo has no step for it; undo drops it together with the last act
  // that named it.
  const int index = make_bare_row();
  announce(kAnnoRowAdded, index);
  return index;
}

void KList::add_val_act(ID row, ID col, const std::string& text) {
  const bool date = get_col_type(col_index(col)) == tc_date;
  // Only a date column has its text completed. When complete_date_year gives nothing, the text is
  // stored as it was typed.
  std::optional<std::string> completed =
      date ? complete_date_year(text) : std::nullopt;
  add_act(std::make_unique<MActVal>(ValID(row, col), completed ? *completed : text));
}

int KList::add_row_with_values(const std::vector<int>& cols,
                               const std::vector<std::string>& texts) {
  // The shorter vector decides: three columns with two texts set two cells, and the third column
  // is not even checked.
  const size_t pairs = std::min(cols.size(), texts.size());
  // A paste may name columns that are not there: nothing is changed then.
  if (!cols_ok(cols, pairs) || !texts_fit(texts, pairs)) return -1;
  if (pairs == 0) return new_row();
  if (refuse_beyond(count_rows(), wire_limits::kMaxRow, "rows")) return -1;
  // Index and identifier are taken before the first act, because that act brings the row into
  // being and count_rows() then moves on.
  const int index = count_rows();
  const ID rid = row_id(index);
  for (size_t i = 0; i < pairs; ++i) add_val_act(rid, col_id(cols[i]), texts[i]);
  announce(kAnnoRowAdded, index);
  return index;
}

bool KList::set_row_values(int row, const std::vector<int>& cols,
                           const std::vector<std::string>& texts) {
  const size_t pairs = std::min(cols.size(), texts.size());
  if (!row_ok(row) || !cols_ok(cols, pairs) || pairs == 0) return false;
  if (!texts_fit(texts, pairs)) return false;
  const ID rid = row_id(row);
  // Each pair is an act of its own, and one announcement follows them all. They become a single
  // undo step only when the caller holds a KListCommand around the call.
  for (size_t i = 0; i < pairs; ++i) add_val_act(rid, col_id(cols[i]), texts[i]);
  announce(kAnnoRowValues, row);
  return true;
}

bool KList::set_cell_text(int row, int col, const std::string& text) {
  if (!row_ok(row) || !col_ok(col) || !text_fits(text)) return false;
  add_val_act(row_id(row), col_id(col), text);
  announce(kAnnoCell, row, col);
  return true;
}

bool KList::set_row_state(int row, int state) {
  if (!row_ok(row) || state < MRow::live || state > MRow::deleted) return false;
  const MRow* r = get_row(row);
  if (r == nullptr) return false;
  // The act must carry the position the row had before the deletion, so it is read before add_act
  // changes the row. Other states leave the order alone and pass -1.
  const int lastpos = state == MRow::deleted ? r->pos() : -1;
  add_act(std::make_unique<MActRow>(row_id(row), state, -1, lastpos));
  if (state == MRow::deleted) {
    announce(kAnnoRowsMoved, 1);
    announce(kAnnoRowDeleted, row);
  } else {
    announce(kAnnoRowState, row, state);
  }
  return true;
}

bool KList::move_row(int row, int pos) {
  const MRow* r = row_ok(row) ? get_row(row) : nullptr;
  if (r == nullptr || r->state() == MRow::deleted) return false;
  // Positions start at 1. With five rows not deleted, 9 becomes 5 and 0 becomes 1. The inner max
  // keeps the upper bound from falling below the lower one, which std::clamp does not allow.
  pos = std::clamp(pos, 1, std::max(count_live_rows(), 1));
  add_act(std::make_unique<MActRow>(row_id(row), MActRow::kNoState, pos, r->pos()));
  announce(kAnnoRowsMoved, 0);
  return true;
}

int KList::add_col(int type, NullableText viewer, NullableText name, int pos) {
  if (type < 0 || type >= kTypeCodeCount) return -1;
  if (!text_fits(viewer.view()) || !text_fits(name.view())) return -1;
  if (refuse_beyond(count_cols(), wire_limits::kMaxCol, "columns")) return -1;
  const int index = count_cols();
  auto act = std::make_unique<MActCol>(col_id(index));
  // Parts that were not given are left out of the act altogether: a void type, a null viewer or a
  // null name. An empty viewer or name is not null and is set as empty text.
  if (type != tc_void) act->set_type(std::string(typename_from_typecode(type)));
  if (!viewer.is_null()) act->set_viewer(std::string(viewer.view()));
  if (!name.is_null()) act->set_name(std::string(name.view()));
  // With a highest position of 4, top is 5: a pos of -1, 0 or 6 becomes 5, while 2 stays 2.
  const int top = max_col_pos() + 1;
  act->set_pos(pos < 1 || pos > top ? top : pos);
  add_act(std::move(act));
  announce(kAnnoColAdded, index);
  return index;
}

bool KList::set_col_name(int col, NullableText name) {
  if (!col_ok(col) || !text_fits(name.view())) return false;
  auto act = std::make_unique<MActCol>(col_id(col));
  // Null is passed on as nullopt and an empty name as an empty string, so the act keeps the two
  // apart.
  act->set_name(name.is_null() ? std::nullopt
                               : std::optional<std::string>(std::string(name.view())));
  add_act(std::move(act));
  announce(kAnnoColName, col);
  return true;
}

bool KList::set_col_type(int col, int type) {
  // A null name means the code is no known type. A void type is refused too, although add_col
  // accepts it for a new column.
  const char* name = typename_from_typecode(type);
  if (!col_ok(col) || type == tc_void || name == nullptr) return false;
  auto act = std::make_unique<MActCol>(col_id(col));
  act->set_type(std::string(name));
  add_act(std::move(act));
  announce(kAnnoColType, col);
  return true;
}

bool KList::set_col_viewer(int col, NullableText viewer) {
  if (!col_ok(col) || !text_fits(viewer.view())) return false;
  auto act = std::make_unique<MActCol>(col_id(col));
  act->set_viewer(viewer.is_null()
                      ? std::nullopt
                      : std::optional<std::string>(std::string(viewer.view())));
  add_act(std::move(act));
  return true;
}

bool KList::set_col_state(int col, int state) {
  if (!col_ok(col) || state < MCol::live || state > MCol::deleted) return false;
  auto act = std::make_unique<MActCol>(col_id(col));
  act->set_state(state);
  add_act(std::move(act));
  if (state == MCol::deleted)
    announce(kAnnoColDeleted, col);
  else
    announce(kAnnoColState, col, state);
  return true;
}

bool KList::set_col_pos(int col, int pos) {
  if (!col_ok(col)) return false;
  auto act = std::make_unique<MActCol>(col_id(col));
  act->set_pos(std::max(pos, 0));
  // The old position has to be read before add_act applies the new one.
  act->set_lastpos(get_col_pos(col));
  add_act(std::move(act));
  announce(kAnnoColMoved, col);
  return true;
}

// ---------------------------------------------------------------- steps

int KList::begin_command() {
  // Counted before the announcement; the same number tells the listener where the step begins and
  // later tells end_command how many acts were added.
  const int total = total_acts();
  announce(kAnnoStepBegins, total);
  return total;
}

void KList::end_command(int count) {
  // With a mark of 10 and a total of 14, n is 4; if the working update holds just 3 acts, the
  // batch covers 3. An undo during the command can make n negative, which adds no batch.
  int n = total_acts() - count;
  // A batch never reaches past the acts of the update that holds it.
  if (const MUpdate* working = get_working_update())
    n = std::min(n, working->count_acts());
  else
    n = 0;
  // The batch act goes behind the acts it counts, so undo pops it first and learns from it how
  // many more to take. A single act is a step already.
  if (n >= 2) add_act(std::make_unique<MActBatch>(n));
}

// The list is held by reference and used again when the command ends, so it must outlive the
// command.
KListCommand::KListCommand(KList& list)
    : m_list(list), m_mark(list.begin_command()) {}

KListCommand::~KListCommand() {
  if (m_ended) return;
  // The destructor may run while another exception unwinds the stack, where a second one escaping
  // would terminate the program.
  try {
    end();
  } catch (const std::exception& e) {
    log_or_stderr(std::string("ccore: error while ending a command: ") +
                  e.what() + "\n");
  } catch (...) {
    log_or_stderr("ccore: error while ending a command\n");
  }
}

void KListCommand::end() {
  if (m_ended) return;
  // Set before the call, so that a throwing end_command is not run a second time by the
  // destructor.
  m_ended = true;
  m_list.end_command(m_mark);
}

// Looks from the newest update downwards and stops at a permanent one, whose acts cannot be undone
// here. It changes the list on the way, since empty local updates are dropped; undo_state gives
// its answer without doing so.
MUpdate* KList::undo_target() {
  while (count_update_slots() > 0) {
    MUpdate* u = update_at(count_update_slots() - 1);
    if (u == nullptr || u->kind() == MUpdate::permanent) return nullptr;
    if (u->count_acts() > 0) return u;
    if (!u->is_empty()) return nullptr;  // an act-less update with a comment
    drop_last_local_update();
  }
  return nullptr;
}

// The caller has popped the act from its update and still owns it, so it can go to the redo stack
// afterwards.
void KList::undo_act(MAct* act) {
  log_act("undoing act ", *act);
  unapply_act(act);
  m_unsaved_acts = true;
}

bool KList::undo() {
  // Acts before the start point (a template's content, the first column
  // of a new list) belong to the list's initial content.
  if (total_acts() <= m_start_step) return false;
  MUpdate* u = undo_target();
  if (u == nullptr) return false;
  AnnoSender::announce(kAnnoStepBegins, total_acts());
  std::unique_ptr<MAct> act = u->pop_act();
  if (act == nullptr) return false;
  // Must come before the first act is taken back: announce_face_changed tells the view about the
  // cells touched from here on.
  start_cell_journal();
  // An act taken from a saved update leaves the file showing it: the list
  // must be saved again, even when the update is left without acts.
  if (u->saved()) set_modified(true);
  u->set_saved(false);
  std::vector<int> rows;  // rows that undone acts named
  auto note_rows = [&](const MAct& a) {
    if (a.get_type() == act_val)
      rows.push_back(row_index(static_cast<const MActVal&>(a).id().row));
    else if (a.get_type() == act_row)
      rows.push_back(row_index(static_cast<const MActRow&>(a).id()));
  };
  // Acts A, B, C and a batch of 3 come off as batch, C, B, A. The redo stack then holds C, B, A
  // with the batch on top, so redo meets the batch first and then A, B, C in their first order.
  if (act->get_type() == act_batch) {
    const int n = static_cast<const MActBatch&>(*act).count();
    for (int i = 0; i < n; ++i) {
      std::unique_ptr<MAct> inner = u->pop_act();
      if (inner == nullptr) {
        thread_log() << "ccore: undo - batch ran out\n";
        break;
      }
      note_rows(*inner);
      undo_act(inner.get());
      m_redo.push_back(std::move(inner));
    }
  } else {
    note_rows(*act);
    undo_act(act.get());
  }
  m_redo.push_back(std::move(act));
  // A row that new_row made goes with the last act that named it, so that
  // the step leaves the list as it found it.
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  // Highest index first, because only the last row can be dropped. Of eight rows, 7 goes and then
  // 6 is the last; in rising order 6 would be passed over. A repeated index no longer matches
  // after its row has gone.
  for (int r : rows)
    if (r == count_rows() - 1) drop_bare_row(r);
  announce_face_changed();
  // act has been moved from by now, so the undone step is read from the top of the redo stack: the
  // batch, or the single act.
  AnnoSender::announce(act_anno(kAnnoUndone, *m_redo.back()));
  return true;
}

// Cuts the redo stack back to its earlier size, which removes what this undo pushed: four entries
// for a batch of three. Entries that were there before stay.
bool KList::take_back() {
  const size_t kept = m_redo.size();
  if (!undo()) return false;
  m_redo.resize(kept);
  return true;
}

bool KList::redo() {
  if (m_redo.empty()) return false;
  std::unique_ptr<MAct> act = std::move(m_redo.back());
  m_redo.pop_back();
  log_act("redoing act ", *act);
  AnnoSender::announce(kAnnoStepBegins, total_acts());
  start_cell_journal();
  // The depth is above 0 while add_act takes acts from the redo stack, so each add_act call here
  // must stay between this line and the decrement.
  ++m_redo_depth;
  // The acts go back in the order they were first made; the announcement
  // names the last of them.
  MAct* last = act.get();
  if (act->get_type() == act_batch) {
    const int n = static_cast<const MActBatch&>(*act).count();
    int done = 0;
    for (; done < n && !m_redo.empty(); ++done) {
      std::unique_ptr<MAct> inner = std::move(m_redo.back());
      m_redo.pop_back();
      last = inner.get();
      add_act(std::move(inner));
    }
    if (done < n) {
      thread_log() << "ccore: redo - ran out of redo in batch\n";
      // The batch must count the acts really put back, or a later undo would pop acts that belong
      // to the step before.
      act = std::make_unique<MActBatch>(done);
    }
    // last still points to the old batch act, which the assignment above destroyed when the batch
    // ran out; it must point to the current one.
    if (done == 0) last = act.get();
  }
  // Added behind its inner acts, as end_command does, so that the step can be undone again.
  add_act(std::move(act));
  --m_redo_depth;
  announce_face_changed();
  AnnoSender::announce(act_anno(kAnnoRedone, *last));
  return true;
}

int KList::undo_state() const {
  if (total_acts() <= m_start_step) return -1;
  // Follows the same order as undo_target but passes over empty local updates instead of dropping
  // them, as a query must not change the list.
  for (int pos = count_update_slots() - 1; pos >= 0; --pos) {
    const MUpdate* u = update_at(pos);
    if (u == nullptr) continue;
    if (u->kind() == MUpdate::permanent) return -2;
    if (u->count_acts() == 0) {
      if (u->is_empty()) continue;
      return -1;
    }
    return u->saved() ? 1 : 0;
  }
  return -1;
}

int KList::get_redo_level() const { return m_redo.empty() ? -1 : 0; }

// Compares counts rather than history, so a list whose edits have all been undone counts as
// pristine again.
bool KList::is_pristine() const {
  return is_local() && get_filename().empty() && total_acts() <= m_start_step;
}
