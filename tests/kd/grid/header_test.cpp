// The grid's column header, offscreen: its items, filler and sort marks,
// what it paints, and what the mouse tells its listener.
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/kd/grid/KDGHeader.h"
#include "client/kd/grid/OriginScroller.h"
#include "tests/kd/grid/paint_support.h"

namespace grid_test {
namespace {

// Drives a column header built over the fixture's grid and checks its items, its pixels and what
// it tells its listener. The fixture gives the header the shared style and a recording listener,
// shows it at 500 by 24 and builds its items; tests then change the grid or send mouse events and
// read back items, a rendered picture or the recorded calls. The listener turns each call into a
// short text in one list, so kind, values and order are compared together. The last test stands
// apart and drives the origin scroller over a plain window.
struct SpyListener : HeaderListener {
  std::vector<std::string> calls;
  void OnHeaderBeginTrack(int item, int width) override {
    calls.push_back("begin " + std::to_string(item) + " " + std::to_string(width));
  }
  void OnHeaderTrack(int item, int width) override {
    calls.push_back("track " + std::to_string(item) + " " + std::to_string(width));
  }
  void OnHeaderEndTrack(int item, int width) override {
    calls.push_back("end " + std::to_string(item) + " " + std::to_string(width));
  }
  void OnHeaderDividerDblClick(int item) override {
    calls.push_back("dblclick " + std::to_string(item));
  }
  void OnHeaderItemClick(int item, Qt::KeyboardModifiers m) override {
    calls.push_back("click " + std::to_string(item) +
                    ((m & Qt::AltModifier) ? " alt" : ""));
  }
  void OnHeaderEndDrag(int item, int order) override {
    calls.push_back("drag " + std::to_string(item) + " " + std::to_string(order));
  }
};

class HeaderTest : public PaintFixture {
 protected:
  void SetUp() override {
    PaintFixture::SetUp();
    header = std::make_unique<CKDGHeader>(*grid);
    header->set_style(style.get());
    header->set_listener(&spy);
    header->resize(500, 24);
    header->show();
    header->RebuildItems();
  }
  // The header goes first, while the grid it was built on still exists.
  void TearDown() override {
    header.reset();
    PaintFixture::TearDown();
  }
  // The image is filled with black first because a new QImage holds undefined pixels; a spot the
  // header leaves unpainted then reads as black.
  QImage Grab() {
    QImage img(header->size(), QImage::Format_RGB32);
    img.fill(Qt::black);
    header->render(&img);
    return img;
  }
  // One past the item's last pixel, which is where the next item begins: left 0 and width 80 give
  // 80, while QRect::right() would give 79.
  int Right(int item) const {
    const QRect r = header->ItemRect(item);
    return r.left() + r.width();
  }

