// TCluster.cpp: the clusters and their keys, the cluster sets, then the
// set's side: building a query's tree by its clustering mode
// (TSet::cluster_rows) and patching it in place when rows come and go
// (TSet::patch_clusters, for the modes it can patch), so that an edit need
// not run the query again.
#include "client/ccore/TCluster.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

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

TCluster* TClusterSet::insert_cluster(int i, std::unique_ptr<TCluster> cluster) {
  TCluster* raw = cluster.get();
  m_clusters.insert(m_clusters.begin() + i, std::move(cluster));
  return raw;
}

std::unique_ptr<TCluster> TClusterSet::take_cluster(int i) {
  std::unique_ptr<TCluster> c = std::move(m_clusters.at(static_cast<size_t>(i)));
  m_clusters.erase(m_clusters.begin() + i);
  return c;
}

void TClusterSet::remove_child(int i) { m_children.erase(m_children.begin() + i); }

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
// key come from keys by position in the row list: those of the sort that
// made the list, or read_keys'. field is NULL when the mode needs no key.
// fn gets the row, its key and its position.
template <class Fn>
void for_each_grouped_row(TQuery& query, const SortedKeys& keys,
                          const TSortField* field, bool& in_order, Fn&& fn) {
  const std::vector<int>& rows = query.rows();
  // The mode's set comes first: the tree holds the rows in the list's
  // order unless a row that is not struck follows a struck one.
  size_t struck = rows.size(), late = rows.size();
  for (size_t i = 0; i < rows.size(); ++i) {
    const int row = rows[i];
    if (keys.states[i] == STATE_STRUCK) {
      query.root().add_struck_row(row);
      if (struck == rows.size()) struck = i;
      continue;
    }
    if (struck < i) late = i;
    // By reference: a mode that reads few rows' keys reads no other.
    static const SortKey kNoKey{};
    fn(row, field == nullptr ? kNoKey : keys.primary_at(i), i);
  }
  in_order = late == rows.size();
}

