// The grid's selections, focus, status text and scrolling.
#include <algorithm>
#include <climits>

#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/res/string_ids_gridview.h"
#include "core/tls.h"

// ---------------------------------------------------------------- redraw

namespace {

// Where the column's painting ends: a cell is painted with the rule to its
// right (a selected cell's colour covers it).
int PaintedRight(const LayoutStrip& columns, int vield) {
  // The next column's start lies beyond the rule between the two. The last column has no next one,
  // so the end of the whole strip is taken.
  return vield + 1 < columns.count() ? columns.segment_pos(vield + 1) : columns.pos();
}

}  // namespace

// A line is painted with its rule below it, a cell also with the rule to
// its right, and the focus rectangle and the selection reach over those
// rules: a redraw takes them in too, or pieces of the old rectangle stay on
// the screen after the focus moved on.
void CKDGrid::InvalidateLine(int line) {
  GRect r;
  if (!GetLineRect(line, r)) return;
  r.bottom += GetLinePenWidth(line);
  m_host.InvalidateRect(r);
}

// A negative vield means the whole line. Callers rely on this when a field has no vield on the
// grid.
void CKDGrid::InvalidateCell(int line, int vield) {
  if (vield < 0) {
    InvalidateLine(line);
    return;
  }
  GRect r;
  if (!GetCellRect(line, vield, r)) return;
  r.bottom += GetLinePenWidth(line);
  // Column positions count from the left edge of the first column, so the horizontal scroll offset
  // is taken off to get a window position.
  r.right = PaintedRight(m_layout.columns, vield) - m_geo.hoffset;
  m_host.InvalidateRect(r);
}

void CKDGrid::InvalidateCells(int top, int left, int bottom, int right) {
  const CKDGPage* page = current_page();
  if (page == nullptr) return;
  top = std::max(top, page->first_line);
  bottom = std::min(bottom, page->last_line);
  left = std::max(left, 0);
  right = std::min(right, m_layout.columns.count() - 1);
  if (top > bottom || left > right) return;
  GRect a;
  GRect b;
  GetCellRect(top, left, a);
  GetCellRect(bottom, right, b);
  m_host.InvalidateRect({a.left, a.top, PaintedRight(m_layout.columns, right) - m_geo.hoffset,
                         b.bottom + GetLinePenWidth(bottom)});
}

void CKDGrid::InvalidateColumn(int vield) {
  GRect r;
  if (GetColumnRect(vield, r)) {
    // GetColumnRect knows nothing of horizontal scrolling, so both sides are shifted here.
    r.left -= m_geo.hoffset;
    r.right -= m_geo.hoffset;
    m_host.InvalidateRect(r);
  }
}

// ---------------------------------------------------------------- queries

bool CKDGrid::HasSelectedStruckRow() const {
  int line = 0;
  for (bool ok = m_sel.rows().first(line); ok; ok = m_sel.rows().next(line)) {
    const int row = LineToRow(line);
    if (row >= 0 && m_doc.GetRowState(row) == STATE_STRUCK) return true;
  }
  return false;
}

// Joins the bounds of the selected cells, rows and columns. With full false, selected rows reach
// to INT_MAX on the right and selected columns to INT_MAX at the bottom; with full true the real
// last vield and line are given. The result is false when right ends up negative.
bool CKDGrid::GetSelectionBounds(bool full, int& top, int& left, int& bottom,
                                 int& right) const {
  GridCellBox box;
  m_sel.CellBounds(box);
  top = box.top;
  left = box.left;
  bottom = box.bottom;
  right = box.right;
  int lo = 0;
  int hi = 0;
  if (m_sel.rows().bounds(lo, hi)) {
    top = std::min(top, lo);
    bottom = std::max(bottom, hi);
    // Whole rows start at the first editable vield, whatever the cell box said.
    left = NextEditableVield(-1, 1, false);
    right = full ? LastEditableVield() : INT_MAX;
  }
  if (m_sel.columns().bounds(lo, hi)) {
    left = std::min(left, lo);
    right = std::max(right, hi);
    top = 0;
    bottom = full ? LineCount() - 1 : INT_MAX;
  }
  return right >= 0;
}

