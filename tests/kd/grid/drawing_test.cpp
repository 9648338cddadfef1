// The grid's drawing over Qt, offscreen: text boxes draw the height they
// measure, gradients, rules, pictures on paper, the pictures themselves,
// and viewers measured and drawn through the Qt seams.
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "client/ccore/TVal.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/ui/KDDrawHelp.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/QtGridSeams.h"
#include "client/kd/grid/TextBox.h"
#include "client/kd/res/string_ids_grid.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "tests/kd/grid/style_support.h"
#include "tests/kd/grid/model/viewer_support.h"

namespace grid_test {
namespace {

QImage White(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  return img;
}

// The rows that hold any pixel that is not white: {first, last}, or
// {-1, -1} for none.
std::pair<int, int> InkRows(const QImage& img) {
  int first = -1, last = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != qRgb(255, 255, 255)) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return {first, last};
}

// The columns that hold ink on row y.
std::vector<int> InkColumns(const QImage& img, int y) {
  std::vector<int> cols;
  for (int x = 0; x < img.width(); ++x)
    if (img.pixel(x, y) != qRgb(255, 255, 255)) cols.push_back(x);
  return cols;
}

// The ListFont's line spacing on device in 1/1440 inch.
int canvas_line(CStyleBox& style, QPaintDevice& device) {
  return static_cast<int>(QFontMetricsF(style.get_font(sk::ListFont), &device)
                              .lineSpacing() *
                          1440.0 / device.logicalDpiY());
}

TEST(TextBoxTest, DrawsTheHeightItMeasures) {
  QFont font;
  font.setPointSize(10);
  const QFontMetricsF fm(font);
  const int line = static_cast<int>(std::ceil(fm.lineSpacing()));
  const unsigned flags = kTfWordBreak | kTfExpandTabs | kTfNoPrefix;
  struct Case {
    const char* text;
    int width;
    int min_lines;
  } cases[] = {
      {"one two three four five six seven eight nine ten", 80, 3},
      {"a\tb\tc\nsecond line &amp; more", 300, 2},
      {"Preis: 12 € – naïve", 300, 1},
      {"日本語のテキストはどこでも折り返せます日本語のテキスト", 60, 3},
      {"Wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww", 40, 3},  // broken anywhere
      {"last line ends\n", 300, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromUtf8(c.text);
    const QSize size = TextBoxSize(font, nullptr, text, c.width, flags);
    EXPECT_GE(size.height(), c.min_lines * line - 1);
    EXPECT_LE(size.width(), c.width);
    QImage img = White(c.width + 20, size.height() + 3 * line);
    {
      QPainter p(&img);
      p.setPen(Qt::black);
      TextBoxDraw(p, font, QRect(0, 0, c.width, img.height()), text, flags);
    }
    const auto [first, last] = InkRows(img);
    ASSERT_GE(first, 0);
    EXPECT_LT(last, size.height());
    // The last line of text is drawn in the measured box's last line (a
    // trailing line end leaves an empty line under it).
    const bool trailing = text.endsWith(QLatin1Char('\n'));
    EXPECT_GE(last, size.height() - (trailing ? 2 : 1) * line);
  }
  // Tabs are expanded to stops 8 average characters apart.
  const QSize tabbed =
      TextBoxSize(font, nullptr, QStringLiteral("a\tb"), 1000, flags);
  EXPECT_NEAR(tabbed.width(),
              8 * fm.averageCharWidth() + fm.horizontalAdvance(QChar('b')),
              1.5);
  // An empty text is one line.
  EXPECT_EQ(TextBoxSize(font, nullptr, QString(), 100, flags).height(), line);
}

TEST(TextBoxTest, AlignsEachLine) {
  QFont font;
  QImage left = White(200, 30), right = White(200, 30);
  for (auto [img, flags] : {std::pair{&left, kTfLeft}, {&right, kTfRight}}) {
    QPainter p(img);
    p.setPen(Qt::black);
    TextBoxDraw(p, font, QRect(0, 0, 200, 30), QStringLiteral("x"),
                flags | kTfWordBreak);
  }
  int lx = 200, rx = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x : InkColumns(left, y)) lx = std::min(lx, x);
    for (int x : InkColumns(right, y)) rx = std::max(rx, x);
  }
  EXPECT_LT(lx, 10);
  EXPECT_GT(rx, 190);
}

