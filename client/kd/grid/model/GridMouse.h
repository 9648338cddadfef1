// GridMouse.h: the grid's mouse: its state from one event to the next
// (what moving with the button held does: nothing, a row drag, a cell
// range drag; whether the press may start a range drag; whether the window
// reports the hover and the leave; the cursor last set) and its verbs:
// hover with its cursor and tips, clicks on rows, cells and group
// captions, double clicks, and starting and ending the two drags. What the
// verbs need of the grid (lines, hit tests, groups, the editor, the
// scroll) they ask of a GridMouseTarget.
//
// Ownership: the grid holds one; the target and the parts handed in
// outlive it.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDMOUSE_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDMOUSE_H_

#include <string>

#include "client/kd/grid/model/GridGeom.h"

class CKDGDisplayLayout;
class CKDGLine;
class CKDGVield;
class GridDoc;
class GridEditSession;
class GridHost;
class GridPaintState;
class GridRowDrag;
class GridSelection;
struct CKDGCell;
struct CKDGLineCluster;

// What the mouse asks of the grid. Lines and vields are numbered as
// CKDGrid numbers them; points and rectangles are in client coordinates.
class GridMouseTarget {
 public:
  // HitTest parts.
  enum : int {
    kHitCell = 0,
    kHitCellMargin = 1,
    kHitClusterButton = 2,
    kHitCluster = 3,
    kHitNothing = 4,
  };
  virtual ~GridMouseTarget() = default;
  virtual int LineCount() const = 0;
  virtual const CKDGLine& GetLine(int line) const = 0;
  virtual const CKDGLineCluster* GetClusterLine(int line) const = 0;
  virtual int LineToRow(int line) const = 0;
  virtual int FirstFillerLine() const = 0;
  virtual int VieldCount() const = 0;
  virtual CKDGVield& GetVield(int vield) const = 0;
  virtual int VieldToField(int vield) const = 0;
  virtual bool AllowsCellSelection() const = 0;
  // The screen laid out when it is invalid (hit tests need the layout the
  // next paint would make).
  virtual void LayoutIfInvalid() = 0;
  virtual const CKDGDisplayLayout& layout() const = 0;
  virtual int client_width() const = 0;
  // The cell under a point and the part hit (kHit...).
  virtual int HitTest(int x, int y, CKDGCell& cell) const = 0;
  virtual bool GetLineRect(int line, GRect& rect) const = 0;
  virtual bool GetCellRect(int line, int vield, GRect& rect) const = 0;
  virtual void InvalidateLine(int line) = 0;
  virtual void InvalidateCell(int line, int vield) = 0;
  virtual void UpdateSelectionStatus() = 0;
  virtual void EnsureLineVisible(int line) = 0;
  virtual void EnsureVieldVisible(int vield) = 0;
  // how < 0 toggles, > 0 opens; image >= 0 shows the button in it first.
  virtual void OpenCluster(int line, int how, int image) = 0;
  virtual void OpenEditor(int line, int vield) = 0;
  virtual void EndEdit() = 0;
  virtual void SetActive(bool active) = 0;
  // Forgets the hovered cell and hides the cell tip.
  virtual void ClearHover() = 0;
  // What the documents' grids tell about a cell.
  virtual std::string GetCellTipText(int row, int field) const = 0;
  // A double click on a row or filler line (the documents open or edit).
  virtual void OnLineDblClk(int line, int vield, int part, int modifiers,
                            GPoint point) = 0;
  // GridRowDrag::Start, as the grid does it.
  virtual bool BeginRowDrag(int line, int vield, GPoint point) = 0;
};

class GridMouse {
 public:
  // All outlive the mouse.
  GridMouse(GridMouseTarget& grid, GridDoc& doc, GridHost& host,
            GridSelection& sel, GridEditSession& edit, GridRowDrag& drag,
            GridPaintState& paint)
      : m_grid(grid), m_doc(doc), m_host(host), m_sel(sel), m_edit(edit),
        m_drag(drag), m_paint(paint) {}
  GridMouse(const GridMouse&) = delete;
  GridMouse& operator=(const GridMouse&) = delete;

  // ---- the verbs: client points and the selection modifiers of the event
  // (GridSelection::kModCtrl, kModShift)
  void OnMouseMove(int x, int y, int modifiers);
  // The hover: cursor, tip and the hovered cell (mode 0's move).
  void TrackMouseMove(int x, int y, int modifiers);
  // The mouse rested (the hovered cell is drawn hot) or left the window.
  void OnMouseHover();
  void OnMouseLeave();
  // True when the window should watch for a drag from here and call
  // OnDragDetected once the mouse moved far enough with the button down.
  bool OnLButtonDown(int x, int y, int modifiers);
  void OnDragDetected(int x, int y);
  void OnLButtonUp();
  void OnLButtonDblClk(int x, int y, int modifiers);
  void OnRButtonDown(int x, int y, int modifiers);
  // A drag ends without effect: a row drag drops nothing.
  void OnCancelMode();
  // to_child: the focus went to a window of the grid (the editor).
  void OnKillFocus(bool to_child);
  // Chooses the cursor for a hit and sets it when it changed (GridCursor).
  void UpdateCursor(int line, int vield, int part, int modifiers);
  // A click there would open an editor.
  bool IsCellEditable(int line, int vield) const;
  // ... on a text column: the I-beam shows.
  bool IsTextCellEditable(int line, int vield) const;
  // The tip of a part of a line: "*" (the cell tip, asked when it shows)
  // for a row's margin; for an openable caption's button the group tip,
  // the button drawn hot meanwhile when hot; else empty.
  std::string GetPartTipText(int line, int part, bool hot);
  // The cell tip of the hovered cell ("*" resolved).
  std::string GetHoverTipText() const;

  // ---- state
  // The mouse mode: 0 none (the hover), 1 a row drag, 2 a cell range drag
  // (the focus then does not scroll).
  int mode() const { return m_mode; }
  void set_mode(int mode) { m_mode = mode; }
  // The press that may start a drag was with cell selection (a range
  // drag) or without (a row drag).
  bool press_cells() const { return m_press_cells; }
  // The window reports the hover and the leave.
  bool tracking() const { return m_tracking; }
  // The window's cursor (GridCursor; -1 before the first).
  int cursor_id() const { return m_cursor_id; }

 private:
  // The window's cursor becomes id unless it is already.
  void SetGridCursor(int id);
  // The drag scroller over the lines area.
  void StartDragScroll();
  bool CellSelectionFor(int vield) const;
  void RedrawHoverCell(int line, int vield);
  void OnClusterClick(int line, int part, int modifiers);
  bool OnRowLButtonDown(int x, int y, int modifiers);
  void OnRowRButtonDown(int modifiers);
  void OnClusterDblClk(int line);

  GridMouseTarget& m_grid;
  GridDoc& m_doc;
  GridHost& m_host;
  GridSelection& m_sel;
  GridEditSession& m_edit;
  GridRowDrag& m_drag;
  GridPaintState& m_paint;
  int m_mode = 0;
  bool m_press_cells = false;
  bool m_tracking = false;
  int m_cursor_id = -1;
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDMOUSE_H_
