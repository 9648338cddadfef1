// What the viewers look like under a real X server (xvfb-run, xcb): a few
// cells of each kind painted by a widget in the display style, photographed
// into build/screenshots/grid_viewers.png and checked for what the picture
// must hold.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/ccore/TVal.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/QtGridSeams.h"
#include "tests/kd/grid/model/viewer_support.h"
#include "tests/support/screenshot.h"

namespace grid_test {
namespace {

// Builds five viewers and three rows of values, has a Cells widget paint them as a table, and
// judges the grabbed picture by counting pixels near expected colours. Each raw text is parsed by
// eval_str into a value of its column's type, and the raw text is kept beside it because DrawValue
// takes both. The painting and the area() lookup both work out a cell's place from the two
// constants here, so changing one constant moves both together.
constexpr int kRowHeight = 24;
constexpr int kColumnWidth = 160;

// Row r shows column c's viewer with values[r][c].
class Cells : public QWidget {
 public:
  // The style is kept by reference and must outlive the widget; the rest is owned. Every row of
  // values and raws needs an entry for each viewer, since painting indexes them unchecked.
  Cells(CStyleBox& style, std::vector<std::unique_ptr<CKDTValViewer>> viewers,
        std::vector<std::vector<std::unique_ptr<TVal>>> values,
        std::vector<std::vector<std::string>> raws)
      : m_style(style),
        m_viewers(std::move(viewers)),
        m_values(std::move(values)),
        m_raws(std::move(raws)) {
    // Reads the members, because the parameters have been moved from by now and viewers and values
    // would count as empty. Five viewers and three rows give 800 by 72.
    setFixedSize(kColumnWidth * static_cast<int>(m_viewers.size()),
                 kRowHeight * static_cast<int>(m_values.size()));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setBackground(m_style.get_color(sk::ListBgColor));
    p.fillRect(rect(), p.background());
    p.setPen(m_style.get_color(sk::ValColor));
    QtValueCanvas canvas(p, m_style);
    const StyleMetrics metrics = StyleMetricsFrom(m_style, true);
    for (size_t r = 0; r < m_values.size(); ++r)
      for (size_t c = 0; c < m_viewers.size(); ++c) {
        // Right and bottom are where the next cell starts: column 2, row 1 gives 320, 24, 480, 48.
        const GRect cell{static_cast<int>(c) * kColumnWidth,
                         static_cast<int>(r) * kRowHeight,
                         static_cast<int>(c + 1) * kColumnWidth,
                         static_cast<int>(r + 1) * kRowHeight};
        m_viewers[c]->DrawValue(m_values[r][c].get(), m_raws[r][c].c_str(),
                                0, cell, metrics, canvas);
      }
  }

 private:
  CStyleBox& m_style;
  std::vector<std::unique_ptr<CKDTValViewer>> m_viewers;
  std::vector<std::vector<std::unique_ptr<TVal>>> m_values;
  std::vector<std::vector<std::string>> m_raws;
};

// A pixel counts when red, green and blue each differ from c by at most tol, so 240, 180, 20
// passes for 255, 196, 0 at tol 30. That takes in softened edges. QRect's right() and bottom()
// still belong to the rectangle, hence the <= in both loops.
int count_near(const QImage& img, const QRect& r, const QColor& c, int tol) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor p = img.pixelColor(x, y);
      n += std::abs(p.red() - c.red()) <= tol &&
           std::abs(p.green() - c.green()) <= tol &&
           std::abs(p.blue() - c.blue()) <= tol;
    }
  return n;
}

