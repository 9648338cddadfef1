// TSet.h: the table interface through which the grid and the documents see
// data.
//
// A TSet is rows addressed by index, each with a state (live, struck or
// deleted), a sequence number and a new-mark flag, and cells addressed by
// row and column, each holding a typed value. Two sets implement it: the
// list directory as a table (DTSet) and an open list as a table (KTSet).
// A set listens to its source's announcements, keeps its row objects in
// step and passes every announcement on through its own sender, to which
// its grids listen (as views) and its document (as the owner, told last).
//
// Columns 0 and up are the set's own. Negative columns are pseudo-columns
// named in the process-wide key table (pseudo_column_names): "seq" -4 (the
// row's sequence number) and "newmark" -5 (the row's new-mark flag) exist
// on every row; "extra" -2 and "fake" -3 have keys only.
//
// A TQuery (TQuery.h) is what a grid asks of a set: run_query fills the
// query's ordered row list and its tree of clusters.
//
// Ownership: the set owns its row objects. Values and texts handed out by
// get_cell and get_cell_text belong to the set (or its source) and stay
// valid until the next change of the row or of the source.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_CCORE_TSET_H_
#define QUARNEL_CLIENT_CCORE_TSET_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/ccore/Anno.h"
#include "client/ccore/ListKinds.h"
#include "client/ccore/TVal.h"
#include "client/ccore/UpdateInfo.h"
#include "core/utils.h"

class TQuery;
class TSortSpec;
class TClusterSet;
struct SortedKeys;

// Pseudo-columns.
inline constexpr int32_t kColExtra = -2;
inline constexpr int32_t kColFake = -3;
inline constexpr int32_t kColSeq = -4;
inline constexpr int32_t kColNewmark = -5;

// Column states as a set answers them; 3 names no column.
inline constexpr int32_t kColStateNone = 3;

// Column capability bits.
enum ColCaps : int32_t {
  kCapEdit = 1,    // the column's cells may be edited
  kCapRename = 2,  // the user may give the column a new name
};

// Set kinds that class_code answers.
inline constexpr int kSetKindDirectory = 1;
inline constexpr int kSetKindList = 215;

// One row object of a set. The base knows the pseudo-cells only.
class TRow {
 public:
  // After reset(), with the given state.
  explicit TRow(int32_t state = STATE_LIVE);
  virtual ~TRow() = default;
  TRow(const TRow&) = delete;
  TRow& operator=(const TRow&) = delete;

  // State live, seq 0, flag 0.
  virtual void reset();
  // The row's value for the column; NULL when it has none. The base
  // answers the seq value for -4 and the flag value for -5.
  virtual const TVal* get_cell(int col) const;
  // The cell's text; NULL when the cell does not exist. The base answers
  // the flag as a decimal for -5 and "" for every other column (the seq
  // column is drawn by its viewer).
  virtual const char* get_cell_text(int col) const;

  int32_t state() const { return m_seq.state; }
  // The value of the seq pseudo-cell.
  int32_t seq() const {
    const TVal* v = get_cell(kColSeq);
    return v != nullptr ? static_cast<const TValInt*>(v)->value() : 0;
  }
  int32_t flag() const { return m_flag; }

  // The one row that stands for every index without a row (state 3).
  static const TRow& empty_row();

 protected:
  void set_seq(int32_t seq) { m_seq.set_value(seq); }
  void set_flag(int32_t flag) { m_flag = flag; }
  void set_state(int32_t state) { m_seq.state = state; }
  // The seq pseudo-cell showing seq, for rows that work it out when asked.
  const TVal* seq_cell(int32_t seq) const {
    m_seq.set_value(seq);
    return &m_seq;
  }

 private:
  // The seq pseudo-cell, with the row's state in the value's spare tail.
  struct SeqCell final : TValInt {
    using TValInt::TValInt;
    int32_t state = STATE_LIVE;
  };
  // A large list keeps a row object per row, so a row keeps its own seq
  // value and nothing else it can share: the flag's value and text are
  // kept once per distinct flag (see TSet.cpp), and a subclass's first
  // small member takes the base's tail.
  mutable SeqCell m_seq{0};
  int32_t m_flag = 0;
};

class TSet {
 public:
  TSet();
  virtual ~TSet();
  TSet(const TSet&) = delete;
  TSet& operator=(const TSet&) = delete;

  // The sender through which the set passes announcements on, to every
  // listener (AnnoSender::Fanout::kMany).
  AnnoSender& sender() { return m_sender; }

