// A row drag as the user sees it under a real X server (xvfb-run, xcb):
// the dragged row's framed image follows the mouse and the drop marker
// shows where it will land, photographed into build/screenshots/.
#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/grid/GridPainter.h"
#include "client/kd/grid/GridWidget.h"
#include "client/kd/grid/KDDragThing.h"
#include "client/kd/grid/model/KDGrid.h"
#include "core/ErrorContext.h"
#include "core/tls.h"
#include "tests/kd/docs/screen_support.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"

namespace grid_test {
namespace {

// The commonest colour of the drop marker's picture, its mask left out.
QRgb MarkerColour() {
  const QImage marker(QStringLiteral(":/quarnel/images/263.png"));
  std::map<QRgb, int> count;
  for (int y = 0; y < marker.height(); ++y)
    for (int x = 0; x < marker.width(); ++x) {
      const QRgb c = marker.pixel(x, y) & 0xFFFFFF;
      if (c != 0xFF00FF) ++count[c];
    }
  QRgb best = 0;
  int most = 0;
  for (const auto& [c, n] : count)
    if (n > most) std::tie(best, most) = std::pair{c, n};
  return best;
}

TEST(RowDragScreenshot, TheDraggedRowAndItsDropMarker) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
  test_support::ScopedEngineServices services;
  ASSERT_TRUE(LoadViewers());
  CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR);

  KList list;
  list.init_new_local();
  list.add_col(tc_string, nullptr, "Task", -1);
  list.add_col(tc_string, nullptr, "Owner", -1);
  const char* rows[][2] = {{"Paint the fence", "Ann"}, {"Mend the gate", "Bob"},
                           {"Order paint", "Ann"},     {"Sweep the yard", "Cid"},
                           {"Plant tulips", "Ann"},    {"Clean gutters", "Cid"}};
  for (const auto& r : rows) list.add_row_with_values({0, 1}, {r[0], r[1]});
  KTSet set(list);
  FakeGridDoc doc(set);
  doc.can_add_rows = true;
  GridWidget widget(doc);
  doc.view = &widget.grid();
  CKDGrid& grid = widget.grid();
  grid.SetTable(&set);
  grid.BuildDefaultVields();
  grid.RefreshLines(0);
  widget.resize(640, 320);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  // Heights measured before the window had its width are measured again.
  grid.InvalidateLayout();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  QWidget* port = widget.viewport();

  // "Mend the gate" grabbed by its number and dragged below "Sweep the
  // yard" (the drop line is line 4), and to the right, off the marker.
  grid.Layout();
  GRect seq;
  ASSERT_TRUE(grid.GetCellRect(1, 0, seq));
  const QPoint from((seq.left + seq.right) / 2, (seq.top + seq.bottom) / 2);
  // The real pointer goes along: the X server's own moves then agree.
  const auto move = [&](const QPoint& p) {
    QCursor::setPos(port->mapToGlobal(p));
    QTest::mouseMove(port, p);
  };
  move(from);
  QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, from);
  move(from + QPoint(0, QApplication::startDragDistance()));
  const int pitch = seq.height() + grid.GetLinePenWidth(1);
  const QPoint to = from + QPoint(120, 3 * pitch);
  move(to);
  ASSERT_EQ(grid.mouse().mode(), 1);
  QTRY_VERIFY(QCursor::pos() == port->mapToGlobal(to));
  QTRY_VERIFY(widget.drag_thing().isVisible() &&
              widget.drag_thing().geometry().contains(to));
  ASSERT_EQ(grid.row_drag().drop_line(), 4);

  const QImage shot = qtest::photograph(widget, "grid_row_drag", 150);
  const QPoint origin = port->mapTo(&widget, QPoint(0, 0));
  const auto px = [&](const QRect& r) { return r.translated(origin); };
  // The marker across the top of line 4, at the dragged column's left.
  GPoint at;
  ASSERT_TRUE(grid.row_drag().GetDropMarker(at));
  const QPoint offset = DropMarkerOffset();
  const QSize marker = DropMarkerImage().image_size();
  const QRect marker_rect(at.x - grid.horizontal_offset() - offset.x(),
                          at.y - offset.y(), marker.width(), marker.height());
  EXPECT_GT(qtest::count_near(shot, px(marker_rect), QColor(MarkerColour()), 0), 10);
  // The framed image under the mouse shows the row's text: more colours
  // than the plain background around the drop place.
  const QRect image = widget.drag_thing().geometry();
  EXPECT_GT(qtest::colours_in(shot, &widget, port, image), 4);

  QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, to);
  QTRY_VERIFY(!widget.drag_thing().animating());
  EXPECT_EQ(grid.LineToRow(3), 1);
}

}  // namespace
}  // namespace grid_test
