// The column fitter's four methods.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "client/kd/grid/model/GridFitter.h"
#include "core/ErrorContext.h"

namespace {

constexpr int kMin = 20;

struct Col {
  int width = 0;
  bool locked = false;
  int header = 0;
  ColumnMeasure m;
};

std::vector<int> fit(int method, int W, const std::vector<Col>& cols,
                     int rule = 1, int* measured = nullptr) {
  CKDGFitter f(1, kMin);
  for (const Col& c : cols) f.Add(c.width, c.locked, rule);
  return f.Fit(method, W, [&](int v, int& header, ColumnMeasure& m) {
    if (measured) ++*measured;
    header = cols[static_cast<size_t>(v)].header;
    m = cols[static_cast<size_t>(v)].m;
  });
}

Col fixed_col(int full, int header = 0) {
  Col c;
  c.header = header;
  c.m = {false, full, full, full};
  return c;
}
Col flex_col(int min, int typical, int full, int header = 0) {
  Col c;
  c.header = header;
  c.m = {true, min, typical, full};
  return c;
}

TEST(FitterTest, LabelWidensByLessThanEightyPixelsExceptNaturally) {
  struct Case {
    int method;
    int label_extra;
    int expect;
  };
  // A non-wrapping 100 px column whose label is wider; W leaves no extra.
  const Case cases[] = {
      {0, 79, 179}, {0, 80, 180}, {0, 200, 300},
      {1, 79, 179}, {1, 80, 100},
      {3, 79, 179}, {3, 80, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << c.method << " +"
                                    << c.label_extra);
    std::vector<int> w = fit(c.method, 0, {fixed_col(100, 100 + c.label_extra)});
    EXPECT_EQ(w, std::vector<int>{c.expect});
  }
  // Method 2 grows towards the same preferred width.
  EXPECT_EQ(fit(2, 1000, {fixed_col(100, 179)}), std::vector<int>{179});
  Col c = fixed_col(100, 180);
  EXPECT_EQ(fit(2, 1000, {c}), std::vector<int>{100});
}

TEST(FitterTest, LockedVieldsKeepTheirWidthUnderEveryMethodAndCountAsFixed) {
  for (int method = 0; method <= 3; ++method) {
    SCOPED_TRACE(method);
    Col locked;
    locked.width = 77;
    locked.locked = true;
    locked.m = {false, 500, 500, 500};
    int measured = 0;
    std::vector<int> w =
        fit(method, 300, {locked, flex_col(10, 50, 400)}, 1, &measured);
    EXPECT_EQ(w[0], 77);
    EXPECT_EQ(measured, 1);  // the locked column is never measured
    if (method == 1 || method == 3) {
      EXPECT_EQ(w[0] + 1 + w[1], 300);
    }
  }
}

TEST(FitterTest, FitToWidthSharesByTypicalWidthAndNeverGoesNegative) {
  // Two wrapping columns, typical 100 and 300, preferred 400 each; a 1 px
  // rule. Both start at MinWidth, leaving 360 of 400: less than the
  // preferred sum, so 90 and 270 by proportion, and the 40 left shared.
  std::vector<int> w =
      fit(1, 401, {flex_col(10, 100, 400), flex_col(10, 300, 400)});
  EXPECT_EQ(w, (std::vector<int>{110, 290}));

  // Enough room: preferred widths, the rest shared among the wrapping ones.
  w = fit(1, 1001, {flex_col(10, 100, 400), fixed_col(150)});
  EXPECT_EQ(w, (std::vector<int>{850, 150}));

  // Too narrow for even the minimums: MinWidth stays, nothing shared.
  w = fit(1, 10, {flex_col(10, 100, 400), flex_col(10, 100, 400),
                  fixed_col(150)});
  EXPECT_EQ(w, (std::vector<int>{kMin, kMin, 150}));

  // Typical widths summing to 0 share the space evenly.
  w = fit(1, 101, {flex_col(0, 0, 400), flex_col(0, 0, 400)});
  EXPECT_EQ(w, (std::vector<int>{50, 50}));
}

TEST(FitterTest, AdjustGrowsTowardsPreferredAndShrinksToMinimums) {
  std::vector<Col> cols = {fixed_col(100), flex_col(60, 80, 300)};
  cols[0].width = 50;
  cols[1].width = 50;
  // Room for both preferred widths and 99 more for the wrapping column.
  std::vector<int> w = fit(2, 50 + 1 + 450, cols);
  EXPECT_EQ(w, (std::vector<int>{100, 400}));
  // Shrinking: first to each minimum, then a wrapping column to MinWidth;
  // one that cannot wrap stays whole (the grid scrolls).
  cols[0].width = 200;
  cols[1].width = 200;
  w = fit(2, 171, cols);
  EXPECT_EQ(w, (std::vector<int>{100, 70}));
  w = fit(2, 41, cols);
  EXPECT_EQ(w, (std::vector<int>{100, kMin}));
  w = fit(2, 5, cols);  // no narrower than MinWidth
  EXPECT_EQ(w, (std::vector<int>{100, kMin}));
}

TEST(FitterTest, MinimumAndShareSplitsTheRestEvenly) {
  std::vector<int> w =
      fit(3, 2 + 303, {flex_col(50, 60, 900), fixed_col(100), flex_col(50, 60, 900)});
  EXPECT_EQ(w, (std::vector<int>{kMin + 82, 100, kMin + 81}));
}

TEST(FitterTest, UnknownMethodIsADemandFailure) {
  EXPECT_THROW(fit(4, 100, {fixed_col(10)}), demand_error);
}

}  // namespace
