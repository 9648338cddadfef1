// Selections by clicks with Ctrl and Shift, the status text, and scrolling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kd/grid/model/view_fixture.h"

namespace {

using grid_test::bits;
using grid_test::cells;
using grid_test::GridViewTest;
using grid_test::SpyHost;

constexpr int kCtrl = CKDGrid::kModCtrl;
constexpr int kShift = CKDGrid::kModShift;

class SelectTest : public GridViewTest {
 protected:
  void SetUp() override { MakeGrid(8); }
};

// Each case replays its clicks through SelectRowsTo and then compares the selected lines, the
// anchor and the focus. Plain and Ctrl clicks on a line move the anchor, while Shift measures its
// range from the anchor and leaves it.
TEST_F(SelectTest, RowClicksWithCtrlAndShift) {
  struct Click {
    int line, mods;
  };
  // The selected lines are written as bits() prints them, and the anchor is the line expected
  // after the last click.
  struct Case {
    const char* what;
    std::vector<Click> clicks;
    const char* selected;
    int anchor;
  };
  const Case cases[] = {
      {"a click", {{2, 0}}, "2", 2},
      {"a second click moves the selection", {{2, 0}, {5, 0}}, "5", 5},
      {"shift extends from the anchor", {{2, 0}, {5, kShift}}, "2 3 4 5", 2},
      {"shift upwards", {{5, 0}, {2, kShift}}, "2 3 4 5", 5},
      {"ctrl toggles one line", {{2, 0}, {5, kShift}, {3, kCtrl}}, "2 4 5", 3},
      {"shift after ctrl deselected the anchor",
       {{1, 0}, {1, kCtrl}, {4, kShift}}, "4", 1},
      {"ctrl shift adds the range", {{1, 0}, {4, kCtrl | kShift}}, "1 2 3 4", 1},
      {"shift without an anchor is a click", {{3, kShift}}, "3", 3},
      {"a line outside is ignored", {{2, 0}, {40, 0}}, "2", 2},
  };
  for (const Case& c : cases) {
    grid->selection().ClearSelections(false);
    grid->selection().SetAnchor(-1, -1);
    for (const Click& k : c.clicks) grid->selection().SelectRowsTo(k.line, k.mods);
    EXPECT_EQ(bits(grid->selection().rows()), c.selected) << c.what;
    EXPECT_EQ(grid->selection().anchor_line(), c.anchor) << c.what;
    // The focus follows the last click, except when that line is outside the 8 rows: after 2 and
    // 40 it is still on 2.
    EXPECT_EQ(grid->selection().focus_line(), c.clicks.back().line < 8
                                      ? c.clicks.back().line
                                      : c.clicks.front().line)
        << c.what;
    // A row click focuses the line as a whole, so no vield has the focus.
    EXPECT_EQ(grid->selection().focus_vield(), -1) << c.what;
  }
}

TEST_F(SelectTest, ColumnClicksKeepOneAloneOrDeselectTheOnly) {
  grid->selection().SelectColumnsTo(1, 0);
  EXPECT_EQ(bits(grid->selection().columns()), "1");
  grid->selection().SelectColumnsTo(1, 0);  // the only selected column
  EXPECT_EQ(bits(grid->selection().columns()), "");
  grid->selection().SelectColumnsTo(0, 0);
  grid->selection().SelectColumnsTo(2, kShift);
  EXPECT_EQ(bits(grid->selection().columns()), "0 1 2");
  // Copies the column selection into the marked flags of the vields and returns how many are
  // selected, here 3.
  EXPECT_EQ(grid->SyncVieldSelection(), 3);
  EXPECT_TRUE(grid->GetVield(2).marked);
  grid->selection().SelectColumnsTo(1, 0);  // one of several: it stays, alone
  EXPECT_EQ(bits(grid->selection().columns()), "1");
  EXPECT_EQ(grid->selection().focus_line(), -1);
  EXPECT_EQ(grid->selection().focus_vield(), 1);
  // The clicks since the last SyncVieldSelection changed the columns, so the marks of the header
  // no longer match them.
  EXPECT_TRUE(grid->header_marks_stale());
  EXPECT_EQ(host.status, "1 column selected");
  grid->selection().SelectColumnsTo(2, kCtrl);
  EXPECT_EQ(bits(grid->selection().columns()), "1 2");
  EXPECT_EQ(grid->SyncVieldSelection(), 2);
  // The second sync also takes marks away: vield 0 was marked by the first one and is no longer
  // selected.
  EXPECT_FALSE(grid->GetVield(0).marked);
}

TEST_F(SelectTest, CellRangesAndTheStatusText) {
  grid->selection().ClearSelections(true);
  EXPECT_EQ(host.status, "Nothing selected");
  grid->selection().SelectCellsTo(1, 1, 0);
  // The rectangle from the anchor (1,1) to (3,2) has 3 lines of 2 cells, the 6 in the status text.
  grid->selection().SelectCellsTo(3, 2, kShift);
  EXPECT_EQ(cells(grid->selection().cells()), "1,1 1,2 2,1 2,2 3,1 3,2");
  EXPECT_EQ(grid->selection().focus_line(), 3);
  EXPECT_EQ(grid->selection().focus_vield(), 2);
  EXPECT_EQ(host.status, "6 individual cells selected");
  // Ctrl toggles this one cell off and still makes it the anchor, which sets up the next step.
  grid->selection().SelectCellsTo(2, 1, kCtrl);
  EXPECT_FALSE(grid->selection().IsCellSelected(2, 1));
  EXPECT_EQ(grid->selection().anchor_line(), 2);
  // Shift from an anchor that Ctrl turned off clears the rectangle.
  grid->selection().SelectCellsTo(3, 2, kShift | kCtrl);
  EXPECT_EQ(cells(grid->selection().cells()), "1,1 1,2");
  EXPECT_FALSE(grid->selection().IsCellSelected(3, 2));

  // One line and three cells.
  grid->selection().SelectRowsTo(5, 0);
  for (int v = 0; v < 3; ++v) grid->selection().SelectCellsTo(7, v, kCtrl);
  EXPECT_EQ(host.status, "1 line, 3 individual cells selected");
  int top, left, bottom, right;
  ASSERT_TRUE(grid->GetSelectionBounds(true, top, left, bottom, right));
  EXPECT_EQ(top, 5);
  EXPECT_EQ(bottom, 7);
  EXPECT_EQ(grid->GetSelectedLinesInVield(2).count(), 2);
  EXPECT_EQ(bits(grid->GetSelectedRows()), "5");
  // Selected cells are returned by row and field, not by line and vield: vields 0, 1 and 2 come
  // back as -4, 0 and 1.
  EXPECT_EQ(cells(grid->GetSelectedCells()), "7,-4 7,0 7,1");

  // A click beyond the last line makes filler lines down to it.
  grid->selection().SelectCellsTo(10, 1, 0);
  EXPECT_EQ(grid->LineCount(), 11);
  EXPECT_TRUE(grid->IsExtraLine(10));
  EXPECT_TRUE(grid->selection().IsCellSelected(10, 1));
  grid->selection().ClearSelections(true);
  EXPECT_FALSE(grid->GetSelectionBounds(true, top, left, bottom, right));
}

// Each ExtendCellRange replaces the rectangle of the call before it, measured from the fixed
// anchor (1,0), so a drag can shrink or turn around.
TEST_F(SelectTest, DraggingBackClearsTheCellsThatLeftTheRectangle) {
  grid->selection().SelectCellsTo(1, 0, 0);
  grid->mouse().set_mode(2);
  grid->selection().ExtendCellRange(4, 2);
  EXPECT_EQ(grid->selection().cells().count(), 12);
  grid->selection().ExtendCellRange(2, 1);
  EXPECT_EQ(cells(grid->selection().cells()), "1,0 1,1 2,0 2,1");
  grid->selection().ExtendCellRange(0, 1);  // past the anchor the other way
  EXPECT_EQ(cells(grid->selection().cells()), "0,0 0,1 1,0 1,1");
  EXPECT_EQ(grid->selection().focus_line(), 0);
  EXPECT_EQ(host.status, "4 individual cells selected");
}

class RowsOnlyGrid : public CKDGrid {
 public:
  using CKDGrid::CKDGrid;
  bool AllowsCellSelection() const override { return false; }
};

// With cell selection refused, a cell click selects its whole row, and a focus on a cell keeps the
// line but no vield.
TEST_F(SelectTest, AGridWithoutCellSelectionSelectsRows) {
  RowsOnlyGrid rows(*doc, host, measurer, style);
  rows.BuildDefaultVields();
  rows.RefreshLines(0);
  rows.selection().SelectCellsTo(2, 1, 0);
  EXPECT_EQ(bits(rows.selection().rows()), "2");
  EXPECT_FALSE(rows.selection().cells().any());
  rows.selection().SetFocusCell(3, 2);
  EXPECT_EQ(rows.selection().focus_vield(), -1);
}

class ScrollTest : public GridViewTest {
 protected:
  // 50 rows; the window shows lines 0..4, the last one cut.
  void SetUp() override { MakeGrid(50); }
};

TEST_F(ScrollTest, ScrollingClampsAndRepaintsWhatItMust) {
  // The result tells whether the top line changed: -5 is clamped to 0, where the grid already is.
  // The call with 60 at the end is clamped to 46 likewise.
  EXPECT_FALSE(grid->ScrollToLine(-5));
  // Four whole lines of 21 fit into 100 pixels.
  EXPECT_EQ(grid->GetMaxTopLine(), 46);
  host.calls.clear();
  EXPECT_TRUE(grid->ScrollToLine(1));
  // One line down moves the picture up by 21 pixels, so just the strip uncovered at the bottom, 99
  // to 120, needs painting.
  EXPECT_TRUE(host.Called("ScrollLines 0 -21"));
  EXPECT_EQ(host.rects.back(), (GRect{0, 99, 300, 120}));
  EXPECT_FALSE(host.Called("InvalidateAll"));
  EXPECT_EQ(grid->first_line(), 1);
  EXPECT_EQ(grid->last_line(), 5);
  host.calls.clear();
  EXPECT_TRUE(grid->ScrollToLine(1000));  // a jump beyond the window
  EXPECT_EQ(grid->first_line(), 46);
  EXPECT_TRUE(host.Called("InvalidateAll"));
  EXPECT_FALSE(host.Called("ScrollLines"));
  EXPECT_EQ(host.vbar, (SpyHost::ScrollBar{0, 50, 5, 46}));
  GRect r;
  ASSERT_TRUE(grid->GetLineRect(49, r));
  EXPECT_LE(r.bottom, 120);
  EXPECT_FALSE(grid->ScrollToLine(60));
}

TEST_F(ScrollTest, TheEndIsReachableWithTallLastRows) {
  SetWidths({40, 60, 60});
  for (int row : {47, 48, 49})
    list->set_cell_text(row, 0, "one two three four five");
  grid->InvalidateLayout();
  ASSERT_GT(grid->GetRowHeight(49), 40);
  grid->ScrollToLine(1000);
  GRect r;
  ASSERT_TRUE(grid->GetLineRect(49, r));
  EXPECT_LE(r.bottom, 120);
  EXPECT_GE(r.top, 20);
  EXPECT_EQ(grid->first_line(), grid->GetMaxTopLine());
  EXPECT_GE(grid->first_line(), 48);
}

TEST_F(ScrollTest, KeepingLinesAndCellsVisible) {
  // Line 4 is cut by the bottom edge: with the last-line rule it is not
  // visible, and becomes the last whole line.
  grid->EnsureLineVisible(4);
  EXPECT_EQ(grid->first_line(), 1);
  grid->EnsureLineVisible(2);
  EXPECT_EQ(grid->first_line(), 1);
  grid->EnsureLineVisible(0);
  EXPECT_EQ(grid->first_line(), 0);
  // Without the rule a cut line counts as visible, so the lines do not move under the mouse.
  grid->set_last_line_rule(false);  // during a click
  grid->EnsureLineVisible(4);
  EXPECT_EQ(grid->first_line(), 0);
  grid->set_last_line_rule(true);

  // The focus scrolls into view, both ways.
  grid->SetClientSize(100, 120);
  SetWidths({40, 100, 60});
  grid->selection().SetFocusCell(30, 2);
  EXPECT_EQ(grid->first_line(), 27);
  // Vield 2 ends at 204, and 204 less the window's width of 100 gives the offset.
  EXPECT_EQ(grid->horizontal_offset(), 104);
  grid->EnsureCellVisible(30, 0);
  EXPECT_EQ(grid->horizontal_offset(), 0);
  grid->mouse().set_mode(2);  // a drag moves the focus without scrolling
  grid->selection().SetFocusCell(45, 2);
  EXPECT_EQ(grid->first_line(), 27);
  EXPECT_EQ(grid->horizontal_offset(), 0);
}

}  // namespace
