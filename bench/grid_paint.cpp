// Painting the grid: a full repaint of a 1920 x 1080 window into a QImage
// at 1,000 and at 1,000,000 rows (the cost follows the visible cells, so
// about 1), the same cells painted by a plain QTableView over a model that
// serves the same viewer texts (the reference our painter must not lose
// to), and a one-line scroll (the window's pixels moved, one band painted)
// against the full repaint.
#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTableView>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/grid_fixture.h"
#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/grid/GridPainter.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/KDTValViewer.h"
#include "client/kd/grid/QtGridSeams.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"
#include "tests/support/grid_harness.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A list of rows x 6 columns (text, note, number, amount, date, rating),
// every 20th row struck.
struct PaintList {
  explicit PaintList(int rows) {
    list = KListClaim::make_new();
    KList& l = *list;
    l.set_temp(true);
    cols.push_back(l.add_col(tc_string, nullptr, "Name", -1));
    cols.push_back(l.add_col(tc_string, nullptr, "Note", -1));
    cols.push_back(l.add_col(tc_int, nullptr, "Count", -1));
    cols.push_back(l.add_col(tc_num, "currency", "Amount", -1));
    cols.push_back(l.add_col(tc_date, nullptr, "Due", -1));
    cols.push_back(l.add_col(tc_int, "stars", "Rating", -1));
    std::mt19937 rng(27);
    const char* words[] = {"pear", "apple", "fig", "plum", "quince", "lime"};
    std::vector<std::string> v(6);
    for (int r = 0; r < rows; ++r) {
      v[0] = std::string(words[rng() % 6]) + " " + std::to_string(r);
      v[1] = std::string(words[rng() % 6]) + " and " + words[rng() % 6];
      v[2] = std::to_string(rng() % 1000);
      v[3] = std::to_string(rng() % 100000) + ".25";
      v[4] = "2024-0" + std::to_string(1 + rng() % 9) + "-1" + std::to_string(rng() % 9);
      v[5] = std::to_string(rng() % 6);
      l.add_row_with_values(cols, v);
    }
    for (int r = 0; r < rows; r += 20) l.set_row_state(r, STATE_STRUCK);
    l.wrap_working_update();
    set = std::make_unique<KTSet>(l);
  }
  KListClaim list;
  std::unique_ptr<KTSet> set;
  std::vector<int> cols;
};

// A grid over a list, laid out in a 1920 x 1080 window.
struct PaintBench {
  explicit PaintBench(int rows)
      : services((grid_test::LoadViewers(), test_support::engine_services_for())),
        data(rows),
        style((CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR),
               CStyleBox::get_style("disp-default", kStyleListDisplay))),
        texts(CaptionTexts::Load(*style)),
        doc(over.MakeDocOn(*data.set)),
        grid(Opened()),
        image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied) {
    grid.FitVields(1);
    grid.Layout();
    grid.ScrollToLine(grid.LineCount() / 2);
    grid.Layout();
  }
  ~PaintBench() { over.Reset(); }
  // The grid with the style's metrics and the Qt measurer.
  CKDGrid& Opened() {
    metrics = StyleMetricsFrom(*style, true);
    over.measurer = std::make_unique<QtMeasurer>(*style);
    doc.can_add_rows = true;
    return over.OpenGrid(kWidth, kHeight);
  }
  int Paint(const QRect& clip) {
    QPainter p(&image);
    return PaintGridLines(grid, p, *style, metrics, texts, clip, true);
  }

  test_support::ScopedEngineServices services;
  PaintList data;
  StylePtr style;
  CaptionTexts texts;
  test_support::GridOverList<grid_test::SpyHost, grid_test::FakeGridDoc,
                             std::unique_ptr<KList>, std::unique_ptr<QtMeasurer>>
      over;  // its list and set stay empty: the grid shows data's
  StyleMetrics& metrics = over.style;
  grid_test::FakeGridDoc& doc;
  CKDGrid& grid;
  QImage image;
};

// Each one a static of its own, made on first use: the engine's statics
// its constructor first touches (the installed services, the open lists)
// are then made before it is and taken down after it at exit. Held in a
// static map, made before any of them, it would outlive them, and its
// destructor would write into what they had freed.
PaintBench& Bench(int rows) {
  if (rows > 1000) {
    static PaintBench large(1000000);
    return large;
  }
  static PaintBench small(1000);
  return small;
}

