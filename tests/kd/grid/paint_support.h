// A grid over a small list for the painting and window tests: a style
// with distinctive colours, the Qt measurer and the grid's lines.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/kd/ui/StyleBox.h"
#include "client/kd/grid/GridPainter.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/QtGridSeams.h"
#include "core/ErrorContext.h"
#include "core/tls.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"
#include "tests/support/grid_harness.h"

namespace grid_test {

// disp-default with colours no other key shares.
inline StylePtr MakeTestStyle() {
  CStyleBox::set_folder(QUARNEL_SOURCE_DATA_DIR);
  CStyleBox* base = CStyleBox::get_style("disp-default", kStyleListDisplay);
  EXPECT_NE(base, nullptr);
  const int none[] = {kStyleIndexEnd};
  StylePtr style(CStyleBox::derive(base, none));
  style->set_color(sk::ListBgColor, QColor(250, 250, 250));
  style->set_color(sk::FakeBgColor, QColor(20, 200, 200));
  style->set_color(sk::SelectedBgColor, QColor(200, 20, 20));
  style->set_color(sk::NoFocusSelBgColor, QColor(20, 200, 20));
  style->set_color(sk::NewBgColor, QColor(230, 200, 20));
  style->set_color(sk::UnpostedBgColor, QColor(120, 20, 230));
  style->set_int(sk::StrikeMargin, 3);
  return style;
}

inline bool Near(const QColor& a, const QColor& b, int tolerance = 8) {
  return std::abs(a.red() - b.red()) <= tolerance &&
         std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Name (text), Count (int): pear 3, apple 2 (struck), fig 1.
class PaintFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_support::ReadyForGrids());
    style = MakeTestStyle();
    metrics = StyleMetricsFrom(*style, true);
    over.measurer = std::make_unique<QtMeasurer>(*style);
    texts = CaptionTexts::Load(*style);
    KList& list = over.NewList();
    list.add_col(tc_string, nullptr, "Name", -1);
    list.add_col(tc_int, nullptr, "Count", -1);
    const char* names[] = {"pear", "apple", "fig"};
    for (int r = 0; r < 3; ++r)
      list.add_row_with_values({0, 1}, {names[r], std::to_string(3 - r)});
    over.MakeDoc();
    set->set_row_state(1, STATE_STRUCK);
    over.PlaceGrid();
    grid->BuildDefaultVields();
    for (int v = 0; v < grid->VieldCount(); ++v) grid->GetVield(v).width = 80;
    grid->RefreshLines(0);
  }
  void TearDown() override {
    over.Reset();
    clear_errors();
  }

  // The columns as the layout lays them: each width, then its rule.
  std::vector<ColumnSegment> Columns() const {
    std::vector<ColumnSegment> out;
    int x = 0;
    for (int v = 0; v < grid->VieldCount(); ++v) {
      const CKDGVield& vield = grid->GetVield(v);
      out.push_back({x, vield.width});
      x += vield.width + grid->GetRuleWidth(vield.rule);
    }
    return out;
  }
  int ColumnsEnd() const {
    const auto c = Columns();
    return c.empty() ? 0 : c.back().pos + c.back().width;
  }
  // Line line painted alone into a fresh image kWidth x kHeight.
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 24;
  QImage PaintLine(int line, bool focused, bool paper = false) {
    QImage img(kWidth, kHeight + 2, QImage::Format_RGB32);
    img.fill(QColor(128, 128, 128));
    QPainter p(&img);
    GridPainter painter(*grid, p, *style, metrics, texts, paper);
    painter.set_columns(Columns());
    painter.set_focused(focused);
    painter.DrawLine(line, {0, 0, kWidth, kHeight});
    return img;
  }
  int VieldOf(int field) const { return grid->FieldToVield(field); }

  test_support::ScopedEngineServices services;
  StylePtr style;
  CaptionTexts texts;
  // The grid over the list, painted with the style's metrics and the Qt
  // measurer; its parts under the names the painting tests use.
  test_support::GridOverList<SpyHost, FakeGridDoc, std::unique_ptr<KList>,
                             std::unique_ptr<QtMeasurer>>
      over;
  StyleMetrics& metrics = over.style;
  std::unique_ptr<KTSet>& set = over.set;
  std::unique_ptr<FakeGridDoc>& doc = over.doc;
  std::unique_ptr<CKDGrid>& grid = over.grid;
};

}  // namespace grid_test
