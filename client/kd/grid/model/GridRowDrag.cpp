// The row drag's image, drop line and drop place.
#include "client/kd/grid/model/GridRowDrag.h"

GPoint GridRowDrag::Follow(GPoint point) {
  GRect& r = m_image.rect;
  const int x = point.x - m_image.grab.x;
  const int y = point.y - m_image.grab.y;
  r = {x, y, x + r.width(), y + r.height()};
  return {x, y};
}

void GridRowDrag::SetDropLine(int line) {
  m_drop_line = line;
  if (line >= 0 && line != m_line && line != m_line + 1) m_moved_away = true;
}

int GridRowDrag::DropPosition(int seq, int before) {
  const bool stays = before == seq || (before > seq && before == seq + 1);
  if (before <= 0 || stays) return -1;
  return seq < before ? before - 1 : before;
}