bool CKDGrid::IsRowOrExtraLine(int line) const {
  const int k = GetLine(line).Kind();
  return k == GLINE_ROW || k == GLINE_EXTRA;
}

// Walks up over the extra lines at the end. Without such lines the result is LineCount(), one past
// the last line.
int CKDGrid::FirstFillerLine() const {
  int first = LineCount();
  while (first > 0 && IsExtraLine(first - 1)) --first;
  return first;
}

// A selected column gives all row and extra lines at once, so the rows and cells need not be
// looked at. Otherwise selected rows and the selected cells of this vield are merged, and a line
// found both ways is set just once.
Boolset CKDGrid::GetSelectedLinesInVield(int vield) const {
  Boolset lines;
  if (m_sel.columns().test(vield)) {
    for (int l = 0; l < LineCount(); ++l)
      if (IsRowOrExtraLine(l)) lines.set(l);
    return lines;
  }
  int line = 0;
  for (bool ok = m_sel.rows().first(line); ok; ok = m_sel.rows().next(line))
    if (IsRowOrExtraLine(line)) lines.set(line);
  int v = 0;
  for (bool ok = m_sel.cells().first(line, v); ok;
       ok = m_sel.cells().next(line, v))
    if (v == vield) lines.set(line);
  return lines;
}

// Only captions with a label are returned, since SelectClusterLines finds them again by that label
// after the lines have been rebuilt.
std::vector<std::string> CKDGrid::GetSelectedClusterLabels() const {
  std::vector<std::string> labels;
  int line = 0;
  for (bool ok = m_sel.rows().first(line); ok; ok = m_sel.rows().next(line)) {
    const CKDGLineCluster* c = GetClusterLine(line);
    if (c != nullptr && c->has_label) labels.push_back(c->label);
  }
  return labels;
}

// Line numbers shift when groups open or close, row numbers do not. Lines without a row, such as
// captions, are left out.
Boolset CKDGrid::GetSelectedRows() const {
  Boolset rows;
  int line = 0;
  for (bool ok = m_sel.rows().first(line); ok; ok = m_sel.rows().next(line)) {
    const int row = LineToRow(line);
    if (row >= 0) rows.set(row);
  }
  return rows;
}

Boolset CKDGrid::GetSelectedFields() const {
  Boolset fields;
  int v = 0;
  for (bool ok = m_sel.columns().first(v); ok; ok = m_sel.columns().next(v)) {
    const int f = VieldToField(v);
    // A Boolset holds nothing below kLowestBit, so fields under it are dropped.
    if (v < VieldCount() && f >= Boolset::kLowestBit) fields.set(f);
  }
  return fields;
}

BoolsetGrid CKDGrid::GetSelectedCells() const {
  BoolsetGrid cells;
  int line = 0;
  int v = 0;
  for (bool ok = m_sel.cells().first(line, v); ok;
       ok = m_sel.cells().next(line, v)) {
    const int row = LineToRow(line);
    if (row >= 0 && v >= 0 && v < VieldCount())
      cells.set(row, VieldToField(v));
  }
  return cells;
}

// Counterpart of GetSelectedRows. Rows that are on no line now, for instance in a closed group,
// lose their selection. Nothing is redrawn here.
void CKDGrid::SetSelectedRows(const Boolset& rows) {
  m_sel.rows().clear();
  int row = 0;
  for (bool ok = rows.first(row); ok; ok = rows.next(row)) {
    const int line = RowToLine(row);
    if (line >= 0) m_sel.rows().set(line);
  }
}

void CKDGrid::SetSelectedFields(const Boolset& fields) {
  m_sel.columns().clear();
  int f = 0;
  for (bool ok = fields.first(f); ok; ok = fields.next(f)) {
    const int v = FieldToVield(f);
    if (v >= 0) m_sel.columns().set(v);
  }
  // The header shows which columns are selected and the column menu depends on it, so both are
  // marked for renewal.
  m_header_stale = true;
  m_column_menu_dirty = true;
}