// ---------------------------------------------------------------- utilities

TEST(DrawHelpTest, GradientReachesEachStopAtItsBoundary) {
  StyleFill fill;
  const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::black,
                            Qt::white, Qt::yellow};
  for (int k = 0; k < 6; ++k) {
    fill.segments[k].color = colours[k];
    fill.segments[k].part = k < 5 ? 20 : 0;
  }
  QImage img = White(10, 100);
  {
    QPainter p(&img);
    DrawGradientRect(p, QRect(0, 0, 10, 100), fill, true);
  }
  auto near = [](QRgb a, const QColor& b) {
    return std::abs(qRed(a) - b.red()) <= 16 &&
           std::abs(qGreen(a) - b.green()) <= 16 &&
           std::abs(qBlue(a) - b.blue()) <= 16;
  };
  for (int k = 0; k < 5; ++k)
    EXPECT_TRUE(near(img.pixel(5, k * 20), colours[k])) << k;
  EXPECT_TRUE(near(img.pixel(5, 99), colours[5]));
  // Half way through a segment the colour is between its two stops.
  EXPECT_NEAR(qRed(img.pixel(5, 10)), 128, 20);
  EXPECT_NEAR(qGreen(img.pixel(5, 10)), 128, 20);

  // Horizontal, and the last segment runs to the end whatever its part.
  StyleFill two;
  two.segments[0] = {Qt::black, 30};
  two.segments[1] = {Qt::black, 10};
  two.segments[2] = {Qt::white, 0};
  QImage h = White(100, 4);
  {
    QPainter p(&h);
    DrawGradientRect(p, QRect(0, 0, 100, 4), two, false);
  }
  EXPECT_TRUE(near(h.pixel(29, 1), Qt::black));
  EXPECT_NEAR(qRed(h.pixel(65, 1)), 128, 20);

  // No parts: the base colour.
  StyleFill plain;
  plain.base = Qt::cyan;
  QImage b = White(4, 4);
  {
    QPainter p(&b);
    DrawGradientRect(p, QRect(0, 0, 4, 4), plain, true);
  }
  EXPECT_EQ(b.pixel(2, 2), QColor(Qt::cyan).rgb());

  // A sixth segment is refused.
  fill.segments[5].part = 10;
  QImage r = White(4, 4);
  QPainter p(&r);
  EXPECT_THROW(DrawGradientRect(p, QRect(0, 0, 4, 4), fill, true),
               demand_error);
}

TEST(DrawHelpTest, RulesLieInTheColumnsRightOfTheRectangle) {
  struct Case {
    int pen;        // pen width
    int dbl;        // 0: single rule, else the double rule's width
    std::vector<int> columns;
  } cases[] = {
      {1, 0, {20}},
      {2, 0, {20, 21}},
      {3, 0, {20, 21, 22}},
      {1, 3, {20, 22}},
      {1, 5, {20, 24}},
      {2, 6, {20, 21, 23, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pen * 10 + c.dbl);
    QImage img = White(40, 20);
    {
      QPainter p(&img);
      p.setPen(QPen(Qt::black, c.pen));
      p.setBackground(Qt::white);
      const QRect cell(10, 5, 10, 8);  // x 10 .. 19, y 5 .. 12
      if (c.dbl)
        DrawDoubleRule(p, cell, c.dbl, c.pen);
      else
        DrawVerticalRule(p, cell, c.pen);
    }
    EXPECT_EQ(InkColumns(img, 8), c.columns);
    EXPECT_EQ(InkRows(img), std::make_pair(5, 12));
  }
  // Pen width 0 takes the painter's pen.
  QImage img = White(40, 20);
  {
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 2));
    DrawVerticalRule(p, QRect(0, 0, 5, 10));
  }
  EXPECT_EQ(InkColumns(img, 3), (std::vector<int>{5, 6}));
}

