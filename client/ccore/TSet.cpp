#include "client/ccore/TSet.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "client/ccore/SortKeys.h"
#include "client/ccore/TQuery.h"
#include "client/ccore/XPression.h"
#include "client/ccore/ccore_hooks.h"
#include "core/tls.h"

// ---------------------------------------------------------------- rows

static_assert(STATE_LIVE >= INT8_MIN && STATE_NONE <= INT8_MAX,
              "a row's state fits the byte SortedKeys keeps of it");
static_assert(sizeof(TValInt) == 16 && sizeof(TRow) == 32,
              "the row's state takes the seq value's spare tail");

namespace {
// A flag's value and text, made once per distinct flag and kept for the
// run: rows are read from several threads at once.
struct FlagCell {
  explicit FlagCell(int32_t flag) : value(flag) {
    *std::to_chars(text, text + sizeof text - 1, flag).ptr = '\0';
  }
  TValInt value;
  char text[12] = {};  // "-2147483648" and NUL
};

const FlagCell& flag_cell(int32_t flag) {
  static const FlagCell zero(0);
  if (flag == 0) return zero;
  static std::mutex lock;
  static std::map<int32_t, FlagCell> cells;
  std::lock_guard<std::mutex> hold(lock);
  return cells.try_emplace(flag, flag).first->second;
}
}  // namespace

TRow::TRow(int32_t state) {
  TRow::reset();
  set_state(state);
}

void TRow::reset() {
  set_state(STATE_LIVE);
  set_seq(0);
  set_flag(0);
}

const TVal* TRow::get_cell(int col) const {
  if (col == kColSeq) return &m_seq;
  if (col == kColNewmark) return &flag_cell(m_flag).value;
  return nullptr;
}

