#include "client/ccore/TCluster.h"

#include <algorithm>

#include "client/ccore/SortKeys.h"
#include "client/ccore/TQuery.h"
#include "client/ccore/TSet.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/tls.h"
#include "core/utils.h"

namespace {

// The text cut to n code points, never inside a UTF-8 sequence.
std::string cut_chars(std::string text, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (chars == n) {
      text.resize(i);
      break;
    }
    ++chars;
  }
  return text;
}

std::string col_prefix(char letter, int col) {
  std::string s(1, letter);
  s += std::to_string(col);
  s += ':';
  return s;
}

// Leading words are at most this long.
constexpr size_t kWordChars = 255;

}  // namespace

const char* cluster_kind_name(int kind) {
  switch (kind) {
    case TCLUSTER_INVALID: return "TCLUSTER_INVALID";
    case TCLUSTER_ROOT: return "TCLUSTER_ROOT";
    case TCLUSTER_VOID: return "TCLUSTER_VOID";
    case TCLUSTER_STRUCK: return "TCLUSTER_STRUCK";
    case TCLUSTER_NEW: return "TCLUSTER_NEW";
    case TCLUSTER_BREAK: return "TCLUSTER_BREAK";
    case TCLUSTER_WORD: return "TCLUSTER_WORD";
    case TCLUSTER_DATEGROUP: return "TCLUSTER_DATEGROUP";
    default: return "TCLUSTER??";
  }
}

// ---------------------------------------------------------------- clusters

bool TCluster::get_key(const TClusterSet&, std::string&) const { return false; }

bool TClusterStruck::get_key(const TClusterSet&, std::string& key) const {
  key = "D";
  return true;
}

TClusterBreak::TClusterBreak(const TVal* value) {
  if (value != nullptr && value->get_type() != tc_void) m_value = value->dup();
}

bool TClusterBreak::get_key(const TClusterSet& set, std::string& key) const {
  std::string s = col_prefix('S', set.value());
  if (m_value) s += m_value->get_text();
  key = cut_chars(std::move(s), kClusterKeyChars);
  return true;
}

bool TClusterWord::get_key(const TClusterSet& set, std::string& key) const {
  key = cut_chars(col_prefix('W', set.value()) + m_word, kClusterKeyChars);
  return true;
}

bool TClusterDateGroup::get_key(const TClusterSet& set,
                                std::string& key) const {
  key = col_prefix('G', set.value()) + std::to_string(m_code);
  return true;
}

bool TClusterDateSpace::get_key(const TClusterSet& set,
                                std::string& key) const {
  std::string s = col_prefix('S', set.value()) + std::to_string(m_date.year);
  switch (set.kind()) {
    case TCLUSTER_YEAR:
      break;
    case TCLUSTER_QUARTER:
      s += "-Q" + std::to_string(m_date.quarter());
      break;
    case TCLUSTER_MONTH:
      s += "-" + std::to_string(m_date.month + 1);
      break;
    case TCLUSTER_WEEK:
      s += "-" + std::to_string(m_date.week_of_year());
      break;
    default:
      return false;
  }
  key = std::move(s);
  return true;
}

// ---------------------------------------------------------------- sets

TCluster* TClusterSet::add_cluster(std::unique_ptr<TCluster> cluster) {
  m_clusters.push_back(std::move(cluster));
  return m_clusters.back().get();
}

TClusterSet* TClusterSet::add_child(int kind, int value) {
  m_children.push_back(std::make_unique<TClusterSet>(kind, value, this));
  return m_children.back().get();
}

void TClusterSet::clear() {
  m_clusters.clear();
  m_children.clear();
}

std::optional<TClusterPlace> TClusterSet::find_row(int32_t row) {
  for (size_t c = 0; c < m_clusters.size(); ++c) {
    const std::vector<int32_t>& rows = m_clusters[c]->m_rows;
    auto it = std::find(rows.begin(), rows.end(), row);
    if (it != rows.end())
      return TClusterPlace{this, static_cast<int>(c),
                           static_cast<int>(it - rows.begin())};
  }
  for (auto& child : m_children)
    if (auto place = child->find_row(row)) return place;
  return std::nullopt;
}