TEST(DrawHelpTest, PicturesOnPaperAreStretchedFromScreenResolution) {
  QImage page = White(300, 300);
  QPainter p(&page);
  p.setBackground(Qt::white);
  PrintBitmap holder;
  QPainter& on_screen = BeginPrintBitmap(holder, p, QRect(0, 0, 30, 30), false);
  EXPECT_EQ(&on_screen, &p);
  EXPECT_FALSE(holder.active());
  QPainter& bits = BeginPrintBitmap(holder, p, QRect(60, 90, 150, 150), true);
  EXPECT_TRUE(holder.active());
  EXPECT_EQ(bits.device()->width(), 10);
  EXPECT_EQ(bits.device()->height(), 10);
  bits.fillRect(QRect(0, 0, 2, 1), Qt::black);  // 2 x 1 screen pixels
  EndPrintBitmap(holder);
  EXPECT_FALSE(holder.active());
  p.end();
  EXPECT_EQ(page.pixel(60, 90), qRgb(0, 0, 0));
  EXPECT_EQ(page.pixel(89, 104), qRgb(0, 0, 0));
  EXPECT_EQ(page.pixel(95, 90), qRgb(255, 255, 255));
  EXPECT_EQ(page.pixel(60, 110), qRgb(255, 255, 255));
}