const char* TRow::get_cell_text(int col) const {
  if (col == kColNewmark) return flag_cell(m_flag).text;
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

namespace {

// Each set counts its changes from a start of its own, so that a count
// taken from one set never matches another that took its place.
uint64_t first_change_count() {
  static std::atomic<uint64_t> sets{0};
  return (sets.fetch_add(1, std::memory_order_relaxed) + 1) << 40;
}

}  // namespace

TSet::TSet() : m_source_listener(this), m_changes(first_change_count()) {}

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
int TSet::get_cell_news(int, int, std::string*) const { return -1; }
bool TSet::get_update_info(int, TUpdateInfo&) const { return false; }

void TSet::handle_anno(const Anno& anno) {
  ++m_changes;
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
  ++m_changes;
  auto& slot = m_rows[static_cast<size_t>(index)];
  if (slot) --m_row_count;
  slot = std::move(row);
  if (slot) ++m_row_count;
}

void TSet::resize_rows(int n) {
  ++m_changes;
  const size_t size = static_cast<size_t>(std::max(n, 0));
  for (size_t i = size; i < m_rows.size(); ++i)
    if (m_rows[i]) --m_row_count;
  m_rows.resize(size);
}

void TSet::clear_rows(int n) {
  ++m_changes;
  m_rows.clear();
  m_rows.resize(static_cast<size_t>(std::max(n, 0)));
  m_row_count = 0;
}

// ---------------------------------------------------------------- queries

namespace {

SortKey sort_key_of(const TVal* raw, const TSortField& f, bool measure);

TQuery::KeptKey kept_key(const SortKey& k, int state) {
  TQuery::KeptKey kept;
  kept.state = static_cast<int8_t>(state);
  kept.type = k.type;
  if (k.val == nullptr) {
    kept.kind = 4;
  } else if (k.kind == 0) {
    kept.kind = 0;
    kept.i = k.i;
    if (k.type == tc_date) kept.year_month = k.year_month;
  } else if (k.kind == 3) {
    kept.kind = 3;
    kept.num = k.num;
  } else {
    kept.kind = 2;
  }
  return kept;
}

template <class T>
int order_of(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int compare_field(const TVal* a, const TVal* b, const TSortField& f);

}  // namespace

void TSet::keep_key(TQuery& query, int row) const {
  std::vector<TQuery::KeptKey>& kept = query.m_kept;
  if (kept.empty() || row < 0) return;
  if (static_cast<size_t>(row) >= kept.size()) kept.resize(static_cast<size_t>(row) + 1);
  TQuery::KeptKey& k = kept[static_cast<size_t>(row)];
  const TSortField* f = query.m_sort.primary();
  if (f == nullptr || row >= slot_count() || row_at(row) == nullptr) {
    k = TQuery::KeptKey();
    return;
  }
  k = kept_key(make_sort_key(get_cell(row, f->col), *f), get_row_state(row));
}

bool TSet::before_in_run(const TQuery& query, int x, int y) const {
  const TSortSpec& spec = query.m_sort;
  if (spec.empty()) return x < y;
  const std::vector<TQuery::KeptKey>& kept = query.m_kept;
  if (static_cast<size_t>(std::max(x, y)) < kept.size() && x >= 0 && y >= 0) {
    const TQuery::KeptKey& a = kept[static_cast<size_t>(x)];
    const TQuery::KeptKey& b = kept[static_cast<size_t>(y)];
    if (a.kind >= 0 && b.kind >= 0 && a.kind != 2 && b.kind != 2) {
      // compare_rows' order: the state, then the primary field, missing
      // values first in either direction.
      if (a.state != b.state) {
        if (a.state == STATE_LIVE) return true;
        if (b.state == STATE_LIVE) return false;
        return a.state < b.state;
      }
      int c = 0;
      if (a.kind == 4 || b.kind == 4) {
        c = a.kind == b.kind ? 0 : a.kind == 4 ? -1 : 1;
      } else {
        if (a.type != b.type) {
          c = order_of(a.type, b.type);
        } else {
          c = a.kind == 0 ? order_of(a.i, b.i) : order_of(a.num, b.num);
        }
        if (spec.field(0).dir != 1) c = -c;
      }
      if (c != 0) return c < 0;
      // Equal so far: the other fields, then the index.
      for (int i = 1; i < spec.size(); ++i) {
        const TSortField& f = spec.field(i);
        c = compare_field(get_cell(x, f.col), get_cell(y, f.col), f);
        if (c != 0) return c < 0;
      }
      return x < y;
    }
  }
  const int c = compare_rows(x, y, spec);
  return c != 0 ? c < 0 : x < y;
}

bool TSet::run_query(TQuery& query, int flags) const {
  SortedKeys keys;
  // A grouping reads the primary keys by position. A run that keeps them
  // (those of a column of numbers, dates or times) takes them from the
  // sort too, which then reads each cell once instead of three times.
  const TSortField* primary = query.m_sort.primary();
  const bool grouped = query.m_mode != kClusterNone && primary != nullptr;
  bool ordinal = false;
  if (primary != nullptr && primary->col >= 0) {
    const int type = get_col_type(primary->col);
    ordinal = type >= tc_int && type <= tc_timepoint;
  }
  keys.with_primary = grouped || ordinal;
  keys.with_equal = grouped && query.m_mode == kClusterBreak;
  keys.in_order = grouped && !keys.with_equal;
  const bool run = (flags & 1) == 0;
  if (run) {
    std::vector<int>& rows = query.m_rows;
    query.m_rows_in_tree = false;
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
    sort_rows(rows, query.m_sort, &keys);
    query.m_kept.clear();
  }
  // Grouping a sorted run reads the keys its sort took out; a grouping by
  // value numbers its groups, which the kept keys of texts then hold.
  const bool sorted = run && keys.size() == query.list().size();
  std::vector<uint32_t> ranks;
  cluster_rows(query, sorted ? &keys : nullptr, sorted ? &ranks : nullptr);
  if (!run) return true;
  const std::vector<int>& rows = query.m_rows;
  // A pseudo-column's value (a row's position) changes with other rows
  // than the ones a patch names: its keys are read afresh.
  if (keys.size() == rows.size() && !rows.empty() &&
      query.m_sort.primary()->col >= 0) {
    query.m_kept.resize(static_cast<size_t>(slot_count()));
    // Texts are kept (without a number) only where a grouping by value
    // numbers their groups.
    bool any = query.m_mode == kClusterBreak;
    if (keys.primary.size() == rows.size()) {
      size_t grouped = 0;  // rows not struck so far, by which ranks go
      for (size_t i = 0; i < rows.size(); ++i) {
        TQuery::KeptKey& kept = query.m_kept[static_cast<size_t>(rows[i])];
        const int state = keys.states[i];
        kept = kept_key(keys.primary_at(i), state);
        if (state != STATE_STRUCK) {
          if (grouped < ranks.size() && kept.kind == 2 && state == STATE_LIVE)
            kept.rank = ranks[grouped];
          ++grouped;
        }
        any = any || kept.kind != 2;
      }
    } else if (keys.any_ordinal) {
      // The list's rows read in the order of their indexes, where their
      // cells lie close together.
      const TSortField& field = *query.m_sort.primary();
      std::vector<bool> listed(query.m_kept.size());
      for (int r : rows)
        if (r >= 0 && static_cast<size_t>(r) < listed.size()) listed[static_cast<size_t>(r)] = true;
      for (size_t r = 0; r < listed.size(); ++r) {
        if (!listed[r]) continue;
        const int row = static_cast<int>(r);
        TQuery::KeptKey& kept = query.m_kept[r];
        kept = kept_key(sort_key_of(get_cell(row, field.col), field, false), get_row_state(row));
        any = any || kept.kind != 2;
      }
    }
    if (!any) query.m_kept.clear();
  }
  query.m_kept_set = this;
  query.m_kept_changes = m_changes;
  if (!query.m_sort.empty()) query.m_kept_field = *query.m_sort.primary();
  return true;
}

void TSet::patch_query_rows(TQuery& query, const std::vector<int>& rows) const {
  std::vector<int> changed(rows);
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  for (int r : changed) keep_key(query, r);
  // The kept keys are those of the set as it is now (the rows named are
  // all that changed).
  if (query.m_kept_set == this) query.m_kept_changes = m_changes;
  const bool hide = query.m_hide_struck;
  const TSortSpec& spec = query.m_sort;
  std::optional<XStack> stack;
  if (!query.m_filter.empty()) stack.emplace(this);
  // The rows that the result holds after the change.
  std::vector<int> placed;
  bool live_or_struck = true;
  for (int r : changed) {
    if (r < 0 || r >= slot_count() || row_at(r) == nullptr) continue;
    const int state = get_row_state(r);
    if (hide && state != STATE_LIVE) continue;
    if (stack) {
      stack->set_row(r);
      if (!query.m_filter.evaluate(*stack)) continue;
    }
    if (state != STATE_LIVE && state != STATE_STRUCK) live_or_struck = false;
    placed.push_back(r);
  }
  // A sorted list whose tree holds its rows in order is left to be read
  // from the patched tree, so that the patch costs what the moved rows'
  // groups hold rather than the whole list.
  if (!spec.empty() && query.m_tree_in_order && live_or_struck &&
      patch_clusters(query, changed, placed)) {
    query.m_rows_in_tree = true;
    return;
  }
  if (spec.empty() || !live_or_struck) query.m_tree_in_order = false;
  std::vector<int>& list = query.list();
  // Their old places are not known by key: a few rows are taken out by a
  // plain scan each, more in one pass that looks each row up.
  if (changed.size() <= 4) {
    for (int r : changed) list.erase(std::remove(list.begin(), list.end(), r), list.end());
  } else {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](int r) {
                                return std::binary_search(changed.begin(),
                                                          changed.end(), r);
                              }),
               list.end());
  }
  for (int r : placed) {
    // The run's order: unsorted rows by index, sorted ones by
    // compare_rows with the index last.
    auto at = std::lower_bound(list.begin(), list.end(), r, [&](int x, int y) {
      return before_in_run(query, x, y);
    });
    list.insert(at, r);
  }
  if (!patch_clusters(query, changed, placed)) cluster_rows(query, nullptr, nullptr);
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