void BM_GridFullRepaint(benchmark::State& state) {
  PaintBench& b = Bench(static_cast<int>(state.range(0)));
  int lines = 0;
  for (auto _ : state) lines = b.Paint(QRect(0, 0, kWidth, kHeight));
  state.counters["lines"] = lines;
}
BENCHMARK(BM_GridFullRepaint)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// One line down and back up: the grid lays out its page again and paints
// the band that came into view. With blit the window's pixels are moved
// too, as the window system does for the grid (viewport()->scroll()).
void ScrollOneLine(benchmark::State& state, bool blit) {
  PaintBench& b = Bench(1000);
  QPixmap window(kWidth, kHeight);
  window.fill(Qt::white);
  const int top = b.metrics.header_height;
  int step = 1;
  for (auto _ : state) {
    const int first = b.grid.first_line();
    GRect before;
    b.grid.GetLineRect(step > 0 ? first : first - 1, before);
    const int dy = before.height() + b.grid.GetLinePenWidth(first);
    b.grid.ScrollToLine(first + step);
    if (blit)
      window.scroll(0, step > 0 ? -dy : dy, QRect(0, top, kWidth, kHeight - top));
    const QRect band = step > 0 ? QRect(0, kHeight - dy, kWidth, dy)
                                : QRect(0, top, kWidth, dy);
    QPainter p(&window);
    PaintGridLines(b.grid, p, *b.style, b.metrics, b.texts, band, true);
    step = -step;
  }
}
void BM_GridScrollOneLine(benchmark::State& state) { ScrollOneLine(state, false); }
BENCHMARK(BM_GridScrollOneLine)->Unit(benchmark::kMillisecond);
void BM_GridScrollOneLineBlit(benchmark::State& state) { ScrollOneLine(state, true); }
BENCHMARK(BM_GridScrollOneLineBlit)->Unit(benchmark::kMillisecond);

// The toolkit's generic table over the same cells and texts.
class ViewerTextModel : public QAbstractTableModel {
 public:
  explicit ViewerTextModel(PaintBench& b) : m_b(b) {}
  int rowCount(const QModelIndex&) const override { return m_b.grid.LineCount(); }
  int columnCount(const QModelIndex&) const override { return m_b.grid.VieldCount(); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole) return {};
    const int row = m_b.grid.LineToRow(index.row());
    if (row < 0) return {};
    CKDGVield& v = m_b.grid.GetVield(index.column());
    const std::string raw = m_b.doc.GetCellText(row, v.field);
    std::string text;
    v.viewer().MakeText(m_b.doc.GetCellValue(row, v.field), raw.c_str(), text);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole || o != Qt::Horizontal) return {};
    return QString::fromStdString(m_b.grid.GetVieldName(section));
  }

 private:
  PaintBench& m_b;
};

void BM_QTableViewRepaint(benchmark::State& state) {
  PaintBench& b = Bench(1000);
  ViewerTextModel model(b);
  QTableView view;
  view.setModel(&model);
  view.verticalHeader()->hide();
  view.verticalHeader()->setDefaultSectionSize(
      b.grid.GetLineHeight(b.grid.first_line()) + 1);
  for (int v = 0; v < b.grid.VieldCount(); ++v)
    view.setColumnWidth(v, b.grid.GetVield(v).width + b.grid.GetRuleWidth(b.grid.GetVield(v).rule));
  view.resize(kWidth, kHeight);
  view.scrollTo(model.index(b.grid.first_line(), 0), QAbstractItemView::PositionAtTop);
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter p(&image);
    view.viewport()->render(&p);
  }
}
BENCHMARK(BM_QTableViewRepaint)->Unit(benchmark::kMillisecond);

const AddGridRatio kPaintScale("full repaint 1M / 1k rows (<= 1.2)",
                               "BM_GridFullRepaint/1000000",
                               "BM_GridFullRepaint/1000");
const AddGridRatio kPaintTable("full repaint / QTableView (<= 1.0)",
                               "BM_GridFullRepaint/1000",
                               "BM_QTableViewRepaint");
const AddGridRatio kPaintScroll("one-line scroll / full repaint (<= 0.2)",
                                "BM_GridScrollOneLine",
                                "BM_GridFullRepaint/1000");
const AddGridRatio kPaintBlit("one-line scroll with the pixel move / full repaint",
                              "BM_GridScrollOneLineBlit",
                              "BM_GridFullRepaint/1000");

}  // namespace
