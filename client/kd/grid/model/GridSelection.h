// GridSelection.h: what is selected on a grid's screen — whole lines,
// whole columns (vields) and single cells — with the focus cell and the
// anchor a Shift click or a range drag extends from, and the verbs that
// select: a click with its Ctrl and Shift, a range drag, the focus moved,
// everything cleared. Lines and vields are screen indexes only: the grid
// maps them to rows and fields. What the verbs need of the grid (its
// extent, the lines on screen, redraws, the focus shown, the status text)
// they ask of a GridSelectionExtent.
//
// Ownership: a plain value over Boolset and BoolsetGrid; the grid holds
// one and is its extent, which outlives it.
//
// Threads: the thread that owns it (the grid's user-interface thread).

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDSELECTION_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDSELECTION_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Boolset.h"

// A box of cells, bounds included.
struct GridCellBox {
  int top = 0;
  int left = 0;
  int bottom = -1;
  int right = -1;
  bool operator==(const GridCellBox&) const = default;
};

// What of a selection survives a rebuild of the lines, noted by rows,
// fields and group labels (the grid notes and puts it back).
struct CKDGUpdateContext {
  enum : uint32_t {
    kRows = 1,
    kColumns = 2,
    kCells = 4,
    kFocus = 8,
    kKeepRows = kRows | kCells | kFocus,        // 13
    kKeepColumns = kColumns | kCells | kFocus,  // 14
  };
  uint32_t flags = 0;
  int focus_row = -1;
  int focus_field = -1;
  std::string focus_label;
  bool focus_on_label = false;
  Boolset rows;
  Boolset fields;
  BoolsetGrid cells;  // (row, field)
  std::vector<std::string> labels;
};

// What a selection's verbs ask of the grid they select on.
class GridSelectionExtent {
 public:
  virtual ~GridSelectionExtent() = default;
  virtual int LineCount() const = 0;
  virtual int VieldCount() const = 0;
  // False for a grid that selects whole lines only.
  virtual bool AllowsCellSelection() const = 0;
  // Makes the line exist (the new line, when it is selected).
  virtual void EnsureLine(int line) = 0;
  // The lines on the screen, first to last.
  virtual int first_screen_line() const = 0;
  virtual int last_screen_line() const = 0;
  virtual void InvalidateLine(int line) = 0;
  // Vield -1: the line.
  virtual void InvalidateCell(int line, int vield) = 0;
  virtual void InvalidateCells(int top, int left, int bottom, int right) = 0;
  virtual void InvalidateColumn(int vield) = 0;
  // The selected columns changed: the header's marks and the column menus
  // follow.
  virtual void ColumnSelectionChanged() = 0;
  // The new focus is scrolled into view, unless the mouse holds it.
  virtual void RevealFocus(int line, int vield) = 0;
  // The focus moved and is drawn.
  virtual void NoteFocusCell() = 0;
  // The status text follows the selection.
  virtual void UpdateSelectionStatus() = 0;
};

class GridSelection {
 public:
  // Modifier bits of the verbs.
  enum : int { kModCtrl = 1, kModShift = 2 };

  // REQUIRES: an extent for the verbs below the accessors.
  explicit GridSelection(GridSelectionExtent* extent = nullptr) : m_extent(extent) {}

  Boolset& rows() { return m_rows; }
  const Boolset& rows() const { return m_rows; }
  Boolset& columns() { return m_columns; }
  const Boolset& columns() const { return m_columns; }
  BoolsetGrid& cells() { return m_cells; }  // (line, vield)
  const BoolsetGrid& cells() const { return m_cells; }

  // -1 for none; line -1 with a vield is a column's focus, vield -1 with
  // a line a line's.
  int focus_line() const { return m_focus_line; }
  int focus_vield() const { return m_focus_vield; }
  void SetFocus(int line, int vield) {
    m_focus_line = line;
    m_focus_vield = vield;
  }
  bool HasFocus() const { return m_focus_line >= 0 || m_focus_vield >= 0; }
  int anchor_line() const { return m_anchor_line; }
  int anchor_vield() const { return m_anchor_vield; }
  void SetAnchor(int line, int vield) {
    m_anchor_line = line;
    m_anchor_vield = vield;
  }
  void ClearAnchor() { SetAnchor(-1, -1); }