// The states and primary keys (none without field) of the rows, by
// position, as a sort takes them out. The rows are read in the order of
// their indexes, in which their cells lie in memory much as they were
// made, instead of the list's order, which scatters the reads; texts are
// copied side by side.
void read_keys(const TSet& set, const std::vector<int>& rows,
               const TSortField* field, SortedKeys& out) {
  auto key_of = [&](int row) {
    return make_sort_key(set.get_cell(row, field->col), *field);
  };
  auto state_of = [&](int row) { return static_cast<int8_t>(set.get_row_state(row)); };
  auto copy_texts = [&](std::vector<SortKey>& keys) {
    size_t bytes = 0;
    for (const SortKey& k : keys)
      if (k.kind == 1 && k.text != nullptr) bytes += k.len;
    out.texts.reset(new char[bytes + 1]);
    char* next = out.texts.get();
    for (SortKey& k : keys) {
      if (k.kind != 1 || k.text == nullptr) continue;
      std::memcpy(next, k.text, k.len);
      k.text = next;
      next += k.len;
    }
  };
  int top = -1;
  for (int r : rows) top = std::max(top, r);
  out.states.clear();
  out.primary.clear();
  out.states.reserve(rows.size());
  if (rows.size() < static_cast<size_t>(top + 1) / 16) {
    // Few rows of many: a pass over every index would cost more than the
    // scattered reads.
    for (int r : rows) out.states.push_back(state_of(r));
    if (field == nullptr) return;
    out.primary.reserve(rows.size());
    for (int r : rows) out.primary.push_back(key_of(r));
    copy_texts(out.primary);
    return;
  }
  // A state is a byte: every index's is read in order, then looked up.
  {
    std::vector<int8_t> by_index(static_cast<size_t>(top + 1));
    for (size_t r = 0; r < by_index.size(); ++r) by_index[r] = state_of(static_cast<int>(r));
    for (int r : rows) out.states.push_back(r >= 0 ? by_index[static_cast<size_t>(r)] : state_of(r));
  }
  if (field == nullptr) return;
  // Each row's key in `read`, which is filled in the order of the
  // indexes, then copied out by position (reads spread over memory cost
  // less than writes).
  std::vector<int> slot(static_cast<size_t>(top + 1), -1);
  for (int r : rows)
    if (r >= 0) slot[static_cast<size_t>(r)] = 0;
  std::vector<SortKey> read;
  read.reserve(rows.size());
  for (size_t r = 0; r < slot.size(); ++r) {
    if (slot[r] < 0) continue;
    slot[r] = static_cast<int>(read.size());
    read.push_back(key_of(static_cast<int>(r)));
  }
  copy_texts(read);
  out.primary.reserve(rows.size());
  for (int r : rows)
    out.primary.push_back(r >= 0 ? read[static_cast<size_t>(slot[static_cast<size_t>(r)])]
                                 : key_of(r));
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

void TSet::cluster_rows(TQuery& query, const SortedKeys* keys,
                        std::vector<uint32_t>* ranks) const {
  const std::vector<int>& list = query.list();  // before the tree goes
  query.m_root.clear();
  query.m_cluster_of.clear();
  const int mode = query.m_mode;
  DEMAND_IN("TSet::cluster_rows", (mode >= 0 && mode < kClusterModeCount),
            "false");
  // Grouping needs the primary sort column; without one the rows are not
  // grouped.
  const bool grouped = mode != kClusterNone && !query.m_sort.empty();
  SortedKeys read;
  if (keys == nullptr) {
    if (cluster_kept(query)) return;
    query.m_root.clear();
    read_keys(*this, list, grouped ? query.m_sort.primary() : nullptr, read);
    keys = &read;
  }

  if (!grouped) {
    cluster_none(query, *keys);
    return;
  }
  switch (mode) {
    case kClusterBreak:
      cluster_sortbreak(query, *keys, ranks);
      break;
    case kClusterWord:
      cluster_word(query, *keys);
      break;
    case kClusterAge:
      cluster_dategroup(query, *keys);
      break;
    default:
      cluster_datespace(query, *keys);
      break;
  }
}

void TSet::cluster_none(TQuery& query, const SortedKeys& keys) const {
  TClusterSet* set = query.m_root.add_child(TCLUSTER_VOID, -1);
  TCluster* cluster = set->add_cluster(std::make_unique<TCluster>());
  cluster->m_rows.reserve(query.rows().size());
  for_each_grouped_row(
      query, keys, nullptr, query.m_tree_in_order,
      [&](int row, const SortKey&, size_t) { cluster->m_rows.push_back(row); });
}

void TSet::cluster_sortbreak(TQuery& query, const SortedKeys& keys,
                             std::vector<uint32_t>* ranks) const {
  const TSortField& field = *query.m_sort.primary();
  TClusterSet* set = query.m_root.add_child(TCLUSTER_BREAK, field.col);
  TClusterBreak* current = nullptr;
  SortKey first;  // of the current cluster's first row
  uint32_t groups = 0;
  if (ranks != nullptr) ranks->reserve(keys.size());
  // Where the sort told which keys equal the one before, a row right
  // after its group's last row is compared with that one: equal to it
  // exactly when equal to the group's first. Other rows (after the struck
  // ones) compare their keys.
  const bool told = keys.equal_before.size() == keys.size();
  size_t last = 0;  // position of the last row grouped
  for_each_grouped_row(query, keys, &field, query.m_tree_in_order,
                       [&](int row, const SortKey& k, size_t at) {
    bool open;
    if (current == nullptr)
      open = true;
    else if (told && at == last + 1)
      open = keys.equal_before[at] == 0;
    else
      open = (k.val != nullptr) != (first.val != nullptr) ||
             (k.val != nullptr && compare_sort_keys(k, first, 1) != 0);
    last = at;
    if (open) {
      current = static_cast<TClusterBreak*>(
          set->add_cluster(std::make_unique<TClusterBreak>(k.val)));
      first = k;
      ++groups;
    }
    current->m_rows.push_back(row);
    if (ranks != nullptr) ranks->push_back(groups);
  });
  thread_log() << "ccore: clustered by sortbreak; " << set->count_clusters()
               << " created\n";
}

void TSet::cluster_word(TQuery& query, const SortedKeys& keys) const {
  const TSortField& field = *query.m_sort.primary();
  TClusterSet* set = query.m_root.add_child(TCLUSTER_WORD, field.col);
  TClusterWord* current = nullptr;
  for_each_grouped_row(query, keys, &field, query.m_tree_in_order,
                       [&](int row, const SortKey& k, size_t) {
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

void TSet::cluster_dategroup(TQuery& query, const SortedKeys& keys) const {
  const TSortField& field = *query.m_sort.primary();
  TClusterSet* set = query.m_root.add_child(TCLUSTER_DATEGROUP, field.col);
  const int type = get_col_type(field.col);
  TClusterDateGroup* current = nullptr;
  for_each_grouped_row(query, keys, &field, query.m_tree_in_order,
                       [&](int row, const SortKey& k, size_t) {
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

void TSet::cluster_datespace(TQuery& query, const SortedKeys& keys) const {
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
  const bool dated = type == tc_date || type == tc_timepoint;
  // Rows without a date keep the date of the row before: `date`, or the
  // date of `unread` when that is set. A date's key holds its year and
  // month, so only the first row of each group has its value read (weeks
  // need the whole date).
  CalendarDate date;
  date.set(0, 0, 0);
  const TVal* unread = nullptr;
  auto year_month = [](const CalendarDate& d) {
    return uint32_t{d.year} << 16 | d.month;
  };
  uint32_t ym = year_month(date);
  TClusterDateSpace* current = nullptr;
  uint32_t current_ym = 0;
  int current_week = 0;
  for_each_grouped_row(query, keys, &field, query.m_tree_in_order,
                       [&](int row, const SortKey& k, size_t) {
    if (dated) {
      if (kind != TCLUSTER_WEEK && k.val != nullptr && k.type == tc_date) {
        ym = k.year_month;
        unread = k.val;
      } else if (date_of(k.val, date)) {
        ym = year_month(date);
        unread = nullptr;
      }
    }
    bool open = current == nullptr;
    if (!open) {
      switch (kind) {
        case TCLUSTER_YEAR:
          open = ym >> 16 != current_ym >> 16;
          break;
        case TCLUSTER_QUARTER:
          open = ym >> 16 != current_ym >> 16 ||
                 (ym & 0xFFFF) / 3 != (current_ym & 0xFFFF) / 3;
          break;
        case TCLUSTER_MONTH:
          open = ym != current_ym;
          break;
        default:
          open = date.year != current->date().year ||
                 date.week_of_year() != current_week;
          break;
      }
    }
    if (open) {
      if (unread != nullptr) {
        date = static_cast<const TValDate*>(unread)->value();
        unread = nullptr;
      }
      current = static_cast<TClusterDateSpace*>(
          set->add_cluster(std::make_unique<TClusterDateSpace>(date)));
      current_ym = ym;
      current_week = date.week_of_year();
    }
    current->m_rows.push_back(row);
  });
}

bool TSet::cluster_kept(TQuery& query) const {
  const std::vector<TQuery::KeptKey>& kept = query.m_kept;
  const TSortField* field = query.m_sort.primary();
  if (kept.empty() || field == nullptr || query.m_kept_set != this ||
      query.m_kept_changes != m_changes || field->col != query.m_kept_field.col ||
      field->dir != query.m_kept_field.dir || field->def != query.m_kept_field.def)
    return false;
  const int mode = query.m_mode;
  int kind;
  switch (mode) {
    case kClusterNone: kind = TCLUSTER_VOID; break;
    case kClusterBreak: kind = TCLUSTER_BREAK; break;
    case kClusterYear: kind = TCLUSTER_YEAR; break;
    case kClusterQuarter: kind = TCLUSTER_QUARTER; break;
    case kClusterMonth: kind = TCLUSTER_MONTH; break;
    default: return false;  // the group needs more than the key's number
  }
  const int col = field->col;
  const int type = get_col_type(col);
  const bool dated = type == tc_date || type == tc_timepoint;
  const std::vector<int>& rows = query.m_rows;
  TClusterSet& root = query.m_root;
  TClusterSet* set = root.add_child(kind, mode == kClusterNone ? -1 : col);
  TCluster* struck = nullptr;
  TCluster* current = nullptr;
  if (mode == kClusterNone) current = set->add_cluster(std::make_unique<TCluster>());
  // The value a run hands the group of a row: the cell's, else the
  // default; read for a group's first row only.
  auto value_of = [&](int row) {
    const TVal* raw = get_cell(row, col);
    return raw != nullptr ? raw : field->def;
  };
  // As the run groups: the group's first row's key (by value), or the
  // year and month of the last date met (`unread` the row that holds it,
  // whose whole date is read when it opens a group).
  const TQuery::KeptKey* first = nullptr;
  CalendarDate date;
  date.set(0, 0, 0);
  auto year_month = [](const CalendarDate& d) { return uint32_t{d.year} << 16 | d.month; };
  uint32_t ym = year_month(date), current_ym = 0;
  int unread = -1;
  size_t struck_at = rows.size(), late = rows.size();
  // The keys lie by row index, which the list's order scatters: each is
  // fetched a few rows ahead.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i + kAhead < rows.size()) {
      const size_t ahead = static_cast<size_t>(rows[i + kAhead]);
      if (ahead < kept.size()) __builtin_prefetch(&kept[ahead]);
    }
    const int row = rows[i];
    if (row < 0 || static_cast<size_t>(row) >= kept.size()) {
      root.clear();
      return false;
    }
    const TQuery::KeptKey& k = kept[static_cast<size_t>(row)];
    if (k.kind < 0) {
      root.clear();
      return false;
    }
    if (k.state == STATE_STRUCK) {
      if (struck == nullptr)
        struck = root.add_child(TCLUSTER_STRUCK, -1)->add_cluster(
            std::make_unique<TClusterStruck>());
      struck->m_rows.push_back(row);
      if (struck_at == rows.size()) struck_at = i;
      continue;
    }
    if (struck_at < i) late = i;
    bool open = current == nullptr;
    if (mode == kClusterBreak) {
      // Equal as compare_sort_keys tells: both without a value, of one
      // number, or of one group of equal texts.
      if (k.kind == 2 && (k.rank == 0 || k.state != STATE_LIVE)) {
        root.clear();
        return false;
      }
      if (!open) {
        const TQuery::KeptKey& f = *first;
        if (k.kind != f.kind) {
          open = true;
        } else if (k.kind == 2) {
          open = k.rank != f.rank;
        } else if (k.kind != 4) {
          open = k.type != f.type ||
                 (k.kind == 0 ? k.i != f.i : k.num < f.num || f.num < k.num);
        }
      }
      if (open) {
        current = set->add_cluster(
            std::make_unique<TClusterBreak>(k.kind == 4 ? nullptr : value_of(row)));
        first = &k;
      }
    } else if (mode != kClusterNone) {
      if (dated && k.kind == 0) {
        // A point in time has its month in local time, which the key does
        // not hold.
        if (k.type == tc_timepoint) {
          root.clear();
          return false;
        }
        if (k.type == tc_date) {
          ym = k.year_month;
          unread = row;
        }
      }
      if (!open) {
        switch (kind) {
          case TCLUSTER_YEAR: open = ym >> 16 != current_ym >> 16; break;
          case TCLUSTER_QUARTER:
            open = ym >> 16 != current_ym >> 16 ||
                   (ym & 0xFFFF) / 3 != (current_ym & 0xFFFF) / 3;
            break;
          default: open = ym != current_ym; break;
        }
      }
      if (open) {
        if (unread >= 0) {
          date = static_cast<const TValDate*>(value_of(unread))->value();
          unread = -1;
        }
        current = set->add_cluster(std::make_unique<TClusterDateSpace>(date));
        current_ym = ym;
      }
    }
    current->m_rows.push_back(row);
  }
  query.m_tree_in_order = late == rows.size();
  if (mode == kClusterBreak)
    thread_log() << "ccore: clustered by sortbreak; " << set->count_clusters()
                 << " created\n";
  return true;
}

// ---------------------------------------------------------------- patching

// One patch of a query's groups: what the run groups a row by, which
// cluster holds each row, and the two steps, the rows that left the list
// and the rows put into it.
class TSet::ClusterPatch {
 public:
  ClusterPatch(const TSet& set, TQuery& query, int mode, TClusterSet& groups, int struck_at)
      : m_set(set),
        m_query(query),
        m_mode(mode),
        m_by_date(mode == kClusterYear || mode == kClusterQuarter || mode == kClusterMonth ||
                  mode == kClusterWeek),
        m_root(query.m_root),
        m_groups(groups),
        m_struck_at(struck_at),
        m_field(query.m_sort.primary()),
        m_type(m_field != nullptr ? set.get_col_type(m_field->col) : tc_void),
        m_holder(query.m_cluster_of) {
    if (m_holder.empty()) {
      m_holder.assign(static_cast<size_t>(set.slot_count()), nullptr);
      for (int s = 0; s < m_root.count_children(); ++s)
        for (int c = 0; c < m_root.child(s)->count_clusters(); ++c)
          note(m_root.child(s)->cluster(c));
    }
  }

  void remove_gone(const std::vector<int>& gone) {
    for (int row : gone) remove_row(row);
    if (m_struck_at >= 0 && m_root.child(m_struck_at)->count_clusters() == 0) {
      m_root.remove_child(m_struck_at);
      m_struck_at = -1;
    }
  }

  void place_rows(const std::vector<int>& placed) {
    for (int row : placed) place_row(row);
  }

 private:
  // What the run groups a row by, and a new group for a row.
  struct Group {
    SortKey key;
    std::string word;
    int code = dg_none;
    CalendarDate date;
  };

  // The order of the row list.
  bool less(int x, int y) const { return m_set.before_in_run(m_query, x, y); }

  Group group_of(int row) const {
    Group g;
    if (m_mode == kClusterNone) return g;
    g.key = make_sort_key(m_set.get_cell(row, m_field->col), *m_field);
    if (m_mode == kClusterWord) {
      if (g.key.kind == 1)
        g.word = copy_leading_word(
            g.key.text ? std::string_view(g.key.text, g.key.len) : std::string_view(),
            kWordChars);
      else if (g.key.val != nullptr)
        g.word = copy_leading_word(g.key.val->get_text(), kWordChars);
    } else if (m_mode == kClusterAge) {
      CalendarDate date;
      if ((m_type == tc_date || m_type == tc_timepoint) && date_of(g.key.val, date))
        g.code = date_group_of(date);
    } else if (m_by_date && !date_of(g.key.val, g.date)) {
      g.date.set(0, 0, 0);
    }
    return g;
  }

  bool same(const Group& a, const Group& b) const {
    switch (m_mode) {
      case kClusterBreak:
        return (a.key.val != nullptr) == (b.key.val != nullptr) &&
               (a.key.val == nullptr || compare_sort_keys(a.key, b.key, 1) == 0);
      case kClusterWord: return a.word == b.word;
      case kClusterAge: return a.code == b.code;
      case kClusterYear: return a.date.year == b.date.year;
      case kClusterQuarter:
        return a.date.year == b.date.year && a.date.month / 3 == b.date.month / 3;
      case kClusterMonth:
        return a.date.year == b.date.year && a.date.month == b.date.month;
      case kClusterWeek:
        return a.date.year == b.date.year &&
               a.date.week_of_year() == b.date.week_of_year();
      default: return true;
    }
  }

  std::unique_ptr<TCluster> make(const Group& g) const {
    switch (m_mode) {
      case kClusterBreak: return std::make_unique<TClusterBreak>(g.key.val);
      case kClusterWord: return std::make_unique<TClusterWord>(g.word);
      case kClusterAge: return std::make_unique<TClusterDateGroup>(g.code);
      default:
        if (m_by_date) return std::make_unique<TClusterDateSpace>(g.date);
        return std::make_unique<TCluster>();
    }
  }

  // Which cluster holds each row, kept from patch to patch, so that a row
  // is found without a search through the whole tree.
  void note_row(int row, TCluster* c) {
    if (row < 0) return;
    if (static_cast<size_t>(row) >= m_holder.size()) m_holder.resize(static_cast<size_t>(row) + 1);
    m_holder[static_cast<size_t>(row)] = c;
  }
  void note(TCluster* c) {
    for (int32_t row : c->m_rows) note_row(row, c);
  }

  // An entry is trusted once its cluster is found in the tree holding the
  // row.
  std::optional<TClusterPlace> place_of(int row) const {
    TCluster* held = row >= 0 && static_cast<size_t>(row) < m_holder.size()
                         ? m_holder[static_cast<size_t>(row)]
                         : nullptr;
    if (held != nullptr) {
      for (int s = 0; s < m_root.count_children(); ++s) {
        TClusterSet* set = m_root.child(s);
        for (int c = 0; c < set->count_clusters(); ++c) {
          if (set->cluster(c) != held) continue;
          const std::vector<int32_t>& rows = held->m_rows;
          auto it = std::find(rows.begin(), rows.end(), row);
          if (it != rows.end())
            return TClusterPlace{set, c, static_cast<int>(it - rows.begin())};
        }
      }
    }
    return m_root.find_row(row);
  }

  // A group takes the value of its first row, as the run gives it.
  void renew(int i) {
    std::unique_ptr<TCluster> old = m_groups.take_cluster(i);
    TCluster* fresh = m_groups.insert_cluster(i, make(group_of(old->m_rows.front())));
    fresh->m_rows = std::move(old->m_rows);
    note(fresh);
  }
  int first_row(int i) const { return m_groups.cluster(i)->m_rows.front(); }
  // A new group of one row.
  void open_group(int i, int row, const Group& g) {
    TCluster* c = m_groups.insert_cluster(i, make(g));
    c->m_rows.push_back(row);
    note_row(row, c);
  }

  void remove_row(int row) {
    std::optional<TClusterPlace> place = place_of(row);
    if (!place) return;
    note_row(row, nullptr);
    TClusterSet* set = place->set;
    std::vector<int32_t>& rows = set->cluster(place->cluster)->m_rows;
    rows.erase(rows.begin() + place->index);
    if (set != &m_groups) {
      if (rows.empty()) set->take_cluster(place->cluster);
      return;
    }
    const int i = place->cluster;
    // The one plain group stays, empty or not, and has no value.
    if (m_mode == kClusterNone) return;
    if (!rows.empty()) {
      if (place->index == 0) renew(i);
      return;
    }
    m_groups.take_cluster(i);
    // Its neighbours meet: one group when the run would make one.
    if (i > 0 && i < m_groups.count_clusters() &&
        same(group_of(first_row(i - 1)), group_of(first_row(i)))) {
      std::unique_ptr<TCluster> next = m_groups.take_cluster(i);
      TCluster* into = m_groups.cluster(i - 1);
      into->m_rows.insert(into->m_rows.end(), next->m_rows.begin(), next->m_rows.end());
      for (int32_t r : next->m_rows) note_row(r, into);
    }
  }

  // Inserts row into rows at its run's place, held by c.
  void insert_in_order(std::vector<int32_t>& rows, int row, TCluster* c) {
    rows.insert(std::lower_bound(rows.begin(), rows.end(), row,
                                 [this](int x, int y) { return less(x, y); }),
                row);
    note_row(row, c);
  }

  void place_row(int row) {
    if (m_set.get_row_state(row) == STATE_STRUCK) {
      m_root.add_struck_row(row);
      TClusterSet* struck = m_root.child(m_root.count_children() - 1);
      std::vector<int32_t>& rows = struck->cluster(0)->m_rows;
      rows.pop_back();
      insert_in_order(rows, row, struck->cluster(0));
      return;
    }
    const int n = m_groups.count_clusters();
    if (m_mode == kClusterNone && n > 0) {
      // The one plain group, which may be empty, takes every row.
      insert_in_order(m_groups.cluster(0)->m_rows, row, m_groups.cluster(0));
      return;
    }
    const Group g = group_of(row);
    // The last group that starts before the row.
    int lo = 0, hi = n;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (less(first_row(mid), row)) lo = mid + 1; else hi = mid;
    }
    const int i = lo - 1;
    if (i < 0) {
      if (n > 0 && same(group_of(first_row(0)), g)) {
        std::vector<int32_t>& rows = m_groups.cluster(0)->m_rows;
        rows.insert(rows.begin(), row);
        renew(0);
      } else {
        open_group(0, row, g);
      }
      return;
    }
    std::vector<int32_t>& rows = m_groups.cluster(i)->m_rows;
    const auto at = std::lower_bound(rows.begin(), rows.end(), row,
                                     [this](int x, int y) { return less(x, y); });
    const int prev = *(at - 1);
    if (same(group_of(prev), g)) {
      rows.insert(at, row);
      note_row(row, m_groups.cluster(i));
      return;
    }
    if (at != rows.end()) {
      // Between two rows of one group: it splits around the row.
      std::vector<int32_t> tail(at, rows.end());
      rows.erase(at, rows.end());
      TCluster* after = m_groups.insert_cluster(i + 1, make(group_of(tail.front())));
      after->m_rows = std::move(tail);
      note(after);
      open_group(i + 1, row, g);
      return;
    }
    if (i + 1 < n && same(group_of(first_row(i + 1)), g)) {
      std::vector<int32_t>& next = m_groups.cluster(i + 1)->m_rows;
      next.insert(next.begin(), row);
      renew(i + 1);
    } else {
      open_group(i + 1, row, g);
    }
  }

  const TSet& m_set;
  TQuery& m_query;
  const int m_mode;
  const bool m_by_date;
  TClusterSet& m_root;
  TClusterSet& m_groups;
  int m_struck_at;
  const TSortField* const m_field;
  const int m_type;
  std::vector<TCluster*>& m_holder;
};

bool TSet::patch_clusters(TQuery& query, const std::vector<int>& gone,
                          const std::vector<int>& placed) const {
  const int mode = query.m_sort.empty() ? kClusterNone : query.m_mode;
  const bool by_date = mode == kClusterYear || mode == kClusterQuarter ||
                       mode == kClusterMonth || mode == kClusterWeek;
  if (mode != kClusterNone && mode != kClusterBreak && mode != kClusterWord &&
      mode != kClusterAge && !by_date)
    return false;
  // In a date column every row has its own date, or none: rows without one
  // sort first and keep the empty date. Elsewhere a row may keep the date of
  // the row before it.
  if (by_date) {
    const TSortField& f = *query.m_sort.primary();
    if (get_col_type(f.col) != tc_date ||
        (f.def != nullptr && f.def->get_type() != tc_date))
      return false;
  }
  // The tree holds one set of groups, maybe the struck rows, and nothing
  // added at the end.
  TClusterSet& root = query.m_root;
  TClusterSet* groups = nullptr;
  int struck_at = -1;
  for (int i = 0; i < root.count_children(); ++i) {
    const int kind = root.child(i)->kind();
    if (kind == TCLUSTER_STRUCK) {
      struck_at = i;
    } else if (kind == TCLUSTER_NEW || groups != nullptr) {
      return false;
    } else {
      groups = root.child(i);
    }
  }
  if (groups == nullptr) return false;
  ClusterPatch patch(*this, query, mode, *groups, struck_at);
  patch.remove_gone(gone);
  patch.place_rows(placed);
  return true;
}
