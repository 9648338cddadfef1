// The row drag: its image, drop line and drop place, and its verbs: the
// image's piece of the dragged line, tracking the drop line under it, the
// drop marker's place, the plan of the drop's slide and the move through
// the document. The mouse starts and ends the drag (GridMouse.cpp); a
// drop line is taken only while the list is sorted by its sequence
// ascending (else the no-drop cursor).
#include "client/kd/grid/model/GridRowDrag.h"

#include <algorithm>
#include <cstdlib>

#include "client/kd/base/SettingKeys.h"
#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/model/GridLayout.h"
#include "client/kd/grid/model/GridLines.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "client/kd/res/string_ids_gridcmds.h"
#include "core/Config.h"

namespace {

// Carries one row from the mouse grab to its new place in the sequence, keeping the start line,
// image rectangle and drop line between calls. Start cuts the image and records the grab; Move
// shifts the image and finds the drop line from its edges, not from the mouse's height; End turns
// that line into a sequence number and asks the document for the move. The verbs change the drop
// line through ShowDropLine, which redraws the marker's old and new cells.
constexpr int kSoundNoMove = 268;
constexpr int kAnswerResetSort = 10;

// Callers clamp the result themselves, since a stored number may be zero or negative.
int GetIntSetting(GridHost& host, const IntSetting& s) {
  return host.Settings().get_int(s.section, s.key, s.def);
}

}  // namespace

// Keeps the grabbed pixel under the mouse: with grab (12, 5) and the mouse at (100, 50) the top
// left becomes (88, 45). The new rectangle is built in full before r is overwritten, so the size
// is preserved.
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

// Taking the row out moves the later rows up one, so a move down lands at before - 1: row 3
// dropped before row 7 becomes 6, but row 7 dropped before row 3 becomes 3. Row 3 before 3 or 4
// stays, giving -1.
int GridRowDrag::DropPosition(int seq, int before) {
  const bool stays = before == seq || (before > seq && before == seq + 1);
  if (before <= 0 || stays) return -1;
  return seq < before ? before - 1 : before;
}

bool GridRowDrag::MakeImage(int line, int vield, GPoint point,
                            RowDragImage& image) const {
  const GridRowDragTarget& g = *m_grid;
  const int hoffset = g.horizontal_offset();
  const int total_width = g.total_width();
  GRect line_rect;
  if (!g.GetLineRect(line, line_rect)) return false;
  const int max_width =
      std::max(1, GetIntSetting(*m_host, settings::kMaxDragWidth));
  const int max_height =
      std::max(1, GetIntSetting(*m_host, settings::kMaxDragHeight));
  int left = 0;
  int right = 0;
  if (vield >= 0 && vield < g.VieldCount()) {
    g.GetVieldExtent(vield, left, right);
  } else {
    left = right = std::clamp(point.x + hoffset, 0, total_width);
  }
  // The cell, widened evenly while each side has room: the line's start
  // on the left, what the window shows on the right.
  const int spare = max_width - (right - left);
  // The left side is offered half, the right takes what it can of the rest, and the left then gets
  // what the right could not use. With a cell at 200..250, a maximum of 250 and content and window
  // ending at 300, the left first gets 100, the right 50, then the left 150: the piece is 50..300.
  if (spare > 0) {
    const int right_end = std::min(total_width, hoffset + g.client_width());
    const int left_room = left;
    const int right_room = std::max(0, right_end - right);
    int grow_left = std::min(spare / 2, left_room);
    const int grow_right = std::min(spare - grow_left, right_room);
    grow_left = std::min(spare - grow_right, left_room);
    left -= grow_left;
    right += grow_right;
  }
  const int height = std::min(line_rect.height(), max_height);
  image.rect = {left - hoffset, line_rect.top, right - hoffset,
                line_rect.top + height};
  image.content_left = left;
  image.left_edge = left <= 0;
  image.right_edge = right >= total_width;
  image.bottom_edge = height == line_rect.height();
  image.grab = {point.x - image.rect.left, point.y - image.rect.top};
  return true;
}

bool GridRowDrag::Start(int line, int vield, GPoint point) {
  GridRowDragTarget& g = *m_grid;
  if (line < 0 || line >= g.LineCount() || !g.GetLine(line).IsRow())
    return false;
  g.LayoutIfInvalid();
  RowDragImage image;
  if (!MakeImage(line, vield, point, image)) return false;
  // Goes before SetStart, because the old marker's cells are found through the previous drag's
  // m_vield.
  ShowDropLine(-1);
  SetStart(line, vield);
  Begin(image);
  if (!m_host->ShowRowDragImage(line, image)) {
    SetStart(-1, -1);
    return false;
  }
  return true;
}

void GridRowDrag::Move(GPoint point) {
  if (m_line < 0) return;
  const GPoint at = Follow(point);
  const GRect& r = m_image.rect;
  m_host->MoveRowDragImage(at.x, at.y);
  const int drop = point.x >= 0 && point.x < m_grid->client_width()
                       ? DropLineFromY(r.top, r.bottom)
                       : -1;
  // While the drop line is unchanged nothing is redrawn and the cursor is left alone.
  if (drop == m_drop_line) return;
  if (drop >= 0 && drop <= m_grid->LineCount() &&
      m_grid->GetSeqSortDirection() > 0) {
    if (m_drop_line < 0) m_host->SetCursor(kCursorArrow);
    ShowDropLine(drop);
  } else {
    m_host->SetCursor(kCursorNoDrop);
    ShowDropLine(-1);
  }
}

