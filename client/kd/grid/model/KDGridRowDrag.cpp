// The row drag's side of the grid: the image's piece of the dragged line,
// tracking the drop line under it, the drop marker's place and the plan of
// the drop's slide. The mouse starts and ends the drag (KDGridMouse.cpp);
// the image shows and follows it, a drop line is taken only while the list
// is sorted by its sequence ascending (else the no-drop cursor), and the
// drop goes through the document in EndRowDrag.
#include <algorithm>
#include <cstdlib>

#include "client/kd/text/SettingKeys.h"
#include "client/kd/grid/model/GridCommands.h"
#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/res/string_ids_gridcmds.h"
#include "core/Config.h"

namespace {

constexpr int kSoundNoMove = 268;
constexpr int kAnswerResetSort = 10;

int GetIntSetting(GridHost& host, const IntSetting& s) {
  return host.Settings().get_int(s.section, s.key, s.def);
}

}  // namespace

bool CKDGrid::MakeRowDragImage(int line, int vield, GPoint point,
                               RowDragImage& image) const {
  GRect line_rect;
  if (!GetLineRect(line, line_rect)) return false;
  const int max_width = std::max(1, GetIntSetting(m_host, settings::kMaxDragWidth));
  const int max_height =
      std::max(1, GetIntSetting(m_host, settings::kMaxDragHeight));
  int left = 0;
  int right = 0;
  if (vield >= 0 && vield < VieldCount()) {
    GetVieldExtent(vield, left, right);
  } else {
    left = right = std::clamp(point.x + m_geo.hoffset, 0, m_geo.total_width);
  }
  // The cell, widened evenly while each side has room: the line's start
  // on the left, what the window shows on the right.
  const int spare = max_width - (right - left);
  if (spare > 0) {
    const int right_end =
        std::min(m_geo.total_width, m_geo.hoffset + m_client_width);
    const int left_room = left;
    const int right_room = std::max(0, right_end - right);
    int grow_left = std::min(spare / 2, left_room);
    const int grow_right = std::min(spare - grow_left, right_room);
    grow_left = std::min(spare - grow_right, left_room);
    left -= grow_left;
    right += grow_right;
  }
  const int height = std::min(line_rect.height(), max_height);
  image.rect = {left - m_geo.hoffset, line_rect.top, right - m_geo.hoffset,
                line_rect.top + height};
  image.content_left = left;
  image.left_edge = left <= 0;
  image.right_edge = right >= m_geo.total_width;
  image.bottom_edge = height == line_rect.height();
  image.grab = {point.x - image.rect.left, point.y - image.rect.top};
  return true;
}

bool CKDGrid::BeginRowDrag(int line, int vield, GPoint point) {
  if (line < 0 || line >= LineCount() || !GetLine(line).IsRow()) return false;
  if (m_invalid != 0) Layout();
  RowDragImage image;
  if (!MakeRowDragImage(line, vield, point, image)) return false;
  SetDropLine(-1);
  m_drag.SetStart(line, vield);
  m_drag.Begin(image);
  if (!m_host.ShowRowDragImage(line, image)) {
    m_drag.SetStart(-1, -1);
    return false;
  }
  return true;
}

void CKDGrid::MoveRowDrag(GPoint point) {
  if (m_drag.line() < 0) return;
  const GPoint at = m_drag.Follow(point);
  const GRect& r = m_drag.image().rect;
  m_host.MoveRowDragImage(at.x, at.y);
  const int drop = point.x >= 0 && point.x < m_client_width
                       ? DropLineFromY(r.top, r.bottom)
                       : -1;
  if (drop == m_drag.drop_line()) return;
  if (drop >= 0 && drop <= LineCount() && IsSeqSortAscending()) {
    if (m_drag.drop_line() < 0) m_host.SetCursor(kCursorArrow);
    SetDropLine(drop);
  } else {
    m_host.SetCursor(kCursorNoDrop);
    SetDropLine(-1);
  }
}

int CKDGrid::DropLineFromY(int y1, int y2) {
  if (m_invalid != 0) Layout();
  const CKDGPage* page = current_page();
  if (page == nullptr) return -1;
  const int upper = page->strip.segment_at(y1);
  const int lower = page->strip.segment_at(y2);
  const int segment = upper != lower && upper >= 0 ? upper + 1 : lower;
  return segment < 0 ? -1 : page->first_line + segment;
}

