// The grid's mouse without a window: hover with its cursor and tips,
// clicks on rows, cells and group captions, double clicks, and the two
// drags (a row, a cell range).

#include <algorithm>
#include <string>

#include "client/ccore/TSet.h"
#include "client/ccore/TVal.h"
#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/KDGrid.h"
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

constexpr int kModBoth = CKDGrid::kModCtrl | CKDGrid::kModShift;

// Cells are selected one by one in this vield (else whole rows).
bool CellSelectionFor(const CKDGrid& g, int vield) {
  return g.AllowsCellSelection() && vield >= 0 && vield < g.VieldCount() &&
         g.VieldToField(vield) != kColSeq;
}

void RedrawHoverCell(CKDGrid& g, int line, int vield) {
  if (line >= 0 && vield >= 0 && vield < g.VieldCount() &&
      g.GetVield(vield).viewer().TracksHover())
    g.InvalidateCell(line, vield);
}

void OnClusterClick(CKDGrid& g, int line, int part, int modifiers) {
  const CKDGLineCluster* c = g.GetClusterLine(line);
  if (c == nullptr) return;
  if (part == CKDGrid::kHitClusterButton && c->openable) {
    g.OpenCluster(line, -1, kButtonClickTurn);
    return;
  }
  // Typed text is kept: the edit ends with its commit.
  g.EndEdit();
  const int mods = modifiers & kModBoth;
  if (!(mods & CKDGrid::kModCtrl)) {
    g.selection().SelectRowsTo(line, mods);
    return;
  }
  if (!c->open && c->openable) g.OpenCluster(line, 1);
  c = g.GetClusterLine(line);
  if (c == nullptr) return;
  int rows = c->count;
  g.selection().rows().set(line);
  g.InvalidateLine(line);
  for (int l = line + 1; rows > 0 && l < g.LineCount(); ++l) {
    if (!g.GetLine(l).IsRow()) continue;
    g.selection().rows().set(l);
    g.InvalidateLine(l);
    --rows;
  }
  g.UpdateSelectionStatus();
}