namespace {

template <class T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

namespace {

// make_sort_key, with a text's length left 0 unless measure: what plans a
// sort's bytes or keeps a row's key needs no length.
SortKey sort_key_of(const TVal* raw, const TSortField& f, bool measure) {
  SortKey k;
  k.raw = raw;
  k.val = raw != nullptr ? raw : f.def;
  if (k.val == nullptr) return k;
  k.type = static_cast<int16_t>(k.val->get_type());
  switch (k.type) {
    case tc_string:
      k.kind = 1;
      k.text = static_cast<const TValString*>(k.val)->text();
      k.len = k.text && measure ? static_cast<uint32_t>(std::strlen(k.text)) : 0;
      break;
    case tc_int:
      k.kind = 0;
      k.i = static_cast<const TValInt*>(k.val)->value();
      break;
    case tc_time:
      k.kind = 0;
      k.i = static_cast<const TValTime*>(k.val)->value().seconds;
      break;
    case tc_date: {
      k.kind = 0;
      const CalendarDate& d = static_cast<const TValDate*>(k.val)->value();
      k.i = d.daynum;
      k.year_month = uint32_t{d.year} << 16 | d.month;
      break;
    }
    case tc_timepoint:
      k.kind = 0;
      k.i = static_cast<const TValTimepoint*>(k.val)->value();
      break;
    case tc_num:
      k.kind = 3;
      k.num = static_cast<const TValNum*>(k.val)->value();
      break;
    default:
      k.kind = 2;
      break;
  }
  return k;
}

}  // namespace

SortKey make_sort_key(const TVal* raw, const TSortField& f) { return sort_key_of(raw, f, true); }

// compare_field on extracted keys: the same order.
int compare_sort_keys(const SortKey& a, const SortKey& b, int dir) {
  if (a.raw == b.raw) return 0;
  if (a.val == nullptr || b.val == nullptr) {
    if (a.val == b.val) return 0;
    return a.val == nullptr ? -1 : 1;
  }
  int c;
  if (a.type != b.type) {
    c = three_way(a.type, b.type);
  } else {
    switch (a.kind) {
      case 0: c = three_way(a.i, b.i); break;
      case 3: c = three_way(a.num, b.num); break;
      case 1:
        if (a.text == nullptr || b.text == nullptr)
          c = three_way(a.text != nullptr, b.text != nullptr);
        else
          c = natural_compare(std::string_view(a.text, a.len),
                              std::string_view(b.text, b.len));
        break;
      default: c = a.val->compare(*b.val); break;
    }
  }
  return dir == 1 ? c : -c;
}


void TSet::sort_rows(std::vector<int>& rows, const TSortSpec& spec) const {
  sort_rows(rows, spec, nullptr);
}

namespace {

// How one field's values are written into the rows' byte keys: only what
// tells its values apart on this run.
struct FieldPlan {
  bool marker = false;     // some value is missing: a byte says which are
  bool type_byte = false;  // values of several types: a byte of the type
  bool null_byte = false;  // some string value has no text
  int type = -1;           // the first value's type
  bool any_int = false;
  int64_t min_i = 0, max_i = 0;
  int width = 0;  // bytes of an integer above min_i
};

// Sorts rows as compare_rows with the index last, by byte keys in which a
// row's fields are written one after another so that memcmp gives their
// order, after the rank of the row's state: a missing value as 0 before any
// other (in either direction), a value's bytes inverted when its field is
// descending. run() is false, leaving the rows as they were, when a value
// cannot be written so (a number that is not a number, or a type compared
// by its value object).
//
// The rows' keys are read once to plan their bytes (plan) and again to
// write them (write_keys); only the primary ones are held, and only when out
// wants them. So besides the keys' bytes the sort holds 20 bytes a row and
// a byte of its state.
class ByteSort {
 public:
  ByteSort(const TSet& set, std::vector<int>& rows, const std::vector<TSortField>& fields,
           SortedKeys* out)
      : m_set(set),
        m_rows(rows),
        m_fields(fields),
        m_out(out),
        m_n(rows.size()),
        m_with_primary(out != nullptr && out->with_primary),
        m_with_equal(m_with_primary && out->with_equal) {}

