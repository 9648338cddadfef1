// In-place editing in the grid's window: the editor sits on its cell in
// the viewport, and what is typed reaches the list.
#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/kd/grid/GridWidget.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/KDGridEditors.h"
#include "tests/kd/grid/widget_fixture.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}
QT_END_NAMESPACE

namespace grid_test {
namespace {

class EditWidgetTest : public GridWindowTest {
 protected:
  void SetUp() override {
    Shape shape;
    shape.fill = [](KList& list) {
      list.add_col(tc_string, nullptr, "Name", -1);
      list.add_col(tc_string, nullptr, "Note", -1);
      list.add_col(tc_string, nullptr, "Owner", -1);
      for (const char* name : {"pear", "apple"})
        list.add_row_with_values({0}, {name});
      // The last row is four lines tall by its note.
      list.add_row_with_values(
          {0, 1, 2},
          {"fig", "a note\nthat runs\non for\nfour lines", "ann@example.com"});
    };
    shape.size = {400, 200};
    shape.before_table = [this] {
      doc->can_add_rows = true;
      doc->can_move_columns = true;
      doc->view = &widget->grid();
    };
    ASSERT_NO_FATAL_FAILURE(Open(shape));
  }
};

TEST_F(EditWidgetTest, TheEditorSitsOnItsCellAndCommitsIntoTheList) {
  CKDGrid& grid = widget->grid();
  KTSet& set = *this->set;
  grid.OpenEditor(1, 1);
  auto* e = dynamic_cast<CKDGTextEdit*>(grid.edit().editor());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->parentWidget(), widget->viewport());
  GRect cell;
  ASSERT_TRUE(grid.GetCellRect(1, 1, cell));
  EXPECT_EQ(e->geometry(), QRect(cell.left, cell.top, cell.width(),
                                 cell.height()));
  EXPECT_EQ(e->GetText(), "apple");
  QTest::keyClick(e, Qt::Key_End);
  QTest::keyClicks(e, "s");
  QTest::keyClick(e, Qt::Key_Return);
  EXPECT_EQ(std::string(set.get_cell_text(1, 0)), "apples");
  EXPECT_EQ(grid.edit().line(), 2);
  // Esc closes without writing.
  auto* next = dynamic_cast<CKDGTextEdit*>(grid.edit().editor());
  ASSERT_NE(next, nullptr);
  QTest::keyClicks(next, "zzz");
  QTest::keyClick(next, Qt::Key_Escape);
  EXPECT_EQ(grid.edit().editor(), nullptr);
  EXPECT_EQ(std::string(set.get_cell_text(2, 0)), "fig");
  // An editor still open when the window goes is dropped quietly.
  grid.OpenEditor(0, 1);
  ASSERT_NE(grid.edit().editor(), nullptr);
  widget.reset();
}

TEST_F(EditWidgetTest, SizingAColumnKeepsTheEditorAndMovingOneCommitsIt) {
  CKDGrid& grid = widget->grid();
  grid.OpenEditor(0, 1);
  auto* e = dynamic_cast<CKDGTextEdit*>(grid.edit().editor());
  ASSERT_NE(e, nullptr);
  QTest::keyClick(e, Qt::Key_End);
  QTest::keyClicks(e, "s");
  widget->OnHeaderEndTrack(1, grid.GetVield(1).width + 40);
  ASSERT_EQ(grid.edit().editor(), e);
  GRect cell;
  ASSERT_TRUE(grid.GetCellRect(0, 1, cell));
  EXPECT_EQ(e->width(), cell.width());
  EXPECT_EQ(e->GetText(), "pears");

  widget->OnHeaderEndDrag(1, 2);
  EXPECT_EQ(grid.edit().editor(), nullptr);
  EXPECT_EQ(std::string(set->get_cell_text(0, 0)), "pears");
  EXPECT_EQ(grid.VieldToField(2), 0);
}

// The pixels of the cell's inside below its first text line (clear of the
// focus frame, within the viewport) that differ from want.
int PixelsOtherThan(const QImage& shot, const GRect& cell, int line_height,
                    QRgb want) {
  int other = 0;
  const int right = std::min(cell.right, shot.width()) - 3;
  const int bottom = std::min(cell.bottom, shot.height()) - 2;
  for (int y = cell.top + line_height + 4; y < bottom; ++y)
    for (int x = cell.left + 3; x < right; ++x)
      if (shot.pixel(x, y) != want) ++other;
  return other;
}

// The pixels of area (in the viewport) on the screen that differ from what
// the viewport and its children draw now: what was left there.
int StalePixels(QWidget* window, QWidget* port, const QRect& area) {
  const QImage screen = window->screen()->grabWindow(window->winId()).toImage();
  const QImage now = port->grab().toImage();
  const QPoint at = port->mapTo(window, QPoint(0, 0));
  const QRect in = area & port->rect();
  int stale = 0;
  for (int y = in.top(); y <= in.bottom(); ++y)
    for (int x = in.left(); x <= in.right(); ++x)
      if (screen.pixel(x + at.x(), y + at.y()) != now.pixel(x, y)) ++stale;
  return stale;
}

TEST_F(EditWidgetTest, InATallRowTheEditorCoversItsWholeCellAndLeavesNothingBehind) {
  CKDGrid& grid = widget->grid();
  const int owner = grid.LastEditableVield();
  ASSERT_EQ(grid.VieldToField(owner), 2);
  GRect cell;
  ASSERT_TRUE(grid.GetCellRect(2, owner, cell));
  const int line_height = QFontMetrics(port()->font()).height();
  ASSERT_GE(cell.height(), 3 * line_height) << "the note makes the row tall";
  const QRect box(cell.left, cell.top, cell.width(), cell.height());

  // A click on the owner, a one-line cell of the tall row, then F2.
  QTest::mouseClick(port(), Qt::LeftButton, {}, box.center());
  ASSERT_EQ(grid.selection().focus_line(), 2);
  QTest::keyClick(widget.get(), Qt::Key_F2);
  auto* e = dynamic_cast<CKDGTextEdit*>(grid.edit().editor());
  ASSERT_NE(e, nullptr);
  QApplication::processEvents();
  EXPECT_EQ(e->geometry(), box);
  const QRgb back = e->palette().color(QPalette::Base).rgb();
  QImage shot = port()->grab().toImage();
  // Below the text only the editor's ground, no selection fill.
  EXPECT_EQ(PixelsOtherThan(shot, cell, line_height, back), 0);

  // Escape: the cell shows its selection fill alone.
  QTest::keyClick(e, Qt::Key_Escape);
  ASSERT_EQ(grid.edit().editor(), nullptr);
  QApplication::processEvents();
  shot = port()->grab().toImage();
  const QRgb fill = shot.pixel(box.center().x(), cell.bottom - 4);
  EXPECT_NE(fill, back) << "the focus cell is filled";
  EXPECT_EQ(PixelsOtherThan(shot, cell, line_height, fill), 0);

  // Ctrl+End from the first cell comes to the same cell.
  QTest::mouseClick(port(), Qt::LeftButton, {}, QPoint(cell.left + 3, 5));
  QTest::keyClick(widget.get(), Qt::Key_End, Qt::ControlModifier);
  QApplication::processEvents();
  ASSERT_EQ(grid.selection().focus_line(), 2);
  ASSERT_EQ(grid.selection().focus_vield(), owner);
  if (grid.edit().editor() == nullptr) QTest::keyClick(widget.get(), Qt::Key_F2);
  e = dynamic_cast<CKDGTextEdit*>(grid.edit().editor());
  ASSERT_NE(e, nullptr);
  QApplication::processEvents();
  EXPECT_EQ(e->geometry(), box);
  shot = port()->grab().toImage();
  EXPECT_EQ(PixelsOtherThan(shot, cell, line_height, back), 0);
  QTest::keyClick(e, Qt::Key_Escape);
  QApplication::processEvents();
  shot = port()->grab().toImage();
  EXPECT_EQ(PixelsOtherThan(shot, cell, line_height, fill), 0);

  // In a window too short for the rows, Ctrl+End in an editor on the first
  // line scrolls to the tall row: what the screen shows below and beside
  // the editor, and over the cell once Escape closed it, is what the grid
  // draws there.
  widget->resize(widget->width(), 110);
  QApplication::processEvents();
  grid.ScrollToLine(0);
  QApplication::processEvents();
  GRect first;
  ASSERT_TRUE(grid.GetCellRect(0, owner, first));
  QTest::mouseClick(port(), Qt::LeftButton, {}, QPoint(first.left + 3, first.top + 3));
  QTest::keyClick(widget.get(), Qt::Key_F2);
  ASSERT_NE(grid.edit().editor(), nullptr);
  QTest::keyClick(dynamic_cast<QWidget*>(grid.edit().editor()), Qt::Key_End,
                  Qt::ControlModifier);
  QApplication::processEvents();
  e = dynamic_cast<CKDGTextEdit*>(grid.edit().editor());
  ASSERT_NE(e, nullptr);
  ASSERT_GT(grid.first_line(), 0) << "the grid scrolled";
  ASSERT_TRUE(grid.GetCellRect(2, owner, cell));
  const QRect moved(cell.left, cell.top, cell.width(), cell.height());
  EXPECT_EQ(e->geometry(), moved);
  const QRect around = moved.adjusted(-2, -2, 2, 2);
  EXPECT_EQ(StalePixels(widget.get(), port(),
                        QRect(around.left(), moved.bottom() + 1,
                              around.width(), 2)),
            0);
  QTest::keyClick(e, Qt::Key_Escape);
  QApplication::processEvents();
  ASSERT_EQ(grid.edit().editor(), nullptr);
  EXPECT_EQ(StalePixels(widget.get(), port(), around), 0);
}

// A value typed on and on grows its cell past the window's right edge: the
// grid follows the caret rightwards, and never jumps back to the cell's
// left edge as the cell grows, which would hide what is being typed; once
// the editor is gone, moving to the cell scrolls to it as before.
TEST_F(EditWidgetTest, TypingPastTheWindowsEdgeKeepsTheCaretInSight) {
  CKDGrid& grid = widget->grid();
  GRect cell;
  ASSERT_TRUE(grid.GetCellRect(0, 2, cell));
  QTest::mouseClick(port(), Qt::LeftButton, {}, QPoint(cell.left + 5, (cell.top + cell.bottom) / 2));
  auto* e = dynamic_cast<CKDGTextEdit*>(grid.edit().editor());
  ASSERT_NE(e, nullptr);
  QScrollBar* bar = widget->horizontalScrollBar();
  const auto caret_shown = [&] {
    return port()->rect().contains(e->viewport()->mapTo(port(), e->cursorRect().center()));
  };
  for (int letters = 1; letters <= 70; ++letters) {
    const int before = bar->value();
    QTest::keyClicks(QApplication::focusWidget(), "m");
    ASSERT_GE(bar->value(), before) << "after " << letters << " letters";
    ASSERT_TRUE(QTest::qWaitFor(caret_shown, 3000)) << "after " << letters << " letters";
  }
  EXPECT_GT(grid.GetVield(2).width, port()->width());
  // Once the editor is gone the grid scrolls to the cell again: Left
  // shows the cell before it, Right brings this one back into view.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_EQ(grid.edit().editor(), nullptr);
  QTest::keyClick(widget.get(), Qt::Key_Left);
  ASSERT_EQ(grid.selection().focus_vield(), 1);
  const int left = bar->value();
  QTest::keyClick(widget.get(), Qt::Key_Right);
  ASSERT_EQ(grid.selection().focus_vield(), 2);
  EXPECT_GT(bar->value(), left);
}

}  // namespace
}  // namespace grid_test
