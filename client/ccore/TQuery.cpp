/*
 * Edits a grid's sort order and keeps a finished query result current when one row is added,
 * inserted, dropped or struck. The result exists twice, as a flat row list and as a tree of
 * clusters, and the patches change both. At times only the tree is up to date, so a patch
 * refreshes the list through list() before it touches the tree. The patches also discard the kept
 * sort keys and the mark that tree order equals list order, which sends TSet::patch_query_rows
 * back to comparing cells and editing the list.
 */
#include "client/ccore/TQuery.h"

#include <algorithm>

#include "core/ErrorContext.h"
#include "core/tls.h"

// ---------------------------------------------------------------- sorting

int TSortSpec::add_sortfield(int mode, int col, int dir, const TVal* def,
                             int param) {
  // The index moves on only past fields of other columns, because an erase slides the next field
  // into the freed slot.
  for (size_t i = 0; i < m_fields.size();) {
    TSortField& f = m_fields[i];
    if (f.col != col) {
      ++i;
      continue;
    }
    // With column 4 first and ascending, dir 0 becomes -1; with column 4 in second place dir stays
    // 0 here and ends as 1.
    if (dir == 0 && i == 0) dir = -f.dir;
    if (mode == 0) {
      // A field on another place than the first keeps no direction of its
      // own to reverse: it becomes ascending like a new one.
      if (dir == 0) dir = 1;
      f = TSortField{col, dir, param, def};
      return dir;
    }
    m_fields.erase(m_fields.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (dir == 0) dir = 1;
  const TSortField field{col, dir, param, def};
  switch (mode) {
    case 0:
    case 1:
      m_fields.push_back(field);
      break;
    case 2:
      m_fields.clear();
      m_fields.push_back(field);
      break;
    case -1:
      m_fields.insert(m_fields.begin(), field);
      break;
    default:
      return mode + 1;
  }
  return dir;
}

int TSortSpec::primary_column() const {
  return m_fields.empty() ? -1 : m_fields.front().col;
}

// ---------------------------------------------------------------- query

TQuery::TQuery() = default;

void TQuery::clear() {
  m_sort.clear();
  m_filter.clear();
  m_mode = kClusterNone;
  m_hide_struck = false;
}

void TQuery::log_after(const char* name) const {
  TraceClient& log = thread_log();
  log << "ccore: after " << name << "\n";
  m_root.dump(log, 0);
}

namespace {

// Walks depth first, a set's own clusters before its children's; this order becomes the display
// order when the list is read from the tree.
void append_rows(const TClusterSet& set, std::vector<int>& out) {
  for (int i = 0; i < set.count_clusters(); ++i) {
    const std::vector<int32_t>& rows = set.cluster(i)->m_rows;
    out.insert(out.end(), rows.begin(), rows.end());
  }
  for (int i = 0; i < set.count_children(); ++i) append_rows(*set.child(i), out);
}

}  // namespace

void TQuery::take_rows_from_tree() const {
  m_rows.clear();
  append_rows(m_root, m_rows);
  m_rows_in_tree = false;
}

bool TQuery::remove_from_list(int row) {
  std::vector<int>& rows = list();
  auto it = std::find(rows.begin(), rows.end(), row);
  if (it == rows.end()) return false;
  rows.erase(it);
  return true;
}

// A last child of kind TCLUSTER_VOID takes the row. Otherwise the TCLUSTER_NEW set nearest the end
// does, which need not be the last child; an empty root gets a new one.
void TQuery::append_to_new_cluster(int row) {
  TClusterSet* set = nullptr;
  const int n = m_root.count_children();
  if (n > 0 && m_root.child(n - 1)->kind() == TCLUSTER_VOID) {
    set = m_root.child(n - 1);
  } else {
    for (int i = n - 1; i >= 0 && set == nullptr; --i)
      if (m_root.child(i)->kind() == TCLUSTER_NEW) set = m_root.child(i);
    if (set == nullptr) set = m_root.add_child(TCLUSTER_NEW, -1);
  }
  if (set->count_clusters() == 0) set->add_cluster(std::make_unique<TCluster>());
  DEMAND(set->count_clusters() == 1);
  set->cluster(0)->m_rows.push_back(row);
}

bool TQuery::patch_add_row(int row) {
  m_kept.clear();
  // Must precede the tree change: a list still waiting to be read from the tree would otherwise
  // pick up the new row there and then get it a second time.
  list().push_back(row);
  m_tree_in_order = false;
  append_to_new_cluster(row);
  log_after("patch_add_row");
  return true;
}

bool TQuery::patch_insert_row(int row, int anchor, bool after) {
  {
    TraceClient& log = thread_log();
    log << "ccore: before patch_insert_row\n";
    m_root.dump(log, 0);
  }
  // Called for its refresh alone, since the code below works on m_rows directly.
  list();
  m_tree_in_order = false;
  m_kept.clear();
  auto it = anchor < 0 ? m_rows.end()
                       : std::find(m_rows.begin(), m_rows.end(), anchor);
  if (it == m_rows.end())
    m_rows.push_back(row);
  else
    m_rows.insert(after ? it + 1 : it, row);

  std::optional<TClusterPlace> place;
  if (anchor >= 0) place = m_root.find_row(anchor);
  if (place) {
    std::vector<int32_t>& rows = place->set->cluster(place->cluster)->m_rows;
    // With the anchor at index 2 of its cluster, the row lands at index 3 for after and at 2 for
    // before.
    rows.insert(rows.begin() + place->index + (after ? 1 : 0), row);
  } else {
    // The grid may name an anchor that the view does not show (filtered
    // out); the row then goes where a new row goes.
    if (anchor >= 0)
      thread_log() << "ccore: patch_insert_row - odd, inserting after a row "
                      "that wasn't in the cluster set\n";
    append_to_new_cluster(row);
  }
  log_after("patch_insert_row");
  return true;
}

bool TQuery::patch_drop_row(int row) {
  m_kept.clear();
  m_tree_in_order = false;
  // The list decides whether the row is in the result; the tree is searched only once the list has
  // given it up.
  if (!remove_from_list(row)) {
    // Rows that the filter or hide-struck left out are not in the result.
    thread_log() << "ccore: patch_drop_row - row " << row
                 << " to drop from query wasn't there\n";
  } else if (!m_root.remove_row(row)) {
    thread_log() << "ccore: patch_drop_row - odd, removing a row that wasn't "
                    "in the cluster set\n";
  }
  log_after("patch_drop_row");
  return true;
}

bool TQuery::patch_strike_row(int row) {
  m_kept.clear();
  m_tree_in_order = false;
  if (!remove_from_list(row)) {
    thread_log() << "ccore: patch_strike_row - row " << row
                 << " to strike wasn't in the query\n";
    log_after("patch_strike_row");
    return true;
  }
  if (!m_root.remove_row(row))
    thread_log() << "ccore: patch_strike_row - odd, removing a row that "
                    "wasn't in the cluster set\n";
  if (!m_hide_struck) {
    // m_rows is current here because remove_from_list went through list().
    m_rows.push_back(row);
    m_root.add_struck_row(row);
  }
  log_after("patch_strike_row");
  return true;
}
