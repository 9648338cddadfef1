// The grid's mouse: hover with its cursor and tips, clicks on rows, cells
// and group captions, double clicks, and the two drags (a row, a cell
// range), over the grid as its GridMouseTarget.
#include "client/kd/grid/model/GridMouse.h"

#include <algorithm>
#include <string>

#include "client/ccore/TSet.h"
#include "client/ccore/TVal.h"
#include "client/kd/grid/model/CellEditor.h"
#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/model/GridEditSession.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/GridLayout.h"
#include "client/kd/grid/model/GridLines.h"
#include "client/kd/grid/model/GridPaintState.h"
#include "client/kd/grid/model/GridRowDrag.h"
#include "client/kd/grid/model/GridSelection.h"
#include "client/kd/grid/model/GridVield.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/res/string_ids_gridpaint.h"

namespace {

// Group button images: open, closed, turned by a key or a double click,
// turned by a click; the hot look is 3 further on.
constexpr int kButtonOpen = 0;
constexpr int kButtonClosed = 1;
constexpr int kButtonKeyTurn = 2;
constexpr int kButtonHot = 3;
constexpr int kButtonClickTurn = 5;

constexpr int kModCtrl = GridSelection::kModCtrl;
constexpr int kModShift = GridSelection::kModShift;
constexpr int kModBoth = kModCtrl | kModShift;

using Hit = GridMouseTarget;

}  // namespace

// Cells are selected one by one in this vield (else whole rows).
bool GridMouse::CellSelectionFor(int vield) const {
  return m_grid.AllowsCellSelection() && vield >= 0 &&
         vield < m_grid.VieldCount() && m_grid.VieldToField(vield) != kColSeq;
}

void GridMouse::RedrawHoverCell(int line, int vield) {
  if (line >= 0 && vield >= 0 && vield < m_grid.VieldCount() &&
      m_grid.GetVield(vield).viewer().TracksHover())
    m_grid.InvalidateCell(line, vield);
}

void GridMouse::OnClusterClick(int line, int part, int modifiers) {
  const CKDGLineCluster* c = m_grid.GetClusterLine(line);
  if (c == nullptr) return;
  if (part == Hit::kHitClusterButton && c->openable) {
    m_grid.OpenCluster(line, -1, kButtonClickTurn);
    return;
  }
  // Typed text is kept: the edit ends with its commit.
  m_grid.EndEdit();
  const int mods = modifiers & kModBoth;
  if (!(mods & kModCtrl)) {
    m_sel.SelectRowsTo(line, mods);
    return;
  }
  if (!c->open && c->openable) m_grid.OpenCluster(line, 1, -1);
  c = m_grid.GetClusterLine(line);
  if (c == nullptr) return;
  int rows = c->count;
  m_sel.rows().set(line);
  m_grid.InvalidateLine(line);
  for (int l = line + 1; rows > 0 && l < m_grid.LineCount(); ++l) {
    if (!m_grid.GetLine(l).IsRow()) continue;
    m_sel.rows().set(l);
    m_grid.InvalidateLine(l);
    --rows;
  }
  m_grid.UpdateSelectionStatus();
}

// A press on a row or filler line: selects, and opens the editor on an
// editable cell. True when the window should watch for a drag.
bool GridMouse::OnRowLButtonDown(int x, int y, int modifiers) {
  int line = m_paint.hover().line;
  const int vield = m_paint.hover().vield;
  // Below the rows there is one empty line to type into, however far down
  // the click was.
  if (!m_grid.GetLine(line).IsRow())
    line = std::min(line, m_grid.FirstFillerLine());
  if (vield < 0 || vield >= m_grid.VieldCount()) return false;
  const bool editable = IsCellEditable(line, vield);
  const bool cells = CellSelectionFor(vield);
  m_grid.EndEdit();
  const int mods = modifiers & kModBoth;
  m_press_cells = cells;
  if (cells) {
    if (m_paint.hover().part == Hit::kHitCellMargin ||
        (m_sel.cells().any() && mods != 0)) {
      m_sel.SelectCellsTo(line, vield, mods);
      return true;
    }
    if (!m_sel.IsCellSelected(line, vield)) m_sel.SelectCellsTo(line, vield, 0);
  } else if (!editable || !m_sel.rows().test(line)) {
    // An editable row already selected keeps a selection of several rows
    // for the edit to change them all.
    m_sel.SelectRowsTo(line, mods);
  }
  if (!editable) return true;
  m_edit.set_edit_column(vield);
  m_grid.OpenEditor(line, vield);
  if (CellEditor* e = m_edit.editor()) {
    const GRect r = e->Rect();
    if (e->IsTextEditor()) {
      e->PlaceCaretAt(x - r.left, y - r.top);
    } else {
      // One click sets a picture cell: the editor takes it as its own.
      e->ClickAt(x - r.left, y - r.top);
    }
  }
  return false;
}

