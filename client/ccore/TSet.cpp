#include "client/ccore/TSet.h"

#include <algorithm>
#include <cstdlib>

#include "client/ccore/TQuery.h"
#include "client/ccore/ccore_hooks.h"
#include "core/tls.h"

// ---------------------------------------------------------------- rows

TRow::TRow(int32_t state) {
  TRow::reset();
  m_state = state;
}

void TRow::reset() {
  m_state = STATE_LIVE;
  set_seq(0);
  set_flag(0);
}

const TVal* TRow::get_cell(int col) const {
  if (col == kColSeq) return &*m_seq;
  if (col == kColNewmark) return &*m_flag;
  return nullptr;
}

const char* TRow::get_cell_text(int col) const {
  if (col == kColNewmark) {
    m_flag_text = std::to_string(m_flag->value());
    return m_flag_text.c_str();
  }
  return "";
}

const TRow& TRow::empty_row() {
  static const TRow kEmpty(STATE_NONE);
  return kEmpty;
}

std::string pseudo_col_title(int col) {
  // Not cached: the string service may come after the first set.
  if (col == kColSeq) return get_client_string(2);
  if (col == kColNewmark) return get_client_string(3);
  return "?";
}

// ---------------------------------------------------------------- set

TSet::TSet() : m_source_listener(this) {}

TSet::~TSet() = default;

int TSet::first_row() const {
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i]) return static_cast<int>(i);
  return -1;
}

bool TSet::next_row(int& pos) const {
  if (pos >= 0) {
    for (size_t i = static_cast<size_t>(pos) + 1; i < m_rows.size(); ++i) {
      if (m_rows[i]) {
        pos = static_cast<int>(i);
        return true;
      }
    }
  }
  pos = -1;
  return false;
}

int TSet::add_row_with_values(const std::vector<int>&,
                              const std::vector<std::string>&) {
  return -1;
}
bool TSet::set_row_values(int, const std::vector<int>&,
                          const std::vector<std::string>&) {
  return false;
}
bool TSet::delete_row(int) { return false; }
bool TSet::move_row(int, int) { return false; }
int TSet::add_col(int, NullableText, NullableText, int) { return -1; }

int TSet::get_row_state(int row) const { return get_row(row).state(); }

const TVal* TSet::get_cell(int row, int col) const {
  return get_row(row).get_cell(col);
}

const char* TSet::get_cell_text(int row, int col) const {
  return get_row(row).get_cell_text(col);
}

bool TSet::set_row_state(int, int) { return false; }

int TSet::get_col_state(int col) const {
  return col == kColSeq || col == kColNewmark ? 0 : kColStateNone;
}
bool TSet::set_col_state(int, int) { return false; }
int TSet::get_col_pos(int) const { return -1; }
int TSet::get_col_lastpos(int) const { return -1; }
bool TSet::set_col_pos(int, int) { return false; }
bool TSet::get_row_flag(int) const { return false; }
bool TSet::set_row_flag(int, bool) { return false; }
void TSet::default_col_order(std::vector<int>& cols) const { cols.clear(); }
void TSet::initial_col_order(std::vector<int>& cols) const { cols.clear(); }

std::string TSet::get_col_key(int col) const {
  const char* key = pseudo_column_names().name_of(col);
  return key ? key : "";
}

int TSet::find_col(NullableText key) const {
  int col = -1;
  return pseudo_column_names().find(key, col) ? col : -1;
}

std::string TSet::get_col_title(int col) const { return pseudo_col_title(col); }
bool TSet::set_col_title(int, NullableText) { return false; }

const char* TSet::get_col_viewer(int col) const {
  if (col == kColNewmark) return "flag";
  if (col == kColSeq) return "seq";
  return nullptr;
}
bool TSet::set_col_viewer(int, NullableText) { return false; }

int TSet::get_col_type(int col) const {
  return col == kColSeq || col == kColNewmark ? tc_int : tc_void;
}
bool TSet::set_col_type(int, int) { return false; }

int TSet::get_col_caps(int col) const {
  return col == kColNewmark ? kCapEdit : 0;
}

bool TSet::set_cell_text(int row, int col, NullableText text) {
  if (col != kColNewmark) return false;
  long n = 0;
  if (!text.is_null()) {
    std::string s(text.view());
    n = std::strtol(s.c_str(), nullptr, 10);
  }
  return set_row_flag(row, n != 0);
}

int TSet::get_cell_update(int, int) const { return -1; }
bool TSet::get_update_info(int, TUpdateInfo&) const { return false; }

void TSet::handle_anno(const Anno& anno) {
  switch (anno.code) {
    case kAnnoChanged:
      rebuild_set();
      break;
    case kAnnoRowAdded:
      if (anno.arg1 >= 0) put_row(anno.arg1, new_row(anno.arg1));
      break;
    case kAnnoRowDeleted:
      if (anno.arg1 >= 0) put_row(anno.arg1, nullptr);
      break;
    default:
      break;
  }
  // Last: the document may destroy this set while it handles the record.
  m_sender.announce(anno);
}

