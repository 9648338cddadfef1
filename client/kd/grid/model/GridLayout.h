// GridLayout.h: where the grid puts its columns and its lines.
//
// A LayoutStrip hands out consecutive pieces of one dimension: the columns
// across the lines rectangle, or the lines down one page. A CKDGLayout holds
// the rectangles of a page (column header, lines; when printing also the
// page header, footer and their gutters), the columns strip and the pages.
// The screen has one page (CKDGDisplayLayout, embedded in the grid); a print
// job makes a CKDGPrintLayout, which starts a new page whenever a line does
// not fit. GridScreenGeometry is what the screen's grid keeps between
// layouts.
//
// Coordinates are the device's logical units: pixels on screen, 1/1440 inch
// on paper. Rectangles are GRects (right and bottom exclusive).
//
// Ownership: a layout owns its pages. Threads: the user-interface thread.

#ifndef QUARNEL_CLIENT_KD_GRID_MODEL_GRIDLAYOUT_H_
#define QUARNEL_CLIENT_KD_GRID_MODEL_GRIDLAYOUT_H_

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/kd/grid/model/GridGeom.h"

struct StyleMetrics;

class LayoutStrip {
 public:
  struct Segment {
    int pos = 0;
    int width = 0;
  };

  // Results of test_fit, allocate and advance.
  enum : int { kFits = 0, kReachesEnd = 1, kFull = 2 };

  // An unbounded strip from 0.
  explicit LayoutStrip(int reserve = 0);

  // start = pos = start, end = start + width; answers end.
  int init(int start, int width);
  // pos back to start, segments dropped.
  void reset(int reserve = 0);

  // kFull when pos has reached end; kReachesEnd when a piece of width
  // would reach or pass end; else kFits.
  int test_fit(int width) const;
  // Appends the segment {pos, width} and advances (whatever the result).
  int allocate(int width);
  // Advances without a segment (the gap of a rule or pen).
  int advance(int width);
  // pos moves back; 0 when it is then below end, else kFull.
  int retreat(int width);

  // A valid index for index: 0 for a negative one, the last for one beyond
  // (both logged), -1 without segments.
  int clamp_segment(int index) const;
  // -1 when position > pos or before the first segment; else the last
  // segment starting at or before position.
  int segment_at(int position) const;
  // Start and width of the segment at the clamped index (0 without any).
  int segment_pos(int index) const;
  int segment_width(int index) const;

  int count() const { return static_cast<int>(m_segments.size()); }
  int start() const { return m_start; }
  int pos() const { return m_pos; }
  int end() const { return m_end; }
  const std::vector<Segment>& segments() const { return m_segments; }

 private:
  int m_start = 0;
  int m_pos = 0;
  int m_end = INT_MAX;
  std::vector<Segment> m_segments;
};

// One page: its lines down the lines rectangle.
struct CKDGPage {
  LayoutStrip strip;
  int first_line = -1;
  int last_line = 0;
};

// A page layout: its rectangles, its columns and its pages.
class CKDGLayout {
 public:
  CKDGLayout() = default;
  virtual ~CKDGLayout() = default;
  CKDGLayout(const CKDGLayout&) = delete;
  CKDGLayout& operator=(const CKDGLayout&) = delete;

  // Screen: one page the size of rect; the column header is HeaderHeight
  // at its top, the lines rectangle the rest; columns across rect.
  void Begin(const GRect& rect, const StyleMetrics& style);
  // Paper: a page of page_size (print units) less PageMargins; from the top
  // the page header, its gutter, the column header, the lines; from the
  // bottom the page footer and its gutter. now is the print time.
  void BeginPrint(GSize page_size, const StyleMetrics& style, int64_t now);

  // Columns strip: the vield's width, then the rule after it.
  void AddColumn(int vield, int width, int rule_width);
  // test_fit of the last page; kFull without a page.
  int TestFitOnPage(int height) const;
  // An empty page spanning the lines rectangle.
  CKDGPage& NewPage();
  void ClearPages();
  int PageCount() const { return static_cast<int>(pages.size()); }
  // NULL when there is no such page.
  const CKDGPage* Page(int index) const {
    return index >= 0 && index < PageCount() ? pages[index].get() : nullptr;
  }

  // Places a line of height with gap after it; the allocate result.
  virtual int PlaceLine(int line, int height, int gap) = 0;

  GSize page_size;
  GSize extent;
  GRect page_rect;
  int pages_across = 1;
  GRect page_header;
  GRect header_gutter;
  GRect column_header;
  GRect lines_rect;
  GRect footer_gutter;
  GRect page_footer;
  LayoutStrip columns;
  std::vector<std::unique_ptr<CKDGPage>> pages;
  int64_t print_time = 0;
  int page_rows = 0;
};

// The screen: one page, made by the first line placed.
class CKDGDisplayLayout : public CKDGLayout {
 public:
  int PlaceLine(int line, int height, int gap) override;
};

// The style texts of the group captions' dates.
struct GridClusterDateFormats {
  std::string quarter;
  std::string month;
  std::string week;
};

// What the screen's grid keeps between layouts: the client height, the
// sideways scroll, the columns' total and the vields on screen, the rows'
// measured heights, the in-place editor's line height and the group button.
struct GridScreenGeometry {
  int client_height = 0;
  int hoffset = 0;
  int total_width = 0;
  int first_vield = 0;
  int last_vield = -1;
  std::unordered_map<int, int> row_heights;
  // The column widths the cached heights were measured at.
  std::vector<int> height_widths;
  int editor_height_line = -1;
  int editor_height = 0;
  GSize button_size{16, 16};
  GRect button_box{6, 3, 22, 19};
};

// Paper: a new page whenever a line does not fit; a line taller than an
// empty page still goes on it, alone.
class CKDGPrintLayout : public CKDGLayout {
 public:
  int PlaceLine(int line, int height, int gap) override;
};

#endif  // QUARNEL_CLIENT_KD_GRID_MODEL_GRIDLAYOUT_H_
