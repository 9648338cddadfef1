// The selection's box operations over its cells, and its verbs.
#include "client/kd/grid/model/GridSelection.h"

#include <climits>

#include "core/tls.h"

// Keeps selected rows, columns and cells in three separate sets and applies clicks with Ctrl and
// Shift to them. The click verbs read the anchor's state first, because the clearing that follows
// without Ctrl empties the sets it is read from; then they set the range or a new anchor, move the
// focus and update the status. Redraws go through m_extent. Box results start inverted (INT_MAX
// and -1), so the first cell found fixes all four edges and an untouched box means none.
bool GridSelection::CellBounds(GridCellBox& box) const {
  box = {INT_MAX, INT_MAX, -1, -1};
  int line = 0;
  int v = 0;
  for (bool ok = m_cells.first(line, v); ok; ok = m_cells.next(line, v)) {
    box.top = std::min(box.top, line);
    box.bottom = std::max(box.bottom, line);
    box.left = std::min(box.left, v);
    box.right = std::max(box.right, v);
  }
  return box.right >= 0;
}

// Both ends of the box are inclusive, and only top and left are clamped, so the caller bounds the
// other two. Cells for which set answers false do not widen changed; as a bounding box it may
// still enclose some of them. A box with bottom above top writes nothing and answers false.
bool GridSelection::SetCellRange(GridCellBox box, bool value,
                                 GridCellBox& changed) {
  box.top = std::max(box.top, 0);
  box.left = std::max(box.left, 0);
  changed = {INT_MAX, INT_MAX, -1, -1};
  for (int l = box.top; l <= box.bottom; ++l) {
    for (int v = box.left; v <= box.right; ++v) {
      if (!m_cells.set(l, v, value)) continue;
      changed.top = std::min(changed.top, l);
      changed.bottom = std::max(changed.bottom, l);
      changed.left = std::min(changed.left, v);
      changed.right = std::max(changed.right, v);
    }
  }
  return changed.bottom >= 0;
}

// ---------------------------------------------------------------- verbs

void GridSelection::SelectRowsTo(int line, int modifiers) {
  if (line < 0 || line >= m_extent->LineCount()) return;
  const bool ctrl = modifiers & kModCtrl;
  const int anchor = m_anchor_line;
  // Shift without an anchor is a plain click: it sets the anchor.
  const bool shift =
      (modifiers & kModShift) && anchor >= 0 && anchor < m_extent->LineCount();
  // The range copies the anchor's state, so Shift from an unselected anchor deselects.
  const bool anchor_state = shift && m_rows.test(anchor);
  if (!ctrl) ClearSelections(false);
  if (shift) {
    GridSelection::ForShiftRange(anchor, line, ctrl, [&](int l) {
      m_rows.set(l, anchor_state);
      m_extent->InvalidateLine(l);
    });
  } else {
    // Only the line half of the anchor moves; the column half stays for later column clicks. The
    // Shift branch leaves the anchor, so repeated Shift clicks measure from the same line.
    SetAnchor(line, m_anchor_vield);
  }
  // Without Ctrl or Shift the rows were just cleared, so this turns the line on, even if it was
  // the only one selected.
  m_rows.set(line, !m_rows.test(line));
  m_extent->InvalidateLine(line);
  SetFocusCell(line, -1);
  m_extent->UpdateSelectionStatus();
}

void GridSelection::SelectColumnsTo(int vield, int modifiers) {
  if (vield < 0 || vield >= m_extent->VieldCount()) return;
  const bool ctrl = modifiers & kModCtrl;
  const int anchor = m_anchor_vield;
  const bool shift =
      (modifiers & kModShift) && anchor >= 0 && anchor < m_extent->VieldCount();
  const bool anchor_state = shift && m_columns.test(anchor);
  // Must be read before the clear. If column 3 alone is selected, a click on it clears it, sets it
  // again and lets the toggle below turn it off; with 3 and 5 selected it is not restored, so the
  // toggle leaves 3 on alone.
  const bool only = m_columns.test(vield) && m_columns.count() == 1;
  if (!ctrl) {
    ClearSelections(false);
    // The only selected column goes off; one of several stays, alone.
    if (only) m_columns.set(vield);
  }
  if (shift) {
    GridSelection::ForShiftRange(anchor, vield, ctrl, [&](int v) {
      m_columns.set(v, anchor_state);
      m_extent->InvalidateColumn(v);
    });
  } else {
    SetAnchor(m_anchor_line, vield);
  }
  m_columns.set(vield, !m_columns.test(vield));
  m_extent->InvalidateColumn(vield);
  m_extent->ColumnSelectionChanged();
  SetFocusCell(-1, vield);
  m_extent->UpdateSelectionStatus();
}

