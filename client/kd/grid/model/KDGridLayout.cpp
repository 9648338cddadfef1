// The allocation strip, the page layouts and the grid's geometry: row
// heights, rectangles and hit testing.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "client/kd/grid/model/GridDoc.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/model/GridLayout.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "core/ErrorContext.h"
#include "core/tls.h"

// ---------------------------------------------------------------- strip

LayoutStrip::LayoutStrip(int reserve) {
  if (reserve > 0) m_segments.reserve(static_cast<size_t>(reserve));
}

// The end is summed in 64 bits and capped at INT_MAX, so a very large width cannot wrap to a
// negative end. Recorded segments stay: call reset() first when reusing a strip.
int LayoutStrip::init(int start, int width) {
  m_start = m_pos = start;
  const int64_t end = static_cast<int64_t>(start) + width;
  m_end = static_cast<int>(std::min<int64_t>(end, INT_MAX));
  return m_end;
}

// Rewinds to the start given to the last init() and drops the segments; the end stays as it was.
void LayoutStrip::reset(int reserve) {
  m_pos = m_start;
  m_segments.clear();
  if (reserve > 0) m_segments.reserve(static_cast<size_t>(reserve));
}

// Touching the end already counts as reaching it: on a strip of 0 to 100 at position 80, a width
// of 19 gives kFits and 20 gives kReachesEnd. kFull means that nothing was left before the width
// was even tried.
int LayoutStrip::test_fit(int width) const {
  if (m_pos >= m_end) return kFull;
  return static_cast<int64_t>(m_pos) + width >= m_end ? kReachesEnd : kFits;
}

// The fit is judged before the position moves, and the segment is recorded whatever the answer. A
// line that only partly fits thus still has a segment.
int LayoutStrip::allocate(int width) {
  const int fit = test_fit(width);
  m_segments.push_back({m_pos, width});
  m_pos += width;
  return fit;
}

// Moves on without recording a segment. This is how rules and pen gaps take up space without
// shifting the segment indexes.
int LayoutStrip::advance(int width) {
  const int fit = test_fit(width);
  m_pos += width;
  return fit;
}

// Gives back space at the end, such as a trailing gap; the segments themselves are not changed.
int LayoutStrip::retreat(int width) {
  m_pos -= width;
  return m_pos < m_end ? kFits : kFull;
}

// Brings an index into range for the two getters below. An empty strip gives -1, which they turn
// into 0.
int LayoutStrip::clamp_segment(int index) const {
  if (index < 0) {
    thread_log() << "ccore: " << "forcing requested segment " << index
                 << " to 0" << "\n";
    return m_segments.empty() ? -1 : 0;
  }
  if (index >= count()) {
    thread_log() << "ccore: " << "forcing requested segment " << index
                 << " to " << count() << "\n";
    return count() - 1;
  }
  return index;
}

// A position in a gap belongs to the segment before it. With segments at 0 (width 50) and 51
// (width 30), position 50 gives 0 and 51 gives 1. Before the first segment or past m_pos the
// result is -1.
int LayoutStrip::segment_at(int position) const {
  if (position > m_pos) return -1;
  // Segments lie in ascending order: the last one starting at or before
  // the position.
  auto it = std::upper_bound(
      m_segments.begin(), m_segments.end(), position,
      [](int p, const Segment& s) { return p < s.pos; });
  return static_cast<int>(it - m_segments.begin()) - 1;
}

int LayoutStrip::segment_pos(int index) const {
  const int i = clamp_segment(index);
  return i < 0 ? 0 : m_segments[static_cast<size_t>(i)].pos;
}

int LayoutStrip::segment_width(int index) const {
  const int i = clamp_segment(index);
  return i < 0 ? 0 : m_segments[static_cast<size_t>(i)].width;
}

// ---------------------------------------------------------------- layouts

