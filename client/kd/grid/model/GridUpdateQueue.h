// GridUpdateQueue.h: the model's announcements as the grid queues them
// until it works them off once per command, with the cells the queued
// large changes named, and the batch in which added, dropped and struck
// rows only patch the query until the lines are rebuilt once. It also
// reads a taken batch: which records later ones supersede.
//
// Ownership: a plain value; the grid holds one and runs the records.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDUPDATEQUEUE_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDUPDATEQUEUE_H_

#include <memory>
#include <unordered_set>
#include <vector>

#include "client/ccore/Anno.h"
#include "client/kd/grid/model/GridSelection.h"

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
