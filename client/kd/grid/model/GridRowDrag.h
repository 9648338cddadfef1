// GridRowDrag.h: a row drag as state: the line and vield it started from,
// its image and grab point as they follow the mouse, the drop line (the
// line the dragged row goes before, -1 none) and whether the drop line has
// been away from the dragged line; and the place in the list's sequence
// that a drop moves the row to. The grid hit-tests, redraws and moves the
// row through the document.
//
// Ownership: a plain value; the grid holds one.
//
// Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDROWDRAG_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDROWDRAG_H_

#include "client/kd/grid/model/GridGeom.h"
#include "client/kd/grid/model/GridHost.h"

class GridRowDrag {
 public:
  // The start line (-1: no drag) and vield.
  int line() const { return m_line; }
  int vield() const { return m_vield; }
  void SetStart(int line, int vield) {
    m_line = line;
    m_vield = vield;
  }
  // A new drag's image; the drop line has not been away yet.
  void Begin(const RowDragImage& image) {
    m_image = image;
    m_moved_away = false;
  }
  const RowDragImage& image() const { return m_image; }
  // The image moved so that its grab point is at point; answers its new
  // top left.
  GPoint Follow(GPoint point);

  int drop_line() const { return m_drop_line; }
  // Notes that the drop line went away from the dragged line (the line
  // itself and the one below leave the row where it is).
  void SetDropLine(int line);
  // The drop would leave the row where it is, after the drop line had been
  // elsewhere: the marker then says "stays here".
  bool BackWhereItCameFrom() const {
    return m_moved_away && (m_drop_line == m_line || m_drop_line == m_line + 1);
  }

  // The new sequence place of the row at sequence seq dropped before the
  // row at sequence before (0: no row there); -1 when the row stays.
  static int DropPosition(int seq, int before);

 private:
  int m_line = -1;
  int m_vield = -1;
  int m_drop_line = -1;
  RowDragImage m_image;
  bool m_moved_away = false;
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDROWDRAG_H_
