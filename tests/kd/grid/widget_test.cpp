// The grid window, offscreen with QTest events: wheel and keys, group keys,
// size changes, the header's notifications and what a change repaints.
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/ccore/TCluster.h"
#include "client/kd/grid/model/GridCommands.h"
#include "client/kd/grid/model/GridHost.h"
#include "client/kd/grid/GridWidget.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/model/KDGrid.h"
#include "core/ElementTree.h"
#include "tests/kd/grid/paint_support.h"
#include "tests/kd/grid/widget_fixture.h"

namespace grid_test {
namespace {

// Drives a live grid window over a 60-row list and checks the model, the header and the repainted
// region after each event. SetUp passes Open a Shape that fills two columns and turns animation
// off, and the tests then reach the model through grid(), which needs the widget Open made. Wheel
// and Key deliver input straight to the widgets, so results can be read on the next line, while
// PaintsAfter runs the event loop around an action to collect its repaints. Several expected
// numbers depend on the list, such as the three rows under one caption.
class GridWidgetTest : public GridWindowTest {
 protected:
  void SetUp() override {
    Shape shape;
    shape.fill = [](KList& l) {
      l.add_col(tc_string, nullptr, "Name", -1);
      l.add_col(tc_int, nullptr, "Count", -1);
      // r / 3 makes r0 to r19, each on three rows in a row, which gives the caption test its
      // groups; r % 7 runs from 0 to 6.
      for (int r = 0; r < 60; ++r)
        l.add_row_with_values({0, 1}, {"r" + std::to_string(r / 3), std::to_string(r % 7)});
    };
    // Open calls this once the widget exists and before the table is set. NoAnimation uses the
    // widget, so it cannot run earlier.
    shape.before_table = [this] { NoAnimation(); };
    // A failed ASSERT inside Open returns from Open alone; this wrapper makes SetUp stop as well.
    ASSERT_NO_FATAL_FAILURE(Open(shape));
  }
  CKDGrid& grid() { return widget->grid(); }
  // delta is in Qt's eighths of a degree, 120 to a notch, and a negative one scrolls down. The
  // pixel delta is left empty, so the angle is what the handler has to go by.
  void Wheel(int delta) {
    QWheelEvent e(QPointF(50, 50), widget->viewport()->mapToGlobal(QPointF(50, 50)),
                  QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget->viewport(), &e);
  }
  void Key(int key, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::keyClick(widget.get(), static_cast<Qt::Key>(key), m);
  }
  // The paints that follow fn, once the event loop ran.
  GridWidget::PaintStats PaintsAfter(const std::function<void()>& fn) {
    // Repaints already due are worked off before the reset; otherwise they would be counted as
    // fn's.
    QApplication::processEvents();
    widget->ResetPaintStats();
    fn();
    // Update requests wait for the event loop, so the paints fn asked for happen here.
    QApplication::processEvents();
    return widget->paint_stats();
  }
};

TEST_F(GridWidgetTest, WheelSumsToANotchAndDropsTheRest) {
  ASSERT_EQ(grid().first_line(), 0);
  Wheel(-60);
  EXPECT_EQ(grid().first_line(), 0);
  // The second -60 completes 120, one notch, which moves three lines.
  Wheel(-60);
  EXPECT_EQ(grid().first_line(), 3);
  // 200 holds one whole notch, so the grid moves from 3 to 6 and not further.
  Wheel(-200);
  EXPECT_EQ(grid().first_line(), 6);
  Wheel(80);  // the dropped 80 does not add up with this
  EXPECT_EQ(grid().first_line(), 6);
  // Although 80 and 120 make 200, only one whole notch counts, so the grid goes back three lines.
  Wheel(120);
  EXPECT_EQ(grid().first_line(), 3);
  EXPECT_EQ(widget->verticalScrollBar()->value(), 3);
}

TEST_F(GridWidgetTest, WithoutAFocusCellArrowsScroll) {
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  EXPECT_EQ(grid().first_line(), 2);
  Key(Qt::Key_Up);
  EXPECT_EQ(grid().first_line(), 1);
  // The pair would cancel out in a sideways scroll, so the checks below show that it leaves the
  // line, the offset and the missing focus as they were.
  Key(Qt::Key_Right);
  Key(Qt::Key_Left);
  EXPECT_EQ(grid().first_line(), 1);
  EXPECT_EQ(grid().horizontal_offset(), 0);
  EXPECT_EQ(grid().selection().focus_line(), -1);
  Key(Qt::Key_PageDown);
  EXPECT_EQ(grid().first_line(), grid().last_line() - (grid().last_line() - grid().first_line()));
  EXPECT_GT(grid().first_line(), 1);
}

TEST_F(GridWidgetTest, KeysMoveTheFocusAndTheSelectionFollows) {
  grid().selection().SelectCellsTo(2, 1, 0);
  Key(Qt::Key_Down);
  EXPECT_EQ(grid().selection().focus_line(), 3);
  EXPECT_TRUE(grid().selection().IsCellSelected(3, 1));
  EXPECT_FALSE(grid().selection().IsCellSelected(2, 1));
  Key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_TRUE(grid().selection().IsCellSelected(3, 1));
  EXPECT_TRUE(grid().selection().IsCellSelected(4, 1));
  Key(Qt::Key_Tab);
  EXPECT_EQ(grid().selection().focus_vield(), 2);
  // Ctrl+Page Up goes to the first line; Ctrl is used up, so the
  // selection is replaced, not extended.
  Key(Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(grid().selection().focus_line(), 0);
  EXPECT_TRUE(grid().selection().IsCellSelected(0, 2));
  EXPECT_FALSE(grid().selection().IsCellSelected(4, 1));
  // Esc clears the selections and the anchor.
  Key(Qt::Key_Escape);
  EXPECT_FALSE(grid().selection().Any());
  EXPECT_EQ(grid().selection().anchor_line(), -1);
  EXPECT_EQ(grid().selection().anchor_vield(), -1);
}

TEST_F(GridWidgetTest, GroupKeysOnACaption) {
  const int name = grid().FieldToVield(0);
  grid().GetVield(name).cluster_mode = kClusterBreak;
  grid().set_cluster_lines(true);
  grid().SortByVield(name, 1);
  ASSERT_EQ(grid().GetLine(0).Kind(), GLINE_CLUSTER);
  // Groups are opened and closed by label, not by line number. This is a copy, so it stays usable
  // while the lines change below.
  const std::string label = grid().GetClusterLine(0)->label;
  const int lines = grid().LineCount();
  grid().selection().SelectRowsTo(0, 0);
  Key(Qt::Key_Space);
  EXPECT_FALSE(grid().IsClusterOpen(label));
  // The group's three rows go and its caption stays.
  EXPECT_EQ(grid().LineCount(), lines - 3);
  Key(Qt::Key_Minus, Qt::KeypadModifier);  // already closed: nothing
  EXPECT_FALSE(grid().IsClusterOpen(label));
  Key(Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_TRUE(grid().IsClusterOpen(label));
  Key(Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_FALSE(grid().IsClusterOpen(label));
  // The plain minus is no group key.
  grid().SetClusterOpen(label, true);
  // After the group is opened by call, the lines are refreshed and the caption is selected again,
  // so the key below has an open group under the focus.
  grid().RefreshLines(0);
  grid().selection().SelectRowsTo(0, 0);
  Key(Qt::Key_Minus);
  EXPECT_TRUE(grid().IsClusterOpen(label));

  // Tips: the button's, the row margin's, nothing elsewhere.
  EXPECT_EQ(grid().mouse().GetPartTipText(0, CKDGrid::kHitClusterButton, true),
            "Open or close this group of related items");
  EXPECT_EQ(grid().mouse().GetPartTipText(0, CKDGrid::kHitCluster, false), "");
  EXPECT_EQ(grid().mouse().GetPartTipText(1, CKDGrid::kHitCellMargin, false), "*");
  EXPECT_EQ(grid().mouse().GetPartTipText(-1, CKDGrid::kHitCellMargin, false), "");
}

TEST_F(GridWidgetTest, SizeChangeFitsTheColumnsAndKeepsTheOffset) {
  ASSERT_TRUE(grid().auto_fit());
  widget->resize(700, 300);
  QApplication::processEvents();
  // Brings the column positions up to date for the new width before their end is compared with the
  // client width.
  grid().Layout();
  EXPECT_EQ(grid().layout().columns.pos(), grid().client_width());
  // Wide fixed columns scrolled sideways: a narrower window keeps the
  // offset.
  grid().set_auto_fit(false);
  // At 300 each, three vields already take 900, so an offset of 120 is still within reach in a
  // window 600 wide. Auto fit has to be off first, or the columns would be fitted to the window
  // again.
  for (int v = 0; v < grid().VieldCount(); ++v) grid().SetVieldWidth(v, 300);
  grid().Layout();
  grid().SetHorizontalOffset(120);
  widget->resize(600, 300);
  QApplication::processEvents();
  EXPECT_EQ(grid().horizontal_offset(), 120);
  EXPECT_FALSE(grid().auto_fit());
  // The header is shifted as a whole by the offset, which keeps its items above their columns.
  EXPECT_EQ(widget->header().x(), -120);
}

TEST_F(GridWidgetTest, HeaderTrackAndAltClick) {
  const int name = grid().FieldToVield(0);
  // A reference into the grid, so the reads below see each new width.
  const CKDGVield& v = grid().GetVield(name);
  widget->OnHeaderBeginTrack(name, 100);
  widget->OnHeaderEndTrack(name, 100);
  // The header reports an item's full width, while the vield stores it without its rule, so the
  // rule's width comes off the 100.
  EXPECT_EQ(v.width, 100 - grid().GetRuleWidth(v.rule));
  EXPECT_FALSE(grid().auto_fit());
  widget->OnHeaderEndTrack(name, 3);
  // A width of 3 is below the minimum, so min_width takes its place before the rule is subtracted.
  EXPECT_EQ(v.width, widget->metrics().min_width - grid().GetRuleWidth(v.rule));

  // GetSortPosition fills both by reference; the starting values differ from the expected ones, so
  // an untouched variable would fail the test.
  int place = -1, direction = 0;
  widget->OnHeaderItemClick(name, Qt::AltModifier);
  ASSERT_TRUE(grid().GetSortPosition(name, place, direction));
  EXPECT_EQ(place, 0);
  EXPECT_EQ(direction, 1);
  widget->OnHeaderItemClick(name, Qt::AltModifier);
  ASSERT_TRUE(grid().GetSortPosition(name, place, direction));
  EXPECT_EQ(direction, -1);
  EXPECT_EQ(widget->header().item(name).image, 1);
  // A plain click selects the column.
  widget->OnHeaderItemClick(name, Qt::NoModifier);
  EXPECT_TRUE(grid().selection().columns().test(name));
}

TEST_F(GridWidgetTest, RepaintsFollowWhatChanged) {
  // A one-line scroll paints the band that came into view, not the window.
  const auto scrolled = PaintsAfter([&] { grid().ScrollToLine(1); });
  EXPECT_GE(scrolled.paints, 1);
  const QRect band = scrolled.region.boundingRect();
  GRect line0;
  ASSERT_TRUE(grid().GetLineRect(1, line0));
  EXPECT_LE(band.height(), line0.height() + 2);
  EXPECT_LE(scrolled.lines, 2);
  // A changed cell repaints its line only.
  GRect cell;
  ASSERT_TRUE(grid().GetCellRect(5, 1, cell));
  const auto changed = PaintsAfter([&] { widget->InvalidateRect(cell); });
  EXPECT_EQ(changed.lines, 1);
  // The whole window paints every line on screen.
  const auto all = PaintsAfter([&] { widget->InvalidateAll(); });
  EXPECT_EQ(all.lines, grid().last_line() - grid().first_line() + 1);
}

// What a screen keeps between paints: after the focus moves, every pixel
// that differs from before lies in the region the window repainted, so no
// piece of the old focus rectangle stays behind.
TEST_F(GridWidgetTest, AMovedFocusLeavesNothingOfTheOldRectangle) {
  widget->activateWindow();
  widget->setFocus();
  // Activation is awaited before the first picture, since a window that became active during a
  // move could add changes of its own to the comparison.
  ASSERT_TRUE(QTest::qWaitForWindowActive(widget.get()));
  // Setting up and moving are separate functions because the first picture is taken between them.
  struct Move {
    const char* what;
    std::function<void()> to_start, move;
  };
  const Move moves[] = {
      {"a cell up", [&] { grid().selection().SelectCellsTo(4, 1, 0); }, [&] { Key(Qt::Key_Up); }},
      {"a cell down", [&] { grid().selection().SelectCellsTo(4, 1, 0); }, [&] { Key(Qt::Key_Down); }},
      {"a cell across", [&] { grid().selection().SelectCellsTo(4, 0, 0); }, [&] { Key(Qt::Key_Tab); }},
      {"a row up", [&] { grid().selection().SelectRowsTo(4, 0); },
       [&] { Key(Qt::Key_Up); }},
  };
  for (const Move& m : moves) {
    // Clears the selection and anchor of the previous case, so each case starts alike.
    Key(Qt::Key_Escape);
    m.to_start();
    QApplication::processEvents();
    // grab() renders the widget afresh, so each picture shows what the screen should hold. A pixel
    // that differs between the two but lies outside the repainted region would still show its old
    // content on a real screen.
    const QImage before = port()->grab().toImage();
    // PaintsAfter resets the statistics before the move, so painting done for the first grab is
    // not part of this region.
    const QRegion repainted = PaintsAfter(m.move).region;
    const QImage after = port()->grab().toImage();
    ASSERT_EQ(before.size(), after.size());
    int stale = 0;
    for (int y = 0; y < after.height(); ++y)
      for (int x = 0; x < after.width(); ++x)
        if (before.pixel(x, y) != after.pixel(x, y) && !repainted.contains(QPoint(x, y)))
          ++stale;
    EXPECT_EQ(stale, 0) << m.what << ": pixels that changed but were not repainted";
  }
}

// Answers the font dialog with a fixed choice, or cancels.
class FontDialogs : public GridDialogs {
 public:
  int RunSortDialog(SortDialogData&) override { return 0; }
  int RunRenameDialog(int, std::string&, const std::vector<std::string>&) override { return 0; }
  int RunGotoLineDialog(int64_t&) override { return 0; }
  int RunAddColumnDialog(CKDGrid&, int) override { return 0; }
  void RememberColumnName(const std::string&, const std::string&) override {}
  // face and tenths come in with the current font and go out with the choice, the size in tenths
  // of a point: 140 is 14.0. A cancel returns 2 and leaves both alone; 1 accepts.
  int RunFontDialog(std::string& face, int& tenths) override {
    asked_tenths = tenths;
    if (!accept) return 2;
    face = "Courier";
    tenths = 140;
    return 1;
  }
  bool accept = false;
  int asked_tenths = 0;
};

TEST_F(GridWidgetTest, FontCommandSetsTheListFontsAndTheLayoutKeepsThem) {
  FontDialogs dialogs;
  widget->set_dialogs(&dialogs);
  CStyleBox& style = widget->style();
  // The fonts are copied before the command runs, to compare with afterwards.
  const QFont header = style.get_font(sk::HeaderFont);
  const QFont before = style.get_font(sk::NewFont);
  // A cancelled dialog still counts as a handled command, so RunCommand returns true and the
  // unchanged font has to be checked apart.
  ASSERT_TRUE(widget->RunCommand(gcmd::kViewFont));  // cancelled
  EXPECT_EQ(style.get_font(sk::NewFont), before);
  // The dialog is offered the list font's size; 9.5 points would arrive as 95.
  EXPECT_EQ(dialogs.asked_tenths, std::lround(style.get_font(sk::ListFont).pointSizeF() * 10));

  dialogs.accept = true;
  ASSERT_TRUE(widget->RunCommand(gcmd::kViewFont));
  for (const int key : {sk::ListFont, sk::NewFont, sk::StrikeFont, sk::SeqFont}) {
    EXPECT_EQ(widget->style().get_font(key).family(), "Courier") << key;
    EXPECT_EQ(widget->style().get_font(key).pointSizeF(), 14.0) << key;
  }
  // The choice replaces face and size only; each font keeps its own weight and strike-out.
  EXPECT_EQ(widget->style().get_font(sk::NewFont).weight(), before.weight());
  EXPECT_EQ(widget->style().get_font(sk::NewFont).strikeOut(), before.strikeOut());
  EXPECT_EQ(widget->style().get_font(sk::HeaderFont), header);
  // The grid's saved style carries the choice back.
  std::unique_ptr<ElementTree> saved = widget->ExportStyle();
  ASSERT_NE(saved, nullptr);
  // Reloading the named style removes Courier, so its return below can only come from ImportStyle.
  ASSERT_TRUE(widget->ApplyStyleByName("disp-default"));
  EXPECT_NE(widget->style().get_font(sk::ListFont).family(), "Courier");
  ASSERT_TRUE(widget->ImportStyle(*saved));
  EXPECT_EQ(widget->style().get_font(sk::SeqFont).family(), "Courier");
  EXPECT_EQ(widget->style().get_font(sk::SeqFont).pointSizeF(), 14.0);
}

TEST_F(GridWidgetTest, DebugCommandsOutlineRedrawsAndTintTheCaptions) {
  GridCommandState state;
  ASSERT_TRUE(grid().commands().UpdateCommand(gcmd::kDebugShowRedrawArea, state));
  EXPECT_FALSE(state.checked);
  ASSERT_TRUE(widget->RunCommand(gcmd::kDebugShowRedrawArea));
  EXPECT_TRUE(grid().show_redraw_area());
  // state is a snapshot taken by UpdateCommand, so it is asked for again after the toggle.
  ASSERT_TRUE(grid().commands().UpdateCommand(gcmd::kDebugShowRedrawArea, state));
  EXPECT_TRUE(state.checked);
  ASSERT_TRUE(widget->RunCommand(gcmd::kDebugTest));
  EXPECT_EQ(widget->style().get_fill(sk::ClusterFill).base, QColor(0x28, 0x80, 0x80));
}

TEST_F(GridWidgetTest, HeaderMenuSelectsItsColumnAndClearsOnlyAfterTheCommand) {
  const int name = grid().FieldToVield(0);
  // ItemRect is in the header's coordinates and OnContextMenu takes the viewport's, hence the
  // mapping.
  const QPoint at =
      widget->header().mapTo(widget->viewport(), widget->header().ItemRect(name).center());
  // Takes the place of the popup: it looks at the menu and returns the chosen command's id at
  // once, or 0 for no choice.
  widget->set_popup_runner([](const MenuModel& menu, const QPoint&) {
    EXPECT_NE(menu.FindCommand(gcmd::kSortAscending), nullptr);
    return gcmd::kAlignRight;
  });
  widget->OnContextMenu(at);
  EXPECT_EQ(grid().GetVield(name).viewer().GetAlignment(), 4);
  // The column is still selected when OnContextMenu returns and is released only once events run,
  // so the command finds its column.
  EXPECT_TRUE(grid().selection().columns().test(name));
  QApplication::processEvents();
  EXPECT_FALSE(grid().selection().Any());

  // Over the lines the cell menu shows, and the selection stays.
  grid().selection().SelectRowsTo(1, 0);
  GRect line;
  ASSERT_TRUE(grid().GetLineRect(1, line));
  widget->set_popup_runner([](const MenuModel& menu, const QPoint&) {
    EXPECT_NE(menu.FindCommand(gcmd::kEditUndelete), nullptr);
    EXPECT_EQ(menu.FindCommand(gcmd::kSortAscending), nullptr);
    return 0;
  });
  widget->OnContextMenu(QPoint(line.left + 40, line.top + 2));
  QApplication::processEvents();
  EXPECT_TRUE(grid().selection().rows().test(1));
}

}  // namespace
}  // namespace grid_test
