// The announcement queue, its batch and the reading of a taken batch.
#include "client/kd/grid/model/GridUpdateQueue.h"

#include "client/ccore/TQuery.h"
#include "client/ccore/TSet.h"

// A missing list makes the gathered ones incomplete, so they are dropped and the flag goes down.
// Lists that come later are then ignored, since half a record of the changes would pass for the
// whole.
void GridUpdateQueue::NoteChangedCells(const std::vector<AnnoCell>* cells) {
  if (cells == nullptr) {
    m_cells_known = false;
    m_cells.clear();
  } else if (m_cells_known) {
    m_cells.insert(m_cells.end(), cells->begin(), cells->end());
  }
}

// Cells gathered earlier may stay in m_cells: the lowered flag makes Take answer false, which
// tells the reader not to rely on them.
void GridUpdateQueue::PushUnknownChange() {
  m_annos.push_back(Anno{kAnnoChanged, 0, 0, 0});
  m_cells_known = false;
}

// Pushes the same record as PushUnknownChange but leaves the flag up, so a batch with nothing else
// in it hands the rebuild a known, empty list, and patching stays possible.
void GridUpdateQueue::PushNoChange() {
  m_annos.push_back(Anno{kAnnoChanged, 0, 0, 0});
}

bool GridUpdateQueue::Take(std::vector<Anno>& batch,
                           std::vector<AnnoCell>& changed) {
  // Both outputs are emptied before the swap, because what they held would otherwise land in the
  // queue and be applied by the next take.
  batch.clear();
  batch.swap(m_annos);
  changed.clear();
  changed.swap(m_cells);
  const bool known = m_cells_known;
  // The flag starts afresh with the emptied queue; its old value was read first, for the answer.
  m_cells_known = true;
  return known;
}

// One forward walk, where a later record overwrites an earlier position. A batch of struck row,
// large change, added row gives LS = 1, then L1, LR, LC, LS and LH = 2, then LC = 3.
GridUpdateQueue::Lasts GridUpdateQueue::FindLasts(
    const std::vector<Anno>& batch) {
  Lasts last;
  for (int r = 1; r <= static_cast<int>(batch.size()); ++r) {
    const Anno& a = batch[static_cast<size_t>(r - 1)];
    switch (a.code) {
      case kAnnoChanged:
        // A large change rebuilds everything, so it counts as the last of every sort and
        // supersedes what stands before it.
        last.L1 = last.LR = last.LC = last.LS = last.LH = r;
        break;
      case kAnnoRowAdded:
      case kAnnoRowDeleted:
        last.LC = r;
        break;
      case kAnnoRowState:
        last.LS = r;
        // A strike can be patched into the query and leaves LR alone; another state needs the
        // query run again, so the row records before it are superseded.
        if (a.arg2 != STATE_STRUCK) last.LR = r;
        break;
      case kAnnoRowsMoved:
        if (a.arg1 == 0) last.LR = last.LS = r;
        break;
      default:
        break;
    }
  }
  return last;
}

bool GridUpdateQueue::AddSupersededCells(const std::vector<Anno>& batch, int L1,
                                         std::vector<AnnoCell>& changed) {
  // With L1 at 0 or 1 no record stands before it: nothing is added and the answer is true. Column
  // -1 stands for the whole row.
  for (int r = 1; r < L1; ++r) {
    const Anno& a = batch[static_cast<size_t>(r - 1)];
    switch (a.code) {
      case kAnnoRowAdded:
      case kAnnoRowState:
      case kAnnoRowValues:
      case kAnnoRowDeleted:
        changed.push_back(AnnoCell{a.arg1, -1});
        break;
      case kAnnoCell:
        changed.push_back(AnnoCell{a.arg1, a.arg2});
        break;
      case kAnnoRowsMoved:
        return false;
      default:
        break;
    }
  }
  return true;
}

bool GridUpdateQueue::Begin() {
  if (m_pending) return false;
  m_pending = true;
  // The context must be empty here, as BeginUpdateContext adds to what it finds.
  m_context = CKDGUpdateContext();
  return true;
}

void GridUpdateQueue::ClearRows() {
  m_added.clear();
  m_dropped.clear();
}

// ---------------------------------------------------------------- apply

void GridUpdateQueue::Apply(GridUpdateLayout& layout) {
  std::vector<Anno> batch;
  std::vector<AnnoCell> changed;
  const bool changed_known = Take(batch, changed);
  // Even when no record waits, Take has already emptied the cells and reset the flag.
  if (batch.empty()) return;
  // Pass 1: where the last records of each sort stand. The rebuild that a
  // 1 supersedes them by patches the rows that earlier records of the
  // batch named as well.
  const Lasts last = FindLasts(batch);
  // The list is extended only when it is known to begin with. If a move makes AddSupersededCells
  // answer false, the cells it already added are ignored, because the records then get a null
  // list.
  const bool rebuild_known = changed_known && AddSupersededCells(batch, last.L1, changed);
  // Pass 2. With batching, added, dropped and struck rows only patch the
  // query; the lines are rebuilt once, before a record that needs them
  // and at the end.
  for (int r = 1; r <= static_cast<int>(batch.size()); ++r)
    ApplyRecord(layout, batch[static_cast<size_t>(r - 1)], r, last,
                rebuild_known ? &changed : nullptr);
  // Patches still open at the end of the batch get their rebuild here, before the seq column is
  // widened for the lines that result.
  FlushPatch(layout);
  layout.WidenSeqVield();
}