void CKDGLayout::Begin(const GRect& rect, const StyleMetrics& style) {
  ClearPages();
  page_size = {rect.width(), rect.height()};
  page_rect = rect;
  pages_across = 1;
  // The header is cut at the bottom of the rectangle, so in a window lower than the header the
  // lines get a height of zero, not a negative one.
  column_header = {rect.left, rect.top, rect.right,
                   std::min(rect.bottom, rect.top + style.header_height)};
  lines_rect = {rect.left, column_header.bottom, rect.right, rect.bottom};
  page_header = header_gutter = footer_gutter = page_footer = GRect{};
  // init() keeps old segments, so the reset must come along with it, or the columns of the
  // previous layout would stay in front of the new ones.
  columns.reset();
  columns.init(rect.left, rect.width());
}

// Stacks the header bands down from the top margin and the footer bands up from the bottom one;
// the lines get what remains between them.
void CKDGLayout::BeginPrint(GSize size, const StyleMetrics& style,
                            int64_t now) {
  ClearPages();
  print_time = now;
  page_size = size;
  pages_across = 1;
  page_rect = GRect{0, 0, size.cx, size.cy}.deflated(style.page_margins);
  const int l = page_rect.left;
  const int r = page_rect.right;
  int y = page_rect.top;
  page_header = {l, y, r, y + style.page_header_height};
  y = page_header.bottom;
  header_gutter = {l, y, r, y + style.page_header_gutter};
  y = header_gutter.bottom;
  column_header = {l, y, r, y + style.header_height};
  y = column_header.bottom;
  int b = page_rect.bottom;
  page_footer = {l, b - style.page_footer_height, r, b};
  b = page_footer.top;
  footer_gutter = {l, b - style.page_footer_gutter, r, b};
  b = footer_gutter.top;
  // When the bands together are taller than the page, the lines area becomes empty instead of
  // turning upside down.
  lines_rect = {l, y, r, std::max(y, b)};
  columns.reset();
  columns.init(l, r - l);
}

// One segment per column, added in vield order, so that a segment's index is also the vield's
// index; the rule after it is only a gap.
void CKDGLayout::AddColumn(int /*vield*/, int width, int rule_width) {
  columns.allocate(width);
  columns.advance(rule_width);
}

int CKDGLayout::TestFitOnPage(int height) const {
  if (pages.empty()) return LayoutStrip::kFull;
  return pages.back()->strip.test_fit(height);
}

// The page's strip runs vertically over lines_rect, so Begin() or BeginPrint() has to set that
// rectangle first.
CKDGPage& CKDGLayout::NewPage() {
  auto page = std::make_unique<CKDGPage>();
  page->strip.init(lines_rect.top, lines_rect.height());
  pages.push_back(std::move(page));
  page_rows = PageCount() / std::max(1, pages_across);
  return *pages.back();
}

void CKDGLayout::ClearPages() {
  pages.clear();
  page_rows = 0;
}

// The screen has a single page, and lines go on it even past its end. The caller stops at the
// first result other than kFits, which makes the line that reaches the bottom the last one on the
// page.
int CKDGDisplayLayout::PlaceLine(int line, int height, int gap) {
  if (pages.empty()) NewPage().first_line = line;
  CKDGPage& page = *pages.back();
  const int fit = page.strip.allocate(height);
  page.strip.advance(gap);
  page.last_line = line;
  return fit;
}

// A line must end short of the page's end to stay on it: with 10 units left, a height of 9 stays
// and 10 starts a new page. A page with no line yet is used as it is, which avoids blank pages.
int CKDGPrintLayout::PlaceLine(int line, int height, int gap) {
  if (pages.empty() || TestFitOnPage(height) != LayoutStrip::kFits) {
    // A line that does not fit an empty page still takes it, alone.
    if (pages.empty() || pages.back()->first_line >= 0) NewPage();
  }
  CKDGPage& page = *pages.back();
  if (page.first_line < 0) page.first_line = line;
  const int fit = page.strip.allocate(height);
  page.strip.advance(gap);
  page.last_line = line;
  return fit;
}