void GridSelection::SelectCellsTo(int line, int vield, int modifiers) {
  if (!m_extent->AllowsCellSelection()) {
    SelectRowsTo(line, modifiers);
    return;
  }
  if (line < 0) return;
  // The vield is checked first so that a click beside the columns ensures no line, and the
  // LineCount test below uses the count as EnsureLine leaves it.
  if (vield >= 0 && vield < m_extent->VieldCount()) m_extent->EnsureLine(line);
  if (line >= m_extent->LineCount() || vield < 0 || vield >= m_extent->VieldCount()) return;
  const bool ctrl = modifiers & kModCtrl;
  const int al = m_anchor_line;
  const int av = m_anchor_vield;
  // Both halves of the anchor are needed: if only a row or only a column was clicked so far, Shift
  // counts as a plain click and sets a full anchor.
  const bool shift = (modifiers & kModShift) && al >= 0 && al < m_extent->LineCount() &&
                     av >= 0 && av < m_extent->VieldCount();
  const bool anchor_state = shift && IsCellSelected(al, av);
  if (!ctrl) ClearSelections(false);
  if (shift) {
    // The click may lie on any side of the anchor: anchor (2, 1) and click (5, 0) give the box 2,
    // 0 to 5, 1.
    const int top = std::min(al, line);
    const int bottom = std::max(al, line);
    const int left = std::min(av, vield);
    const int right = std::max(av, vield);
    SetCellRange(top, left, bottom, right, anchor_state);
    thread_log() << "kd: " << "range set from " << top << "," << left
                 << " to " << bottom << "," << right << "\n";
    m_cells.dump("m_cellSelection");
    SetFocusCell(line, vield);
    m_extent->InvalidateCells(top, left, bottom, right);
  } else {
    SetAnchor(line, vield);
    const bool was = IsCellSelected(line, vield);
    thread_log() << "kd: " << "Anchor set to " << line << ", " << vield
                 << ": selection is now " << (was ? "off" : "on") << "\n";
    m_cells.set(line, vield, !m_cells.test(line, vield));
    m_extent->InvalidateCell(line, vield);
    SetFocusCell(line, vield);
  }
  m_extent->UpdateSelectionStatus();
}

void GridSelection::ExtendCellRange(int line, int vield) {
  if (line < 0 || line >= m_extent->LineCount() || vield < 0 || vield >= m_extent->VieldCount())
    return;
  if (m_anchor_line < 0 || m_anchor_vield < 0) {
    SelectCellsTo(line, vield, 0);
    return;
  }
  // Each box comes with its own value, so one extension can select some cells and deselect others.
  // Nothing is cleared first, and the anchor is not set here.
  ForRangeChange(line, vield, [&](const GridCellBox& b, bool value) {
    SetCellRange(b.top, b.left, b.bottom, b.right, value);
  });
  SetFocusCell(line, vield);
  m_extent->UpdateSelectionStatus();
}

void GridSelection::ClearRowSelection() {
  if (!m_rows.any()) return;
  // Only lines on screen are redrawn, however many are selected, and before the clear, while the
  // set still tells which they are.
  for (int l = std::max(0, m_extent->first_screen_line());
       l <= m_extent->last_screen_line();
       ++l)
    if (m_rows.test(l)) m_extent->InvalidateLine(l);
  m_rows.clear();
}

void GridSelection::ClearColumnSelection() {
  int v = 0;
  for (bool ok = m_columns.first(v); ok; ok = m_columns.next(v))
    m_extent->InvalidateColumn(v);
  m_columns.clear();
  // Reported even when no column was selected, unlike the row and cell versions, which return
  // early.
  m_extent->ColumnSelectionChanged();
}

void GridSelection::ClearCellSelection() {
  if (!m_cells.any()) return;
  for (int l = std::max(0, m_extent->first_screen_line());
       l <= m_extent->last_screen_line();
       ++l)
    if (m_cells.row_any(l)) m_extent->InvalidateLine(l);
  m_cells.clear();
}

void GridSelection::ClearSelections(bool report) {
  // The status follows a selection that goes.
  if (Count() > 0) report = true;
  ClearRowSelection();
  ClearColumnSelection();
  ClearCellSelection();
  SetFocus(-1, -1);
  if (report) m_extent->UpdateSelectionStatus();
}

void GridSelection::SetCellRange(int top, int left, int bottom, int right,
                           bool value) {
  GridCellBox changed;
  if (SetCellRange(GridCellBox{top, left, bottom, right}, value, changed))
    m_extent->InvalidateCells(changed.top, changed.left, changed.bottom,
                        changed.right);
}

void GridSelection::SetFocusCell(int line, int vield) {
  // Without cell selection a cell's focus becomes its row's, while a column focus, which has line
  // -1, keeps its vield.
  if (line != -1 && !m_extent->AllowsCellSelection()) vield = -1;
  if (line >= 0 && vield >= 0 && vield < m_extent->VieldCount()) m_extent->EnsureLine(line);
  // A -1 passes both tests: (7, -1) focuses row 7 and (-1, 3) column 3. Past the end, the old
  // focus stays.
  if (line >= m_extent->LineCount() || vield >= m_extent->VieldCount()) return;
  // The old focus cell is marked for redraw before SetFocus overwrites its position.
  m_extent->InvalidateCell(m_focus_line, m_focus_vield);
  SetFocus(line, vield);
  m_extent->RevealFocus(line, vield);
  m_extent->InvalidateCell(line, vield);
  m_extent->NoteFocusCell();
}