  bool run() {
    if (m_n >= UINT32_MAX) return false;
    if (!plan()) return false;
    keep_primary_texts();
    rank_states();
    if (!write_keys()) return false;
    sort_entries();
    mark_equal_primaries();
    m_buf.reset();
    std::vector<uint32_t>().swap(m_primary_len);
    put_in_order();
    return true;
  }

 private:
  struct Entry {
    uint32_t hi, lo;  // the key's first 8 bytes, big-endian, 0 after its end
    uint32_t off;
    uint32_t len : 24;
    uint32_t rank : 8;  // of the row's state
    uint32_t at;  // position in rows
  };
  static_assert(sizeof(Entry) == 20, "a row's entry in the sort is 20 bytes");
  static constexpr size_t kLongestKey = (size_t{1} << 24) - 1;

  static uint64_t word(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
  }

  // Reads every key once: the rows' states, the primary keys when kept, and
  // what each field's bytes must tell apart.
  bool plan() {
    const size_t nf = m_fields.size();
    m_states.resize(m_n);
    m_primary.resize(m_with_primary ? m_n : 0);
    m_plans.resize(nf);
    for (size_t i = 0; i < m_n; ++i) {
      const int r = m_rows[i];
      const int state = m_set.get_row_state(r);
      if (state < INT8_MIN || state > INT8_MAX) return false;
      m_states[i] = static_cast<int8_t>(state);
      for (size_t f = 0; f < nf; ++f) {
        // Only the primary texts handed out are measured here.
        const bool kept = f == 0 && m_with_primary;
        const SortKey k = sort_key_of(m_set.get_cell(r, m_fields[f].col), m_fields[f], kept);
        if (kept) {
          m_primary[i] = k;
          if (k.kind == 1 && k.text != nullptr) copy_text(k);
        }
        if (f == 0 && (k.val == nullptr || k.kind == 0 || k.kind == 3)) m_any_ordinal = true;
        if (!plan_value(m_plans[f], k)) return false;
      }
    }
    for (FieldPlan& p : m_plans) {
      const uint64_t range = static_cast<uint64_t>(p.max_i) - static_cast<uint64_t>(p.min_i);
      while (p.width < 8 && (range >> (8 * p.width)) != 0) ++p.width;
    }
    return true;
  }