void CKDGrid::SetSelectedCells(const BoolsetGrid& cells) {
  m_sel.cells().clear();
  int row = 0;
  int f = 0;
  for (bool ok = cells.first(row, f); ok; ok = cells.next(row, f)) {
    const int line = RowToLine(row);
    const int v = FieldToVield(f);
    if (line >= 0 && v >= 0) m_sel.cells().set(line, v);
  }
}

// Adds to the row selection without clearing it, so it has to run after SetSelectedRows, which
// clears the captions too.
void CKDGrid::SelectClusterLines(const std::vector<std::string>& labels) {
  for (const std::string& label : labels) {
    const int line = FindClusterLine(label);
    if (line >= 0) m_sel.rows().set(line);
  }
}

// Copies the column selection into each vield's marked flag and returns how many are marked.
int CKDGrid::SyncVieldSelection() {
  int n = 0;
  for (int v = 0; v < VieldCount(); ++v) {
    const bool on = m_sel.columns().test(v);
    GetVield(v).marked = on;
    if (on) ++n;
  }
  return n;
}

// ---------------------------------------------------------------- changes











void CKDGrid::ColumnSelectionChanged() {
  m_header_stale = true;
  m_column_menu_dirty = true;
}

void CKDGrid::RevealFocus(int line, int vield) {
  // Scrolling during a mouse action would move the cells away under the pointer.
  if (m_mouse.mode() != 0) return;
  EnsureVieldVisible(vield);
  EnsureLineVisible(line);
}

// Builds the text from the kinds with a count above zero: 2 lines, 0 columns and 1 cell give two
// parts joined by a comma. It replaces the %s of the status string, or the whole string if that
// has no %s.
void CKDGrid::UpdateSelectionStatus() {
  std::string text;
  auto part = [&](int count, int noun_id) {
    if (count == 0) return;
    const std::string noun = m_host.LoadString(noun_id);
    if (!text.empty()) text += ", ";
    text += std::to_string(count) + " " + m_host.MakePlural(noun, count);
  };
  part(m_sel.rows().count(), IDS_GRID_NOUN_LINE);
  part(m_sel.columns().count(), IDS_GRID_NOUN_COLUMN);
  part(m_sel.cells().count(), IDS_GRID_NOUN_CELL);
  if (text.empty()) text = m_host.LoadString(IDS_GRID_NOTHING);
  std::string status = m_host.LoadString(IDS_GRID_SELECTED);
  const size_t at = status.find("%s");
  if (at != std::string::npos) {
    status.replace(at, 2, text);
  } else {
    status = text;
  }
  m_host.SetStatusText(status);
}

// ---------------------------------------------------------------- scrolling

int CKDGrid::lines_area_height() const {
  return std::max(0, m_geo.client_height - m_style.header_height);
}

// The topmost line at which the last line is still fully shown. If even the last line alone is too
// high for the area, it may still become the top line, hence the limit n - 1.
int CKDGrid::GetMaxTopLine() {
  const int n = LineCount();
  if (n <= 0) return 0;
  // Upward from the last line while the lines still fit the area.
  const int top = GridScrollState::FirstLineFilling(
      n, 0, lines_area_height(),
      [this](int l) { return GetLineHeight(l) + GetLinePenWidth(l); });
  return std::min(top, n - 1);
}

