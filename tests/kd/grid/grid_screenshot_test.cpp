// The grid window as the user sees it under a real X server (xvfb-run,
// xcb): groups, a struck row, a selection, new-update stripes and a sorted
// header, photographed into build/screenshots/grid_window.png and probed at
// the cells' computed positions; a hovered group button with its tip
// (grid_hover_tip.png).
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/ccore/TCluster.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/grid/GridWidget.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/KDGridTipCtrl.h"
#include "core/ErrorContext.h"
#include "core/tls.h"
#include "tests/kd/docs/screen_support.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"
#include "tests/support/screenshot.h"

namespace grid_test {
namespace {

// Cells of rows in `news` were set by another member's update not yet
// acknowledged.
class NewsDoc : public FakeGridDoc {
 public:
  using FakeGridDoc::FakeGridDoc;
  std::set<int> news;
  int GetCellRevision(int row, int) const override {
    return news.count(row) ? 7 : -1;
  }
  bool GetRevisionInfo(int number, TUpdateInfo& info) const override {
    if (number != 7) return false;
    info = TUpdateInfo();
    info.user = "kim";
    return true;
  }
};

using qtest::count_near;

TEST(GridScreenshot, AListWithGroupsAsTheUserSeesIt) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
  test_support::ScopedEngineServices services;
  ASSERT_TRUE(LoadViewers());
  CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR);

  KList list;
  list.init_new_local();
  list.add_col(tc_string, nullptr, "Task", -1);
  list.add_col(tc_string, nullptr, "Owner", -1);
  list.add_col(tc_int, nullptr, "Hours", -1);
  const char* rows[][3] = {
      {"Paint the fence", "Ann", "4"},  {"Mend the gate", "Bob", "2"},
      {"Order paint", "Ann", "1"},      {"Sweep the yard", "Cid", "3"},
      {"Fix the shed roof", "Bob", "6"}, {"Plant tulips", "Ann", "2"},
      {"Clean gutters", "Cid", "2"},    {"Old task", "Bob", "1"}};
  for (const auto& r : rows) list.add_row_with_values({0, 1, 2}, {r[0], r[1], r[2]});
  KTSet set(list);
  set.set_row_state(7, STATE_STRUCK);
  NewsDoc doc(set);
  doc.can_add_rows = true;
  doc.news = {1, 4};

  GridWidget widget(doc);
  CKDGrid& grid = widget.grid();
  grid.SetTable(&set);
  grid.BuildDefaultVields();
  const int owner = grid.FieldToVield(1);
  grid.GetVield(owner).cluster_mode = kClusterBreak;
  grid.set_cluster_lines(true);
  grid.SortByVield(owner, 1);
  widget.resize(1280, 800);
  widget.show();
  widget.activateWindow();
  widget.setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  const int paint_line = grid.RowToLine(0);  // "Paint the fence"
  ASSERT_GE(paint_line, 0);
  grid.selection().SelectRowsTo(paint_line, 0);
  QTest::qWait(150);
  grid.Layout();
  const QImage shot = widget.viewport()->grab().toImage();
  EXPECT_TRUE(test_support::save_screenshot(shot, "grid_window.png"));
  const double ratio = shot.devicePixelRatio();
  auto px = [&](const GRect& r) {
    return QRect(static_cast<int>(r.left * ratio), static_cast<int>(r.top * ratio),
                 static_cast<int>(r.width() * ratio), static_cast<int>(r.height() * ratio));
  };
  CStyleBox& style = widget.style();
  const StyleMetrics& m = widget.metrics();

  // Groups by owner: a caption line first, in the caption text colour.
  ASSERT_EQ(grid.GetLine(0).Kind(), GLINE_CLUSTER);
  GRect caption;
  ASSERT_TRUE(grid.GetLineRect(0, caption));
  EXPECT_GT(count_near(shot, px(caption), style.get_color(sk::ClusterTextColor), 40), 20);

  // The selected row in the selection colours.
  const QColor sel = style.get_color(widget.IsActive() ? sk::SelectedBgColor
                                                       : sk::NoFocusSelBgColor);
  GRect selected;
  ASSERT_TRUE(grid.GetLineRect(paint_line, selected));
  EXPECT_GT(count_near(shot, px(selected), sel, 12), selected.width() * selected.height() / 3);

