// The grid's painting state that needs no window: revision stripes, focus,
// hover and the wheel.
#include <cstdlib>

#include "client/ccore/UpdateInfo.h"
#include "client/kd/ui/StyleKeys.h"
#include "client/kd/grid/GridDoc.h"
#include "client/kd/grid/GridHost.h"
#include "client/kd/grid/KDGrid.h"

// Remembers the last revision and its colour, so a run of cells from one revision asks the
// document for its details once. A key of 0 stands for no colour and is remembered too, also when
// the details cannot be had. color_key is left untouched when the result is false.
bool CKDGrid::GetRevisionColor(int row, int field, int& color_key) {
  const int revision = m_doc.GetCellRevision(row, field);
  if (revision <= 0) return false;
  if (revision != m_revision) {
    m_revision = revision;
    m_revision_key = 0;
    TUpdateInfo info;
    if (m_doc.GetRevisionInfo(revision, info)) {
      if (info.own || info.acknowledged) {
        // Ours or seen: marked only while the server has not made it final.
        if (m_doc.IsPosted() && !info.update_permanent)
          m_revision_key = sk::UnpostedBgColor;
      } else {
        m_revision_key = sk::NewBgColor;
      }
    }
  }
  if (m_revision_key == 0) return false;
  color_key = m_revision_key;
  return true;
}

void CKDGrid::SetActive(bool active) {
  if (active == m_active) return;
  m_active = active;
  // Selected cells and the focus rectangle look different without focus.
  if (m_sel.Any() || m_sel.HasFocus()) m_host.InvalidateLines();
}

void CKDGrid::ClearHover() {
  if (m_hover_part == kHitClusterButton) m_host.DrawClusterButton(-1, -1);
  m_hover_line = -1;
  m_hover_vield = -1;
  m_hover_part = kHitNothing;
  m_hover_highlight = false;
  m_host.ShowTip({}, {});
}

CKDTValViewer* CKDGrid::GetCaptionViewer(int index) const {
  if (index < 0 || index >= static_cast<int>(m_caption_viewers.size()))
    return nullptr;
  return m_caption_viewers[static_cast<size_t>(index)].get();
}

// Collects small movements until they reach a full notch of 120, then gives 3 lines per notch,
// negative for a positive delta. Two steps of 60 give 0 and then -3; a single 240 gives -6. The
// sum starts again from 0 after lines are given.
int CKDGrid::TakeWheelLines(int delta) {
  m_wheel += delta;
  if (std::abs(m_wheel) < 120) return 0;
  const int lines = -3 * (m_wheel / 120);
  m_wheel = 0;
  return lines;
}

void CKDGrid::InvalidateVield(int vield) {
  InvalidateColumn(vield);
  m_host.InvalidateHeaderItem(vield);
}

void CKDGrid::InvalidateFocus(int line, int vield) {
  // A negative line means the whole column, and both negative mean there is no focus to redraw.
  if (line < 0 && vield < 0) return;
  if (line < 0) {
    InvalidateColumn(vield);
  } else {
    InvalidateCell(line, vield);
  }
}

void CKDGrid::InvalidateLinesArea() { m_host.InvalidateRect(m_layout.lines_rect); }