void GridMouse::OnRowRButtonDown(int modifiers) {
  const int line = m_paint.hover().line;
  const int vield = m_paint.hover().vield;
  const int mods = modifiers & kModBoth;
  m_grid.EndEdit();
  // What is selected already stays so for the context menu.
  if (CellSelectionFor(vield)) {
    if (!m_sel.IsCellSelected(line, vield)) m_sel.SelectCellsTo(line, vield, mods);
  } else if (!m_sel.rows().test(line)) {
    m_sel.SelectRowsTo(line, mods);
  }
}

void GridMouse::OnClusterDblClk(int line) {
  const CKDGLineCluster* c = m_grid.GetClusterLine(line);
  if (c != nullptr && c->openable) m_grid.OpenCluster(line, -1, kButtonKeyTurn);
}

// ---------------------------------------------------------------- queries

bool GridMouse::IsCellEditable(int line, int vield) const {
  if (line < 0 || vield < 0 || vield >= m_grid.VieldCount()) return false;
  if (!m_doc.IsColumnEditable(m_grid.VieldToField(vield))) return false;
  const CKDGLine& l = m_grid.GetLine(line);
  if (l.IsRow()) return m_doc.GetRowState(l.Row()) == STATE_LIVE;
  return (l.Kind() == GLINE_EXTRA || l.Kind() == GLINE_NONE) &&
         m_doc.CanAddRows();
}

bool GridMouse::IsTextCellEditable(int line, int vield) const {
  // Urls, e-mail addresses and persons are typed as text too.
  const int type = vield >= 0 && vield < m_grid.VieldCount()
                       ? m_grid.GetVield(vield).type
                       : tc_void;
  return (type == tc_string || type == tc_url || type == tc_email ||
          type == tc_person) &&
         IsCellEditable(line, vield);
}

std::string GridMouse::GetPartTipText(int line, int part, bool hot) {
  if (line < 0) return {};
  if (m_grid.GetLine(line).IsRow() && part == Hit::kHitCellMargin) return "*";
  const CKDGLineCluster* c = m_grid.GetClusterLine(line);
  if (c == nullptr || !c->openable || part != Hit::kHitClusterButton) return {};
  m_host.DrawClusterButton(
      line, hot ? (c->open ? kButtonOpen : kButtonClosed) + kButtonHot : -1);
  return m_host.LoadString(IDS_GROUP_BUTTON_TIP);
}

std::string GridMouse::GetHoverTipText() const {
  const GridHover& hover = m_paint.hover();
  if (hover.vield < 0 || hover.vield >= m_grid.VieldCount()) return {};
  const int row = m_grid.LineToRow(hover.line);
  if (row < 0) return {};
  return m_grid.GetCellTipText(row, m_grid.VieldToField(hover.vield));
}

// ---------------------------------------------------------------- hover

void GridMouse::UpdateCursor(int line, int vield, int part, int modifiers) {
  int id = kCursorArrow;
  if (line >= 0 && vield >= 0 && vield < m_grid.VieldCount()) {
    const int mods = m_sel.cells().any() ? modifiers & kModBoth : 0;
    if (m_grid.VieldToField(vield) == kColSeq) {
      id = kCursorSeq;
    } else if (mods == kModCtrl) {
      id = kCursorAddCell;
    } else if (mods == kModShift) {
      id = kCursorExtendCells;
    } else if (mods == kModBoth) {
      id = kCursorAddRange;
    } else if (part == Hit::kHitCellMargin) {
      id = kCursorMargin;
    } else if (IsTextCellEditable(line, vield)) {
      id = kCursorIBeam;
    }
  }
  SetGridCursor(id);
}

void GridMouse::SetGridCursor(int id) {
  if (id == m_cursor_id) return;
  m_cursor_id = id;
  m_host.SetCursor(id);
}

void GridMouse::TrackMouseMove(int x, int y, int modifiers) {
  // Hit testing needs the layout the next paint would make.
  m_grid.LayoutIfInvalid();
  if (!m_tracking) {
    m_host.TrackHover(true);
    m_tracking = true;
  }
  CKDGCell cell;
  const int part = m_grid.HitTest(x, y, cell);
  GridHover& hover = m_paint.hover();
  const bool new_cell = cell.line != hover.line || cell.vield != hover.vield;
  if (new_cell) {
    m_host.ShowTip({}, {});
  } else if (part == hover.part) {
    return;
  }
  UpdateCursor(cell.line, cell.vield, part, modifiers);
  GetPartTipText(hover.line, hover.part, false);
  hover.part = part;
  const std::string tip = GetPartTipText(cell.line, part, true);
  GRect rect;
  if (!m_grid.GetCellRect(cell.line, cell.vield, rect))
    m_grid.GetLineRect(cell.line, rect);
  m_host.ShowTip(tip, rect);
  if (!new_cell) return;
  if (hover.highlight) {
    m_host.TrackHover(true);
    hover.highlight = false;
    RedrawHoverCell(hover.line, hover.vield);
  }
  hover.line = cell.line;
  hover.vield = cell.vield;
}