void GridUpdateQueue::BeginPatch(GridUpdateLayout& layout) {
  if (Begin()) layout.BeginRowPatch(m_context);
}

void GridUpdateQueue::FlushPatch(GridUpdateLayout& layout) {
  if (!m_pending) return;
  // The batch is over before the layout is called, so pending() already answers false during the
  // rebuild. The added and dropped rows are kept until after it.
  Finish();
  layout.EndRowPatch(m_context);
  ClearRows();
}

void GridUpdateQueue::ApplyRecord(GridUpdateLayout& layout, const Anno& a, int r,
                                  const Lasts& last, const std::vector<AnnoCell>* changed) {
  // Even a superseded record: a rebuild that knows its cells leaves the
  // measurements to the news.
  layout.NoteMeasureNews(a);
  // Noted before the superseded records are sorted out: the rebuild at L1 needs to know the rows
  // they left out of place.
  if ((a.code == kAnnoCell && layout.IsQueryColumn(a.arg2)) || a.code == kAnnoRowValues)
    layout.NoteUnplaced(a.arg1);
  switch (a.code) {
    case kAnnoRowAdded:
    case kAnnoRowState:
    case kAnnoRowValues:
    case kAnnoRowDeleted:
    case kAnnoCell:
      ApplyRowRecord(layout, a, r, last);
      return;
    case kAnnoColsBrought:
    case kAnnoColType:
    case kAnnoColName:
    case kAnnoColState:
    case kAnnoColMoved:
    case kAnnoColDeleted:
      // Column records and the other large ones work on finished lines, so an open patch is closed
      // first. Row records may leave it open and share one rebuild.
      FlushPatch(layout);
      layout.ApplyColumnRecord(a);
      return;
    default:
      FlushPatch(layout);
      break;
  }
  switch (a.code) {
    case kAnnoChanged:
      // Earlier large changes are skipped; the last one rebuilds for them with the cells of the
      // whole batch.
      if (r == last.L1) layout.FullRebuild(changed);
      break;
    case kAnnoWorkingOpened:
      layout.InvalidateLines();
      break;
    case kAnnoAckseq:
    case kAnnoSaved:
    case kAnnoFetched:
      layout.ClearSelections();
      break;
    case kAnnoFlattened:
      layout.RemapFields();
      break;
    case kAnnoRowsMoved:
      if (r < last.LR) break;
      if (a.arg1 == 0) layout.RefreshLines();
      break;
    case kAnnoUndone:
    case kAnnoRedone:
      layout.RestoreForUndoStep(a);
      break;
    default:
      break;
  }
}

void GridUpdateQueue::ApplyRowRecord(GridUpdateLayout& layout, const Anno& a, int r,
                                     const Lasts& last) {
  const bool superseded = r < last.LR;
  const int row = a.arg1;
  switch (a.code) {
    case kAnnoRowAdded:
      if (superseded) break;
      if (!m_batching) {
        layout.AcceptNewRow(row);
      } else if (!RowShown(row, layout.RowOnLine(row))) {
        BeginPatch(layout);
        layout.query().patch_add_row(row);
        layout.NoteUnplaced(row);
        NoteAdded(row);
      }
      break;
    case kAnnoRowState:
      if (superseded) break;
      if (a.arg2 == STATE_STRUCK) {
        if (r < last.LS) {
          // A later struck record rebuilds the lines.
          layout.query().patch_strike_row(row);
          layout.NoteUnplaced(row);
        } else if (m_batching) {
          BeginPatch(layout);
          layout.query().patch_strike_row(row);
          layout.NoteUnplaced(row);
        } else {
          layout.StrikeRow(row);
        }
      } else if (r == last.LR) {
        // A row live again (undelete, a revived directory row): the
        // query places it afresh.
        layout.RefreshLines();
      }
      break;
    case kAnnoRowValues:
    case kAnnoCell:
      if (superseded || r < last.LH) break;
      // While a batch runs the lines are rebuilt and repainted at its end.
      if (m_pending)
        layout.ForgetRowHeight(row);
      else
        layout.RowChanged(row, a.code == kAnnoCell ? a.arg2 : -1);
      break;
    case kAnnoRowDeleted:
      if (superseded) break;
      layout.ForgetRowHeight(row);
      if (m_batching) {
        BeginPatch(layout);
        layout.query().patch_drop_row(row);
        NoteDropped(row);
      } else {
        layout.DropRow(row);
      }
      break;
    default:
      break;
  }
}