// ---------------------------------------------------------------- style

void CKDGrid::ApplyStyle(const StyleMetrics* style,
                         const ClusterDateFormats* formats) {
  // Either argument may be null, which leaves that part as it was. A format that does not compile
  // likewise keeps the one already in its slot.
  if (style != nullptr) m_style = *style;
  if (formats != nullptr) {
    const std::string* texts[3] = {&formats->quarter, &formats->month,
                                   &formats->week};
    for (size_t i = 0; i < 3; ++i) {
      CompiledFormat compiled{};
      if (compile_datetime_format(compiled, *texts[i])) {
        m_cluster_formats[i] = compiled;
      } else {
        thread_log() << "kd: " << "bad cluster date format '" << *texts[i]
                     << "' ignored" << "\n";
      }
    }
  }
  // The size is the same, but the box is placed by the cluster margins, which the new style may
  // have changed.
  SetClusterButtonSize(m_geo.button_size);
  m_host.PlaceHeader(-m_geo.hoffset, m_geo.hoffset + m_client_width,
                     m_style.header_height);
  InvalidateLayout();
}

const CompiledFormat& CKDGrid::cluster_date_format(int which) const {
  return m_cluster_formats[static_cast<size_t>(which)];
}

// The box is relative to the top left corner of a group line; HitTest compares against it in the
// same terms.
void CKDGrid::SetClusterButtonSize(GSize size) {
  m_geo.button_size = size;
  const int l = m_style.cluster_margins.left;
  const int t = m_style.cluster_margins.top;
  m_geo.button_box = {l, t, l + size.cx, t + size.cy};
}

// Row heights are kept here: they depend on the column widths, not on the window, and Layout()
// drops them if those widths differ.
void CKDGrid::SetClientSize(int width, int height) {
  if (width == m_client_width && height == m_geo.client_height) return;
  m_client_width = width;
  m_geo.client_height = height;
  Invalidate(kInvalidLines | kInvalidLayout);
}

// ---------------------------------------------------------------- layout

void CKDGrid::WidenSeqVield() {
  // Only ever widens, and leaves a locked vield alone. Without a table there is nothing to measure
  // with.
  for (auto& v : m_vields) {
    if (v->field != kColSeq || v->lock || m_table == nullptr) continue;
    const ColumnMeasure m =
        v->viewer().MeasureColumn(*m_table, kColSeq, m_style, m_measurer);
    if (v->width < m.full) {
      v->width = m.full;
      Invalidate(kInvalidLines | kInvalidLayout);
    }
  }
}

