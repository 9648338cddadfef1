// GridMouse.h: the grid's mouse from one event to the next: what moving
// with the button held does (nothing, a row drag, a cell range drag),
// whether the press may start a range drag, whether the window reports the
// hover and the leave, and the cursor last set. The grid hit-tests, selects
// and tells the window.
//
// Ownership: a plain value; the grid holds one.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDMOUSE_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDMOUSE_H_

class GridMouse {
 public:
  // The mouse mode: 0 none (the hover), 1 a row drag, 2 a cell range drag
  // (the focus then does not scroll).
  int mode() const { return m_mode; }
  void set_mode(int mode) { m_mode = mode; }

  // The press that may start a drag was with cell selection (a range
  // drag) or without (a row drag).
  bool press_cells() const { return m_press_cells; }
  void set_press_cells(bool cells) { m_press_cells = cells; }

  // The window reports the hover and the leave.
  bool tracking() const { return m_tracking; }
  void set_tracking(bool on) { m_tracking = on; }

  // The window's cursor (GridCursor; -1 before the first); false when it
  // is id already.
  int cursor_id() const { return m_cursor_id; }
  bool SetCursor(int id) {
    if (id == m_cursor_id) return false;
    m_cursor_id = id;
    return true;
  }

 private:
  int m_mode = 0;
  bool m_press_cells = false;
  bool m_tracking = false;
  int m_cursor_id = -1;
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDMOUSE_H_