int GridRowDrag::DropLineFromY(int y1, int y2) {
  m_grid->LayoutIfInvalid();
  const CKDGPage* page = m_grid->current_page();
  if (page == nullptr) return -1;
  const int upper = page->strip.segment_at(y1);
  const int lower = page->strip.segment_at(y2);
  const int segment = upper != lower && upper >= 0 ? upper + 1 : lower;
  return segment < 0 ? -1 : page->first_line + segment;
}

void GridRowDrag::ShowDropLine(int line) {
  if (line == m_drop_line) return;
  GridRowDragTarget& g = *m_grid;
  // The marker sits across the top of its line; it may be wider than a
  // narrow column, so the next column repaints too.
  const auto around = [&](int l) {
    if (l < 0) return;
    if (m_vield < 0)
      g.InvalidateCells(std::max(0, l - 1), 0, l, g.VieldCount() - 1);
    else
      g.InvalidateCells(std::max(0, l - 1), m_vield, l,
                        std::min(m_vield + 1, g.VieldCount() - 1));
  };
  around(m_drop_line);
  SetDropLine(line);
  around(line);
}

bool GridRowDrag::GetDropMarker(GPoint& at) const {
  if (m_drop_line < 0) return false;
  int left = 0;
  int right = 0;
  m_grid->GetVieldExtent(m_vield, left, right);
  GRect r;
  if (BackWhereItCameFrom()) {
    // The marker says "stays here".
    if (!m_grid->GetLineRect(m_line, r)) return false;
    at = {left, (r.top + r.bottom) / 2};
    return true;
  }
  if (!m_grid->GetLineRect(m_drop_line, r)) return false;
  at = {left, r.top};
  return true;
}

bool GridRowDrag::PlanDrop(int line, RowDropAnimation& a) {
  GridRowDragTarget& g = *m_grid;
  g.LayoutIfInvalid();
  GRect drop;
  if (!g.GetLineRect(line, drop)) return false;
  GRect dragged;
  const bool dragged_shown = g.GetLineRect(m_line, dragged);
  const int width = g.client_width();
  a = RowDropAnimation();
  a.distance = m_image.rect.height() + g.style().row_pen;
  int target = drop.top;
  if (!dragged_shown) {
    a.band = {0, drop.top, width, g.client_height()};
  } else if (line < m_line) {
    a.band = {0, drop.top, width, dragged.top};
  } else {
    a.band = {0, dragged.bottom, width, drop.top};
    a.distance = -a.distance;
    // Moving down closes the gap the row leaves, so it lands one row above the drop line's present
    // top. With a 20-pixel image and a pen of 1, a drop line at 184 gives distance -21 and target
    // 163.
    target = drop.top + a.distance;
  }
  a.steps = std::max(1, GetIntSetting(*m_host, settings::kDragAnimSteps));
  // Integer division drops the remainder: 21 pixels in 8 steps is 2 a step. The floor of 1 keeps
  // the slide moving when there are more steps than pixels.
  a.step_px = std::max(1, std::abs(a.distance) / a.steps);
  a.step_ms =
      std::max(0, GetIntSetting(*m_host, settings::kDragAnimTime)) / a.steps;
  a.image_from = {m_image.rect.left, m_image.rect.top};
  a.image_to = {m_image.rect.left, target};
  return true;
}

void GridRowDrag::AnimateDrop(int line) {
  RowDropAnimation a;
  if (PlanDrop(line, a)) m_host->AnimateRowDrop(a);
}

void GridRowDrag::EndImage() {
  ShowDropLine(-1);
  m_host->HideRowDragImage();
}

void GridRowDrag::End() {
  GridRowDragTarget& g = *m_grid;
  GridDoc& doc = *m_doc;
  bool moved = false;
  if (m_drop_line >= 0) {
    const int row =
        doc.CanAddRows() ? g.LineToRowOrNew(m_line) : g.LineToRow(m_line);
    const int c = row >= 0 ? doc.GetRow(row)->seq() : 0;
    const int drop = m_drop_line;
    g.EnsureLine(drop);
    int f = 0;
    const int kind = g.GetLine(drop).Kind();
    // There is no row to go before here, so the place is one past the row above: if that has
    // sequence 9, f is 10 and a row from 3 ends at 9. With no row above, f stays 0 and
    // DropPosition refuses the move.
    if (kind == GLINE_EXTRA || kind == GLINE_NONE) {
      const int above = drop > 0 ? g.LineToRow(drop - 1) : -1;
      if (above >= 0) f = doc.GetRow(above)->seq() + 1;
    } else {
      const int target = g.LineToRow(drop);
      if (target >= 0) f = doc.GetRow(target)->seq();
    }
    const int to = DropPosition(c, f);
    if (row >= 0 && to >= 0) {
      // The marker goes before the slide starts; drop holds the line number because this resets
      // m_drop_line.
      ShowDropLine(-1);
      AnimateDrop(drop);
      moved = doc.MoveRow(row, to);
      if (moved) g.AfterDocumentChange();
    }
  }
  EndImage();
  // The start is forgotten only now, since PlanDrop needs m_line, and before the warning below, so
  // the drag is already over when the user is asked.
  SetStart(-1, -1);
  if (moved) return;
  m_host->PlaySoundEffect(kSoundNoMove);
  if (g.GetSeqSortDirection() > 0) return;
  if (m_host->ShowWarning(IDS_GRID_NODRAG_WARNING,
                          m_host->LoadString(IDS_GRID_NODRAG_WARNING)) ==
      kAnswerResetSort)
    g.ResetSortByCommand();
}
