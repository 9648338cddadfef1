// The selection's box operations over its cells.
#include "client/kd/grid/model/GridSelection.h"

#include <climits>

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