TEST(DrawHelpTest, PicturesLoadCutIntoImagesWithMagentaTransparent) {
  struct Case {
    int id;
    int count;
    QSize image;
  } cases[] = {{133, 5, {16, 16}}, {134, 5, {16, 16}}, {135, 6, {16, 16}},
               {136, 2, {4, 16}},  {263, 1, {25, 17}}, {270, 6, {20, 16}},
               {280, 4, {10, 8}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ImageStrip strip;
    QSize size;
    ASSERT_TRUE(CreateImageListFromBitmap(strip, size, c.id, c.count));
    EXPECT_EQ(size, c.image);
    EXPECT_EQ(strip.count(), c.count);
    // The corner of every picture is background: transparent.
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    {
      QPainter p(&img);
      strip.draw(p, c.count - 1, 0, 0);
    }
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
  }
  ImageStrip none;
  QSize size(1, 1);
  EXPECT_FALSE(CreateImageListFromBitmap(none, size, 999, 2));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(size, QSize());
}

// The strings that give the drop marker's and the group button's image
// widths agree with the pictures.
TEST(DrawHelpTest, PictureStringsFitThePictures) {
  int width = 0, x = -1, y = -1;
  ASSERT_EQ(std::sscanf(LoadString(IDS_DROP_MARKER_IMAGE), "%d,%d,%d", &width,
                        &x, &y),
            3);
  ImageStrip marker;
  ASSERT_TRUE(marker.load(263, 1));
  EXPECT_EQ(marker.picture_size().width() % width, 0);
  EXPECT_LT(y, marker.picture_size().height());
  const int button = std::atoi(LoadString(IDS_GROUP_BUTTON_IMAGE));
  ImageStrip buttons;
  ASSERT_TRUE(buttons.load(270, 1));
  EXPECT_EQ(buttons.picture_size().width(), 6 * button);
}

TEST(DrawHelpTest, AlignRectOnQRects) {
  EXPECT_EQ(AlignRect(QRect(10, 10, 20, 10), 40, 30, kArClip | kArCenterH |
                                                         kArCenterV),
            QRect(10, 10, 20, 10));
  EXPECT_EQ(AlignRect(QRect(0, 0, 20, 10), 4, 2, kArRight | kArBottom),
            QRect(16, 8, 4, 2));
}

// ---------------------------------------------------------------- seams

using QtSeamsTest = DisplayStyleTest;

TEST_F(QtSeamsTest, StyleMetricsComeFromTheStyle) {
  const StyleMetrics m = StyleMetricsFrom(*style, true);
  EXPECT_EQ(m.val_margins, (GMargins{4, 2, 4, 2}));
  EXPECT_EQ(m.cluster_margins, (GMargins{6, 3, 6, 3}));
  EXPECT_EQ(m.min_width, 24);
  EXPECT_EQ(m.dbl_line_width, 3);
  EXPECT_EQ(m.live_width, 4);
  EXPECT_EQ(m.pen_width(sk::SeqPen), 1);
  StylePtr print(CStyleBox::get_style("print-default", kStyleListPrint));
  ASSERT_TRUE(print);
  EXPECT_EQ(StyleMetricsFrom(*print, false).live_width, 0);
}

TEST_F(QtSeamsTest, MeasurerAgreesWithTheStyleAndTheTextBox) {
  QtMeasurer m(*style);
  int lh = 0, avg = 0;
  style->get_font_metrics(sk::ListFont, lh, avg);
  EXPECT_EQ(m.line_height(sk::ListFont), lh);
  EXPECT_EQ(m.avg_char_width(sk::ListFont), avg);
  EXPECT_EQ(m.image_size("star"), (GSize{96, 16}));
  EXPECT_EQ(m.image_size("moon"), (GSize{0, 0}));
  EXPECT_GT(m.advance(sk::NewFont, "Wide words"),
            m.advance(sk::ListFont, "Wide"));
  const GSize box = m.text_box(sk::ListFont, "one\ntwo", 500, kTfWordBreak);
  EXPECT_EQ(box.cy, TextBoxSize(style->get_font(sk::ListFont), nullptr,
                                QStringLiteral("one\ntwo"), 500, kTfWordBreak)
                        .height());
  EXPECT_FALSE(m.is_paper());
}

// Paper: a 300 dpi page whose painter works in 1/1440 inch. What the
// measurer answers in those units is what the canvas draws.
TEST_F(QtSeamsTest, OnPaperTheMeasuredHeightIsTheDrawnHeight) {
  QImage page(600, 900, QImage::Format_RGB32);
  page.setDotsPerMeterX(11811);  // 300 dpi
  page.setDotsPerMeterY(11811);
  page.fill(Qt::white);
  const char* text = "Lines on paper wrap where they wrap when measured, "
                     "tabs\tand all, 12 € and 日本語 too.";
  GSize measured;
  {
    QPainter p(&page);
    p.scale(300.0 / 1440.0, 300.0 / 1440.0);
    p.setPen(Qt::black);
    QtValueCanvas canvas(p, *style, true);
    EXPECT_TRUE(canvas.measurer().is_paper());
    measured = canvas.measurer().text_box(sk::ListFont, text, 1440,
                                          kTfWordBreak | kTfExpandTabs);
    canvas.draw_text({0, 0, 1440, 4000}, text, kTfWordBreak | kTfExpandTabs);
    // A line is about the font's size in 1/1440 inch (20 to the point).
    const double pt = style->get_font(sk::ListFont).pointSizeF();
    const int line = canvas.measurer().line_height(sk::ListFont);
    EXPECT_GT(line, pt * 20 * 0.9);
    EXPECT_LT(line, pt * 20 * 1.8);
    EXPECT_GE(measured.cy, 2 * line);
  }
  const auto [first, last] = InkRows(page);
  ASSERT_GE(first, 0);
  const double px = measured.cy * 300.0 / 1440.0;
  EXPECT_LE(last, px + 1);
  EXPECT_GE(last, px - 300.0 / 1440.0 * canvas_line(*style, page));
}

TEST_F(QtSeamsTest, ViewersDrawThroughTheCanvas) {
  auto stars = MakeViewer(
      R"(<viewer class="strip" type="int"><strip pic="star" min="0" max="5" range="5"/></viewer>)");
  auto text = MakeViewer(R"(<viewer class="text" type="num"/>)");
  ASSERT_TRUE(stars && text);
  QImage img = White(200, 40);
  {
    QPainter p(&img);
    p.setPen(Qt::black);
    p.setBackground(Qt::white);
    QtValueCanvas canvas(p, *style);
    const StyleMetrics m = StyleMetricsFrom(*style, true);
    TValInt five(5);
    stars->DrawValue(&five, "5", 0, {0, 0, 100, 20}, m, canvas);
    text->DrawValue(nullptr, "junk", 0, {0, 20, 200, 40}, m, canvas);
    EXPECT_EQ(canvas.text_color(), 0x000000u);  // put back
    EXPECT_EQ(stars->MeasureValue(&five, nullptr, 0, m, canvas.measurer()),
              (GSize{80, 16}));
  }
  // Five lit stars: gold in the middle of the first and the last.
  const QColor first = img.pixelColor(8, 10), last = img.pixelColor(72, 10);
  EXPECT_GT(first.red(), 200);
  EXPECT_LT(first.blue(), 100);
  EXPECT_EQ(first, last);
  // Unparsed text in NonconColor.
  const QColor noncon = style->get_color(sk::NonconColor);
  bool found = false;
  for (int y = 20; y < 40 && !found; ++y)
    for (int x = 0; x < 100 && !found; ++x)
      found = img.pixelColor(x, y) == noncon;
  EXPECT_TRUE(found);
}

// A run of many items: each item runs once, on the calling thread and on
// helpers, whose meters measure as the measurer does; while a progress
// lives the events run only while no piece runs, a run told to stop
// starts no piece after that, and a piece's failure on a helper comes out
// on the calling thread.
TEST_F(QtSeamsTest, ARunOfPiecesRunsEachItemOnceAndTheEventsBetweenPieces) {
  QtMeasurer m(*style);
  const char* const kWords[] = {"Person ", "東京 ", "Москва ", "مرحبا ", "e\xCC\x81t\xC3\xA9 "};
  constexpr size_t kItems = 20000;
  std::vector<std::string> texts;
  for (size_t i = 0; i < kItems; ++i) texts.push_back(kWords[i % 5] + std::to_string(i));
  const int workers = m.piece_workers(kItems);
  ASSERT_GE(workers, 1);
  EXPECT_EQ(m.piece_workers(10), 1);

  std::vector<int> widths(kItems, -1), runs(kItems, 0);
  std::vector<std::atomic<int>> in_worker(static_cast<size_t>(workers));
  std::atomic<int> in_pieces{0}, overlaps{0}, bad_workers{0}, started_after_stop{0};
  std::atomic<bool> stopped{false};
  std::set<int> seen_workers;
  std::mutex seen_mutex;
  // Each piece takes a while, so that the run lasts past the events' turn.
  auto piece = [&](int worker, size_t begin, size_t end, Measurer::Meter& meter) {
    if (worker < 0 || worker >= workers) {
      ++bad_workers;
      return;
    }
    if (stopped) ++started_after_stop;
    if (in_worker[static_cast<size_t>(worker)]++ != 0) ++overlaps;
    ++in_pieces;
    {
      std::lock_guard<std::mutex> lock(seen_mutex);
      seen_workers.insert(worker);
    }
    for (size_t i = begin; i < end; ++i) {
      widths[i] = meter.advance(i % 2 ? sk::NewFont : sk::ListFont, texts[i]);
      ++runs[i];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    --in_pieces;
    --in_worker[static_cast<size_t>(worker)];
  };
  int steps = 0, steps_beside_pieces = 0;
  {
    MeasureProgress progress([&](int64_t) {
      ++steps;
      if (in_pieces != 0) ++steps_beside_pieces;
    });
    EXPECT_TRUE(m.measure_pieces(kItems, {sk::ListFont, sk::NewFont}, piece, [] { return true; }));
  }
  EXPECT_EQ(bad_workers, 0);
  EXPECT_EQ(overlaps, 0);
  EXPECT_GE(steps, 2);  // at least one turn of the events, and the end
  EXPECT_EQ(steps_beside_pieces, 0);
  if (workers > 1) {
    EXPECT_GT(seen_workers.size(), 1u);
  }
  for (size_t i = 0; i < kItems; ++i) {
    ASSERT_EQ(runs[i], 1) << i;
    ASSERT_EQ(widths[i], m.advance(i % 2 ? sk::NewFont : sk::ListFont, texts[i])) << texts[i];
  }

  // Told to stop at the first turn of the events.
  {
    MeasureProgress progress([](int64_t) {});
    EXPECT_FALSE(m.measure_pieces(kItems, {sk::ListFont, sk::NewFont}, piece, [&] {
      stopped = true;
      return false;
    }));
  }
  EXPECT_TRUE(stopped);
  EXPECT_EQ(started_after_stop, 0);

  // A piece that fails on a helper.
  if (workers > 1) {
    EXPECT_THROW(m.measure_pieces(kItems, {sk::ListFont},
                                  [](int worker, size_t, size_t, Measurer::Meter&) {
                                    if (worker != 0) throw std::runtime_error("piece failed");
                                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                  },
                                  [] { return true; }),
                 std::runtime_error);
  }
}

// A program kept to fewer cores than the machine has (taskset, a container's
// share) runs its pieces on no more threads than it has cores; once free of
// that, on more again where the machine has them.
TEST_F(QtSeamsTest, ARunOfPiecesTakesNoMoreThreadsThanTheCoresItMayUse) {
  QtMeasurer m(*style);
  constexpr size_t kItems = 20000;
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const int cores = CPU_COUNT(&all);
  const int unbound = m.piece_workers(kItems);
  EXPECT_EQ(unbound, std::clamp(cores, 2, 7));
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &two);
      ++kept;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  const int bound = m.piece_workers(kItems);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_LE(bound, 2);
  EXPECT_EQ(m.piece_workers(kItems), unbound);
}

}  // namespace
}  // namespace grid_test