// Works in two stages, columns and then lines. New columns always force the lines to be placed
// again, while a change of lines alone keeps the columns.
void CKDGrid::Layout() {
  if (m_invalid & kInvalidLayout) {
    // Columns are laid out in unscrolled coordinates, so the right edge of the window lies at the
    // client width plus the offset.
    m_layout.Begin({0, 0, m_client_width + m_geo.hoffset, m_geo.client_height},
                   m_style);
    int last_rule = 0;
    for (int v = 0; v < VieldCount(); ++v) {
      const CKDGVield& vield = GetVield(v);
      last_rule = GetRuleWidth(vield.rule);
      m_layout.AddColumn(v, vield.width, last_rule);
    }
    // The last column's rule does not count in the total: widths 100 and 50 with rules of 1 end at
    // 151, not 152.
    if (VieldCount() > 0) m_layout.columns.retreat(last_rule);
    // Heights were measured at the old widths: a text that wrapped in a
    // narrow column must not keep its row tall once the column is wider.
    std::vector<int> widths;
    widths.reserve(m_layout.columns.segments().size());
    for (const auto& segment : m_layout.columns.segments()) widths.push_back(segment.width);
    if (widths != m_geo.height_widths) {
      m_geo.row_heights.clear();
      m_geo.height_widths = std::move(widths);
    }
    // Never less than the window, which keeps the upper limit of the clamp below at zero or more.
    // With a window of 300 and columns of 500, an offset of 250 comes back to 200.
    m_geo.total_width = std::max(m_client_width, m_layout.columns.pos());
    // Narrower columns may leave the offset beyond the end; the captions
    // move back with the cells.
    const int hoffset = std::clamp(m_geo.hoffset, 0, m_geo.total_width - m_client_width);
    if (hoffset != m_geo.hoffset) {
      m_geo.hoffset = hoffset;
      m_host.PlaceHeader(-m_geo.hoffset, m_geo.hoffset + m_client_width,
                         m_style.header_height);
    }
    // Must follow the correction of the offset, from which the visible range is worked out.
    ComputeVisibleVields();
    m_host.UpdateHeaderItems();
    UpdateHorizontalScrollBar();
    m_invalid |= kInvalidLines;
  }
  if (m_invalid & kInvalidLines) {
    m_layout.ClearPages();
    // Lines past the last are empty lines (kind 0): the page fills. A
    // line of no height still takes a unit, so the loop ends.
    for (int line = std::max(0, m_scroll.first_line);; ++line) {
      const int h = std::max(1, GetLineHeight(line));
      if (m_layout.PlaceLine(line, h, GetLinePenWidth(line)) !=
          LayoutStrip::kFits)
        break;
    }
    // This line may be cut off by the bottom of the window, since placing stops only after the
    // line that reaches the end.
    m_scroll.last_line = m_layout.Page(0)->last_line;
    m_invalid = 0;
    UpdateVerticalScrollBar();
    m_edit.Position();
  }
  m_invalid = 0;
}

void CKDGrid::InvalidateLayout() {
  // Heights must be dropped explicitly: after a change of fonts or margins the column widths can
  // be the same, and Layout() would then keep the old heights.
  m_geo.row_heights.clear();
  Invalidate(kInvalidLines | kInvalidLayout);
}

// ---------------------------------------------------------------- heights

int CKDGrid::MeasureRowHeight(int row, Measurer& measurer,
                              const LayoutStrip& columns,
                              const StyleMetrics& style) const {
  // The least height of a row is one line of the list font with its margins. Lines without a row
  // use just this.
  const int base = style.val_margins.top + style.val_margins.bottom +
                   measurer.line_height(sk::ListFont);
  if (row < 0) return base;
  int height = base;
  // The strip may have been laid out for a different number of vields than there are now; the
  // smaller count keeps both indexes in range.
  const int n = std::min(columns.count(), VieldCount());
  for (int i = 0; i < n; ++i) {
    const CKDGVield& v = GetVield(i);
    if (v.field < 0) continue;
    const TVal* value = m_doc.GetCellValue(row, v.field);
    const std::string raw = m_doc.GetCellText(row, v.field);
    // A null text tells the viewer that there is neither a value nor any text.
    const GSize size = v.viewer().MeasureValue(
        value, value != nullptr || !raw.empty() ? raw.c_str() : nullptr,
        columns.segments()[static_cast<size_t>(i)].width, style, measurer);
    height = std::max(height, size.cy);
  }
  return height;
}

// All negative rows share the key -1, so filler and group lines use one cached base height. A miss
// is measured against the current column strip, which must be laid out by then.
int CKDGrid::GetRowHeight(int row) {
  const int key = row < 0 ? -1 : row;
  auto it = m_geo.row_heights.find(key);
  if (it != m_geo.row_heights.end()) return it->second;
  const int h = MeasureRowHeight(key, m_measurer, m_layout.columns, m_style);
  m_geo.row_heights.emplace(key, h);
  return h;
}

// A row out of view only loses its cached height and is measured when next needed; the layout is
// redone only if the row is on screen.
void CKDGrid::ForgetRowHeight(int row) {
  m_geo.row_heights.erase(row);
  if (RowToVisibleLine(row) >= 0) Invalidate(kInvalidLines | kInvalidLayout);
}