  static bool plan_value(FieldPlan& p, const SortKey& k) {
    if (k.val == nullptr) {
      p.marker = true;
      return true;
    }
    if (k.type < 0 || k.type > 255) return false;
    if (p.type < 0) p.type = k.type;
    if (k.type != p.type) p.type_byte = true;
    switch (k.kind) {
      case 0:
        if (!p.any_int) p.min_i = p.max_i = k.i;
        p.any_int = true;
        p.min_i = std::min(p.min_i, k.i);
        p.max_i = std::max(p.max_i, k.i);
        return true;
      case 1:
        if (k.text == nullptr) p.null_byte = true;
        return true;
      case 3:
        return !std::isnan(k.num);
      default:
        // Void values are all equal; another type's order is its value
        // object's.
        return k.type == tc_void;
    }
  }

  // Appends a primary text to the copies, while its bytes are at hand
  // from measuring it; the copies grow by half as they fill (pages not
  // written are not held).
  void copy_text(const SortKey& k) {
    if (m_primary_bytes + k.len > m_text_cap) {
      m_text_cap = std::max<size_t>({m_text_cap + m_text_cap / 2, m_primary_bytes + k.len, 4096});
      std::unique_ptr<char[]> grown = std::make_unique_for_overwrite<char[]>(m_text_cap);
      if (m_primary_bytes > 0) std::memcpy(grown.get(), m_texts.get(), m_primary_bytes);
      m_texts = std::move(grown);
    }
    std::memcpy(m_texts.get() + m_primary_bytes, k.text, k.len);
    m_primary_bytes += k.len;
  }

  // The primary texts' keys refer to their copies, side by side in the
  // order of the rows read.
  void keep_primary_texts() {
    if (!m_with_primary) return;
    if (!m_texts) m_texts = std::make_unique<char[]>(1);
    char* next = m_texts.get();
    for (SortKey& k : m_primary) {
      if (k.kind != 1 || k.text == nullptr) continue;
      k.text = next;
      next += k.len;
    }
    m_out->texts = std::move(m_texts);
  }

  // The states in their order: live rows first, then by state.
  void rank_states() {
    std::vector<int> ranked;
    for (int8_t st : m_states)
      if (std::find(ranked.begin(), ranked.end(), st) == ranked.end()) ranked.push_back(st);
    std::sort(ranked.begin(), ranked.end(), [](int a, int b) {
      if (a == STATE_LIVE || b == STATE_LIVE) return a == STATE_LIVE && b != STATE_LIVE;
      return a < b;
    });
    for (size_t j = 0; j < ranked.size(); ++j)
      m_rank_of[static_cast<uint8_t>(ranked[j])] = static_cast<unsigned char>(j);
  }

