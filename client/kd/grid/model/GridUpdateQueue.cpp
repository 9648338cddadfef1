// The announcement queue, its batch and the reading of a taken batch.
#include "client/kd/grid/model/GridUpdateQueue.h"

#include "client/ccore/TSet.h"

void GridUpdateQueue::NoteChangedCells(const std::vector<AnnoCell>* cells) {
  if (cells == nullptr) {
    m_cells_known = false;
    m_cells.clear();
  } else if (m_cells_known) {
    m_cells.insert(m_cells.end(), cells->begin(), cells->end());
  }
}

void GridUpdateQueue::PushUnknownChange() {
  m_annos.push_back(Anno{kAnnoChanged, 0, 0, 0});
  m_cells_known = false;
}

void GridUpdateQueue::PushNoChange() {
  m_annos.push_back(Anno{kAnnoChanged, 0, 0, 0});
}

bool GridUpdateQueue::Take(std::vector<Anno>& batch,
                           std::vector<AnnoCell>& changed) {
  batch.clear();
  batch.swap(m_annos);
  changed.clear();
  changed.swap(m_cells);
  const bool known = m_cells_known;
  m_cells_known = true;
  return known;
}

GridUpdateQueue::Lasts GridUpdateQueue::FindLasts(
    const std::vector<Anno>& batch) {
  Lasts last;
  for (int r = 1; r <= static_cast<int>(batch.size()); ++r) {
    const Anno& a = batch[static_cast<size_t>(r - 1)];
    switch (a.code) {
      case kAnnoChanged:
        last.L1 = last.LR = last.LC = last.LS = last.LH = r;
        break;
      case kAnnoRowAdded:
      case kAnnoRowDeleted:
        last.LC = r;
        break;
      case kAnnoRowState:
        last.LS = r;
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
  m_context = CKDGUpdateContext();
  return true;
}

void GridUpdateQueue::ClearRows() {
  m_added.clear();
  m_dropped.clear();
}