  // Selected by its cell, its line or its column.
  bool IsCellSelected(int line, int vield) const {
    return m_cells.test(line, vield) || m_rows.test(line) ||
           m_columns.test(vield);
  }
  bool Any() const { return m_rows.any() || m_columns.any() || m_cells.any(); }
  // Lines, columns and cells selected, together.
  int Count() const {
    return m_rows.count() + m_columns.count() + m_cells.count();
  }
  // The box around the selected cells; false when no cell is selected.
  bool CellBounds(GridCellBox& box) const;
  // Sets the cells of box (clipped at 0) to value; changed is the box of
  // those that changed, false when none did.
  bool SetCellRange(GridCellBox box, bool value, GridCellBox& changed);

  // The indexes a Shift click from anchor to clicked sets to the anchor's
  // state: without Ctrl the anchor belongs to the range, the clicked index
  // never (the click toggles it itself).
  template <class Fn>
  static void ForShiftRange(int anchor, int clicked, bool ctrl, Fn fn) {
    int lo = std::min(anchor, clicked);
    int hi = std::max(anchor, clicked);
    if (clicked > anchor) {
      --hi;
      if (ctrl) ++lo;
    } else {
      ++lo;
      if (ctrl) --hi;
    }
    for (int i = lo; i <= hi; ++i) fn(i);
  }

  // A range drag from the anchor moves its far corner from the focus (the
  // anchor when there is none) to (line, vield): fn(box, value) for the
  // bands that leave the range (value: the anchor cell's state inverted)
  // and then for those that join it (the anchor cell's state).
  // REQUIRES: an anchor.
  template <class Fn>
  void ForRangeChange(int line, int vield, Fn fn) const;

  // ---- the verbs, over the extent
  // A click on a line's number, a column's head or a cell with the
  // modifiers: without Ctrl the rest is cleared, with Shift the range from
  // the anchor takes the anchor's state, the clicked one toggles and takes
  // the focus; without cell selection a cell click selects its line.
  void SelectRowsTo(int line, int modifiers);
  void SelectColumnsTo(int vield, int modifiers);
  void SelectCellsTo(int line, int vield, int modifiers);
  // The range while dragging: anchor to the cell.
  void ExtendCellRange(int line, int vield);
  // The three sets and the focus; report updates the status text (it
  // does anyway when something was selected).
  void ClearSelections(bool report = false);
  void ClearRowSelection();
  void ClearColumnSelection();
  void ClearCellSelection();
  // Sets the cells of the box to value and redraws those that changed.
  void SetCellRange(int top, int left, int bottom, int right, bool value);
  // Moves the focus, redrawing the old and the new, and shows it.
  void SetFocusCell(int line, int vield);

 private:
  // The bands of r outside o (o lies within r and shares a corner with
  // it): the lines above or below o across r, and beside o within o's
  // lines.
  template <class Fn>
  static void ForBands(const GridCellBox& r, const GridCellBox& o, Fn fn) {
    if (r.top < o.top) fn(GridCellBox{r.top, r.left, o.top - 1, r.right});
    if (r.bottom > o.bottom)
      fn(GridCellBox{o.bottom + 1, r.left, r.bottom, r.right});
    if (r.left < o.left) fn(GridCellBox{o.top, r.left, o.bottom, o.left - 1});
    if (r.right > o.right)
      fn(GridCellBox{o.top, o.right + 1, o.bottom, r.right});
  }
  static GridCellBox BoxOf(int l1, int v1, int l2, int v2) {
    return {std::min(l1, l2), std::min(v1, v2), std::max(l1, l2),
            std::max(v1, v2)};
  }

  GridSelectionExtent* m_extent;
  Boolset m_rows;
  Boolset m_columns;
  BoolsetGrid m_cells;
  int m_anchor_line = -1;
  int m_anchor_vield = -1;
  int m_focus_line = -1;
  int m_focus_vield = -1;
};

template <class Fn>
void GridSelection::ForRangeChange(int line, int vield, Fn fn) const {
  const bool state = IsCellSelected(m_anchor_line, m_anchor_vield);
  const int fl = m_focus_line >= 0 ? m_focus_line : m_anchor_line;
  const int fv = m_focus_vield >= 0 ? m_focus_vield : m_anchor_vield;
  const GridCellBox old_box = BoxOf(m_anchor_line, m_anchor_vield, fl, fv);
  const GridCellBox new_box = BoxOf(m_anchor_line, m_anchor_vield, line, vield);
  const GridCellBox overlap = {std::max(old_box.top, new_box.top),
                               std::max(old_box.left, new_box.left),
                               std::min(old_box.bottom, new_box.bottom),
                               std::min(old_box.right, new_box.right)};
  ForBands(old_box, overlap, [&](const GridCellBox& b) { fn(b, !state); });
  ForBands(new_box, overlap, [&](const GridCellBox& b) { fn(b, state); });
}

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDSELECTION_H_