// True only if the height on screen really changed and a new layout was asked for. An off-screen
// row, or a strip that does not match the vields, just drops the cached height for later
// measuring.
bool CKDGrid::UpdateRowHeight(int row, bool& on_screen) {
  on_screen = RowToVisibleLine(row) >= 0;
  if (!on_screen || VieldCount() != m_layout.columns.count()) {
    m_geo.row_heights.erase(row);
    return false;
  }
  const int h = MeasureRowHeight(row, m_measurer, m_layout.columns, m_style);
  DEMAND_MSG(h >= 0, "newheight >= 0");
  auto it = m_geo.row_heights.find(row);
  if (it != m_geo.row_heights.end() && it->second == h) return false;
  m_geo.row_heights[row] = h;
  Invalidate(kInvalidLines | kInvalidLayout);
  return true;
}

int CKDGrid::GetLineHeight(int line) {
  const CKDGLine& l = GetLine(line);
  int h = 0;
  switch (l.Kind()) {
    case GLINE_ROW:
      h = GetRowHeight(l.Row());
      break;
    case GLINE_CLUSTER:
      h = GetRowHeight(-1) + m_style.cluster_margins.top +
          m_style.cluster_margins.bottom;
      break;
    default:
      h = GetRowHeight(-1);
      break;
  }
  // The editor can raise a line but not lower it. Its height is held per line because lines
  // without a row share one cached height, and growing that would grow them all.
  if (line == m_geo.editor_height_line && m_geo.editor_height > h)
    h = m_geo.editor_height;
  return h;
}

// The uncached counterpart of GetLineHeight for a given measurer, columns and style. It leaves out
// the editor's height and does not touch the grid's cache.
int CKDGrid::MeasureLineHeight(int line, Measurer& measurer,
                               const LayoutStrip& columns,
                               const StyleMetrics& style) const {
  const CKDGLine& l = GetLine(line);
  if (l.IsRow()) return MeasureRowHeight(l.Row(), measurer, columns, style);
  const int base = MeasureRowHeight(-1, measurer, columns, style);
  if (l.Kind() == GLINE_CLUSTER)
    return base + style.cluster_margins.top + style.cluster_margins.bottom;
  return base;
}

// Zero or less removes the extra height. Storing that as line -1 and height 0 lets a repeated
// removal return without a new layout.
void CKDGrid::SetEditorHeight(int line, int height) {
  if (height <= 0) {
    line = -1;
    height = 0;
  }
  if (line == m_geo.editor_height_line && height == m_geo.editor_height) return;
  m_geo.editor_height_line = line;
  m_geo.editor_height = height;
  Invalidate(kInvalidLines | kInvalidLayout);
}

int CKDGrid::GetLinePenKey(int kind) {
  switch (kind) {
    case GLINE_ROW: return sk::RowPen;
    case GLINE_EXTRA: return sk::ExtraPen;
    case GLINE_CLUSTER: return sk::ClusterPen;
    default: return sk::FakePen;
  }
}

int CKDGrid::LineGap(int line, const StyleMetrics& style) const {
  return style.pen_width(GetLinePenKey(GetLine(line).Kind()));
}

// ---------------------------------------------------------------- geometry

void CKDGrid::GetVieldExtent(int vield, int& left, int& right) const {
  // The extent is in unscrolled coordinates; callers subtract the horizontal offset to get window
  // positions. An unknown vield gives 0 and 0.
  if (vield < 0 || vield >= m_layout.columns.count()) {
    left = right = 0;
    return;
  }
  const LayoutStrip::Segment& s =
      m_layout.columns.segments()[static_cast<size_t>(vield)];
  left = s.pos;
  right = s.pos + s.width;
}

