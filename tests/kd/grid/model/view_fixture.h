// A grid on a small list with a window of known size, for the layout,
// selection, scrolling and update tests. Every line is 20 pixels and its
// pen 1 (FixedMeasurer's 16 plus the vertical ValMargins), captions 26;
// the column header is 20 high.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/KTSet.h"
#include "client/kd/grid/model/KDGrid.h"
#include "client/kd/grid/model/Measurer.h"
#include "client/kd/grid/model/StyleMetrics.h"
#include "core/ErrorContext.h"
#include "core/tls.h"
#include "tests/kd/grid/model/fake_grid_doc.h"
#include "tests/support/engine_services.h"
#include "tests/support/grid_harness.h"

namespace grid_test {

// "1 4 5": the set bits; "2,0 2,1": the set cells.
inline std::string bits(const Boolset& set) {
  std::string s;
  int b = 0;
  for (bool ok = set.first(b); ok; ok = set.next(b))
    s += (s.empty() ? "" : " ") + std::to_string(b);
  return s;
}
inline std::string cells(const BoolsetGrid& grid) {
  std::string s;
  int r = 0, c = 0;
  for (bool ok = grid.first(r, c); ok; ok = grid.next(r, c))
    s += (s.empty() ? "" : " ") + std::to_string(r) + "," + std::to_string(c);
  return s;
}

class GridViewTest : public ::testing::Test, protected test_support::GridOverList<> {
 protected:
  static constexpr int kHeader = 20;
  static constexpr int kPitch = 21;  // a line and its pen

  // A list of a text and a number column with `rows` rows ("r0", 0 ...).
  void MakeGrid(int rows, int width = 300, int height = kHeader + 100) {
    ASSERT_TRUE(test_support::ReadyForGrids());
    NewList();
    list->add_col(tc_string, nullptr, "Name", -1);
    list->add_col(tc_int, nullptr, "Count", -1);
    for (int r = 0; r < rows; ++r)
      list->add_row_with_values({0, 1}, {"r" + std::to_string(r),
                                         std::to_string(r % 7)});
    MakeDoc();
    doc->can_add_rows = true;
    host.strings[6] = "column";
    host.strings[7] = "individual cell";
    host.strings[8] = "Nothing";
    host.strings[194] = "%s selected";
    host.strings[241] = "line";
    style.header_height = kHeader;
    OpenGrid(width, height);
    grid->Layout();
  }
  void TearDown() override {
    Reset();
    clear_errors();
  }
  // Fixed widths: vield v gets widths[v].
  void SetWidths(const std::vector<int>& widths) {
    for (size_t v = 0; v < widths.size(); ++v)
      grid->SetVieldWidth(static_cast<int>(v), widths[v]);
    grid->Layout();
  }

  test_support::ScopedEngineServices services;
};

}  // namespace grid_test