// Returns true only if the top line changed. Short moves shift the picture and redraw the strip
// that comes free; moves of a full area or more redraw everything.
bool CKDGrid::ScrollToLine(int line) {
  line = std::clamp(line, 0, std::max(0, GetMaxTopLine()));
  if (line == m_scroll.first_line) return false;
  const int area = lines_area_height();
  const int lo = std::min(line, m_scroll.first_line);
  const int hi = std::max(line, m_scroll.first_line);
  // Stops once past the area: a long jump measures nothing it passes.
  int dy = 0;
  for (int l = lo; l < hi && dy < area; ++l)
    dy += GetLineHeight(l) + GetLinePenWidth(l);
  if (dy >= area) {
    m_host.InvalidateAll();
  } else {
    const int top = m_layout.lines_rect.top;
    const bool down = line > m_scroll.first_line;
    m_host.ScrollLines(0, down ? -dy : dy);
    m_host.InvalidateEditor();
    ClearHover();
    m_host.InvalidateRect(down ? GRect{0, top + area - dy, m_client_width,
                                       top + area}
                               : GRect{0, top, m_client_width, top + dy});
  }
  // The new first line must be stored before Layout, which works out the visible lines from it.
  m_invalid |= kInvalidLines;
  m_scroll.first_line = line;
  Layout();
  return true;
}

bool CKDGrid::SetHorizontalOffset(int x) {
  // The limit below uses total_width, which is out of date while the layout is invalid.
  if (m_invalid & kInvalidLayout) Layout();
  x = std::clamp(x, 0, std::max(0, m_geo.total_width - m_client_width));
  if (x == m_geo.hoffset) return false;
  // The shift is old offset minus new one, so it has to be made before hoffset is overwritten.
  m_host.ScrollLines(m_geo.hoffset - x, 0);
  m_host.InvalidateEditor();
  m_geo.hoffset = x;
  // The header starts left of the window by the offset and is longer by the same amount: at offset
  // 50 and client width 400 the figures are -50 and 450.
  m_host.PlaceHeader(-m_geo.hoffset, m_geo.hoffset + m_client_width,
                     m_style.header_height);
  ComputeVisibleVields();
  UpdateHorizontalScrollBar();
  m_edit.Position();
  return true;
}

void CKDGrid::EnsureLineVisible(int line) {
  if (line < 0) return;
  if (m_invalid != 0) Layout();
  if (line < m_scroll.first_line) {
    ScrollToLine(line);
    return;
  }
  // With last_line_rule set, the last line does not count as fully shown.
  const int last_shown =
      m_scroll.last_line_rule ? m_scroll.last_line - 1 : m_scroll.last_line;
  if (line <= last_shown) return;
  // The line becomes the last one fully shown.
  const auto height = [this](int l) {
    return GetLineHeight(l) + GetLinePenWidth(l);
  };
  ScrollToLine(GridScrollState::FirstLineFilling(
      line, height(line) + m_style.header_height, m_geo.client_height,
      height));
}

void CKDGrid::EnsureVieldVisible(int vield) {
  if (vield < 0 || vield >= VieldCount()) return;
  // A vield being panned while its editor is open must not be pulled back into view.
  if (vield == m_scroll.panning_vield && m_edit.editor() != nullptr &&
      m_edit.vield() == vield)
    return;
  if (m_invalid & kInvalidLayout) Layout();
  int left = 0;
  int right = 0;
  GetVieldExtent(vield, left, right);
  // The left edge goes first, so it wins when both edges stick out. With offset 100 and client
  // width 400, a vield from 480 to 560 gives offset 160.
  if (left < m_geo.hoffset) {
    SetHorizontalOffset(left);
  } else if (right > m_geo.hoffset + m_client_width) {
    SetHorizontalOffset(right - m_client_width);
  }
}

void CKDGrid::EnsureCellVisible(int line, int vield) {
  if (line < 0 || vield < 0) return;
  EnsureLineVisible(line);
  EnsureVieldVisible(vield);
}

void CKDGrid::UpdateVerticalScrollBar() {
  const int page =
      std::max(0, m_scroll.last_line - m_scroll.first_line + 1);
  const int max = std::max(GetMaxTopLine(), m_scroll.first_line) + page - 1;
  m_host.SetScrollBar(true, 0, max, page, m_scroll.first_line);
}

void CKDGrid::UpdateHorizontalScrollBar() {
  m_host.SetScrollBar(false, 0, m_geo.total_width - 1, m_client_width + 1,
                      m_geo.hoffset);
}
