// Row dragging without a window: the image's piece of the line, the drop
// line under the image, the cursor while sorted otherwise, the drop
// marker's place and the plan of the drop's slide.
#include <gtest/gtest.h>

#include <string>

#include "client/kd/grid/model/GridHost.h"
#include "tests/kd/grid/model/view_fixture.h"

namespace grid_test {
namespace {

// Line k spans 20 + 21k .. 40 + 21k (its pen below).
constexpr int Top(int line) { return 20 + 21 * line; }

class RowDragTest : public GridViewTest {
 protected:
  // Twelve rows in a window 200 wide showing lines 0 to 5; columns at
  // 0..40 (the sequence), 43..143 and 144..204.
  void SetUp() override {
    MakeGrid(12, 200, 146);
    SetWidths({40, 100, 60});
    doc->view = grid.get();
  }
  // The rows of the first five lines.
  std::string order() const {
    std::string s;
    for (int l = 0; l < 5; ++l) s += std::to_string(grid->LineToRow(l));
    return s;
  }
};

TEST_F(RowDragTest, TheImageIsTheGrabbedCellWidenedWithinTheLimits) {
  struct Case {
    const char* name;
    int max_width, max_height, vield;
    GRect rect;
    bool left, right, bottom;
  };
  const Case cases[] = {
      // 20 spare: 10 each side.
      {"room both sides", 120, 50, 1, {33, 41, 153, 61}, false, false, true},
      // The line begins at 0: the right takes all 80.
      {"at the line's start", 120, 50, 0, {0, 41, 120, 61}, true, false, true},
      // The window ends before the columns: the left takes all 60.
      {"at the window's end", 120, 50, 2, {84, 41, 204, 61}, false, true, true},
      {"a cell wider than the limit stays whole", 50, 50, 1,
       {43, 41, 143, 61}, false, false, true},
      {"the height is cut", 120, 12, 1, {33, 41, 153, 53}, false, false, false},
      // The defaults (600 by 50): as far as the line and the window go.
      {"defaults", 600, 50, 1, {0, 41, 200, 61}, true, false, true},
  };
  for (const Case& c : cases) {
    host.settings.set_int("Settings", "MaxDragWidth", c.max_width);
    host.settings.set_int("Settings", "MaxDragHeight", c.max_height);
    RowDragImage image;
    const GPoint grab{c.rect.left + 5, 45};
    ASSERT_TRUE(grid->row_drag().MakeImage(1, c.vield, grab, image)) << c.name;
    EXPECT_EQ(image.rect, c.rect) << c.name;
    EXPECT_EQ(image.left_edge, c.left) << c.name;
    EXPECT_EQ(image.right_edge, c.right) << c.name;
    EXPECT_EQ(image.bottom_edge, c.bottom) << c.name;
    EXPECT_EQ(image.grab, (GPoint{5, 45 - c.rect.top})) << c.name;
  }
}

TEST_F(RowDragTest, TheDropLineIsAfterTheUpperLineTheImageCovers) {
  struct Case {
    int y1, y2, line;
  };
  const Case cases[] = {
      {Top(2), Top(2) + 19, 2},       // within one line: that line
      {Top(1) + 10, Top(2) + 9, 2},   // across two: after the upper
      {5, Top(0) + 10, 0},            // from the header down: the first
      {Top(3) + 20, Top(4), 4},       // the pen counts to the line above
      {Top(5) + 5, 500, 6},           // past the last line on screen
  };
  for (const Case& c : cases)
    EXPECT_EQ(grid->row_drag().DropLineFromY(c.y1, c.y2), c.line) << c.y1 << ".." << c.y2;
  grid->ScrollToLine(2);
  EXPECT_EQ(grid->row_drag().DropLineFromY(Top(0), Top(0) + 19), 2);
}

TEST_F(RowDragTest, DraggingFollowsTheMouseAndRefusesOtherSorts) {
  EXPECT_FALSE(grid->BeginRowDrag(12, 1, {50, 100}));  // a filler line
  EXPECT_FALSE(grid->BeginRowDrag(40, 1, {50, 100}));
  EXPECT_FALSE(host.Called("ShowRowDragImage"));

  // Grabbed 5 below the top of line 1: the image covers lines 1 and 2
  // once the mouse is 16 lower.
  ASSERT_TRUE(grid->BeginRowDrag(1, 1, {60, Top(1) + 5}));
  EXPECT_TRUE(host.Called("ShowRowDragImage 1"));
  EXPECT_EQ(grid->row_drag().line(), 1);
  EXPECT_EQ(grid->row_drag().drop_line(), -1);
  host.calls.clear();
  grid->row_drag().Move({60, Top(1) + 21});
  EXPECT_EQ(grid->row_drag().drop_line(), 2);
  EXPECT_EQ(host.Count("SetCursor " + std::to_string(kCursorArrow)), 1);
  EXPECT_TRUE(host.Called("MoveRowDragImage 0 " + std::to_string(Top(1) + 16)));
  grid->row_drag().Move({60, Top(3) + 5});
  EXPECT_EQ(grid->row_drag().drop_line(), 3);
  EXPECT_EQ(host.Count("SetCursor"), 1);
  // Outside the window across: no drop line and the no-drop cursor.
  grid->row_drag().Move({-3, Top(3) + 5});
  EXPECT_EQ(grid->row_drag().drop_line(), -1);
  EXPECT_TRUE(host.Called("SetCursor " + std::to_string(kCursorNoDrop)));

  // Sorted by another column: never a drop line.
  grid->SortByVield(1, -1);
  grid->Layout();
  host.calls.clear();
  for (const int line : {0, 2, 4}) {
    grid->row_drag().Move({60, Top(line) + 5});
    EXPECT_EQ(grid->row_drag().drop_line(), -1);
  }
  EXPECT_EQ(host.Count("SetCursor " + std::to_string(kCursorNoDrop)), 3);
  EXPECT_FALSE(host.Called("SetCursor " + std::to_string(kCursorArrow)));
}

TEST_F(RowDragTest, TheMarkerStaysOnTheLineOnceTheDragCameBack) {
  ASSERT_TRUE(grid->BeginRowDrag(2, 1, {60, Top(2) + 5}));
  GPoint at;
  EXPECT_FALSE(grid->row_drag().GetDropMarker(at));
  struct Step {
    int drop, y;
  };
  // Before leaving: the top of the line; away: the drop line's top; back
  // beside itself: the middle of the dragged line.
  const Step steps[] = {{3, Top(3)}, {4, Top(4)}, {3, Top(2) + 10},
                        {2, Top(2) + 10}, {0, Top(0)}};
  for (const Step& s : steps) {
    grid->row_drag().ShowDropLine(s.drop);
    ASSERT_TRUE(grid->row_drag().GetDropMarker(at)) << s.drop;
    EXPECT_EQ(at, (GPoint{43, s.y})) << s.drop;
  }
  // Only the drag's column around each drop line repaints.
  host.rects.clear();
  grid->row_drag().ShowDropLine(4);
  ASSERT_FALSE(host.rects.empty());
  for (const GRect& r : host.rects) {
    EXPECT_GE(r.left, 43);
    EXPECT_GE(r.top, Top(-1));
    EXPECT_LE(r.bottom, Top(5));
  }
}

TEST_F(RowDragTest, TheDropSlidesTheLinesBetweenTheTwoPlaces) {
  host.settings.set_int("Settings", "DragAnimSteps", 4);
  host.settings.set_int("Settings", "DragAnimTime", 40);
  struct Case {
    const char* name;
    int first, drag, drop;
    GRect band;
    int distance, image_y;
    const char* order;
  };
  const Case cases[] = {
      {"up", 0, 3, 1, {0, Top(1), 200, Top(3)}, 21, Top(1), "03124"},
      {"down", 0, 0, 3, {0, Top(0) + 20, 200, Top(3)}, -21, Top(3) - 21,
       "12034"},
      // The dragged line scrolled off: the band runs to the bottom.
      {"from off screen", 2, 0, 4, {0, Top(2), 200, 146}, 21, Top(2),
       "12304"},
  };
  for (const Case& c : cases) {
    host.calls.clear();
    ASSERT_TRUE(grid->BeginRowDrag(c.drag, 1, {60, Top(c.drag) + 5})) << c.name;
    grid->ScrollToLine(c.first);
    grid->row_drag().Move({60, Top(c.drag) + 5});
    grid->row_drag().ShowDropLine(c.drop);
    grid->row_drag().End();
    EXPECT_TRUE(host.Called("AnimateRowDrop")) << c.name;
    const RowDropAnimation& a = host.drop_animation;
    EXPECT_EQ(a.band, c.band) << c.name;
    EXPECT_EQ(a.distance, c.distance) << c.name;
    EXPECT_EQ(a.steps, 4) << c.name;
    EXPECT_EQ(a.step_px, 5) << c.name;
    EXPECT_EQ(a.step_ms, 10) << c.name;
    EXPECT_EQ(a.image_to.y, c.image_y) << c.name;
    EXPECT_TRUE(host.Called("HideRowDragImage")) << c.name;
    EXPECT_EQ(order(), c.order) << c.name;
    // A fresh list for the next case.
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace grid_test