bool CKDGrid::GetLineRect(int line, GRect& rect) const {
  const CKDGPage* page = current_page();
  if (page == nullptr || line < page->first_line || line > page->last_line)
    return false;
  // Lines are placed one after another with one segment each, so the distance from the page's
  // first line is the segment index.
  const LayoutStrip::Segment& s =
      page->strip.segments()[static_cast<size_t>(line - page->first_line)];
  rect = {0, s.pos, m_geo.total_width - m_geo.hoffset, s.pos + s.width};
  return true;
}

bool CKDGrid::GetCellRect(int line, int vield, GRect& rect) const {
  if (vield < 0 || vield >= m_layout.columns.count()) return false;
  if (!GetLineRect(line, rect)) return false;
  int left = 0;
  int right = 0;
  GetVieldExtent(vield, left, right);
  // From unscrolled to window coordinates: an extent of 200 to 260 at offset 150 becomes 50 to
  // 110. The cell may lie outside the window sideways and the result is still true.
  rect.left = left - m_geo.hoffset;
  rect.right = right - m_geo.hoffset;
  return true;
}

bool CKDGrid::GetColumnRect(int vield, GRect& rect) const {
  if (vield < 0 || vield >= m_layout.columns.count()) return false;
  int left = 0;
  int right = 0;
  GetVieldExtent(vield, left, right);
  // Unlike GetCellRect, this stays in unscrolled coordinates. The rectangle is filled in even when
  // the result is false because the column is scrolled out of view.
  rect = {left, 0, right, m_geo.client_height};
  return right > m_geo.hoffset && left < m_geo.hoffset + m_client_width;
}

// The line comes from the page's vertical strip and the vield from the column strip. With
// kHitNothing one of the two may still be set, for instance a vield above the first line.
int CKDGrid::HitTest(int x, int y, CKDGCell& cell) const {
  cell = CKDGCell();
  const CKDGPage* page = current_page();
  const int seg = page != nullptr && y >= m_layout.lines_rect.top
                      ? page->strip.segment_at(y)
                      : -1;
  if (seg >= 0) cell.line = page->first_line + seg;
  // A group line has no cells, so the vield is left unset and only the button is told apart from
  // the rest of the line.
  if (cell.line >= 0 && GetLine(cell.line).Kind() == GLINE_CLUSTER) {
    GRect line_rect;
    GetLineRect(cell.line, line_rect);
    const int bx = x - line_rect.left;
    const int by = y - line_rect.top;
    const GRect& b = m_geo.button_box;
    return bx >= b.left && bx < b.right && by >= b.top && by < b.bottom
               ? kHitClusterButton
               : kHitCluster;
  }
  const int v = m_layout.columns.segment_at(x + m_geo.hoffset);
  if (v >= 0 && v < VieldCount()) cell.vield = v;
  if (cell.line < 0 || cell.vield < 0) return kHitNothing;
  int left = 0;
  int right = 0;
  GetVieldExtent(cell.vield, left, right);
  // With a left edge of 200, an offset of 150 and a left margin of 4, x below 54 is the margin and
  // 54 onwards is the cell.
  return x < left - m_geo.hoffset + m_style.val_margins.left ? kHitCellMargin
                                                          : kHitCell;
}

void CKDGrid::ComputeVisibleVields() {
  const auto& segs = m_layout.columns.segments();
  const int n = std::min(VieldCount(), static_cast<int>(segs.size()));
  // A last vield below the first means that none is visible.
  m_geo.first_vield = 0;
  m_geo.last_vield = -1;
  int v = 0;
  // A column whose right edge is exactly at the offset is already out of view: one from 0 to 100
  // is skipped at offset 100.
  while (v < n && segs[static_cast<size_t>(v)].pos +
                          segs[static_cast<size_t>(v)].width <=
                      m_geo.hoffset)
    ++v;
  m_geo.first_vield = v;
  for (; v < n &&
         segs[static_cast<size_t>(v)].pos < m_geo.hoffset + m_client_width;
       ++v)
    m_geo.last_vield = v;
}
