// The grid's side of its paint state (GridPaintState): the focus and the
// hover with what they redraw, and the repaints of lines, cells and
// columns.
#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/KDGrid.h"

void CKDGrid::SetActive(bool active) {
  if (!m_paint.SetActive(active)) return;
  // Selected cells and the focus rectangle look different without focus.
  if (m_sel.Any() || m_sel.HasFocus()) m_host.InvalidateLines();
}

void CKDGrid::ClearHover() {
  if (m_paint.hover().part == kHitClusterButton)
    m_host.DrawClusterButton(-1, -1);
  m_paint.ClearHover();
  m_host.ShowTip({}, {});
}

CKDTValViewer* CKDGrid::GetCaptionViewer(int index) const {
  if (index < 0 || index >= static_cast<int>(m_caption_viewers.size()))
    return nullptr;
  return m_caption_viewers[static_cast<size_t>(index)].get();
}

void CKDGrid::InvalidateVield(int vield) {
  InvalidateColumn(vield);
  m_host.InvalidateHeaderItem(vield);
}

void CKDGrid::InvalidateFocus(int line, int vield) {
  if (line < 0 && vield < 0) return;
  if (line < 0) {
    InvalidateColumn(vield);
  } else {
    InvalidateCell(line, vield);
  }
}

void CKDGrid::InvalidateLinesArea() { m_host.InvalidateRect(m_layout.lines_rect); }