bool TClusterSet::remove_row(int32_t row) {
  std::optional<TClusterPlace> place = find_row(row);
  if (!place) return false;
  TClusterSet* set = place->set;
  std::vector<int32_t>& rows = set->m_clusters[static_cast<size_t>(place->cluster)]->m_rows;
  DEMAND(row == rows[static_cast<size_t>(place->index)]);
  rows.erase(rows.begin() + place->index);
  if (rows.empty())
    set->m_clusters.erase(set->m_clusters.begin() + place->cluster);
  return true;
}

void TClusterSet::add_struck_row(int32_t row) {
  TClusterSet* root = this;
  while (root->m_parent != nullptr) root = root->m_parent;
  TClusterSet* struck = nullptr;
  for (auto& child : root->m_children) {
    if (child->kind() == TCLUSTER_STRUCK) {
      struck = child.get();
      break;
    }
  }
  if (struck == nullptr) struck = root->add_child(TCLUSTER_STRUCK, -1);
  if (struck->m_clusters.empty())
    struck->add_cluster(std::make_unique<TClusterStruck>());
  struck->m_clusters.front()->m_rows.push_back(row);
}

void TClusterSet::dump(int indent) const { dump(thread_log(), indent); }

void TClusterSet::dump(OutTape& tape, int indent) const {
  for (const auto& child : m_children) {
    tape << std::string(static_cast<size_t>(indent + 1) * 2, ' ')
         << cluster_kind_name(child->kind()) << " ("
         << child->count_clusters() << " cluster(s))\n";
    child->dump(tape, indent + 1);
  }
}

// ---------------------------------------------------------------- building

namespace {

// What every mode shares: struck rows go to the struck cluster, every
// other row, with its grouping key, to the mode's set. A row's state and
// key come from the keys of the sort that made the row list (by position)
// when there are any, else from the row itself: its cell, or the primary
// field's default. field is NULL when the mode needs no key.
template <class Fn>
void for_each_grouped_row(const TSet& set, TQuery& query,
                          const SortedKeys* keys, const TSortField* field,
                          Fn&& fn) {
  const std::vector<int>& rows = query.rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const int row = rows[i];
    const int state = keys ? keys->at[i].state : set.get_row_state(row);
    if (state == STATE_STRUCK) {
      query.root().add_struck_row(row);
      continue;
    }
    if (field == nullptr)
      fn(row, SortKey());
    else if (keys)
      fn(row, keys->at[i].primary);
    else
      fn(row, make_sort_key(set.get_cell(row, field->col), *field));
  }
}

// The local calendar date of a date or non-zero timepoint value.
bool date_of(const TVal* value, CalendarDate& date) {
  if (value == nullptr) return false;
  if (value->get_type() == tc_date) {
    date = static_cast<const TValDate*>(value)->value();
    return true;
  }
  if (value->get_type() == tc_timepoint) {
    int64_t t = static_cast<const TValTimepoint*>(value)->value();
    CalendarDate local;
    TimeOfDay time;
    if (t == 0 || !split_timepoint(t, local, time, false)) return false;
    date = local;
    return true;
  }
  return false;
}

}  // namespace

void TSet::cluster_rows(TQuery& query, const SortedKeys* keys) const {
  query.m_root.clear();
  const int mode = query.m_mode;
  DEMAND_IN("TSet::cluster_rows", (mode >= 0 && mode < kClusterModeCount),
            "false");
  // Grouping needs the primary sort column; without one the rows are not
  // grouped.
  if (mode == kClusterNone || query.m_sort.empty()) {
    cluster_none(query, keys);
    return;
  }
  switch (mode) {
    case kClusterBreak:
      cluster_sortbreak(query, keys);
      break;
    case kClusterWord:
      cluster_word(query, keys);
      break;
    case kClusterAge:
      cluster_dategroup(query, keys);
      break;
    default:
      cluster_datespace(query, keys);
      break;
  }
}

void TSet::cluster_none(TQuery& query, const SortedKeys* keys) const {
  TClusterSet* set = query.m_root.add_child(TCLUSTER_VOID, -1);
  TCluster* cluster = set->add_cluster(std::make_unique<TCluster>());
  for_each_grouped_row(
      *this, query, keys, nullptr,
      [&](int row, const SortKey&) { cluster->m_rows.push_back(row); });
}