TEST_F(ViewerTest, CellsOfEveryKindAsTheUserSeesThem) {
  // Checked first, since an offscreen platform would paint too but not show what an X server does.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR);
  StylePtr style(CStyleBox::get_style("disp-default", kStyleListDisplay));
  ASSERT_TRUE(style);
  std::vector<std::unique_ptr<CKDTValViewer>> viewers;
  viewers.push_back(MakeViewer(R"(<viewer class="seq" type="int" align="right"/>)"));
  viewers.push_back(MakeViewer(R"(<viewer class="text" type="num" format="$#,###.##" align="right"/>)"));
  viewers.push_back(MakeViewer(
      R"(<viewer class="strip" type="int" drawempty="1"><strip pic="star" back="backbox" min="0" max="5" range="5"/></viewer>)"));
  viewers.push_back(MakeViewer(
      R"(<viewer class="cell" type="int" align="center"><cell pic="checkbox" npics="2"/></viewer>)"));
  viewers.push_back(MakeViewer(R"(<viewer class="raw" type="date"/>)"));
  for (const auto& v : viewers) ASSERT_TRUE(v);

  std::vector<std::vector<std::unique_ptr<TVal>>> values(3);
  // Columns follow the order of viewers and types. Row 1 holds a number that does not parse and an
  // empty box, row 2 a negative number and an empty rating.
  std::vector<std::vector<std::string>> raws = {
      {"1", "1234.5", "5", "1", "June 27"},
      {"2", "twelve", "2", "", "tomorrow"},
      {"3", "-7", "", "0", "2006-06-27"}};
  const int types[] = {tc_int, tc_num, tc_int, tc_int, tc_date};
  for (size_t r = 0; r < 3; ++r)
    for (size_t c = 0; c < 5; ++c)
      values[r].push_back(eval_str(raws[r][c], types[c]));

  // viewers and values are handed over here and must not be used afterwards; raws is copied.
  Cells cells(*style, std::move(viewers), std::move(values), raws);
  cells.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cells));
  QTest::qWait(100);
  const QImage shot = cells.grab().toImage();
  EXPECT_TRUE(test_support::save_screenshot(shot, "grid_viewers.png"));

  // The grabbed picture is in device pixels. At a ratio of 2, column 2 of row 1 starts at 640, 48
  // instead of 320, 24.
  const double ratio = shot.devicePixelRatio();
  auto area = [&](int col, int row) {
    return QRect(static_cast<int>(col * kColumnWidth * ratio),
                 static_cast<int>(row * kRowHeight * ratio),
                 static_cast<int>(kColumnWidth * ratio),
                 static_cast<int>(kRowHeight * ratio));
  };
  const QColor gold(255, 196, 0), grey(215, 215, 215);
  // Five lit stars in row 0; two lit and three unlit in row 1; an empty
  // rating shows five unlit ones.
  EXPECT_GT(count_near(shot, area(2, 0), gold, 30), 5 * 20);
  EXPECT_EQ(count_near(shot, area(2, 0), grey, 10), 0);
  // Twenty pixels per star is a low floor that leaves room for edges: three unlit stars must give
  // more than 60.
  EXPECT_GT(count_near(shot, area(2, 1), grey, 10), 3 * 20);
  EXPECT_GT(count_near(shot, area(2, 2), grey, 10), 5 * 20);
  // The checked box has the tick's blue; the unchecked one does not.
  const QColor tick(30, 80, 160);
  EXPECT_GT(count_near(shot, area(3, 0), tick, 30), 10);
  EXPECT_EQ(count_near(shot, area(3, 2), tick, 30), 0);
  // "twelve" did not parse as a number: NonconColor; raw texts in RawColor.
  EXPECT_GT(count_near(shot, area(1, 1), style->get_color(sk::NonconColor), 40), 5);
  EXPECT_EQ(count_near(shot, area(1, 0), style->get_color(sk::NonconColor), 40), 0);
  EXPECT_GT(count_near(shot, area(4, 1), style->get_color(sk::RawColor), 30), 5);
  // Every row has its number, in the sequence column's light font.
  const QColor bg = style->get_color(sk::ListBgColor);
  for (int row = 0; row < 3; ++row) {
    const QRect a = area(0, row);
    // Counts what is not background, because a light font may have few pixels in its full colour.
    // At ratio 1 a cell has 3840 pixels, so at least four must differ from the background.
    EXPECT_LT(count_near(shot, a, bg, 40), a.width() * a.height() - 3) << row;
  }
}

}  // namespace
}  // namespace grid_test