int TSet::debug_probe() {
  thread_log() << "ccore: TSet::debug_probe\n";
  return 0;
}

const TRow& TSet::get_row(int index) const {
  TRow* row = row_at(index);
  return row ? *row : TRow::empty_row();
}

intptr_t TSet::get_cell_payload(int row, int col) const {
  const TVal* value = get_cell(row, col);
  if (value == nullptr) return 0;
  if (value->get_type() == tc_string)
    return reinterpret_cast<intptr_t>(
        static_cast<const TValString*>(value)->text());
  if (value->get_type() == tc_int)
    return static_cast<const TValInt*>(value)->value();
  return 0;
}

TRow* TSet::row_at(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_rows.size()) return nullptr;
  return m_rows[static_cast<size_t>(index)].get();
}

void TSet::put_row(int index, std::unique_ptr<TRow> row) {
  DEMAND(index >= 0);
  if (static_cast<size_t>(index) >= m_rows.size()) {
    if (!row) return;
    m_rows.resize(static_cast<size_t>(index) + 1);
  }
  auto& slot = m_rows[static_cast<size_t>(index)];
  if (slot) --m_row_count;
  slot = std::move(row);
  if (slot) ++m_row_count;
}

void TSet::resize_rows(int n) {
  const size_t size = static_cast<size_t>(std::max(n, 0));
  for (size_t i = size; i < m_rows.size(); ++i)
    if (m_rows[i]) --m_row_count;
  m_rows.resize(size);
}

void TSet::clear_rows(int n) {
  m_rows.clear();
  m_rows.resize(static_cast<size_t>(std::max(n, 0)));
  m_row_count = 0;
}

// ---------------------------------------------------------------- queries

bool TSet::run_query(TQuery& query, int flags) const {
  if ((flags & 1) == 0) {
    std::vector<int>& rows = query.m_rows;
    rows.clear();
    rows.reserve(static_cast<size_t>(m_row_count));
    const bool hide = query.m_hide_struck;
    if (!query.m_filter.empty()) {
      XStack stack(this);
      for (int r = first_row(); r >= 0; next_row(r)) {
        if (hide && get_row_state(r) != STATE_LIVE) continue;
        stack.set_row(r);
        if (query.m_filter.evaluate(stack)) rows.push_back(r);
      }
    } else {
      for (int r = first_row(); r >= 0; next_row(r)) {
        if (hide && get_row_state(r) != STATE_LIVE) continue;
        rows.push_back(r);
      }
    }
    sort_rows(rows, query.m_sort);
  }
  cluster_rows(query);
  return true;
}

namespace {

// The order of two values of one sort field; missing values first in
// either direction.
int compare_field(const TVal* a, const TVal* b, const TSortField& f) {
  if (a == b) return 0;
  if (a == nullptr) a = f.def;
  if (b == nullptr) b = f.def;
  if (a == nullptr || b == nullptr) {
    if (a == b) return 0;
    return a == nullptr ? -1 : 1;
  }
  int c = a->compare(*b);
  return f.dir == 1 ? c : -c;
}

}  // namespace

int TSet::compare_rows(int a, int b, const TSortSpec& spec) const {
  const int sa = get_row_state(a), sb = get_row_state(b);
  if (sa != sb) {
    if (sa == STATE_LIVE) return -1;
    if (sb == STATE_LIVE) return 1;
    return sa < sb ? -1 : 1;
  }
  for (const TSortField& f : spec.fields()) {
    int c = compare_field(get_cell(a, f.col), get_cell(b, f.col), f);
    if (c != 0) return c;
  }
  return 0;
}

void TSet::sort_rows(std::vector<int>& rows, const TSortSpec& spec) const {
  if (spec.empty() || rows.size() < 2) return;
  // Each row's state and values are fetched once, so that the comparisons
  // do not go back to the row objects.
  const size_t nf = static_cast<size_t>(spec.size());
  struct Key {
    int row;
    int state;
    size_t first;  // index of the row's values in `values`
  };
  std::vector<Key> keys;
  keys.reserve(rows.size());
  std::vector<const TVal*> values;
  values.reserve(rows.size() * nf);
  for (int r : rows) {
    keys.push_back({r, get_row_state(r), values.size()});
    for (const TSortField& f : spec.fields()) values.push_back(get_cell(r, f.col));
  }
  const std::vector<TSortField>& fields = spec.fields();
  std::sort(keys.begin(), keys.end(), [&](const Key& x, const Key& y) {
    if (x.state != y.state) {
      if (x.state == STATE_LIVE) return true;
      if (y.state == STATE_LIVE) return false;
      return x.state < y.state;
    }
    for (size_t i = 0; i < nf; ++i) {
      int c = compare_field(values[x.first + i], values[y.first + i], fields[i]);
      if (c != 0) return c < 0;
    }
    return x.row < y.row;
  });
  for (size_t i = 0; i < keys.size(); ++i) rows[i] = keys[i].row;
}
