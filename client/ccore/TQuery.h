// TQuery.h: what a grid asks of a set: a filter, a sort order, a
// clustering mode and whether struck rows are hidden; and what it gets: the
// ordered row list and the tree of clusters.
//
// TSet::run_query fills both. Between full runs the grid keeps them current
// with four patch operations, one per kind of change of the set (a row
// added, inserted next to another, removed, struck): a new row goes to the
// end (into a TCLUSTER_NEW group when the rows are grouped), a struck row
// to the struck group; nothing moves that the user did not touch. After an
// undo, a redo or an arriving update that names its few rows,
// TSet::patch_query_rows puts those rows where a run would.
//
// Ownership: the query owns its filter operators and its cluster tree. A
// sort field's default value is not owned: it must outlive the field.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_CCORE_TQUERY_H_
#define QUARNEL_CLIENT_CCORE_TQUERY_H_

#include <cstdint>
#include <vector>

#include "client/ccore/TCluster.h"
#include "client/ccore/TVal.h"
#include "client/ccore/XPression.h"

class OutTape;
class TSet;

struct TSortField {
  int32_t col = -1;
  int32_t dir = 1;    // 1 ascending, -1 descending
  int32_t param = 0;  // kept for the field's users; sorting ignores it
  const TVal* def = nullptr;  // stands in for a missing cell; not owned
};

class TSortSpec {
 public:
  TSortSpec() = default;
  TSortSpec(const TSortSpec&) = default;
  TSortSpec& operator=(const TSortSpec&) = default;

  // Adds a sort field on col and answers the direction used. Every field
  // already on col is considered first: with dir 0 a primary field on col
  // gives the reversed direction (clicking the primary column again).
  // Then by mode:
  //   0  replace the field on col in place (append when there is none);
  //   1  drop the fields on col, append;
  //   2  drop every field, append;
  //  -1  drop the fields on col, insert as the primary field.
  // Another mode drops the fields on col, adds nothing and answers
  // mode + 1. A direction still 0 becomes 1.
  int add_sortfield(int mode, int col, int dir, const TVal* def = nullptr,
                    int param = 0);
  // The first field's column, -1 when there is none.
  int primary_column() const;
  const TSortField* primary() const {
    return m_fields.empty() ? nullptr : &m_fields.front();
  }

  bool empty() const { return m_fields.empty(); }
  int size() const { return static_cast<int>(m_fields.size()); }
  const TSortField& field(int i) const { return m_fields.at(i); }
  const std::vector<TSortField>& fields() const { return m_fields; }
  void clear() { m_fields.clear(); }

 private:
  std::vector<TSortField> m_fields;
};

class TQuery {
 public:
  // Empty sort and filter, mode 0, struck rows shown, no rows, an empty
  // root.
  TQuery();
  TQuery(const TQuery&) = delete;
  TQuery& operator=(const TQuery&) = delete;

  TSortSpec& sort() { return m_sort; }
  const TSortSpec& sort() const { return m_sort; }
  XPression& filter() { return m_filter; }
  const XPression& filter() const { return m_filter; }
  int mode() const { return m_mode; }
  void set_mode(int mode) { m_mode = mode; }
  bool hide_struck() const { return m_hide_struck; }
  void set_hide_struck(bool hide) { m_hide_struck = hide; }

  // The result: row indexes in display order, and the cluster tree. After a
  // patch that moved rows within the tree only, the list is read from the
  // tree when it is first asked for.
  const std::vector<int>& rows() const {
    if (m_rows_in_tree) take_rows_from_tree();
    return m_rows;
  }
  TClusterSet& root() { return m_root; }
  const TClusterSet& root() const { return m_root; }

  // Empties the sort and the filter, mode 0, struck rows shown. The result
  // stays until the next run.
  void clear();

  // The patches keep the result in step with one change of the set. Each
  // answers true and logs the tree afterwards.
  // A new row: appended to the list, and to the one group when the rows are
  // not grouped, else to the TCLUSTER_NEW group at the end.
  bool patch_add_row(int row);
  // A row placed next to `anchor` (right after it with `after`, else right
  // before it), in the list and in the anchor's cluster. Without anchor in
  // the tree (anchor -1 included) the row is added as by patch_add_row.
  bool patch_insert_row(int row, int anchor, bool after);
  // A row gone from the set; a row that the result does not hold (filtered
  // out) changes nothing.
  bool patch_drop_row(int row);
  // A row struck: moved to the end of the list and into the struck group,
  // or out of the result when struck rows are hidden. A row that the result
  // does not hold changes nothing.
  bool patch_strike_row(int row);

  // Writes the tree below the root, one line per cluster set.
  void dump(OutTape& tape) const { m_root.dump(tape, 0); }

 private:
  friend class TSet;

  void append_to_new_cluster(int row);
  // Removes the row from the list; false when it is not there.
  bool remove_from_list(int row);
  void log_after(const char* name) const;
  // The row list, made up to date.
  std::vector<int>& list() {
    if (m_rows_in_tree) take_rows_from_tree();
    return m_rows;
  }
  void take_rows_from_tree() const;

  TSortSpec m_sort;
  XPression m_filter;
  int m_mode = kClusterNone;
  bool m_hide_struck = false;
  // Read through rows() or list(): while m_rows_in_tree the tree's rows in
  // order are the list and m_rows is out of date.
  mutable std::vector<int> m_rows;
  mutable bool m_rows_in_tree = false;
  // The tree's rows in order are the list (true when no row that is not
  // struck follows a struck one in it), so that a patch may move rows in
  // the tree alone.
  bool m_tree_in_order = false;

 public:
  // A row's state and its primary sort key as a number (a date, time,
  // integer or number), kept by the table sets: kind -1 where none is
  // kept, 0 an integer in `i`, 3 a number in `num`, 4 no value, 2 a value
  // that is no number (a text), which is compared by its cell.
  struct KeptKey {
    int8_t kind = -1;
    int8_t state = 0;
    int16_t type = 0;
    union {
      uint32_t year_month = 0;  // of a date, year << 16 | month
      // Of a kind 2 key of a live row in a run grouped by value: its
      // group's number (from 1), equal for equal keys; 0 when not known.
      uint32_t rank;
    };
    union {
      int64_t i = 0;
      double num;
    };
  };

 private:
  // By row index, the keys as the last run took them out and the patches
  // renewed them for the rows they name: a patch compares rows by them
  // before it reads the rows' cells.
  std::vector<KeptKey> m_kept;
  // The set and its change count for which m_kept holds (renewed by the
  // run and by patch_query_rows), and the field they were taken for: a
  // regrouping groups by them instead of reading every row again.
  const TSet* m_kept_set = nullptr;
  uint64_t m_kept_changes = 0;
  TSortField m_kept_field;
  // By row index, the cluster that holds the row, as far as the patches
  // have kept it (each entry is checked before use); empty after a run.
  std::vector<TCluster*> m_cluster_of;
  TClusterSet m_root{TCLUSTER_ROOT, -1};
};

#endif  // QUARNEL_CLIENT_CCORE_TQUERY_H_