void GridMouse::OnMouseHover() {
  GridHover& hover = m_paint.hover();
  if (hover.highlight || hover.vield < 0) return;
  hover.highlight = true;
  RedrawHoverCell(hover.line, hover.vield);
}

void GridMouse::OnMouseLeave() {
  const int line = m_paint.hover().line;
  const int vield = m_paint.hover().vield;
  const bool highlight = m_paint.hover().highlight;
  m_grid.ClearHover();
  if (highlight) RedrawHoverCell(line, vield);
  m_host.TrackHover(false);
  m_tracking = false;
}

void GridMouse::OnMouseMove(int x, int y, int modifiers) {
  switch (m_mode) {
    case 1:
      m_host.TrackDragScroll(x, y);
      m_drag.Move({x, y});
      return;
    case 2: {
      m_host.TrackDragScroll(x, y);
      CKDGCell cell;
      m_grid.HitTest(x, y, cell);
      if (cell.line >= 0 && cell.vield >= 0 &&
          (cell.line != m_sel.focus_line() ||
           cell.vield != m_sel.focus_vield()))
        m_sel.ExtendCellRange(cell.line, cell.vield);
      return;
    }
    default:
      TrackMouseMove(x, y, modifiers);
  }
}

// ---------------------------------------------------------------- clicks

bool GridMouse::OnLButtonDown(int x, int y, int modifiers) {
  // The hover names what was clicked; a press without a move first (a
  // window just shown) hit-tests here.
  TrackMouseMove(x, y, modifiers);
  const int line = m_paint.hover().line;
  if (line < 0) return false;
  const int kind = m_grid.GetLine(line).Kind();
  if (kind == GLINE_CLUSTER) {
    OnClusterClick(line, m_paint.hover().part, modifiers);
    return false;
  }
  return kind < GLINE_CLUSTER && OnRowLButtonDown(x, y, modifiers);
}

void GridMouse::OnRButtonDown(int x, int y, int modifiers) {
  TrackMouseMove(x, y, modifiers);
  const int line = m_paint.hover().line;
  if (line < 0) return;
  const int kind = m_grid.GetLine(line).Kind();
  if (kind == GLINE_CLUSTER) {
    OnClusterClick(line, m_paint.hover().part, modifiers);
  } else if (kind == GLINE_ROW) {
    OnRowRButtonDown(modifiers);
  }
}

void GridMouse::OnLButtonDblClk(int x, int y, int modifiers) {
  m_grid.LayoutIfInvalid();
  CKDGCell cell;
  const int part = m_grid.HitTest(x, y, cell);
  if (cell.line < 0) return;
  const int kind = m_grid.GetLine(cell.line).Kind();
  if (kind < GLINE_CLUSTER) {
    m_grid.OnLineDblClk(cell.line, cell.vield, part, modifiers & kModBoth,
                        {x, y});
  } else if (kind == GLINE_CLUSTER) {
    OnClusterDblClk(cell.line);
  }
}

// ---------------------------------------------------------------- drags

void GridMouse::StartDragScroll() {
  const GRect& lines = m_grid.layout().lines_rect;
  m_host.StartDragScroll({0, lines.top, m_grid.client_width(), lines.bottom});
}

void GridMouse::OnDragDetected(int x, int y) {
  if (m_mode != 0) return;
  if (m_press_cells) {
    StartDragScroll();
    m_mode = 2;
    return;
  }
  const int line = m_paint.hover().line;
  const int vield = m_paint.hover().vield;
  // A filler line is not dragged: it would become a new row only to move.
  if (line < 0 || !m_grid.GetLine(line).IsRow()) return;
  if (!m_grid.BeginRowDrag(line, vield, {x, y})) return;
  StartDragScroll();
  m_drag.SetStart(line, vield);
  m_mode = 1;
}

void GridMouse::OnLButtonUp() {
  const int mode = m_mode;
  if (mode == 1) m_drag.End();
  m_mode = 0;
  if (mode != 1 && mode != 2) return;
  m_host.StopDragScroll();
  if (m_sel.focus_line() >= 0) m_grid.EnsureLineVisible(m_sel.focus_line());
  if (m_sel.focus_vield() >= 0) m_grid.EnsureVieldVisible(m_sel.focus_vield());
}

void GridMouse::OnCancelMode() {
  if (m_mode == 1) {
    m_drag.ShowDropLine(-1);
    m_drag.EndImage();
    m_drag.SetStart(-1, -1);
  }
  if (m_mode != 0) m_host.StopDragScroll();
  m_mode = 0;
}

void GridMouse::OnKillFocus(bool to_child) {
  m_host.ShowTip({}, {});
  OnCancelMode();
  if (!to_child) m_grid.SetActive(false);
}