  virtual bool is_ok() const { return m_ok; }
  // kSetKindDirectory or kSetKindList; 0 for the base.
  virtual int class_code() const { return 0; }

  // The first slot that holds a row, -1 when none.
  virtual int first_row() const;
  // Advances pos to the next slot that holds a row. At the end, or from a
  // negative position, pos becomes -1 and the answer is false.
  virtual bool next_row(int& pos) const;

  // Editing. The base refuses everything (-1 or false).
  virtual int add_row() { return -1; }
  // cols and texts are taken pair by pair until either ends.
  virtual int add_row_with_values(const std::vector<int>& cols,
                                  const std::vector<std::string>& texts);
  virtual bool set_row_values(int row, const std::vector<int>& cols,
                              const std::vector<std::string>& texts);
  virtual bool delete_row(int row);
  virtual bool move_row(int row, int pos);
  // Answers the new column, -1 when none was added.
  virtual int add_col(int type, NullableText viewer, NullableText name,
                      int pos);

  // Rows and cells through the row objects.
  virtual int get_row_state(int row) const;
  virtual const TVal* get_cell(int row, int col) const;
  virtual const char* get_cell_text(int row, int col) const;
  // True when several threads may read rows at once (state, flag and
  // cells, each row by one thread) while nothing changes the set; the base
  // says false.
  virtual bool concurrent_reads() const { return false; }
  virtual bool set_row_state(int row, int state);

  // Columns. The base knows the pseudo-columns only.
  virtual int get_col_state(int col) const;
  virtual bool set_col_state(int col, int state);
  virtual int get_col_pos(int col) const;
  virtual int get_col_lastpos(int col) const;
  virtual bool set_col_pos(int col, int pos);
  virtual bool get_row_flag(int row) const;
  virtual bool set_row_flag(int row, bool flag);
  // All columns in their natural order; the base gives none.
  virtual void default_col_order(std::vector<int>& cols) const;
  // The columns a new view shows; the base gives none.
  virtual void initial_col_order(std::vector<int>& cols) const;
  // The column's key; "" when it has none.
  virtual std::string get_col_key(int col) const;
  // The column of a key; -1 when no column has it.
  virtual int find_col(NullableText key) const;
  virtual std::string get_col_title(int col) const;
  virtual bool set_col_title(int col, NullableText title);
  // NULL when the column has no viewer name.
  virtual const char* get_col_viewer(int col) const;
  virtual bool set_col_viewer(int col, NullableText viewer);
  virtual int get_col_type(int col) const;
  virtual bool set_col_type(int col, int type);
  virtual int get_col_caps(int col) const;
  // The base edits the new-mark column only: the text's integer value
  // (NULL counts 0) becomes the row's flag.
  virtual bool set_cell_text(int row, int col, NullableText text);
  // The ordinal of the update that set the cell; -1 when none.
  virtual int get_cell_update(int row, int col) const;
  // Another member's unacknowledged value under one's own change of the
  // cell: its update's ordinal (and the value in text); -1 when none.
  virtual int get_cell_news(int row, int col, std::string* text) const;
  virtual bool get_update_info(int ordinal, TUpdateInfo& info) const;

  // Keeps the row objects in step (1 rebuild, 8 row added, 11 row
  // removed), then passes the announcement on. The set may be destroyed by
  // a listener during the pass; nothing of it is touched afterwards.
  virtual void handle_anno(const Anno& anno);
  // While the announcement 1 of an undo, a redo or an arriving update is
  // passed on: the cells changed since the 1 before, each at least once.
  // NULL when anything may differ (any other 1, or a change of columns or
  // of too much).
  virtual const std::vector<AnnoCell>* changed_cells() const { return nullptr; }
  // Logs a description of the set; answers 0.
  virtual int debug_probe();

  // The row object of an index; the empty row for an index out of range or
  // an empty slot.
  const TRow& get_row(int index) const;
  // The first word of the cell's value: the address of a string value's
  // text, the number of an int value; 0 without a value or for other types.
  intptr_t get_cell_payload(int row, int col) const;

  // Number of slots that hold a row.
  int row_count() const { return m_row_count; }
  // Number of slots, filled or not.
  int slot_count() const { return static_cast<int>(m_rows.size()); }
  int col_count() const { return m_col_count; }
  // Grows with every change of the rows the set sees (an announcement
  // passed on, a row object put or dropped), so that a result taken from
  // the set can tell whether it still holds.
  uint64_t change_count() const { return m_changes; }

