// DTSet: the list directory as a table set.
//
// One row per directory slot (an empty slot has no row), eighteen fixed
// columns, the summary's position as the row's sequence number, its "new"
// flag as the row's flag (100 when set) and its "active" flag as the row's
// state (struck when inactive). The directory document shows it in the
// directory grid and routes the user's changes through it: strike or
// restore a list, mark it new or seen, move it (each undoable, with the
// set's own undo and redo stacks), and delete it (not undoable).
//
// Ownership: the set does not own the directory; it is the directory's one
// listener from construction to destruction, so the directory must outlive
// it. Row cells are copies of the summary's values, refreshed by the
// directory's announcements; the account cell is looked up in the account
// set whenever it is read.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_CCORE_DTSET_H_
#define QUARNEL_CLIENT_CCORE_DTSET_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/ccore/TSet.h"
#include "core/ids.h"

class ListDir;
class ListSummary;

// The directory's columns.
enum DirColumn : int {
  kDirDestid = 0,
  kDirAccount,
  kDirTitle,
  kDirRef,
  kDirRows,
  kDirCols,
  kDirOwner,
  kDirCreator,
  kDirCreated,
  kDirPosted,
  kDirOpened,
  kDirOpenct,
  kDirRole,
  kDirSaved,
  kDirUpdater,
  kDirUpdated,
  kDirFilename,
  kDirChecked,
  kDirColumnCount,
};

// One directory row: the summary's values at its last refresh.
class DTRow : public TRow {
 public:
  explicit DTRow(const ListSummary& summary);

  // Copies the summary's values again.
  void refresh(const ListSummary& summary);
  // Only the position.
  void refresh_seq(const ListSummary& summary);

  const TVal* get_cell(int col) const override;
  const char* get_cell_text(int col) const override;

  int32_t account_id() const { return m_account_id; }
  const DestID& list_pair() const { return m_pair; }

 private:
  // The account's name as the account set has it now.
  void read_account() const;

  std::array<std::unique_ptr<TVal>, kDirColumnCount> m_cells;
  mutable std::optional<TValStringOwned> m_account;
  mutable std::string m_text;  // the text of a cell that is not a string
  int32_t m_account_id = 0;
  DestID m_pair;
};

class DTSet : public TSet {
 public:
  // Registers with the directory (as its one listener) and builds the rows.
  explicit DTSet(ListDir& dir);
  // Stops listening.
  ~DTSet() override;

  int class_code() const override { return kSetKindDirectory; }
  // Removes the list from the directory (not undoable).
  bool delete_row(int row) override;
  bool move_row(int row, int pos) override;
  // REQUIRES: STATE_LIVE or STATE_STRUCK ("invalid new row state").
  bool set_row_state(int row, int state) override;
  bool get_row_flag(int row) const override;
  bool set_row_flag(int row, bool flag) override;
  int get_col_state(int col) const override;
  void default_col_order(std::vector<int>& cols) const override;
  void initial_col_order(std::vector<int>& cols) const override;
  std::string get_col_key(int col) const override;
  int find_col(NullableText key) const override;
  std::string get_col_title(int col) const override;
  int get_col_type(int col) const override;
  void handle_anno(const Anno& anno) override;

  // The row of a list, -1 when none.
  int row_of_list(const DestID& pair) const;
  // The row's pair; the invalid pair for an empty slot.
  DestID list_id_at(int row) const;

  // Undo. The document takes undo_depth() before a command and passes it to
  // end_command afterwards: two or more changes in between become one step.
  int undo_depth() const { return static_cast<int>(m_undo.size()); }
  void end_command(int depth);
  // False when there is nothing to undo (redo).
  bool undo();
  bool redo();
  // 0 when the stack holds a change, -1 when it is empty.
  int undo_level() const { return m_undo.empty() ? -1 : 0; }
  int redo_level() const { return m_redo.empty() ? -1 : 0; }

 protected:
  void rebuild_set() override;
  std::unique_ptr<TRow> new_row(int index) override;
  int source_row_count() const override;

 private:
  struct UndoRecord {
    enum Kind : int32_t { struck = 1, made_live = 2, flag = 3, moved = 4, batch = 5 };
    int32_t kind = 0;
    DestID pair;
    int32_t first = 0;
    int32_t second = 0;
  };

  void record(const UndoRecord& rec);
  // Applies a record's undo (or redo) action through the directory.
  void apply(const UndoRecord& rec, bool undoing);
  // Moves records from one stack to the other, applying them; answers the
  // pair of the last record handled.
  bool step(std::vector<UndoRecord>& from, std::vector<UndoRecord>& to,
            bool undoing);

  ListDir& m_dir;
  std::vector<UndoRecord> m_undo;
  std::vector<UndoRecord> m_redo;
};

#endif  // QUARNEL_CLIENT_CCORE_DTSET_H_