  SpyListener spy;
  // Holds a plain pointer to spy, so spy is declared before it and outlives it.
  std::unique_ptr<CKDGHeader> header;
};

TEST_F(HeaderTest, ItemsFollowTheVieldsAndAFillerFillsTheRow) {
  const int n = grid->VieldCount();
  ASSERT_EQ(header->item_count(), n + 1);
  int total = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(header->item(i).width,
              80 + grid->GetRuleWidth(grid->GetVield(i).rule));
    EXPECT_EQ(header->item(i).text, grid->GetVieldName(i));
    total += header->item(i).width;
  }
  EXPECT_EQ(header->total_width(), total);
  EXPECT_EQ(header->item(n).rule, CKDGHeader::kFillerRule);
  // The filler takes what the vields leave of the 500 pixels: with a total of 260 it would be 240
  // wide.
  EXPECT_EQ(header->item(n).width, 500 - total);
  // The filler is painted in FakeBgColor and is never a vield.
  const QImage img = Grab();
  EXPECT_TRUE(Near(img.pixelColor(total + 10, 12), style->get_color(sk::FakeBgColor)));
  // Starts at a value other than -1, so that reading -1 below shows a miss also writes the result.
  int hit = 7;
  EXPECT_FALSE(header->HitTestItem(QPoint(total + 10, 12), hit));
  EXPECT_EQ(hit, -1);
  EXPECT_TRUE(header->HitTestItem(QPoint(Right(0) + 1, 12), hit));
  EXPECT_EQ(hit, 1);
  // A header narrower than the vields has no filler.
  header->resize(total - 10, 24);
  EXPECT_EQ(header->item_count(), n);
}

TEST_F(HeaderTest, SortMarkOnTheFirstSortFieldOnly) {
  const int name = VieldOf(0), count = VieldOf(1);
  grid->SortByVield(count, 0);
  // The latest sort becomes the primary field and the earlier one stays behind it, so the order of
  // these two calls decides which item gets the mark.
  grid->SortByVield(name, 0);  // now the primary field; Count second
  header->RebuildItems();
  EXPECT_EQ(header->item(name).image, 0);
  EXPECT_EQ(header->item(count).image, -1);
  grid->SortByVield(name, 0);  // again: reversed
  header->UpdateItem(name);
  EXPECT_EQ(header->item(name).image, 1);
  const QFontMetrics fm(style->get_font(sk::HeaderFont));
  const int label = fm.horizontalAdvance(QString::fromStdString(header->item(name).text));
  // Only the marked item adds the sort image to its label and four blanks. With a 40 pixel label,
  // 3 pixel blanks and a 9 pixel image that is 61, against 52 without the mark.
  EXPECT_EQ(header->MeasureItemWidth(name),
            label + 4 * fm.horizontalAdvance(' ') +
                header->sort_images().image_size().width());
  const int clabel = fm.horizontalAdvance(QString::fromStdString(header->item(count).text));
  EXPECT_EQ(header->MeasureItemWidth(count), clabel + 4 * fm.horizontalAdvance(' '));
}

TEST_F(HeaderTest, SelectedColumnShowsTheSelectionFillWhileFocused) {
  const int name = VieldOf(0);
  grid->selection().columns().set(name);
  // The same point is read before and after, so the grid's active state is the only thing that
  // differs between the two pictures.
  const QPoint probe(header->ItemRect(name).left() + 2, 2);
  const QColor plain = Grab().pixelColor(probe);
  grid->SetActive(true);
  const QColor selected = Grab().pixelColor(probe);
  EXPECT_FALSE(Near(plain, selected, 2));
  EXPECT_TRUE(Near(selected, style->get_fill(sk::HeaderSelFill).base, 40) ||
              Near(selected, style->get_fill(sk::HeaderSelFill).segments[0].color, 40));
}

TEST_F(HeaderTest, MouseClickTrackAndDrag) {
  const int y = 12;
  QTest::mouseClick(header.get(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(header->ItemRect(1).center().x(), y));
  QTest::mouseClick(header.get(), Qt::LeftButton, Qt::AltModifier,
                    QPoint(header->ItemRect(2).center().x(), y));
  // The divider after item 1 dragged 30 pixels right.
  const int divider = Right(1);
  // A press on the first pixel of item 2 counts as the divider of item 1.
  QTest::mousePress(header.get(), Qt::LeftButton, Qt::NoModifier, QPoint(divider, y));
  QTest::mouseMove(header.get(), QPoint(divider + 30, y));
  QTest::mouseRelease(header.get(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(divider + 30, y));
  // Item 0 dragged onto item 2.
  const int from = header->ItemRect(0).center().x();
  QTest::mousePress(header.get(), Qt::LeftButton, Qt::NoModifier, QPoint(from, y));
  QTest::mouseMove(header.get(), QPoint(from + 20, y));
  QTest::mouseMove(header.get(), QPoint(header->ItemRect(2).center().x(), y));
  QTest::mouseRelease(header.get(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->ItemRect(2).center().x(), y));
  QTest::mouseDClick(header.get(), Qt::LeftButton, Qt::NoModifier, QPoint(Right(0), y));
  // Read after the tracking, yet compared with the width reported at its start: the header only
  // reports a new width and leaves its own item alone. A width of 84 gives "begin 1 84", then
  // "track 1 114" and "end 1 114".
  const int w1 = header->item(1).width;
  // A lower bound, since a simulated double click also sends presses and releases that may be
  // reported; its own call is therefore looked up at the back.
  ASSERT_GE(spy.calls.size(), 7u);
  EXPECT_EQ(spy.calls[0], "click 1");
  EXPECT_EQ(spy.calls[1], "click 2 alt");
  EXPECT_EQ(spy.calls[2], "begin 1 " + std::to_string(w1));
  EXPECT_EQ(spy.calls[3], "track 1 " + std::to_string(w1 + 30));
  EXPECT_EQ(spy.calls[4], "end 1 " + std::to_string(w1 + 30));
  EXPECT_EQ(spy.calls[5], "drag 0 2");
  EXPECT_EQ(spy.calls.back(), "dblclick 0");
}

TEST_F(HeaderTest, HotItemFollowsTheMouse) {
  // Three states: -2 before the mouse has been seen, an item's index over a vield, and -1 over the
  // filler.
  EXPECT_EQ(header->hot_item(), -2);
  QTest::mouseMove(header.get(), QPoint(header->ItemRect(1).center().x(), 12));
  EXPECT_EQ(header->hot_item(), 1);
  QTest::mouseMove(header.get(), QPoint(header->total_width() + 5, 12));
  EXPECT_EQ(header->hot_item(), -1);
}

TEST(OriginScrollerTest, DeltaGrowsWithTheDistanceAndEscEnds) {
  EXPECT_EQ(OriginScroller::DeltaFor(0), 0);
  // The dead zone includes its own edge; the first step beyond it gives 1, or -1 on the other
  // side.
  EXPECT_EQ(OriginScroller::DeltaFor(OriginScroller::kDeadZone), 0);
  EXPECT_EQ(OriginScroller::DeltaFor(OriginScroller::kDeadZone + 1), 1);
  EXPECT_EQ(OriginScroller::DeltaFor(-(OriginScroller::kDeadZone + 1)), -1);
  EXPECT_LT(OriginScroller::DeltaFor(-200), OriginScroller::DeltaFor(-40));
  EXPECT_GT(OriginScroller::DeltaFor(200), OriginScroller::DeltaFor(40));

  QWidget window;
  window.resize(300, 300);
  window.show();
  std::vector<int> deltas;
  int ended = 0;
  OriginScroller scroller(&window, [&](int d) { deltas.push_back(d); },
                          [&] { ++ended; });
  scroller.Start(QPoint(150, 150));
  EXPECT_TRUE(scroller.running());
  scroller.Tick(QPoint(150, 155));
  // Only the distance from the start at y 150 counts: 155 lies in the dead zone and reports
  // nothing, 250 scrolls forward and 20 backward, hence two deltas.
  scroller.Tick(QPoint(150, 250));
  scroller.Tick(QPoint(150, 20));
  ASSERT_EQ(deltas.size(), 2u);
  EXPECT_GT(deltas[0], 0);
  EXPECT_LT(deltas[1], 0);
  QTest::keyClick(&scroller, Qt::Key_A);
  EXPECT_TRUE(scroller.running());
  QTest::keyClick(&scroller, Qt::Key_Escape);
  EXPECT_FALSE(scroller.running());
  EXPECT_EQ(ended, 1);
}

}  // namespace
}  // namespace grid_test