  // Makes room for extra more bytes of keys: the buffer grows by half as
  // texts need (pages not written are not held).
  void room(size_t extra) {
    if (m_size + extra <= m_cap) return;
    m_cap = std::max(m_cap + m_cap / 2, m_size + extra);
    std::unique_ptr<char[]> grown = std::make_unique_for_overwrite<char[]>(m_cap);
    std::memcpy(grown.get(), m_buf.get(), m_size);
    m_buf = std::move(grown);
  }

  // One field's bytes of a row's key at o; the end of what was written.
  char* write_value(char* o, const FieldPlan& p, const SortKey& k) {
    if (p.type_byte) *o++ = static_cast<char>(k.type);
    switch (k.kind) {
      case 0: {
        const uint64_t v = static_cast<uint64_t>(k.i) - static_cast<uint64_t>(p.min_i);
        for (int b = p.width - 1; b >= 0; --b) *o++ = static_cast<char>(v >> (8 * b));
        break;
      }
      case 3: {
        // Both zeros as one; negative numbers below positive ones.
        const double d = k.num == 0 ? 0.0 : k.num;
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
        for (int b = 7; b >= 0; --b) *o++ = static_cast<char>(bits >> (8 * b));
        break;
      }
      case 1:
        if (p.null_byte) *o++ = k.text != nullptr ? '\1' : '\0';
        if (k.text != nullptr) o += natural_key(std::string_view(k.text, k.len), o);
        break;
      default:
        break;
    }
    return o;
  }

  // Reads the keys again and writes them side by side, with 8 bytes to
  // spare at the end so that a key's last word can be read whole; each
  // row's entry holds its key's first 8 bytes.
  bool write_keys() {
    const size_t nf = m_fields.size();
    m_entries.resize(m_n);
    if (m_with_equal && nf > 1) m_primary_len.resize(m_n);
    m_cap = m_primary_bytes + m_n * (nf * 11 + 5) + 16;
    m_buf = std::make_unique_for_overwrite<char[]>(m_cap);
    for (size_t i = 0; i < m_n; ++i) {
      const size_t off = m_size;
      for (size_t f = 0; f < nf; ++f) {
        const FieldPlan& p = m_plans[f];
        const SortKey k = f == 0 && m_with_primary
                              ? m_primary[i]
                              : make_sort_key(m_set.get_cell(m_rows[i], m_fields[f].col), m_fields[f]);
        room(3 + std::max<size_t>(8, k.kind == 1 ? natural_key_bound(k.len) : 0));
        char* o = m_buf.get() + m_size;
        if (p.marker) *o++ = k.val != nullptr ? '\1' : '\0';
        if (k.val != nullptr) {
          char* const from = o;
          o = write_value(o, p, k);
          if (m_fields[f].dir != 1)
            for (char* j = from; j < o; ++j) *j = static_cast<char>(~*j);
        }
        m_size = static_cast<size_t>(o - m_buf.get());
        if (f == 0 && !m_primary_len.empty()) m_primary_len[i] = static_cast<uint32_t>(m_size - off);
      }
      if (m_size - off > kLongestKey) return false;
      m_entries[i].off = static_cast<uint32_t>(off);
      m_entries[i].len = static_cast<uint32_t>(m_size - off) & kLongestKey;
      m_entries[i].rank = m_rank_of[static_cast<uint8_t>(m_states[i])];
      m_entries[i].at = static_cast<uint32_t>(i);
    }
    if (m_size > UINT32_MAX) return false;
    room(8);
    std::memset(m_buf.get() + m_size, 0, 8);
    const unsigned char* base = reinterpret_cast<const unsigned char*>(m_buf.get());
    for (Entry& e : m_entries) {
      uint64_t h = word(base + e.off);
      h = e.len >= 8 ? h : e.len == 0 ? 0 : h >> (64 - 8 * e.len) << (64 - 8 * e.len);
      e.hi = static_cast<uint32_t>(h >> 32);
      e.lo = static_cast<uint32_t>(h);
    }
    return true;
  }

