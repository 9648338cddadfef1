// The allocation strip, the page layouts and the grid's geometry.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "client/kd/grid/model/GridLayout.h"
#include "tests/kd/grid/model/view_fixture.h"

namespace {

using grid_test::GridViewTest;
using grid_test::SpyHost;

// Checks where things are placed, from the simplest part upwards: the strip that hands out space
// along one axis, the print layout that stacks lines on pages with such strips, and the grid's
// geometry on screen. The grid tests use GridViewTest to make a grid of given size and then
// compare rectangles, hit tests and scroll positions worked out by hand. Changes that affect the
// geometry are followed by Layout before rectangles are read, except where SetWidths or the
// scrolling call already brings them up to date.
TEST(LayoutStripTest, FitsAllocatesAndFindsSegments) {
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
  struct Case {
    const char* what;
    std::vector<int> pieces;  // allocated one after the other
    // With 30 of 100 used, a width of 70 ends exactly at 100 and already counts as reaching the
    // end; only something shorter simply fits. Once nothing is left, even a width of 0 finds the
    // strip full.
    int probe;                // test_fit of this width afterwards
    int fit;
  };
  const Case cases[] = {
      {"room left", {30}, 50, LayoutStrip::kFits},
      {"a piece ending exactly at the end", {30}, 70, LayoutStrip::kReachesEnd},
      {"a piece passing the end", {30}, 71, LayoutStrip::kReachesEnd},
      {"a full strip", {60, 40}, 1, LayoutStrip::kFull},
      {"an overfull strip", {120}, 0, LayoutStrip::kFull},
  };
  for (const Case& c : cases) {
    LayoutStrip s;
    EXPECT_EQ(s.init(0, 100), 100);
    for (int w : c.pieces) s.allocate(w);
    EXPECT_EQ(s.test_fit(c.probe), c.fit) << c.what;
  }

  LayoutStrip s;
  s.init(10, 100);
  EXPECT_EQ(s.segment_at(10), -1);  // nothing allocated yet
  EXPECT_EQ(s.clamp_segment(0), -1);
  EXPECT_EQ(s.allocate(20), LayoutStrip::kFits);
  // Moves the position without making a segment. The gap from 30 to 35 belongs to the segment
  // before it, so position 32 is found in segment 0.
  EXPECT_EQ(s.advance(5), LayoutStrip::kFits);
  EXPECT_EQ(s.allocate(30), LayoutStrip::kFits);  // 35..65
  EXPECT_EQ(s.allocate(45), LayoutStrip::kReachesEnd);  // 65..110 ends there
  EXPECT_EQ(s.allocate(1), LayoutStrip::kFull);  // still appended
  EXPECT_EQ(s.count(), 4);
  EXPECT_EQ(s.pos(), 111);
  // Undoes position only: from 111 back to 110, which is the end and still full, then to 109,
  // which has room. All four segments remain.
  EXPECT_EQ(s.retreat(1), LayoutStrip::kFull);
  EXPECT_EQ(s.retreat(1), LayoutStrip::kFits);
  struct At {
    int position, segment;
  };
  // A segment owns its left edge and not its right: 35 is in segment 1 and 65 in segment 2.
  // Position 110 is the strip's end and belongs to none, though a fourth piece was appended there.
  for (const At& a : {At{9, -1}, At{10, 0}, At{29, 0}, At{32, 0}, At{35, 1},
                      At{64, 1}, At{65, 2}, At{109, 2}, At{110, -1}}) {
    EXPECT_EQ(s.segment_at(a.position), a.segment) << a.position;
  }
  EXPECT_EQ(s.clamp_segment(-3), 0);
  EXPECT_EQ(s.clamp_segment(9), 3);
  EXPECT_EQ(s.segment_pos(-3), 10);
  EXPECT_EQ(s.segment_pos(2), 65);
  // An index out of range is clamped to the nearest segment, so 7 means the fourth one, which is 1
  // wide.
  EXPECT_EQ(s.segment_width(7), 1);
  // The position returns to the start given to init, here 10, and not to 0. Without segments
  // segment_pos has nothing to clamp to and gives 0.
  s.reset();
  EXPECT_EQ(s.pos(), 10);
  EXPECT_EQ(s.count(), 0);
  EXPECT_EQ(s.segment_pos(0), 0);
}

TEST(PrintLayoutTest, PlacesLinesOnPagesAndATallLineAlone) {
  StyleMetrics style;
  style.page_margins = {50, 40, 50, 60};
  style.page_header_height = 100;
  style.page_header_gutter = 20;
  style.header_height = 80;
  style.page_footer_height = 90;
  style.page_footer_gutter = 30;
  CKDGPrintLayout layout;
  // Rectangles are left, top, right, bottom. The page loses its margins first: 1100 - 50 = 1050
  // and 1400 - 60 = 1340. Downwards come the header to 140, the gutter to 160 and the column
  // header to 240; upwards the footer from 1250 and its gutter from 1220. What remains, 240 to
  // 1220, holds the lines.
  layout.BeginPrint({1100, 1400}, style, 12345);
  EXPECT_EQ(layout.print_time, 12345);
  EXPECT_EQ(layout.page_rect, (GRect{50, 40, 1050, 1340}));
  EXPECT_EQ(layout.page_header, (GRect{50, 40, 1050, 140}));
  EXPECT_EQ(layout.column_header, (GRect{50, 160, 1050, 240}));
  EXPECT_EQ(layout.page_footer, (GRect{50, 1250, 1050, 1340}));
  EXPECT_EQ(layout.footer_gutter, (GRect{50, 1220, 1050, 1250}));
  EXPECT_EQ(layout.lines_rect, (GRect{50, 240, 1050, 1220}));
  EXPECT_EQ(layout.columns.end(), 1050);
  // Before any page exists nothing fits, whatever the height.
  EXPECT_EQ(layout.TestFitOnPage(10), LayoutStrip::kFull);  // no page

  // 980 units of lines a page.
  const int heights[] = {400, 400, 3000, 100, 100};
  for (int line = 0; line < 5; ++line) layout.PlaceLine(line, heights[line], 10);
  ASSERT_EQ(layout.PageCount(), 3);
  EXPECT_EQ(layout.Page(0)->first_line, 0);
  EXPECT_EQ(layout.Page(0)->last_line, 1);
  EXPECT_EQ(layout.Page(1)->first_line, 2);  // taller than a page: alone
  EXPECT_EQ(layout.Page(1)->last_line, 2);
  EXPECT_EQ(layout.Page(2)->first_line, 3);
  EXPECT_EQ(layout.Page(2)->last_line, 4);
  EXPECT_EQ(layout.page_rows, 3);
  EXPECT_EQ(layout.Page(2)->strip.segment_pos(1), 240 + 110);
  layout.ClearPages();
  EXPECT_EQ(layout.PageCount(), 0);
}

TEST_F(GridViewTest, EmptyGridFillsTheWindowWithEmptyLines) {
  MakeGrid(0);
  EXPECT_EQ(grid->LineCount(), 0);
  ASSERT_NE(grid->current_page(), nullptr);
  // Lines at 20, 41, 62, 83 and 104; the last is cut by the bottom edge.
  EXPECT_EQ(grid->first_line(), 0);
  EXPECT_EQ(grid->last_line(), 4);
  EXPECT_EQ(grid->GetLine(4).Kind(), GLINE_NONE);
  GRect r;
  ASSERT_TRUE(grid->GetLineRect(4, r));
  EXPECT_EQ(r, (GRect{0, 104, 300, 124}));
  EXPECT_FALSE(grid->GetLineRect(5, r));
  EXPECT_EQ(grid->invalid_flags(), 0);
  EXPECT_EQ(host.vbar, (SpyHost::ScrollBar{0, 4, 5, 0}));
}

TEST_F(GridViewTest, CaptionsAreTallerByTheClusterMargins) {
  MakeGrid(4);
  grid->set_cluster_lines(true);
  grid->GetVield(grid->FieldToVield(0)).cluster_mode = kClusterBreak;
  grid->SortByVield(grid->FieldToVield(0), 1);
  // Sorting makes the captions, but their rectangles can only be read after a layout.
  grid->Layout();
  ASSERT_EQ(grid->GetLine(0).Kind(), GLINE_CLUSTER);
  ASSERT_TRUE(grid->GetLine(1).IsRow());
  GRect caption, row;
  ASSERT_TRUE(grid->GetLineRect(0, caption));
  ASSERT_TRUE(grid->GetLineRect(1, row));
  EXPECT_EQ(caption.height(), row.height() + 6);
  EXPECT_EQ(row.height(), 20);
  EXPECT_EQ(row.top, caption.bottom + 1);

  // The caption's button and the rest of the caption.
  CKDGCell cell;
  EXPECT_EQ(grid->HitTest(10, caption.top + 5, cell), CKDGrid::kHitClusterButton);
  EXPECT_EQ(cell, (CKDGCell{0, -1}));
  // One pixel below the caption's top is still in the margin above the button, so the hit is on
  // the caption and not on the button.
  EXPECT_EQ(grid->HitTest(10, caption.top + 1, cell), CKDGrid::kHitCluster);
  EXPECT_EQ(grid->HitTest(150, caption.top + 5, cell), CKDGrid::kHitCluster);
}

TEST_F(GridViewTest, HitTestAndRectanglesFollowTheHorizontalOffset) {
  MakeGrid(3, 100);
  // Columns at 0..40 (double rule), 43..143, 144..204.
  SetWidths({40, 100, 60});
  EXPECT_EQ(grid->total_width(), 204);
  EXPECT_TRUE(grid->SetHorizontalOffset(30));
  EXPECT_FALSE(grid->SetHorizontalOffset(30));
  // The window shows content from 30 to 130. The first column still has 10 pixels in it, and the
  // third, starting at 144, has none.
  EXPECT_EQ(grid->first_visible_vield(), 0);
  EXPECT_EQ(grid->last_visible_vield(), 1);
  EXPECT_TRUE(host.Called("ScrollLines -30 0"));
  EXPECT_EQ(host.hbar, (SpyHost::ScrollBar{0, 203, 101, 30}));

  struct Case {
    int x, y;
    CKDGCell cell;
    int part;
  };
  const Case cases[] = {
      {5, 25, {0, 0}, CKDGrid::kHitCell},         // content x 35
      {14, 25, {0, 1}, CKDGrid::kHitCellMargin},  // 1 past the column's left
      {18, 46, {1, 1}, CKDGrid::kHitCell},
      {5, 10, {-1, 0}, CKDGrid::kHitNothing},     // the column header
      {60, 110, {4, 1}, CKDGrid::kHitCell},       // an empty line
  };
  for (const Case& c : cases) {
    CKDGCell cell;
    EXPECT_EQ(grid->HitTest(c.x, c.y, cell), c.part) << c.x << "," << c.y;
    EXPECT_EQ(cell, c.cell) << c.x << "," << c.y;
  }

  GRect r;
  ASSERT_TRUE(grid->GetCellRect(1, 1, r));
  // The cell is given in window coordinates: 43 - 30 = 13 and 143 - 30 = 113. A line starts at the
  // window's edge and ends with the last column, at 204 - 30 = 174.
  EXPECT_EQ(r, (GRect{13, 41, 113, 61}));
  ASSERT_TRUE(grid->GetLineRect(1, r));
  EXPECT_EQ(r, (GRect{0, 41, 174, 61}));
  EXPECT_TRUE(grid->GetColumnRect(1, r));
  // Unlike the cell, the column comes back in content coordinates, without the offset taken off.
  EXPECT_EQ(r, (GRect{43, 0, 143, 120}));
  EXPECT_FALSE(grid->GetColumnRect(2, r));  // 144.. lies right of 30..130
  EXPECT_FALSE(grid->GetCellRect(1, 3, r));

  // The end of the columns, and an offset clamped to it.
  EXPECT_TRUE(grid->SetHorizontalOffset(500));
  // The columns are 204 wide in a window of 100, so 104 is as far as they can scroll. Window x 99
  // is then content x 203, the last pixel of the third column.
  EXPECT_EQ(grid->horizontal_offset(), 104);
  CKDGCell cell;
  EXPECT_EQ(grid->HitTest(99, 25, cell), CKDGrid::kHitCell);
  EXPECT_EQ(cell, (CKDGCell{0, 2}));
  EXPECT_EQ(grid->first_visible_vield(), 1);
  EXPECT_EQ(grid->last_visible_vield(), 2);
  EXPECT_EQ(host.header_x, -104);

  // Columns narrowed to fit (a fit after an undo): the cells and their
  // captions both go back to the start.
  SetWidths({20, 30, 30});
  EXPECT_EQ(grid->horizontal_offset(), 0);
  EXPECT_EQ(host.header_x, 0);
}

TEST_F(GridViewTest, RowHeightsAreCachedAndRemeasuredOnChange) {
  MakeGrid(3);
  SetWidths({40, 60, 60});
  EXPECT_EQ(grid->GetRowHeight(1), 20);
  bool on_screen = false;
  // The result says whether the height changed; whether the row is on screen comes back
  // separately, since an unchanged row can be either.
  EXPECT_FALSE(grid->UpdateRowHeight(1, on_screen));
  EXPECT_TRUE(on_screen);

  // A text that wraps in 60 pixels makes its row taller.
  list->set_cell_text(1, 0, "alpha beta gamma delta");
  EXPECT_TRUE(grid->UpdateRowHeight(1, on_screen));
  EXPECT_GT(grid->GetRowHeight(1), 20);
  grid->Layout();
  GRect r;
  ASSERT_TRUE(grid->GetLineRect(1, r));
  EXPECT_EQ(r.height(), grid->GetRowHeight(1));
  // A row number of -1 gets the height of an empty line.
  EXPECT_EQ(grid->GetRowHeight(-1), 20);

  // Wider columns measure it again: the text no longer wraps.
  SetWidths({40, 400, 60});
  EXPECT_EQ(grid->GetRowHeight(1), 20);
  ASSERT_TRUE(grid->GetLineRect(1, r));
  EXPECT_EQ(r.height(), 20);

  // A row off screen only forgets its height.
  grid->SetVisibleLines(0, 0);
  list->set_cell_text(2, 0, "alpha beta gamma delta");
  // The new text would wrap, but the row is not measured while off screen, so no change is
  // reported.
  EXPECT_FALSE(grid->UpdateRowHeight(2, on_screen));
  EXPECT_FALSE(on_screen);
}

TEST_F(GridViewTest, TheEditorsHeightOutlivesALayoutReset) {
  MakeGrid(3);
  grid->SetEditorHeight(1, 50);
  grid->InvalidateLayout();  // a resize or a new style
  grid->Layout();
  GRect r;
  ASSERT_TRUE(grid->GetLineRect(1, r));
  EXPECT_EQ(r.height(), 50);
  EXPECT_EQ(grid->GetLineHeight(0), 20);
  // A height of 0 takes the editor's claim away, and the line goes back to the height of its own
  // contents.
  grid->SetEditorHeight(1, 0);  // the editor closed
  EXPECT_EQ(grid->GetLineHeight(1), 20);
}

TEST_F(GridViewTest, ApplyStyleTakesTheMetricsAndTheCaptionFormats) {
  MakeGrid(2);
  StyleMetrics wide = style;
  wide.cluster_margins = {10, 5, 10, 5};
  wide.header_height = 30;
  // The third format does not compile, so the week format read just below must survive while the
  // other two are replaced.
  CKDGrid::ClusterDateFormats formats{"q yyyy", "mmm yyyy", "not {a format"};
  const CompiledFormat week = grid->cluster_date_format(2);
  grid->ApplyStyle(&wide, &formats);
  EXPECT_EQ(grid->invalid_flags(), 3);
  // The box's corner comes from the left and top cluster margins, 10 and 5, and it is 16 pixels
  // square.
  EXPECT_EQ(grid->cluster_button_box(), (GRect{10, 5, 26, 21}));
  CompiledFormat quarter{};
  ASSERT_TRUE(compile_datetime_format(quarter, "q yyyy"));
  EXPECT_EQ(grid->cluster_date_format(0), quarter);
  EXPECT_EQ(grid->cluster_date_format(2), week);  // refused: the old stays
  grid->Layout();
  GRect r;
  ASSERT_TRUE(grid->GetLineRect(0, r));
  // Lines start right under the column header, so the first one follows its new height of 30.
  EXPECT_EQ(r.top, 30);
}

}  // namespace
