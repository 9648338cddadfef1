// The grid's mouse in its window, offscreen with QTest events: the cursor
// and tip over each part, clicks on cells, rows and captions, the cell
// range drag, double clicks and where a row drag starts.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/ccore/TCluster.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/GridWidget.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/KDGridEditors.h"
#include "client/kd/grid/KDGridTipCtrl.h"
#include "tests/kd/grid/paint_support.h"
#include "tests/kd/grid/widget_fixture.h"

namespace grid_test {
namespace {

// A grid that records what the documents' grids would act on.
class MouseGrid : public CKDGrid {
 public:
  using CKDGrid::CKDGrid;
  bool cells = true;
  bool drag_begins = true;
  std::vector<int> double_clicked;
  std::vector<int> drags;
  bool AllowsCellSelection() const override { return cells; }
  std::string GetCellTipText(int row, int field) const override {
    return "row " + std::to_string(row) + " field " + std::to_string(field);
  }
  void OnLineDblClk(int line, int, int, int, GPoint) override {
    double_clicked.push_back(line);
  }
  bool BeginRowDrag(int line, int, GPoint) override {
    drags.push_back(line);
    return drag_begins;
  }
};

class GridMouseTest : public GridWindowTest {
 protected:
  void SetUp() override {
    Shape shape;
    shape.fill = [](KList& l) {
      l.add_col(tc_string, nullptr, "Name", -1);
      l.add_col(tc_int, nullptr, "Count", -1);
      l.add_col(tc_string, nullptr, "Note", -1);
      for (int r = 0; r < 12; ++r)
        l.add_row_with_values({0, 1}, {"name" + std::to_string(r / 3), std::to_string(r)});
    };
    shape.size = QSize(600, 400);
    shape.make = [](GridDoc& d, GridHost& h, Measurer& m, const StyleMetrics& s) {
      return std::make_unique<MouseGrid>(d, h, m, s);
    };
    shape.before_table = [this] {
      set->set_row_state(2, STATE_STRUCK);
      doc->can_add_rows = true;
      NoAnimation();
    };
    ASSERT_NO_FATAL_FAILURE(Open(shape));
    ASSERT_EQ(grid().VieldToField(kSeq), kColSeq);
    ASSERT_EQ(grid().VieldToField(kName), 0);
  }
  MouseGrid& grid() { return static_cast<MouseGrid&>(widget->grid()); }
  // Struck rows show last; the filler line follows the rows.
  int Struck() { return grid().RowToLine(2); }
  int Filler() { return grid().LineCount(); }
  int NextCaption(int after) {
    int line = after + 1;
    while (line < grid().LineCount() && grid().GetLine(line).Kind() != GLINE_CLUSTER)
      ++line;
    return line;
  }
  // A point in a cell: in its left value margin, or dx into its value.
  QPoint Margin(int line, int vield) {
    grid().Layout();  // as the last paint left it
    GRect r;
    EXPECT_TRUE(grid().GetCellRect(line, vield, r));
    return QPoint(r.left + 1, (r.top + r.bottom) / 2);
  }
  QPoint Value(int line, int vield, int dx = 20) {
    grid().Layout();
    GRect r;
    EXPECT_TRUE(grid().GetCellRect(line, vield, r));
    return QPoint(r.left + dx, (r.top + r.bottom) / 2);
  }
  void Move(const QPoint& p) { QTest::mouseMove(port(), p); }
  void Click(const QPoint& p, Qt::KeyboardModifiers m = Qt::NoModifier,
             Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseClick(port(), b, m, p);
  }
  // Groups by name, three rows each; line 0 is the first caption.
  void GroupByName() {
    grid().GetVield(kName).cluster_mode = kClusterBreak;
    grid().set_cluster_lines(true);
    grid().SortByVield(kName, 1);
    grid().Layout();
    ASSERT_EQ(grid().GetLine(0).Kind(), GLINE_CLUSTER);
  }
  QPoint Button(int line) {
    grid().Layout();
    GRect r;
    EXPECT_TRUE(grid().GetLineRect(line, r));
    const GRect& b = grid().cluster_button_box();
    return QPoint(r.left + (b.left + b.right) / 2, r.top + (b.top + b.bottom) / 2);
  }