  // By state, then the first 8 bytes, then the rest a word at a time, then
  // the row's index.
  void sort_entries() {
    const unsigned char* base = reinterpret_cast<const unsigned char*>(m_buf.get());
    const std::vector<int>& rows = m_rows;
    auto before = [base, &rows](const Entry& x, const Entry& y) {
      if (x.rank != y.rank) return x.rank < y.rank;
      if (x.hi != y.hi) return x.hi < y.hi;
      if (x.lo != y.lo) return x.lo < y.lo;
      const uint32_t m = std::min<uint32_t>(x.len, y.len);
      for (uint32_t j = 8; j < m; j += 8) {
        uint64_t a = word(base + x.off + j), b = word(base + y.off + j);
        if (j + 8 > m) {
          const unsigned drop = 8 * (j + 8 - m);
          a >>= drop;
          b >>= drop;
        }
        if (a != b) return a < b;
      }
      if (x.len != y.len) return x.len < y.len;
      return rows[x.at] < rows[y.at];
    };
    // Rows often come in their order already (a list by its positions).
    if (!std::is_sorted(m_entries.begin(), m_entries.end(), before))
      std::sort(m_entries.begin(), m_entries.end(), before);
  }

  // Marks the sorted rows whose primary field's bytes equal those of the
  // row before: the bytes of two values are equal exactly where they
  // compare equal (natural_key's are for texts, the others are fixed
  // widths of the value after the same marker and type bytes), and no
  // field's bytes are the start of another value's, so the field's length
  // and bytes tell. Most keys differ or end in the 8 bytes the entries
  // hold; the keys' buffer is read for longer ones only.
  void mark_equal_primaries() {
    if (!m_with_equal) return;
    std::vector<uint8_t>& equal = m_out->equal_before;
    equal.assign(m_n, 0);
    const unsigned char* base = reinterpret_cast<const unsigned char*>(m_buf.get());
    auto length = [&](const Entry& e) {
      return m_primary_len.empty() ? uint32_t{e.len} : m_primary_len[e.at];
    };
    for (size_t i = 1; i < m_n; ++i) {
      const Entry& x = m_entries[i - 1];
      const Entry& y = m_entries[i];
      const uint32_t n = length(x);
      if (n != length(y)) continue;
      uint64_t a = uint64_t{x.hi} << 32 | x.lo, b = uint64_t{y.hi} << 32 | y.lo;
      if (n < 8) {
        const unsigned drop = 64 - 8 * n;
        a = drop < 64 ? a >> drop : 0;
        b = drop < 64 ? b >> drop : 0;
      }
      if (a != b) continue;
      if (n > 8 && std::memcmp(base + x.off + 8, base + y.off + 8, n - 8) != 0) continue;
      equal[i] = 1;
    }
  }

  // The rows, and what out wants of their states and primary keys, in the
  // sorted order.
  void put_in_order() {
    {
      std::vector<int> sorted(m_n);
      for (size_t i = 0; i < m_n; ++i) sorted[i] = m_rows[m_entries[i].at];
      std::copy(sorted.begin(), sorted.end(), m_rows.begin());
    }
    if (m_out == nullptr) return;
    m_out->any_ordinal = m_any_ordinal;
    m_out->states.resize(m_n);
    for (size_t i = 0; i < m_n; ++i) m_out->states[i] = m_states[m_entries[i].at];
    if (!m_with_primary) return;
    std::vector<uint32_t> order(m_n);
    for (size_t i = 0; i < m_n; ++i) order[i] = m_entries[i].at;
    if (!m_out->in_order) {
      // The keys stay where they are, with where each position's lies:
      // moving them costs a scattered read and a write of each, where they
      // are read once or few of them are read.
      m_out->order = std::move(order);
      m_out->primary = std::move(m_primary);
      return;
    }
    // Gathered into a new array, whose reads do not wait on each other as
    // they do when the keys are moved cycle by cycle where they are; the
    // entries go first, so that the sort holds no more than it did while
    // it wrote its keys.
    std::vector<Entry>().swap(m_entries);
    std::vector<SortKey> sorted(m_n);
    for (size_t i = 0; i < m_n; ++i) sorted[i] = m_primary[order[i]];
    m_out->primary = std::move(sorted);
  }

  const TSet& m_set;
  std::vector<int>& m_rows;
  const std::vector<TSortField>& m_fields;
  SortedKeys* const m_out;
  const size_t m_n;
  const bool m_with_primary;
  const bool m_with_equal;

  std::vector<int8_t> m_states;
  std::vector<SortKey> m_primary;
  std::vector<FieldPlan> m_plans;
  size_t m_primary_bytes = 0;
  std::unique_ptr<char[]> m_texts;  // the primary texts' copies
  size_t m_text_cap = 0;
  bool m_any_ordinal = false;
  unsigned char m_rank_of[256] = {};

