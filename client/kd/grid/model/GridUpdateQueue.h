// GridUpdateQueue.h: the model's announcements as the grid queues them
// until it works them off once per command, with the cells the queued
// large changes named, and the batch in which added, dropped and struck
// rows only patch the query until the lines are rebuilt once. It reads a
// taken batch (which records later ones supersede) and applies it to the
// grid through the grid's layout operations (GridUpdateLayout).
//
// Ownership: a plain value; the grid holds one and hands Apply its
// layout for the call.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDUPDATEQUEUE_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDUPDATEQUEUE_H_

#include <memory>
#include <unordered_set>
#include <vector>

#include "client/ccore/Anno.h"
#include "client/kd/grid/model/GridSelection.h"

class TQuery;

// The grid's operations that applying a batch needs: its lines and query,
// the rows' heights and repaints, its columns, the selection and the
// states kept per undo step. Row and column arguments are the model's.
class GridUpdateLayout {
 public:
  virtual ~GridUpdateLayout() = default;

  // The kept column measurements hear what a record changed.
  virtual void NoteMeasureNews(const Anno& a) = 0;
  // The column is one the query sorts, groups or filters by.
  virtual bool IsQueryColumn(int col) const = 0;
  // The row is held away from the place a run of the query would give it.
  virtual void NoteUnplaced(int row) = 0;
  virtual bool RowOnLine(int row) const = 0;
  // The query, patched row by row while a batch runs.
  virtual TQuery& query() = 0;
  // A rebuild of the lines that keeps the rows' selections, in two halves
  // around the patches of the query.
  virtual void BeginRowPatch(CKDGUpdateContext& context) = 0;
  virtual void EndRowPatch(CKDGUpdateContext& context) = 0;
  // One row at a time, the lines rebuilt around it.
  virtual void AcceptNewRow(int row) = 0;
  virtual void StrikeRow(int row) = 0;
  virtual void DropRow(int row) = 0;
  // The query runs again and the lines are rebuilt.
  virtual void RefreshLines() = 0;
  // changed: the cells that changed, NULL when not known.
  virtual void FullRebuild(const std::vector<AnnoCell>* changed) = 0;
  // The row's height is measured again when it is next laid out.
  virtual void ForgetRowHeight(int row) = 0;
  // The row's height measured again; kept, its line (col < 0) or cell is
  // repainted where it is on the screen.
  virtual void RowChanged(int row, int col) = 0;
  virtual void InvalidateLines() = 0;
  // A column record (kAnnoColsBrought to kAnnoColDeleted).
  virtual void ApplyColumnRecord(const Anno& a) = 0;
  // After an acknowledgement, a save or a fetch: no selection, no anchor.
  virtual void ClearSelections() = 0;
  virtual void RemapFields() = 0;
  virtual void RestoreForUndoStep(const Anno& record) = 0;
  // At the end of a batch: the seq column as wide as its numbers.
  virtual void WidenSeqVield() = 0;
};

class GridUpdateQueue {
 public:
  // Positions from 1 of the last records of each sort in a batch (0 for
  // none): L1 the last large change; LR the last that rebuilds the rows;
  // LC the last that changes the row count; LS the last about struck
  // rows; LH the last that changes row heights.
  struct Lasts {
    int L1 = 0;
    int LR = 0;
    int LC = 0;
    int LS = 0;
    int LH = 0;
  };

  bool empty() const { return m_annos.empty(); }
  int size() const { return static_cast<int>(m_annos.size()); }
  void Push(const Anno& anno) { m_annos.push_back(anno); }
  // The cells a queued large change named; NULL when it came without
  // them (then the cells stay unknown until the queue is taken).
  void NoteChangedCells(const std::vector<AnnoCell>* cells);
  // A large change whose cells are not known (a refresh).
  void PushUnknownChange();
  // A large change that changed no cells: the grid is settled as after a
  // refresh, and what it read of the rows still holds.
  void PushNoChange();
  // Empties the queue into batch and its cells into changed; false when
  // the cells are not known. Records that arrive meanwhile wait for the
  // next take.
  bool Take(std::vector<Anno>& batch, std::vector<AnnoCell>& changed);

  static Lasts FindLasts(const std::vector<Anno>& batch);
  // The rows and cells that the records before the last large change
  // (L1) named, added to changed; false when one of them makes the rows
  // unknown (a move), which the rebuild then checks all.
  static bool AddSupersededCells(const std::vector<Anno>& batch, int L1,
                                 std::vector<AnnoCell>& changed);

  // Takes the queue and applies it in two passes: where the last records
  // of each sort stand, then each record that they do not supersede.
  void Apply(GridUpdateLayout& layout);

  // Off: every record takes the step-by-step path.
  bool batching() const { return m_batching; }
  void set_batching(bool on) { m_batching = on; }
  // Between Begin and Finish; Begin answers false when a batch already
  // runs (the grid notes its context only for a new one). The rows added
  // and dropped in it are kept until ClearRows.
  bool pending() const { return m_pending; }
  bool Begin();
  void Finish() { m_pending = false; }
  void ClearRows();
  // The selections noted when the batch began.
  CKDGUpdateContext& context() { return m_context; }
  // A row is shown after the batch: added in it, or on a line and not
  // dropped in it.
  bool RowShown(int row, bool on_line) const {
    if (m_added.count(row) != 0) return true;
    return on_line && m_dropped.count(row) == 0;
  }
  void NoteAdded(int row) {
    m_added.insert(row);
    m_dropped.erase(row);
  }
  void NoteDropped(int row) {
    m_dropped.insert(row);
    m_added.erase(row);
  }

 private:
  // One record at position r (from 1) of the taken batch.
  void ApplyRecord(GridUpdateLayout& layout, const Anno& a, int r, const Lasts& last,
                   const std::vector<AnnoCell>* changed);
  void ApplyRowRecord(GridUpdateLayout& layout, const Anno& a, int r, const Lasts& last);
  void BeginPatch(GridUpdateLayout& layout);
  // The lines rebuilt once for the patches made since BeginPatch.
  void FlushPatch(GridUpdateLayout& layout);

  std::vector<Anno> m_annos;
  // What the queued records 1 changed, cell by cell; unknown once any of
  // them came without its cells.
  std::vector<AnnoCell> m_cells;
  bool m_cells_known = true;
  bool m_batching = true;
  bool m_pending = false;
  CKDGUpdateContext m_context;
  std::unordered_set<int> m_added;
  std::unordered_set<int> m_dropped;
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDUPDATEQUEUE_H_