  static constexpr int kSeq = 0;
  static constexpr int kName = 1;
  static constexpr int kCount = 2;
  static constexpr int kNote = 3;
};

TEST_F(GridMouseTest, TheCursorFollowsThePartAndTheModifiers) {
  struct Case {
    const char* what;
    int line;
    int vield;
    bool margin;
    bool cell_selected;
    Qt::KeyboardModifiers mods;
    int cursor;
  };
  const int kStruck = -2;
  const int kFiller = -3;
  const Case cases[] = {
      {"sequence column", 1, kSeq, false, false, {}, kCursorSeq},
      {"margin", 1, kName, true, false, {}, kCursorMargin},
      {"editable text", 1, kName, false, false, {}, kCursorIBeam},
      {"a number", 1, kCount, false, false, {}, kCursorArrow},
      {"a struck row", kStruck, kName, false, false, {}, kCursorArrow},
      {"a filler line", kFiller, kName, false, false, {}, kCursorIBeam},
      {"Ctrl without a cell selection", 1, kName, false, false,
       Qt::ControlModifier, kCursorIBeam},
      {"Ctrl over cells", 1, kName, false, true, Qt::ControlModifier,
       kCursorAddCell},
      {"Shift over cells", 1, kCount, false, true, Qt::ShiftModifier,
       kCursorExtendCells},
      {"both over cells", 1, kName, true, true,
       Qt::ControlModifier | Qt::ShiftModifier, kCursorAddRange},
      {"sequence beats the modifiers", 1, kSeq, false, true,
       Qt::ControlModifier, kCursorSeq},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grid().selection().ClearSelections();
    if (c.cell_selected) grid().selection().SelectCellsTo(4, kCount, 0);
    Move(QPoint(5, 5));  // the header: a new cell each time
    const int line = c.line == kStruck ? Struck()
                     : c.line == kFiller ? Filler()
                                         : c.line;
    Move(c.margin ? Margin(line, c.vield) : Value(line, c.vield));
    // Modifiers arrive with the keys, over a resting mouse.
    if (c.mods != Qt::NoModifier)
      QTest::keyPress(widget.get(),
                      c.mods & Qt::ControlModifier ? Qt::Key_Control
                                                   : Qt::Key_Shift,
                      c.mods);
    EXPECT_EQ(grid().mouse().cursor_id(), c.cursor);
    if (c.mods != Qt::NoModifier)
      QTest::keyRelease(widget.get(),
                        c.mods & Qt::ControlModifier ? Qt::Key_Control
                                                     : Qt::Key_Shift,
                        Qt::NoModifier);
  }
  // The window shows the chosen cursor.
  Move(Value(1, kName));
  EXPECT_EQ(port()->cursor().shape(), Qt::IBeamCursor);
  Move(Value(1, kSeq));
  EXPECT_EQ(port()->cursor().shape(), Qt::BitmapCursor);
  EXPECT_FALSE(port()->cursor().pixmap().isNull());
}

TEST_F(GridMouseTest, TheMarginTipAsksTheCellTipWhenItShows) {
  widget->tip().SetDelays(1, 1);
  Move(Value(3, kName));
  EXPECT_FALSE(widget->tip().pending());
  // Into the margin of the same cell: the tip waits, then shows the row's.
  Move(Margin(3, kName));
  EXPECT_TRUE(widget->tip().pending());
  EXPECT_EQ(grid().mouse().cursor_id(), kCursorMargin);
  QTRY_VERIFY(widget->tip().shown());
  EXPECT_EQ(widget->tip().shown_text(),
            "row " + std::to_string(grid().LineToRow(3)) + " field 0");
  // Back to the value: no tip.
  Move(Value(3, kName));
  EXPECT_FALSE(widget->tip().shown());
  EXPECT_FALSE(widget->tip().pending());
  // Resting draws the cell hot; leaving forgets it.
  QTRY_VERIFY(grid().paint_state().hover().highlight);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(port(), &leave);
  EXPECT_EQ(grid().paint_state().hover().line, -1);
  EXPECT_FALSE(grid().paint_state().hover().highlight);
  EXPECT_FALSE(grid().mouse().tracking());
}

TEST_F(GridMouseTest, AClickOnAnEditableCellOpensTheEditorAtTheClick) {
  auto editor = [&] { return dynamic_cast<CKDGTextEdit*>(grid().edit().editor()); };
  Click(Value(1, kName, 6));
  ASSERT_NE(editor(), nullptr);
  EXPECT_EQ(grid().edit().line(), 1);
  EXPECT_EQ(grid().edit().vield(), kName);
  EXPECT_TRUE(grid().selection().IsCellSelected(1, kName));
  EXPECT_EQ(editor()->textCursor().position(), 0);
  // Far right in the cell: the caret at the end of the text.
  const int row = grid().LineToRow(4);
  const std::string text = set->get_cell_text(row, 0);
  Click(Value(4, kName, 150));
  ASSERT_NE(editor(), nullptr);
  EXPECT_EQ(grid().edit().line(), 4);
  EXPECT_EQ(editor()->textCursor().position(), static_cast<int>(text.size()));
  // A click elsewhere commits; a struck row opens no editor.
  QTest::keyClicks(editor(), "x");
  Click(Value(Struck(), kName));
  EXPECT_EQ(grid().edit().editor(), nullptr);
  EXPECT_EQ(std::string(set->get_cell_text(row, 0)), text + "x");
  EXPECT_TRUE(grid().selection().IsCellSelected(Struck(), kName));
}

TEST_F(GridMouseTest, ClicksWithModifiersAndTheRightButtonKeepTheSelection) {
  // The margin selects a cell without an editor; Shift spans, Ctrl adds.
  Click(Margin(1, kName));
  EXPECT_EQ(grid().edit().editor(), nullptr);
  Click(Margin(3, kCount), Qt::ShiftModifier);
  Click(Value(5, kName), Qt::ControlModifier);
  EXPECT_EQ(grid().edit().editor(), nullptr);
  for (int line = 1; line <= 3; ++line)
    for (int v : {kName, kCount}) EXPECT_TRUE(grid().selection().IsCellSelected(line, v));
  EXPECT_TRUE(grid().selection().IsCellSelected(5, kName));
  EXPECT_FALSE(grid().selection().IsCellSelected(4, kName));
  // A right click on a selected cell keeps them all for the menu.
  Click(Value(2, kCount), Qt::NoModifier, Qt::RightButton);
  for (int line = 1; line <= 3; ++line)
    for (int v : {kName, kCount}) EXPECT_TRUE(grid().selection().IsCellSelected(line, v));
  EXPECT_TRUE(grid().selection().IsCellSelected(5, kName));
  // Elsewhere it selects that cell alone.
  Click(Value(7, kCount), Qt::NoModifier, Qt::RightButton);
  EXPECT_FALSE(grid().selection().IsCellSelected(1, kName));
  EXPECT_TRUE(grid().selection().IsCellSelected(7, kCount));
  // The sequence column selects rows.
  Click(Value(6, kSeq));
  EXPECT_TRUE(grid().selection().rows().test(6));
  EXPECT_FALSE(grid().selection().IsCellSelected(7, kCount));
  // Without cell selection an editable click keeps a selection of rows.
  grid().cells = false;
  Click(Value(8, kCount));
  Click(Value(9, kCount), Qt::ShiftModifier);
  Click(Value(8, kName));
  ASSERT_NE(grid().edit().editor(), nullptr);
  EXPECT_TRUE(grid().selection().rows().test(8));
  EXPECT_TRUE(grid().selection().rows().test(9));
}

TEST_F(GridMouseTest, DraggingFromACellSelectsTheRange) {
  const QPoint from = Margin(1, kName);
  QTest::mousePress(port(), Qt::LeftButton, Qt::NoModifier, from);
  Move(from + QPoint(1, 0));  // within the drag distance: no drag yet
  EXPECT_EQ(grid().mouse().mode(), 0);
  Move(Value(4, kCount));
  EXPECT_EQ(grid().mouse().mode(), 2);
  for (int line = 1; line <= 4; ++line)
    for (int v : {kName, kCount}) EXPECT_TRUE(grid().selection().IsCellSelected(line, v));
  // Back towards the anchor: the cells left behind are cleared.
  Move(Value(2, kName));
  EXPECT_TRUE(grid().selection().IsCellSelected(2, kName));
  EXPECT_FALSE(grid().selection().IsCellSelected(3, kName));
  EXPECT_FALSE(grid().selection().IsCellSelected(2, kCount));
  QTest::mouseRelease(port(), Qt::LeftButton, Qt::NoModifier, Value(2, kName));
  EXPECT_EQ(grid().mouse().mode(), 0);
  EXPECT_EQ(grid().selection().focus_line(), 2);
  // Losing the focus ends a drag too.
  QTest::mousePress(port(), Qt::LeftButton, Qt::NoModifier, Margin(5, kName));
  Move(Value(7, kName));
  ASSERT_EQ(grid().mouse().mode(), 2);
  grid().mouse().OnKillFocus(false);
  EXPECT_EQ(grid().mouse().mode(), 0);
  QTest::mouseRelease(port(), Qt::LeftButton, Qt::NoModifier, Value(7, kName));
}

TEST_F(GridMouseTest, ARowDragStartsOnRowsOnly) {
  grid().cells = false;
  auto drag = [&](int line) {
    const QPoint from = Value(line, kSeq);
    QTest::mousePress(port(), Qt::LeftButton, Qt::NoModifier, from);
    Move(from + QPoint(0, 20));
  };
  drag(3);
  EXPECT_EQ(grid().drags, std::vector<int>{3});
  EXPECT_EQ(grid().mouse().mode(), 1);
  EXPECT_EQ(grid().row_drag().line(), 3);
  // Esc drops nothing.
  QTest::keyClick(widget.get(), Qt::Key_Escape);
  EXPECT_EQ(grid().mouse().mode(), 0);
  EXPECT_EQ(grid().row_drag().line(), -1);
  QTest::mouseRelease(port(), Qt::LeftButton);
  EXPECT_FALSE(doc->Called("MoveRow"));
  // A filler line is not dragged, and a drag that could not begin is none.
  drag(Filler());
  QTest::mouseRelease(port(), Qt::LeftButton);
  grid().drag_begins = false;
  drag(5);
  EXPECT_EQ(grid().mouse().mode(), 0);
  QTest::mouseRelease(port(), Qt::LeftButton);
  EXPECT_EQ(grid().drags, (std::vector<int>{3, 5}));
}

TEST_F(GridMouseTest, CaptionClicksAndDoubleClicks) {
  GroupByName();
  const std::string label = grid().GetClusterLine(0)->label;
  // The button toggles at once.
  Click(Button(0));
  EXPECT_FALSE(grid().IsClusterOpen(label));
  Click(Button(0));
  EXPECT_TRUE(grid().IsClusterOpen(label));
  // Elsewhere the caption is selected, and an edit keeps its text.
  Click(Value(1, kNote));
  ASSERT_NE(grid().edit().editor(), nullptr);
  const int row = grid().LineToRow(1);
  QTest::keyClicks(dynamic_cast<CKDGTextEdit*>(grid().edit().editor()), "z");
  const int second = NextCaption(0);
  Click(Value(second, kCount));  // away from its button
  EXPECT_EQ(grid().edit().editor(), nullptr);
  EXPECT_EQ(std::string(set->get_cell_text(row, 2)), "z");
  EXPECT_TRUE(grid().selection().rows().test(second));
  // Ctrl opens a closed group and selects its caption and rows.
  const std::string second_label = grid().GetClusterLine(second)->label;
  Click(Button(second));
  ASSERT_FALSE(grid().IsClusterOpen(second_label));
  grid().selection().ClearSelections();
  Click(Value(second, kCount), Qt::ControlModifier);
  EXPECT_TRUE(grid().IsClusterOpen(second_label));
  const int rows = grid().GetClusterLine(second)->count;
  EXPECT_GT(rows, 0);
  for (int l = second; l <= second + rows; ++l)
    EXPECT_TRUE(grid().selection().rows().test(l)) << l;
  EXPECT_EQ(NextCaption(second), second + rows + 1);
  EXPECT_FALSE(grid().selection().rows().test(second + rows + 1));
  // A double click toggles a group, and hands a row to the documents.
  QTest::mouseDClick(port(), Qt::LeftButton, Qt::NoModifier, Value(0, kCount));
  EXPECT_FALSE(grid().IsClusterOpen(label));
  ASSERT_EQ(grid().GetLine(2).Kind(), GLINE_ROW);
  QTest::mouseDClick(port(), Qt::LeftButton, Qt::NoModifier, Value(2, kSeq));
  EXPECT_EQ(grid().double_clicked, std::vector<int>{2});
}

}  // namespace
}  // namespace grid_test