  std::vector<Entry> m_entries;
  // By position in rows, the bytes of the primary field in the row's key,
  // when there are other fields and the equal keys are wanted.
  std::vector<uint32_t> m_primary_len;
  std::unique_ptr<char[]> m_buf;
  size_t m_cap = 0;
  size_t m_size = 0;
};

bool sort_rows_by_bytes(const TSet& set, std::vector<int>& rows,
                        const std::vector<TSortField>& fields, SortedKeys* out) {
  return ByteSort(set, rows, fields, out).run();
}

}  // namespace

void TSet::sort_rows(std::vector<int>& rows, const TSortSpec& spec,
                     SortedKeys* out) const {
  if (spec.empty() || rows.size() < 2) return;
  // The rows' positions in the list, each read twice, are found at once.
  struct HeldSeq {
    const TSet& set;
    bool held;
    ~HeldSeq() {
      if (held) set.hold_seq_cells(false);
    }
  } seq{*this, std::any_of(spec.fields().begin(), spec.fields().end(),
                           [](const TSortField& f) { return f.col == kColSeq; })};
  if (seq.held) hold_seq_cells(true);
  if (sort_rows_by_bytes(*this, rows, spec.fields(), out)) return;
  // Each row's state and keys are taken out once; the order is exactly
  // that of compare_rows with the index as the last key.
  const std::vector<TSortField>& fields = spec.fields();
  const size_t nf = fields.size();
  // The primary key travels with its row, so that most comparisons read
  // only the two entries.
  struct Entry {
    SortKey primary;
    int row;
    int state;
    size_t first;  // index of the row's other keys in `keys`
  };
  std::vector<Entry> entries;
  entries.reserve(rows.size());
  std::vector<SortKey> keys;
  keys.reserve(rows.size() * (nf - 1));
  for (int r : rows) {
    entries.push_back(
        {make_sort_key(get_cell(r, fields[0].col), fields[0]), r,
         get_row_state(r), keys.size()});
    for (size_t i = 1; i < nf; ++i)
      keys.push_back(make_sort_key(get_cell(r, fields[i].col), fields[i]));
  }
  // Texts are copied side by side, so that comparing them reads memory
  // close together instead of every cell's own place.
  size_t text_bytes = 0;
  auto count_text = [&](const SortKey& k) {
    if (k.kind == 1 && k.text != nullptr) text_bytes += k.len;
  };
  for (const Entry& e : entries) count_text(e.primary);
  for (const SortKey& k : keys) count_text(k);
  std::unique_ptr<char[]> arena(new char[text_bytes + 1]);
  char* next = arena.get();
  auto copy_text = [&](SortKey& k) {
    if (k.kind != 1 || k.text == nullptr) return;
    std::memcpy(next, k.text, k.len);
    k.text = next;
    next += k.len;
  };
  for (Entry& e : entries) copy_text(e.primary);
  for (SortKey& k : keys) copy_text(k);
  const int dir0 = fields[0].dir;
  std::sort(entries.begin(), entries.end(), [&](const Entry& x, const Entry& y) {
    if (x.state != y.state) {
      if (x.state == STATE_LIVE) return true;
      if (y.state == STATE_LIVE) return false;
      return x.state < y.state;
    }
    int c = compare_sort_keys(x.primary, y.primary, dir0);
    if (c != 0) return c < 0;
    const SortKey* kx = keys.data() + x.first;
    const SortKey* ky = keys.data() + y.first;
    for (size_t i = 1; i < nf; ++i) {
      c = compare_sort_keys(kx[i - 1], ky[i - 1], fields[i].dir);
      if (c != 0) return c < 0;
    }
    return x.row < y.row;
  });
  for (size_t i = 0; i < entries.size(); ++i) rows[i] = entries[i].row;
  if (out != nullptr) {
    out->any_ordinal = true;
    out->states.resize(entries.size());
    out->primary.clear();
    if (out->with_primary) out->primary.resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      out->states[i] = static_cast<int8_t>(entries[i].state);
      if (out->with_primary) out->primary[i] = entries[i].primary;
    }
    out->texts = std::move(arena);
  }
}