  // The struck row, in the deleted group at the end, crossed out.
  const int struck = grid.RowToLine(7);
  ASSERT_GE(struck, 0);
  GRect strike;
  ASSERT_TRUE(grid.GetLineRect(struck, strike));
  const QColor pen = style.get_pen(sk::DeletedPen).color();
  const int mid = (strike.top + strike.bottom) / 2;
  EXPECT_GT(count_near(shot, px({m.strike_margin, mid - 1, 300, mid + 2}), pen, 30), 200);

  // The cells another member set carry the new-update stripe.
  const int task = grid.FieldToVield(0);
  GRect cell;
  ASSERT_TRUE(grid.GetCellRect(grid.RowToLine(4), task, cell));
  const QColor stripe = style.get_color(sk::NewBgColor);
  EXPECT_GT(count_near(shot, px({cell.left + 1, cell.top + m.val_margins.top,
                                cell.left + 1 + m.val_margins.left / 2,
                                cell.bottom - m.val_margins.bottom}),
                      stripe, 12), 3);
  ASSERT_TRUE(grid.GetCellRect(grid.RowToLine(3), task, cell));
  EXPECT_EQ(count_near(shot, px({cell.left, cell.top, cell.left + 3, cell.bottom}),
                      stripe, 12), 0);

  // The header marks the sorted column with its sort image.
  const QRect item = widget.header().ItemRect(owner);
  const QImage header = widget.header().grab().toImage();
  EXPECT_GT(count_near(header, item, QColor(90, 90, 90), 10), 4);
  EXPECT_EQ(widget.header().item(owner).image, 0);
}

TEST(GridScreenshot, AHoveredGroupButtonIsDrawnHotAndShowsItsTip) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
  test_support::ScopedEngineServices services;
  ASSERT_TRUE(LoadViewers());
  CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR);
  KList list;
  list.init_new_local();
  list.add_col(tc_string, nullptr, "Task", -1);
  list.add_col(tc_string, nullptr, "Owner", -1);
  for (const char* owner : {"Ann", "Ann", "Bob", "Cid"})
    list.add_row_with_values({0, 1}, {"Sweep the yard", owner});
  KTSet set(list);
  FakeGridDoc doc(set);
  GridWidget widget(doc);
  CKDGrid& grid = widget.grid();
  grid.SetTable(&set);
  grid.BuildDefaultVields();
  const int owner = grid.FieldToVield(1);
  grid.GetVield(owner).cluster_mode = kClusterBreak;
  grid.set_cluster_lines(true);
  grid.SortByVield(owner, 1);
  widget.resize(700, 300);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  grid.Layout();
  GRect line;
  ASSERT_TRUE(grid.GetLineRect(0, line));
  const GRect& b = grid.cluster_button_box();
  const QRect button(line.left + b.left, line.top + b.top, b.width(), b.height());
  auto button_picture = [&] {
    QApplication::processEvents();
    return widget.viewport()->grab(button).toImage();
  };
  const QImage normal = button_picture();

  widget.tip().SetDelays(1, 1);
  const QPoint at = button.center();
  QCursor::setPos(widget.viewport()->mapToGlobal(at));
  QTest::mouseMove(widget.viewport(), at);
  QTRY_VERIFY(widget.tip().shown());
  EXPECT_EQ(widget.tip().shown_text(), "Open or close this group of related items");
  EXPECT_NE(button_picture(), normal);

  // The tip stands on the screen beside the pointer, its text drawn.
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect text_area(widget.tip().shown_pos(), QSize(40, 10));
  QImage shot;
  auto tip_drawn = [&] {
    shot = screen->grabWindow(0).toImage();
    std::set<QRgb> seen;
    for (int y = text_area.top(); y <= text_area.bottom(); ++y)
      for (int x = text_area.left(); x <= text_area.right(); ++x)
        if (shot.rect().contains(x, y)) seen.insert(shot.pixel(x, y));
    return seen.size() >= 2;
  };
  QTRY_VERIFY(tip_drawn());
  EXPECT_TRUE(test_support::save_screenshot(
      shot.copy(widget.geometry().united(QRect(text_area.topLeft(), QSize(400, 40)))),
      "grid_hover_tip.png"));

  // Away from the button: the tip goes and the button is drawn as it was.
  // The real pointer moves too: it stood on the button.
  const QPoint away(line.right - 20, line.top + 4);
  QCursor::setPos(widget.viewport()->mapToGlobal(away));
  QTest::mouseMove(widget.viewport(), away);
  QTRY_COMPARE(grid.paint_state().hover().part, static_cast<int>(CKDGrid::kHitCluster));
  EXPECT_FALSE(widget.tip().shown());
  EXPECT_EQ(button_picture(), normal);
}

}  // namespace
}  // namespace grid_test
