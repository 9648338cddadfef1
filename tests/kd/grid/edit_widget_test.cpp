// In-place editing in the grid's window: the editor sits on its cell in
// the viewport, and what is typed reaches the list.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/kd/grid/GridWidget.h"
#include "client/kd/grid/KDGrid.h"
#include "client/kd/grid/KDGridEditors.h"
#include "tests/kd/grid/widget_fixture.h"

namespace grid_test {
namespace {

class EditWidgetTest : public GridWindowTest {
 protected:
  void SetUp() override {
    Shape shape;
    shape.fill = [](KList& list) {
      list.add_col(tc_string, nullptr, "Name", -1);
      list.add_col(tc_string, nullptr, "Note", -1);
      for (const char* name : {"pear", "apple", "fig"})
        list.add_row_with_values({0}, {name});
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
  auto* e = dynamic_cast<CKDGTextEdit*>(grid.editor());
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
  EXPECT_EQ(grid.editor_line(), 2);
  // Esc closes without writing.
  auto* next = dynamic_cast<CKDGTextEdit*>(grid.editor());
  ASSERT_NE(next, nullptr);
  QTest::keyClicks(next, "zzz");
  QTest::keyClick(next, Qt::Key_Escape);
  EXPECT_EQ(grid.editor(), nullptr);
  EXPECT_EQ(std::string(set.get_cell_text(2, 0)), "fig");
  // An editor still open when the window goes is dropped quietly.
  grid.OpenEditor(0, 1);
  ASSERT_NE(grid.editor(), nullptr);
  widget.reset();
}

TEST_F(EditWidgetTest, SizingAColumnKeepsTheEditorAndMovingOneCommitsIt) {
  CKDGrid& grid = widget->grid();
  grid.OpenEditor(0, 1);
  auto* e = dynamic_cast<CKDGTextEdit*>(grid.editor());
  ASSERT_NE(e, nullptr);
  QTest::keyClick(e, Qt::Key_End);
  QTest::keyClicks(e, "s");
  widget->OnHeaderEndTrack(1, grid.GetVield(1).width + 40);
  ASSERT_EQ(grid.editor(), e);
  GRect cell;
  ASSERT_TRUE(grid.GetCellRect(0, 1, cell));
  EXPECT_EQ(e->width(), cell.width());
  EXPECT_EQ(e->GetText(), "pears");

  widget->OnHeaderEndDrag(1, 2);
  EXPECT_EQ(grid.editor(), nullptr);
  EXPECT_EQ(std::string(set->get_cell_text(0, 0)), "pears");
  EXPECT_EQ(grid.VieldToField(2), 0);
}

}  // namespace
}  // namespace grid_test