// A press on a row or filler line: selects, and opens the editor on an
// editable cell. True when the window should watch for a drag.
bool OnRowLButtonDown(CKDGrid& g, GridMouse& mouse, int x, int y,
                      int modifiers) {
  int line = g.paint_state().hover().line;
  const int vield = g.paint_state().hover().vield;
  // Below the rows there is one empty line to type into, however far down
  // the click was.
  if (!g.GetLine(line).IsRow()) line = std::min(line, g.FirstFillerLine());
  if (vield < 0 || vield >= g.VieldCount()) return false;
  const bool editable = g.IsCellEditable(line, vield);
  const bool cells = CellSelectionFor(g, vield);
  g.EndEdit();
  const int mods = modifiers & kModBoth;
  mouse.set_press_cells(cells);
  if (cells) {
    if (g.paint_state().hover().part == CKDGrid::kHitCellMargin ||
        (g.selection().cells().any() && mods != 0)) {
      g.selection().SelectCellsTo(line, vield, mods);
      return true;
    }
    if (!g.selection().IsCellSelected(line, vield)) g.selection().SelectCellsTo(line, vield, 0);
  } else if (!editable || !g.selection().rows().test(line)) {
    // An editable row already selected keeps a selection of several rows
    // for the edit to change them all.
    g.selection().SelectRowsTo(line, mods);
  }
  if (!editable) return true;
  g.edit().set_edit_column(vield);
  g.OpenEditor(line, vield);
  if (CellEditor* e = g.edit().editor()) {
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

void OnRowRButtonDown(CKDGrid& g, int modifiers) {
  const int line = g.paint_state().hover().line;
  const int vield = g.paint_state().hover().vield;
  const int mods = modifiers & kModBoth;
  g.EndEdit();
  // What is selected already stays so for the context menu.
  if (CellSelectionFor(g, vield)) {
    if (!g.selection().IsCellSelected(line, vield)) g.selection().SelectCellsTo(line, vield, mods);
  } else if (!g.selection().rows().test(line)) {
    g.selection().SelectRowsTo(line, mods);
  }
}

void OnClusterDblClk(CKDGrid& g, int line) {
  const CKDGLineCluster* c = g.GetClusterLine(line);
  if (c != nullptr && c->openable) g.OpenCluster(line, -1, kButtonKeyTurn);
}

}  // namespace

// ---------------------------------------------------------------- queries

bool CKDGrid::IsCellEditable(int line, int vield) const {
  if (line < 0 || vield < 0 || vield >= VieldCount()) return false;
  if (!m_doc.IsColumnEditable(VieldToField(vield))) return false;
  const CKDGLine& l = GetLine(line);
  if (l.IsRow()) return m_doc.GetRowState(l.Row()) == STATE_LIVE;
  return (l.Kind() == GLINE_EXTRA || l.Kind() == GLINE_NONE) &&
         m_doc.CanAddRows();
}

bool CKDGrid::IsTextCellEditable(int line, int vield) const {
  // Urls, e-mail addresses and persons are typed as text too.
  const int type = vield >= 0 && vield < VieldCount() ? GetVield(vield).type : tc_void;
  return (type == tc_string || type == tc_url || type == tc_email ||
          type == tc_person) &&
         IsCellEditable(line, vield);
}

std::string CKDGrid::GetPartTipText(int line, int part, bool hot) {
  if (line < 0) return {};
  if (GetLine(line).IsRow() && part == kHitCellMargin) return "*";
  const CKDGLineCluster* c = GetClusterLine(line);
  if (c == nullptr || !c->openable || part != kHitClusterButton) return {};
  m_host.DrawClusterButton(
      line, hot ? (c->open ? kButtonOpen : kButtonClosed) + kButtonHot : -1);
  return m_host.LoadString(IDS_GROUP_BUTTON_TIP);
}

std::string CKDGrid::GetCellTipText(int /*row*/, int /*field*/) const {
  return {};
}

std::string CKDGrid::GetHoverTipText() const {
  const GridHover& hover = m_paint.hover();
  if (hover.vield < 0 || hover.vield >= VieldCount()) return {};
  const int row = LineToRow(hover.line);
  if (row < 0) return {};
  return GetCellTipText(row, VieldToField(hover.vield));
}

// ---------------------------------------------------------------- hover

void CKDGrid::UpdateCursor(int line, int vield, int part, int modifiers) {
  int id = kCursorArrow;
  if (line >= 0 && vield >= 0 && vield < VieldCount()) {
    const int mods = m_sel.cells().any() ? modifiers & kModBoth : 0;
    if (VieldToField(vield) == kColSeq) {
      id = kCursorSeq;
    } else if (mods == kModCtrl) {
      id = kCursorAddCell;
    } else if (mods == kModShift) {
      id = kCursorExtendCells;
    } else if (mods == kModBoth) {
      id = kCursorAddRange;
    } else if (part == kHitCellMargin) {
      id = kCursorMargin;
    } else if (IsTextCellEditable(line, vield)) {
      id = kCursorIBeam;
    }
  }
  SetGridCursor(id);
}

void CKDGrid::SetGridCursor(int id) {
  if (m_mouse.SetCursor(id)) m_host.SetCursor(id);
}

void CKDGrid::TrackMouseMove(int x, int y, int modifiers) {
  // Hit testing needs the layout the next paint would make.
  if (m_invalid != 0) Layout();
  if (!m_mouse.tracking()) {
    m_host.TrackHover(true);
    m_mouse.set_tracking(true);
  }
  CKDGCell cell;
  const int part = HitTest(x, y, cell);
  const bool new_cell =
      cell.line != m_paint.hover().line || cell.vield != m_paint.hover().vield;
  if (new_cell) {
    m_host.ShowTip({}, {});
  } else if (part == m_paint.hover().part) {
    return;
  }
  UpdateCursor(cell.line, cell.vield, part, modifiers);
  GetPartTipText(m_paint.hover().line, m_paint.hover().part, false);
  m_paint.hover().part = part;
  const std::string tip = GetPartTipText(cell.line, part, true);
  GRect rect;
  if (!GetCellRect(cell.line, cell.vield, rect)) GetLineRect(cell.line, rect);
  m_host.ShowTip(tip, rect);
  if (!new_cell) return;
  if (m_paint.hover().highlight) {
    m_host.TrackHover(true);
    m_paint.hover().highlight = false;
    RedrawHoverCell(*this, m_paint.hover().line, m_paint.hover().vield);
  }
  m_paint.hover().line = cell.line;
  m_paint.hover().vield = cell.vield;
}

void CKDGrid::OnMouseHover() {
  if (m_paint.hover().highlight || m_paint.hover().vield < 0) return;
  m_paint.hover().highlight = true;
  RedrawHoverCell(*this, m_paint.hover().line, m_paint.hover().vield);
}

void CKDGrid::OnMouseLeave() {
  const int line = m_paint.hover().line;
  const int vield = m_paint.hover().vield;
  const bool highlight = m_paint.hover().highlight;
  ClearHover();
  if (highlight) RedrawHoverCell(*this, line, vield);
  m_host.TrackHover(false);
  m_mouse.set_tracking(false);
}

void CKDGrid::OnMouseMove(int x, int y, int modifiers) {
  switch (m_mouse.mode()) {
    case 1:
      m_host.TrackDragScroll(x, y);
      m_drag.Move({x, y});
      return;
    case 2: {
      m_host.TrackDragScroll(x, y);
      CKDGCell cell;
      HitTest(x, y, cell);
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

bool CKDGrid::OnLButtonDown(int x, int y, int modifiers) {
  // The hover names what was clicked; a press without a move first (a
  // window just shown) hit-tests here.
  TrackMouseMove(x, y, modifiers);
  const int line = m_paint.hover().line;
  if (line < 0) return false;
  const int kind = GetLine(line).Kind();
  if (kind == GLINE_CLUSTER) {
    OnClusterClick(*this, line, m_paint.hover().part, modifiers);
    return false;
  }
  return kind < GLINE_CLUSTER &&
         OnRowLButtonDown(*this, m_mouse, x, y, modifiers);
}

void CKDGrid::OnRButtonDown(int x, int y, int modifiers) {
  TrackMouseMove(x, y, modifiers);
  const int line = m_paint.hover().line;
  if (line < 0) return;
  const int kind = GetLine(line).Kind();
  if (kind == GLINE_CLUSTER) {
    OnClusterClick(*this, line, m_paint.hover().part, modifiers);
  } else if (kind == GLINE_ROW) {
    OnRowRButtonDown(*this, modifiers);
  }
}

void CKDGrid::OnLButtonDblClk(int x, int y, int modifiers) {
  if (m_invalid != 0) Layout();
  CKDGCell cell;
  const int part = HitTest(x, y, cell);
  if (cell.line < 0) return;
  const int kind = GetLine(cell.line).Kind();
  if (kind < GLINE_CLUSTER) {
    OnLineDblClk(cell.line, cell.vield, part, modifiers & kModBoth, {x, y});
  } else if (kind == GLINE_CLUSTER) {
    OnClusterDblClk(*this, cell.line);
  }
}

// ---------------------------------------------------------------- drags

void CKDGrid::StartDragScroll() {
  const GRect& lines = m_layout.lines_rect;
  m_host.StartDragScroll({0, lines.top, m_client_width, lines.bottom});
}

void CKDGrid::OnDragDetected(int x, int y) {
  if (m_mouse.mode() != 0) return;
  if (m_mouse.press_cells()) {
    StartDragScroll();
    m_mouse.set_mode(2);
    return;
  }
  const int line = m_paint.hover().line;
  const int vield = m_paint.hover().vield;
  // A filler line is not dragged: it would become a new row only to move.
  if (line < 0 || !GetLine(line).IsRow()) return;
  if (!BeginRowDrag(line, vield, {x, y})) return;
  StartDragScroll();
  m_drag.SetStart(line, vield);
  m_mouse.set_mode(1);
}

void CKDGrid::OnLButtonUp() {
  const int mode = m_mouse.mode();
  if (mode == 1) m_drag.End();
  m_mouse.set_mode(0);
  if (mode != 1 && mode != 2) return;
  m_host.StopDragScroll();
  if (m_sel.focus_line() >= 0) EnsureLineVisible(m_sel.focus_line());
  if (m_sel.focus_vield() >= 0) EnsureVieldVisible(m_sel.focus_vield());
}

void CKDGrid::OnCancelMode() {
  if (m_mouse.mode() == 1) {
    m_drag.ShowDropLine(-1);
    m_drag.EndImage();
    m_drag.SetStart(-1, -1);
  }
  if (m_mouse.mode() != 0) m_host.StopDragScroll();
  m_mouse.set_mode(0);
}

void CKDGrid::OnKillFocus(bool to_child) {
  m_host.ShowTip({}, {});
  OnCancelMode();
  if (!to_child) SetActive(false);
}
