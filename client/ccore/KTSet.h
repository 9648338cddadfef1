// KTSet: an open list as a table set.
//
// The grid and the list document show, sort, group and edit an open list
// (KList) through this set. It keeps one row object (KTRow) per row of the
// list: the slot of a deleted row is empty. Reads go to the list's face,
// changes to the list's edit operations; the set listens to the list's
// announcements to keep its rows in step and passes each one on to its
// document.
//
// Ownership: the set neither owns nor claims the list. The list must
// outlive the set's use: after the list's last release (announcements 32
// and 33) the document drops the set.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_CCORE_KTSET_H_
#define QUARNEL_CLIENT_CCORE_KTSET_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/ccore/TSet.h"

class KList;

// One list row: its position as the sequence number, flag 0, the row's
// state; cells read from the list's face. The position is read when it is
// asked for, so that a move or delete elsewhere in the list does not have
// to visit this row.
class KTRow : public TRow {
 public:
  KTRow(const KList& list, int index);

  // Takes the row's state again.
  void update();

  // The cell's parsed value; NULL when the cell does not exist or does not
  // parse. The seq pseudo-cell holds the row's current position.
  const TVal* get_cell(int col) const override;
  // The cell's text, "" when no act set it; NULL for a column the list
  // does not have.
  const char* get_cell_text(int col) const override;

  int index() const { return m_index; }

 private:
  // The index first: it takes the base's tail, and a row costs 40 bytes.
  int m_index;
  const KList& m_list;
};

class KTSet : public TSet {
 public:
  // Listens to the list and builds the rows.
  explicit KTSet(KList& list);
  // Stops listening.
  ~KTSet() override;

  KList& list() const { return m_list; }

  int class_code() const override { return kSetKindList; }
  bool concurrent_reads() const override { return true; }
  void hold_seq_cells(bool hold) const override;
  int add_row() override;
  int add_row_with_values(const std::vector<int>& cols,
                          const std::vector<std::string>& texts) override;
  bool set_row_values(int row, const std::vector<int>& cols,
                      const std::vector<std::string>& texts) override;
  // Deletes the row (state 2).
  bool delete_row(int row) override;
  bool move_row(int row, int pos) override;
  int add_col(int type, NullableText viewer, NullableText name,
              int pos) override;
  // REQUIRES: STATE_LIVE or STATE_STRUCK ("being asked to set invalid row
  // state"); deleting goes through delete_row.
  bool set_row_state(int row, int state) override;
  int get_col_state(int col) const override;
  bool set_col_state(int col, int state) override;
  int get_col_pos(int col) const override;
  int get_col_lastpos(int col) const override;
  bool set_col_pos(int col, int pos) override;
  // The sequence column, then every live or hidden column in index order.
  void default_col_order(std::vector<int>& cols) const override;
  void initial_col_order(std::vector<int>& cols) const override;
  // A list column's key is its identifier text ("C12", "TC3").
  std::string get_col_key(int col) const override;
  int find_col(NullableText key) const override;
  // The column's name, "" when unnamed.
  std::string get_col_title(int col) const override;
  bool set_col_title(int col, NullableText title) override;
  const char* get_col_viewer(int col) const override;
  bool set_col_viewer(int col, NullableText viewer) override;
  int get_col_type(int col) const override;
  bool set_col_type(int col, int type) override;
  int get_col_caps(int col) const override;
  bool set_cell_text(int row, int col, NullableText text) override;
  int get_cell_update(int row, int col) const override;
  int get_cell_news(int row, int col, std::string* text) const override;
  bool get_update_info(int ordinal, TUpdateInfo& info) const override;
  void handle_anno(const Anno& anno) override;
  const std::vector<AnnoCell>* changed_cells() const override;
  int debug_probe() override;

 protected:
  void rebuild_set() override;
  // REQUIRES: the list has a row at index ("hole in m_rows array").
  std::unique_ptr<TRow> new_row(int index) override;
  int source_row_count() const override;

 private:
  KTRow* ktrow(int index) const { return static_cast<KTRow*>(row_at(index)); }
  // The slot of one list row takes the row as it is now.
  void refresh_row(int index);
  // After announcement 1: the rows that the list's journal names, or every
  // row when it names none one by one.
  void refresh_changed();

  KList& m_list;
};

#endif  // QUARNEL_CLIENT_CCORE_KTSET_H_
