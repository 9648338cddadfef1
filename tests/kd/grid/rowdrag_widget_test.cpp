// Row dragging in the grid window, offscreen with QTest's mouse: a row
// dragged to a new place, a drop beside itself, the drag scroller carrying
// the drag past the view, and the offer to reset another sort.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/kd/grid/GridWidget.h"
#include "client/kd/grid/KDDragThing.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/res/string_ids_gridcmds.h"
#include "core/IniConfig.h"
#include "tests/kd/grid/paint_support.h"
#include "tests/kd/grid/widget_fixture.h"
#include "tests/kd/prompter_script.h"

namespace grid_test {
namespace {

constexpr int kSeq = 0;  // the sequence column's vield

class RowDragWidgetTest : public GridWindowTest {
 protected:
  void SetUp() override {
    Shape shape;
    shape.fill = [](KList& l) {
      l.add_col(tc_string, nullptr, "Name", -1);
      for (int r = 0; r < 40; ++r) l.add_row_with_values({0}, {"row " + std::to_string(r)});
    };
    shape.size = QSize(400, 300);
    shape.before_table = [this] {
      doc->can_add_rows = true;
      doc->view = &grid();
      // A quick slide: the tests wait for its end, not for a time.
      settings.set_int("Settings", "DragAnimTime", 12);
      widget->set_settings(&settings);
    };
    ASSERT_NO_FATAL_FAILURE(Open(shape));
    ASSERT_EQ(grid().VieldToField(kSeq), kColSeq);
  }
  CKDGrid& grid() { return widget->grid(); }
  // The middle of the sequence cell of a line on screen.
  QPoint At(int line) {
    grid().Layout();
    GRect r;
    EXPECT_TRUE(grid().GetCellRect(line, kSeq, r)) << line;
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // The rows of the first n lines, "," between.
  std::string Order(int n = 6) {
    std::string s;
    for (int l = 0; l < n; ++l)
      s += (l ? "," : "") + std::to_string(grid().LineToRow(l));
    return s;
  }
  // Presses on line's sequence cell and moves down by the drag distance.
  void Grab(int line) {
    QTest::mouseMove(port(), At(line));
    QTest::mousePress(port(), Qt::LeftButton, Qt::NoModifier, At(line));
    QTest::mouseMove(port(), At(line) + QPoint(0, QApplication::startDragDistance()));
    ASSERT_EQ(grid().mouse().mode(), 1);
  }
  void Release(const QPoint& at) {
    QTest::mouseRelease(port(), Qt::LeftButton, Qt::NoModifier, at);
    QTRY_VERIFY(!widget->drag_thing().animating());
    EXPECT_FALSE(widget->drag_thing().isVisible());
    EXPECT_EQ(grid().mouse().mode(), 0);
  }

  IniConfig settings;
};

TEST_F(RowDragWidgetTest, ARowDraggedDownAndUpLandsBeforeTheDropLine) {
  Grab(1);
  EXPECT_TRUE(widget->drag_thing().isVisible());
  QTest::mouseMove(port(), At(4));
  EXPECT_EQ(grid().row_drag().drop_line(), 4);
  Release(At(4));
  EXPECT_EQ(Order(), "0,2,3,1,4,5");

  Grab(5);
  QTest::mouseMove(port(), At(0));
  Release(At(0));
  EXPECT_EQ(Order(), "5,0,2,3,1,4");
}

TEST_F(RowDragWidgetTest, ADropBesideItselfMovesNothing) {
  Grab(2);
  // Half a line down: the image covers lines 2 and 3, the drop line is 3.
  QTest::mouseMove(port(), At(2) + QPoint(0, 10));
  EXPECT_EQ(grid().row_drag().drop_line(), 3);
  Release(At(2) + QPoint(0, 10));
  EXPECT_FALSE(doc->Called("MoveRow"));
  EXPECT_EQ(Order(), "0,1,2,3,4,5");
}

TEST_F(RowDragWidgetTest, TheDragScrollerCarriesTheDragPastTheView) {
  const int last = grid().last_line();
  Grab(1);
  // Held just above the bottom edge: the lines scroll under the image.
  const QPoint low(At(1).x(), port()->height() - 2);
  QTest::mouseMove(port(), low);
  QTRY_VERIFY_WITH_TIMEOUT(grid().row_drag().drop_line() > last + 1, 10000);
  const int drop = grid().row_drag().drop_line();
  const int before = grid().LineToRow(drop);
  Release(low);
  // Row 1 now sits just before the row that was under the drop line.
  const int moved = grid().RowToLine(1);
  EXPECT_EQ(grid().LineToRow(moved + 1), before);
  EXPECT_GT(moved, last);
}

TEST_F(RowDragWidgetTest, ADragWhileSortedOtherwiseOffersToResetTheSort) {
  grid().SortByVield(1, -1);
  const std::string sorted = Order();
  ScriptedPrompter prompter;
  prompter.answer(IDS_GRID_NODRAG_WARNING, 10);
  Grab(1);
  QTest::mouseMove(port(), At(4));
  EXPECT_EQ(grid().row_drag().drop_line(), -1);
  EXPECT_EQ(port()->cursor().shape(), Qt::ForbiddenCursor);
  Release(At(4));
  EXPECT_FALSE(doc->Called("MoveRow"));
  ASSERT_EQ(prompter.asked().size(), 1u);
  EXPECT_GT(grid().GetSeqSortDirection(), 0);
  EXPECT_EQ(Order(), "0,1,2,3,4,5");
  EXPECT_NE(sorted, Order());
}

}  // namespace
}  // namespace grid_test