  // Queries. run_query fills the query's row list (unless flags bit 0
  // keeps it) and rebuilds its clusters; answers true.
  bool run_query(TQuery& query, int flags = 0) const;
  // Sorts the row indexes by compare_rows, ties by the smaller index.
  void sort_rows(std::vector<int>& rows, const TSortSpec& spec) const;
  // Negative, zero or positive: non-live rows after live ones, then the
  // sort fields in order (a missing value first in either direction).
  int compare_rows(int a, int b, const TSortSpec& spec) const;
  // Rebuilds the query's cluster tree from its row list by its mode.
  // REQUIRES: a mode 0..7 (demand failure "false").
  void cluster_rows(TQuery& query) const { cluster_rows(query, nullptr, nullptr); }
  // Brings the result of a query run earlier up to date after the given
  // rows changed (made, removed, struck, revived, moved or given other
  // key values) and nothing else that the query reads: each is taken out
  // and, when it is still in the set and passes the query, put back at the
  // place a run would give it (found by binary search), then the clusters
  // are rebuilt. The result then equals that of run_query.
  void patch_query_rows(TQuery& query, const std::vector<int>& rows) const;

 protected:
  // Recreates every row object from the source.
  virtual void rebuild_set() = 0;
  // The row object for one source row; NULL for an empty slot.
  virtual std::unique_ptr<TRow> new_row(int index) = 0;
  // The source's number of row slots.
  virtual int source_row_count() const = 0;

  // Row slots for the subclasses.
  TRow* row_at(int index) const;
  // Puts a row object into a slot (extending the slots), keeping the row
  // count; NULL empties the slot.
  void put_row(int index, std::unique_ptr<TRow> row);
  // Empties every slot and sizes the slots to n.
  void clear_rows(int n = 0);
  // Sizes the slots to n, keeping the rows below n.
  void resize_rows(int n);

  // The announcement listener that the subclass registers with its source.
  MyAnnoListener<TSet>& source_listener() { return m_source_listener; }

  int m_col_count = 0;
  bool m_ok = true;

 private:
  friend class TQuery;

  // sort_rows that also hands out the run's primary keys and row states
  // in the sorted order (when it sorted; out may be NULL).
  void sort_rows(std::vector<int>& rows, const TSortSpec& spec,
                 SortedKeys* out) const;
  // cluster_rows from the keys of the sort that made the row list, by
  // position; with NULL the rows' cells and states are read first.
  // With ranks, a grouping by value appends each grouped row's group
  // number, in the order of the list.
  void cluster_rows(TQuery& query, const SortedKeys* keys,
                    std::vector<uint32_t>* ranks) const;

  // True when row x comes before row y in the query's run: its order with
  // the index last, from the kept keys where they tell.
  bool before_in_run(const TQuery& query, int x, int y) const;
  // The query's kept key of the row, read from the set.
  void keep_key(TQuery& query, int row) const;

  void cluster_none(TQuery& query, const SortedKeys& keys) const;
  // The groups of a tree that cluster_rows made from the query's row list,
  // brought in step after the rows `gone` (sorted) left the list and then
  // each of `placed` was put into it at its run's place. False (the tree
  // is then to be rebuilt) where a row's group depends on more than its own
  // cell (years, quarters, months and weeks of a column that is not a date
  // column), and for a tree that holds rows added at the end.
  bool patch_clusters(TQuery& query, const std::vector<int>& gone,
                      const std::vector<int>& placed) const;
  // patch_clusters' steps over one query's tree (TCluster.cpp).
  class ClusterPatch;
  void cluster_sortbreak(TQuery& query, const SortedKeys& keys,
                         std::vector<uint32_t>* ranks) const;
  // The tree built from the query's kept keys alone, for the modes whose
  // groups they tell; false (the tree is then to be built from the cells)
  // when the keys do not hold for the set as it is or do not tell a row's
  // group.
  bool cluster_kept(TQuery& query) const;
  void cluster_word(TQuery& query, const SortedKeys& keys) const;
  void cluster_dategroup(TQuery& query, const SortedKeys& keys) const;
  void cluster_datespace(TQuery& query, const SortedKeys& keys) const;

  AnnoSender m_sender{AnnoSender::Fanout::kMany};
  std::vector<std::unique_ptr<TRow>> m_rows;
  MyAnnoListener<TSet> m_source_listener;
  int m_row_count = 0;
  uint64_t m_changes = 0;
};

// The title of a pseudo-column from the application's strings (2 "# " for
// "seq", 3 "New" for "newmark"), fetched once per run; "?" for others.
std::string pseudo_col_title(int col);

#endif  // QUARNEL_CLIENT_CCORE_TSET_H_