void TSet::cluster_sortbreak(TQuery& query, const SortedKeys* keys) const {
  const TSortField& field = *query.m_sort.primary();
  TClusterSet* set = query.m_root.add_child(TCLUSTER_BREAK, field.col);
  TClusterBreak* current = nullptr;
  SortKey first;  // of the current cluster's first row
  for_each_grouped_row(*this, query, keys, &field, [&](int row,
                                                      const SortKey& k) {
    bool open = current == nullptr ||
                (k.val != nullptr) != (first.val != nullptr) ||
                (k.val != nullptr && compare_sort_keys(k, first, 1) != 0);
    if (open) {
      current = static_cast<TClusterBreak*>(
          set->add_cluster(std::make_unique<TClusterBreak>(k.val)));
      first = k;
    }
    current->m_rows.push_back(row);
  });
  thread_log() << "ccore: clustered by sortbreak; " << set->count_clusters()
               << " created\n";
}

void TSet::cluster_word(TQuery& query, const SortedKeys* keys) const {
  const TSortField& field = *query.m_sort.primary();
  TClusterSet* set = query.m_root.add_child(TCLUSTER_WORD, field.col);
  TClusterWord* current = nullptr;
  for_each_grouped_row(*this, query, keys, &field, [&](int row,
                                                      const SortKey& k) {
    // A plain text's key holds its bytes; other values give their text.
    std::string word;
    if (k.kind == 1)
      word = copy_leading_word(
          k.text ? std::string_view(k.text, k.len) : std::string_view(),
          kWordChars);
    else if (k.val != nullptr)
      word = copy_leading_word(k.val->get_text(), kWordChars);
    if (current == nullptr || word != current->word())
      current = static_cast<TClusterWord*>(
          set->add_cluster(std::make_unique<TClusterWord>(std::move(word))));
    current->m_rows.push_back(row);
  });
  thread_log() << "ccore: clustered by word; " << set->count_clusters()
               << " created\n";
}

void TSet::cluster_dategroup(TQuery& query, const SortedKeys* keys) const {
  const TSortField& field = *query.m_sort.primary();
  TClusterSet* set = query.m_root.add_child(TCLUSTER_DATEGROUP, field.col);
  const int type = get_col_type(field.col);
  TClusterDateGroup* current = nullptr;
  for_each_grouped_row(*this, query, keys, &field, [&](int row,
                                                      const SortKey& k) {
    int code = dg_none;
    CalendarDate date;
    if ((type == tc_date || type == tc_timepoint) && date_of(k.val, date))
      code = date_group_of(date);
    if (current == nullptr || code != current->code())
      current = static_cast<TClusterDateGroup*>(
          set->add_cluster(std::make_unique<TClusterDateGroup>(code)));
    current->m_rows.push_back(row);
  });
}

void TSet::cluster_datespace(TQuery& query, const SortedKeys* keys) const {
  const TSortField& field = *query.m_sort.primary();
  int kind;
  switch (query.m_mode) {
    case kClusterYear: kind = TCLUSTER_YEAR; break;
    case kClusterQuarter: kind = TCLUSTER_QUARTER; break;
    case kClusterMonth: kind = TCLUSTER_MONTH; break;
    case kClusterWeek: kind = TCLUSTER_WEEK; break;
    default:
      kind = TCLUSTER_INVALID;
      DEMAND_IN("TSet::cluster_datespace", false, "");
  }
  TClusterSet* set = query.m_root.add_child(kind, field.col);
  const int type = get_col_type(field.col);
  CalendarDate date;  // rows without a date keep the date of the row before
  date.set(0, 0, 0);
  TClusterDateSpace* current = nullptr;
  for_each_grouped_row(*this, query, keys, &field, [&](int row,
                                                      const SortKey& k) {
    if (type == tc_date || type == tc_timepoint) date_of(k.val, date);
    bool open = current == nullptr;
    if (!open) {
      const CalendarDate& cur = current->date();
      switch (kind) {
        case TCLUSTER_YEAR:
          open = date.year != cur.year;
          break;
        case TCLUSTER_QUARTER:
          open = date.year != cur.year || date.month / 3 != cur.month / 3;
          break;
        case TCLUSTER_MONTH:
          open = date.year != cur.year || date.month != cur.month;
          break;
        default:
          open = date.year != cur.year ||
                 date.week_of_year() != cur.week_of_year();
          break;
      }
    }
    if (open)
      current = static_cast<TClusterDateSpace*>(
          set->add_cluster(std::make_unique<TClusterDateSpace>(date)));
    current->m_rows.push_back(row);
  });
}