void CKDGrid::SetDropLine(int line) {
  if (line == m_drag.drop_line()) return;
  // The marker sits across the top of its line; it may be wider than a
  // narrow column, so the next column repaints too.
  const auto around = [&](int l) {
    if (l < 0) return;
    if (m_drag.vield() < 0)
      InvalidateCells(std::max(0, l - 1), 0, l, VieldCount() - 1);
    else
      InvalidateCells(std::max(0, l - 1), m_drag.vield(), l,
                      std::min(m_drag.vield() + 1, VieldCount() - 1));
  };
  around(m_drag.drop_line());
  m_drag.SetDropLine(line);
  around(line);
}

bool CKDGrid::GetDropMarker(GPoint& at) const {
  if (m_drag.drop_line() < 0) return false;
  int left = 0;
  int right = 0;
  GetVieldExtent(m_drag.vield(), left, right);
  GRect r;
  if (m_drag.BackWhereItCameFrom()) {
    // The marker says "stays here".
    if (!GetLineRect(m_drag.line(), r)) return false;
    at = {left, (r.top + r.bottom) / 2};
    return true;
  }
  if (!GetLineRect(m_drag.drop_line(), r)) return false;
  at = {left, r.top};
  return true;
}

bool CKDGrid::PlanRowDrop(int line, RowDropAnimation& a) {
  if (m_invalid != 0) Layout();
  GRect drop;
  if (!GetLineRect(line, drop)) return false;
  GRect dragged;
  const bool dragged_shown = GetLineRect(m_drag.line(), dragged);
  a = RowDropAnimation();
  a.distance = m_drag.image().rect.height() + m_style.row_pen;
  int target = drop.top;
  if (!dragged_shown) {
    a.band = {0, drop.top, m_client_width, m_geo.client_height};
  } else if (line < m_drag.line()) {
    a.band = {0, drop.top, m_client_width, dragged.top};
  } else {
    a.band = {0, dragged.bottom, m_client_width, drop.top};
    a.distance = -a.distance;
    target = drop.top + a.distance;
  }
  a.steps = std::max(1, GetIntSetting(m_host, settings::kDragAnimSteps));
  a.step_px = std::max(1, std::abs(a.distance) / a.steps);
  a.step_ms = std::max(0, GetIntSetting(m_host, settings::kDragAnimTime)) / a.steps;
  a.image_from = {m_drag.image().rect.left, m_drag.image().rect.top};
  a.image_to = {m_drag.image().rect.left, target};
  return true;
}

void CKDGrid::AnimateRowDrop(int line) {
  RowDropAnimation a;
  if (PlanRowDrop(line, a)) m_host.AnimateRowDrop(a);
}

void CKDGrid::EndRowDragImage() {
  SetDropLine(-1);
  m_host.HideRowDragImage();
}

void CKDGrid::EndRowDrag() {
  bool moved = false;
  if (m_drag.drop_line() >= 0) {
    const int row = m_doc.CanAddRows() ? LineToRowOrNew(m_drag.line())
                                       : LineToRow(m_drag.line());
    const int c = row >= 0 ? m_doc.GetRow(row)->seq() : 0;
    const int drop = m_drag.drop_line();
    EnsureLine(drop);
    int f = 0;
    if (IsExtraLine(drop) || GetLine(drop).Kind() == GLINE_NONE) {
      const int above = drop > 0 ? LineToRow(drop - 1) : -1;
      if (above >= 0) f = m_doc.GetRow(above)->seq() + 1;
    } else {
      const int target = LineToRow(drop);
      if (target >= 0) f = m_doc.GetRow(target)->seq();
    }
    const int to = GridRowDrag::DropPosition(c, f);
    if (row >= 0 && to >= 0) {
      SetDropLine(-1);
      AnimateRowDrop(drop);
      moved = m_doc.MoveRow(row, to);
      if (moved) AfterDocumentChange();
    }
  }
  EndRowDragImage();
  m_drag.SetStart(-1, -1);
  if (moved) return;
  m_host.PlaySoundEffect(kSoundNoMove);
  if (GetSeqSortDirection() > 0) return;
  if (m_host.ShowWarning(IDS_GRID_NODRAG_WARNING,
                         m_host.LoadString(IDS_GRID_NODRAG_WARNING)) ==
      kAnswerResetSort)
    m_commands.OnResetSort(gcmd::kResetSort);
}
